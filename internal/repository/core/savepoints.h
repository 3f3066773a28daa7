// Maintenance statements that may meet tables or columns an older schema lacks: each runs in the
// caller's transaction under its own savepoint, and a "missing table" (optionally "missing
// column") failure is passed over as if the statement had affected nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/pg/result.h"

namespace orvella::pg {
class SavepointTx;
}

namespace orvella::repository {

struct TolerantStatement {
  std::string sql;    // sent as it is, with `args` bound to $1..$n
  std::string label;  // what error texts name (a table, say); the SQL when empty
  std::vector<std::string> args;
  // Any failure of this statement is passed over (after its savepoint is rolled back).
  bool tolerate_any_failure = false;
};

struct TolerantOptions {
  // Savepoint names are "<prefix>_<n>".
  std::string prefix;
  // n is the statement's position in the list, from 0; or, when set, the next value of the
  // process-wide counter (NextSavepointNumber).
  bool use_counter = false;
  // Also pass over a missing column.
  bool tolerate_missing_column = false;
  // Text of the error for a failed statement, from its label and the cause's text; the cause
  // stays nested in the thrown error. Default: "<label>: <cause>".
  std::function<std::string(const std::string& label, const std::string& cause)> failed;
  // Text when rolling back to the savepoint fails, from the label, the rollback's error text and
  // the statement's error text; the statement's error stays nested. Default:
  // "<label> rollback: <rollback error> (original: <cause>)".
  std::function<std::string(const std::string& label, const std::string& rollback_error,
                            const std::string& cause)>
      rollback_failed;
  // When set, each statement's result in order (an empty result for one passed over).
  std::vector<pg::Result>* results = nullptr;
};

// A statement of the site content clear: `every` over every row, or, with a subject, `of_subject`
// with the subject bound to $1.
TolerantStatement SubjectStatement(std::string label, std::string every, std::string of_subject,
                                   const std::string& subject, bool tolerate_any_failure = false);

// Runs the statements in order inside `tx` (see Pool::WithSavepointTx). Returns the number passed
// over. Throws on the first other failure; a failure of SAVEPOINT or RELEASE SAVEPOINT is thrown
// unchanged.
int RunTolerant(pg::SavepointTx& tx, const std::vector<TolerantStatement>& statements,
                const TolerantOptions& options);

// The process-wide savepoint counter: incremented atomically before each use, so the first
// number is 1.
uint64_t NextSavepointNumber();

}  // namespace orvella::repository
