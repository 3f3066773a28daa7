// Reading and deleting the rows of a curriculum catalogue by one record reader: every row of a
// result, the one row of a read by key (NotFound when there is none), and the delete by ID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

template <class T>
std::vector<T> ScanCatalogRows(const pg::Result& rows, T (*scan)(const pg::Row&)) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(scan(r));
  return out;
}

// The first row of a read by key or of a write's RETURNING; throws NotFound for none.
template <class T>
T ScanCatalogRow(const pg::Result& rows, T (*scan)(const pg::Row&)) {
  if (rows.empty()) throw NotFound();
  return scan(rows[0]);
}

// Deletes the row of a catalogue table (a fixed name, never input) by ID; throws NotFound when no
// row was deleted.
void DeleteCatalogRow(Store& store, const std::string& table, int64_t id);

}  // namespace orvella::repository
