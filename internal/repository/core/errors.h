// Error values shared by every domain of the data layer.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/pg/errors.h"

namespace orvella::repository {

// A refusal: the request cannot be served as asked, for a reason the client is told. Its kind
// chooses the reply's status and text() is the reply's text; the engine answers every refusal
// that reaches it in one place (invalid 400, forbidden 403, not found 404, conflict 409). A route
// whose documented reply differs for a case catches that type itself. Errors that are not
// refusals (a failed statement, a lost connection) are internal failures: the route's own 500
// text, never their message.
class Refusal : public std::runtime_error {
 public:
  enum Kind { kInvalid, kForbidden, kNotFound, kConflict };

  Refusal(Kind kind, const std::string& text)
      : std::runtime_error(text), kind_(kind), text_(text) {}

  Kind kind() const noexcept { return kind_; }
  // The text the client reads.
  const std::string& text() const noexcept { return text_; }

 protected:
  // A refusal whose what() names the case more closely than the reply does ("invalid
  // permission: x" answered "invalid permission").
  Refusal(Kind kind, const std::string& text, const std::string& detail)
      : std::runtime_error(detail), kind_(kind), text_(text) {}

 private:
  Kind kind_;
  std::string text_;
};

// A read of one record by its key found no row: answered 404 "not found" whatever the record. A
// domain may derive a type of its own whose what() names the record; a route documented with
// that text ("user not found") catches the type itself.
class NotFound : public Refusal {
 public:
  NotFound() : Refusal(kNotFound, "not found") {}

 protected:
  explicit NotFound(const std::string& detail) : Refusal(kNotFound, "not found", detail) {}
};

// The acting user may not act on the record: 403 with its text.
class PermissionDenied : public Refusal {
 public:
  PermissionDenied() : Refusal(kForbidden, "permission denied") {}

 protected:
  explicit PermissionDenied(const std::string& text) : Refusal(kForbidden, text) {}
};

// Call inside a catch block of a refusal: the refusal is answered as the route's failure (its own
// 500 text; the refusal, nested, is the logged cause), for the routes whose documented reply to
// that case is their failure rather than the refusal's kind.
[[noreturn]] void AnswerAsFailure();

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
