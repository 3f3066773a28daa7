#include "tests/harness/failing_writes.h"

#include <algorithm>
#include <cctype>

namespace orvella::testing {

FailingWrites::FailingWrites(pg::Pool& db, std::string table, std::string op,
                             const std::string& when)
    : db_(db), table_(std::move(table)) {
  std::string lower = op;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  // Table and operation are the test's own constants, never outside input.
  name_ = "orvella_test_fail_" + table_ + "_" + lower;
  db_.Exec("CREATE FUNCTION " + name_ +
           "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'forced failure'; "
           "END $$");
  db_.Exec("CREATE TRIGGER " + name_ + " BEFORE " + op + " ON " + table_ + " FOR EACH ROW WHEN (" +
           when + ") EXECUTE FUNCTION " + name_ + "()");
}

FailingWrites::~FailingWrites() {
  try {
    db_.Exec("DROP TRIGGER IF EXISTS " + name_ + " ON " + table_);
    db_.Exec("DROP FUNCTION IF EXISTS " + name_ + "()");
  } catch (...) {
    // a destructor must not throw; a left trigger fails the suite's later tests loudly
  }
}

}  // namespace orvella::testing
