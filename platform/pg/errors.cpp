/*
 * Classifies exceptions from database work and turns them into text. Callers often hold an error
 * wrapped in others, so most checks follow the chain of nested exceptions down to the one that
 * tells the cause. ThrowWrapped builds such chains: it adds a prefix to the message and keeps the
 * original nested, so SQLSTATE checks still work on the result.
 */
#include "platform/pg/errors.h"

#include <exception>

namespace orvella::pg {
namespace {

std::string TrimRight(std::string s) {
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  return s;
}

}  // namespace

// The outermost SqlError decides; errors nested below it are not looked at. An empty string means
// that no SQLSTATE was found.
std::string SqlState(const std::exception& e) {
  if (const auto* se = dynamic_cast<const SqlError*>(&e)) {
    return se->sqlstate();
  }
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
    // rethrow_nested calls std::terminate when nothing is nested, so the null check has to come
    // first.
    if (nested->nested_ptr() == nullptr) return "";
    try {
      nested->rethrow_nested();
    } catch (const std::exception& inner) {
      return SqlState(inner);
    } catch (...) {
      // a cause that is no standard error carries no SQLSTATE
    }
  }
  return "";
}

bool IsUniqueViolation(const std::exception& e) { return SqlState(e) == "23505"; }

bool IsForeignKeyViolation(const std::exception& e, std::string_view constraint) {
  if (SqlState(e) != "23503") return false;
  // The quotes are part of the search, so a constraint named a_fk does not match a message about
  // "a_fk2".
  const std::string quoted = "\"" + std::string(constraint) + "\"";
  // The message of the wrapped server error, if any, names it too.
  return std::string(e.what()).find(quoted) != std::string::npos ||
         ErrorMessage(e).find(quoted) != std::string::npos;
}

namespace {

// Whether `pred` holds for `e` or for an error nested in it, however deep.
template <class Pred>
bool InNestedChain(const std::exception& e, const Pred& pred) {
  if (pred(e)) return true;
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
      nested != nullptr && nested->nested_ptr() != nullptr) {
    try {
      nested->rethrow_nested();
    } catch (const std::exception& inner) {
      // Recurses inside the handler, while the rethrown exception is certain to be alive.
      return InNestedChain(inner, pred);
    } catch (...) {
      // a cause that is no standard error says nothing of the database
    }
  }
  return false;
}

}  // namespace

bool IsConnectionLost(const std::exception& e) {
  const bool broken = InNestedChain(e, [](const std::exception& x) {
    return dynamic_cast<const BrokenConnection*>(&x) != nullptr ||
           dynamic_cast<const InDoubtError*>(&x) != nullptr;
  });
  if (broken) return true;
  const std::string state = SqlState(e);  // looks through nested errors itself
  // Class 08 holds the connection exceptions; the 57P codes say that the server is shutting down,
  // has crashed or cannot accept connections yet. An empty state matches none of them.
  return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

bool IsUnavailable(const std::exception& e) {
  return dynamic_cast<const PoolBusy*>(&e) != nullptr || IsConnectionLost(e);
}

bool IsDatabaseFailure(const std::exception& e) {
  return InNestedChain(e, [](const std::exception& x) {
    return dynamic_cast<const Failure*>(&x) != nullptr ||
           dynamic_cast<const PoolBusy*>(&x) != nullptr ||
           dynamic_cast<const StatementTimeout*>(&x) != nullptr;
  });
}

// Database failures get one fixed text, so that SQL and server details stay out of the reply;
// other errors keep their own message.
std::string ReplyText(const std::exception& e) {
  return IsDatabaseFailure(e) ? "database failure" : std::string(e.what());
}

std::string ErrorMessage(const std::exception& e) {
  const auto* se = dynamic_cast<const SqlError*>(&e);
  if (se == nullptr || se->sqlstate().empty()) return TrimRight(e.what());
  // libpq writes "SEVERITY:  primary message\nDETAIL: ...\nLINE ...": keep the first line.
  std::string text = e.what();
  std::string first = text.substr(0, text.find('\n'));
  std::string severity;
  std::string message = first;
  // The part before the first colon counts as the severity only if it is all capitals A to Z.
  // "ERROR:  duplicate key" with state 23505 becomes "ERROR: duplicate key (SQLSTATE 23505)",
  // while a first line without such a head is kept whole.
  if (auto colon = first.find(':'); colon != std::string::npos) {
    std::string head = first.substr(0, colon);
    bool upper = !head.empty();
    for (char c : head) upper = upper && c >= 'A' && c <= 'Z';
    if (upper) {
      severity = head;
      message = first.substr(colon + 1);
      message.erase(0, message.find_first_not_of(' '));
    }
  }
  message = TrimRight(message);
  std::string out = severity.empty() ? message : severity + ": " + message;
  return out + " (SQLSTATE " + se->sqlstate() + ")";
}

// Call this only from a catch handler: the bare throw rethrows the exception being handled, and
// without one the program terminates.
void ThrowWrapped(std::string_view prefix) {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = ErrorMessage(e);
  } catch (...) {
    message = "unknown error";
  }
  // The inner handler has ended here, so the caller's exception is the current one again and
  // becomes the nested cause.
  std::throw_with_nested(std::runtime_error(std::string(prefix) + ": " + message));
}

}  // namespace orvella::pg
