#include "tests/harness/table_away.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

namespace orvella::testing {

// Table names come from the tests themselves; they are quoted all the same.
TableAway::TableAway(pg::Pool& db, std::string table) : db_(db), table_(std::move(table)) {
  db_.Exec("ALTER TABLE \"" + table_ + "\" RENAME TO \"" + table_ + "_away\"");
}

TableAway::~TableAway() {
  try {
    db_.Exec("ALTER TABLE \"" + table_ + "_away\" RENAME TO \"" + table_ + "\"");
  } catch (const std::exception& e) {
    ADD_FAILURE() << "table " << table_ << " not put back: " << e.what();
  }
}

}  // namespace orvella::testing
