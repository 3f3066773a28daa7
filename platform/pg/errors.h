// Error values and helpers shared by everything that talks to PostgreSQL. Light on purpose: no
// libpq here, so headers that only name these errors stay cheap.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace orvella::pg {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// A deadline `d` from now.
inline Deadline DeadlineIn(Clock::duration d) { return Clock::now() + d; }

// Any failure of the database layer.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The connection is gone (refused, closed by the server, cut). A statement that was running may
// or may not have taken effect.
class BrokenConnection : public Failure {
 public:
  using Failure::Failure;
};

// The connection was lost while a COMMIT was on its way: whether it took effect is unknown.
class InDoubtError : public Failure {
 public:
  using Failure::Failure;
};

// An error the server reported for a statement: what() is the server's message, sqlstate() its
// five-character code, query() the statement's text.
class SqlError : public Failure {
 public:
  SqlError(const std::string& message, std::string sqlstate, std::string query = {})
      : Failure(message), sqlstate_(std::move(sqlstate)), query_(std::move(query)) {}
  const std::string& sqlstate() const noexcept { return sqlstate_; }
  const std::string& query() const noexcept { return query_; }

 private:
  std::string sqlstate_;
  std::string query_;
};

// SQLSTATE class 23 and its members that callers tell apart.
class IntegrityConstraintViolation : public SqlError {
 public:
  using SqlError::SqlError;
};
class UniqueViolation : public IntegrityConstraintViolation {
 public:
  using IntegrityConstraintViolation::IntegrityConstraintViolation;
};
class ForeignKeyViolation : public IntegrityConstraintViolation {
 public:
  using IntegrityConstraintViolation::IntegrityConstraintViolation;
};

// A value read from a result does not convert to the type asked for (or is NULL).
class ConversionError : public Failure {
 public:
  using Failure::Failure;
};

// A result read out of its bounds (row or column).
class RangeError : public Failure {
 public:
  using Failure::Failure;
};

// The operation ran out of its deadline.
class DeadlineExceeded : public std::runtime_error {
 public:
  DeadlineExceeded() : std::runtime_error("context deadline exceeded") {}
};

// No pool connection came free within the pool's wait.
class PoolBusy : public std::runtime_error {
 public:
  PoolBusy() : std::runtime_error("database busy: no connection free within the wait") {}
};

// A statement ran past the pool's statement deadline and was cancelled (or its connection cut
// when the server did not answer the cancel).
class StatementTimeout : public std::runtime_error {
 public:
  StatementTimeout() : std::runtime_error("statement deadline exceeded") {}
};

// A statement was not run because the one before it, sharing its sync point
// (Connection::SendJoined), failed.
class StatementSkipped : public Failure {
 public:
  explicit StatementSkipped(const std::string& query)
      : Failure("statement skipped after the failure of the one before it: " + query) {}
};

// A single-row read found no row.
class NoRows : public std::runtime_error {
 public:
  NoRows() : std::runtime_error("no rows in result set") {}
};

// The five-character SQLSTATE of a PostgreSQL server error, looking through exceptions nested by
// ThrowWrapped; "" when `e` carries no server error.
std::string SqlState(const std::exception& e);

// SQLSTATE 23505.
bool IsUniqueViolation(const std::exception& e);
// SQLSTATE 23503 naming the constraint (the server's message quotes it: ... constraint "name").
bool IsForeignKeyViolation(const std::exception& e, std::string_view constraint);

// Whether the database is gone for this call: the connection broke (BrokenConnection, a COMMIT
// in doubt) or the server ended it (SQLSTATE class 08, or 57P01 to 57P03: shut down, crashed,
// not accepting connections), also when nested in a wrapping error.
bool IsConnectionLost(const std::exception& e);

// Whether the database cannot serve the call now: no pool connection came free in time
// (PoolBusy) or the connection is lost (IsConnectionLost). A step that answers a store failure in
// its own words passes these on, for the engine to answer 503 as for every other request.
bool IsUnavailable(const std::exception& e);

// Whether `e` is a failure of the database layer (any Failure: a statement the server refused, a
// connection lost, a COMMIT in doubt, a value or row read wrongly; no pool connection in time; a
// statement past its deadline), also when nested in a wrapping error.
bool IsDatabaseFailure(const std::exception& e);

// The text of an error that a reply may carry as it stands (the warning of a follow-up step): its
// what(), or "database failure" for a failure of the database layer, whose words are the log's.
std::string ReplyText(const std::exception& e);

// One-line text of an error: a server error reads "ERROR: <message> (SQLSTATE xxxxx)"; any other
// error its what() without trailing white space.
std::string ErrorMessage(const std::exception& e);

// Call inside a catch block: throws std::runtime_error("<prefix>: <message of the error being
// handled>") with the handled error nested in it (std::throw_with_nested), so SqlState and
// friends still see the cause.
[[noreturn]] void ThrowWrapped(std::string_view prefix);

}  // namespace orvella::pg
