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

std::string SqlState(const std::exception& e) {
  if (const auto* se = dynamic_cast<const SqlError*>(&e)) {
    return se->sqlstate();
  }
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) {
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
  const std::string quoted = "\"" + std::string(constraint) + "\"";
  // The message of the wrapped server error, if any, names it too.
  return std::string(e.what()).find(quoted) != std::string::npos ||
         ErrorMessage(e).find(quoted) != std::string::npos;
}

bool IsConnectionLost(const std::exception& e) {
  if (dynamic_cast<const BrokenConnection*>(&e) != nullptr ||
      dynamic_cast<const InDoubtError*>(&e) != nullptr) {
    return true;
  }
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
      nested != nullptr && nested->nested_ptr() != nullptr) {
    try {
      nested->rethrow_nested();
    } catch (const std::exception& inner) {
      if (IsConnectionLost(inner)) return true;
    } catch (...) {
      // a cause that is no standard error says nothing of the connection
    }
  }
  const std::string state = SqlState(e);
  return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" ||
         state == "57P03";
}

bool IsDatabaseFailure(const std::exception& e) {
  if (dynamic_cast<const Failure*>(&e) != nullptr || dynamic_cast<const PoolBusy*>(&e) != nullptr ||
      dynamic_cast<const StatementTimeout*>(&e) != nullptr) {
    return true;
  }
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
      nested != nullptr && nested->nested_ptr() != nullptr) {
    try {
      nested->rethrow_nested();
    } catch (const std::exception& inner) {
      return IsDatabaseFailure(inner);
    } catch (...) {
      // a cause that is no standard error is none of the database's
    }
  }
  return false;
}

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

void ThrowWrapped(std::string_view prefix) {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = ErrorMessage(e);
  } catch (...) {
    message = "unknown error";
  }
  std::throw_with_nested(std::runtime_error(std::string(prefix) + ": " + message));
}

}  // namespace orvella::pg
