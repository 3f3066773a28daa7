// Error values shared by every domain of the data layer.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/pg/errors.h"

namespace orvella::repository {

// A read of one record by its key found no row. A domain with a not-found message of its own
// may derive from it.
class NotFound : public std::runtime_error {
 public:
  NotFound() : std::runtime_error("not found") {}

 protected:
  explicit NotFound(const std::string& text) : std::runtime_error(text) {}
};

// The acting user may not act on the record.
class PermissionDenied : public std::runtime_error {
 public:
  PermissionDenied() : std::runtime_error("permission denied") {}

 protected:
  explicit PermissionDenied(const std::string& text) : std::runtime_error(text) {}
};

// The driver's "no rows in result set", passed through by GetConfig and GetUserByUsername.
using NoRows = pg::NoRows;

// Whether an error says that a table is missing: SQLSTATE 42P01 for a server error (also when
// nested in a wrapping error); for any other error, a text containing "does not exist" or
// "undefined_table".
bool IsUndefinedTable(const std::exception& e);
// The same for a missing column: SQLSTATE 42703, or the text "does not exist" or
// "undefined_column".
bool IsUndefinedColumn(const std::exception& e);

}  // namespace orvella::repository
