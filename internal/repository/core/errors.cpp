/*
 * Tells a missing table or column from other database errors, by SQLSTATE first and message text
 * second, and rewraps a caught error so that handlers for its own type no longer match.
 */
#include "internal/repository/core/errors.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::repository {
namespace {

bool SaysMissing(const std::exception& e, std::string_view code, std::string_view word) {
  std::string state = pg::SqlState(e);
  // A state settles it alone: 42703 is no missing table, though its text may say "does not exist".
  if (!state.empty()) return state == code;
  std::string_view text = e.what();
  return text.find("does not exist") != std::string_view::npos ||
         text.find(word) != std::string_view::npos;
}

}  // namespace

void AnswerAsFailure() {
  try {
    throw;
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("answered as failure: ") + e.what()));
  }
}

bool IsUndefinedTable(const std::exception& e) {
  return SaysMissing(e, "42P01", "undefined_table");
}

bool IsUndefinedColumn(const std::exception& e) {
  return SaysMissing(e, "42703", "undefined_column");
}

}  // namespace orvella::repository
