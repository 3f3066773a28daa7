/*
 * Builds the delete by concatenation, since an SQL parameter cannot stand for a table name.
 */
#include "internal/repository/curriculum/catalog_rows.h"

namespace orvella::repository {

void DeleteCatalogRow(Store& store, const std::string& table, int64_t id) {
  if (store.pool.Exec("DELETE FROM " + table + " WHERE id = $1", id) == 0) throw NotFound();
}

}  // namespace orvella::repository
