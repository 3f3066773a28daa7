/*
 * Breaks one table from construction to destruction, either with a trigger that raises on write
 * statements or by renaming the table. The destructor picks the matching undo from the stored
 * kind.
 */
#include "tests/harness/statement_fault.h"

#include <utility>

namespace orvella::testing {

namespace {

constexpr char kTrigger[] = "orvella_test_statement_fault";

}  // namespace

StatementFault::StatementFault(pg::Pool& db, std::string table, Kind kind)
    : db_(db), table_(std::move(table)), kind_(kind) {
  if (kind_ == kWrites) {
    db_.Exec(std::string("CREATE OR REPLACE FUNCTION ") + kTrigger +
             "() RETURNS trigger LANGUAGE plpgsql"
             " AS $$ BEGIN RAISE EXCEPTION 'statement made to fail'; END $$");
    // A statement-level trigger fires even when an UPDATE or DELETE matches no rows, a write that
    // a row-level trigger would let succeed.
    db_.Exec(std::string("CREATE TRIGGER ") + kTrigger + " BEFORE INSERT OR UPDATE OR DELETE ON " +
             table_ + " FOR EACH STATEMENT EXECUTE FUNCTION " + kTrigger + "()");
  } else {
    db_.Exec("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_faulted");
  }
}

StatementFault::~StatementFault() {
  if (kind_ == kWrites) {
    db_.Exec(std::string("DROP TRIGGER ") + kTrigger + " ON " + table_);
  } else {
    db_.Exec("ALTER TABLE " + table_ + "_faulted RENAME TO " + table_);
  }
}

}  // namespace orvella::testing
