#include "internal/repository/core/errors.h"

#include <string_view>

namespace orvella::repository {
namespace {

bool SaysMissing(const std::exception& e, std::string_view code, std::string_view word) {
  std::string state = pg::SqlState(e);
  if (!state.empty()) return state == code;
  std::string_view text = e.what();
  return text.find("does not exist") != std::string_view::npos ||
         text.find(word) != std::string_view::npos;
}

}  // namespace

bool IsUndefinedTable(const std::exception& e) {
  return SaysMissing(e, "42P01", "undefined_table");
}

bool IsUndefinedColumn(const std::exception& e) {
  return SaysMissing(e, "42703", "undefined_column");
}

}  // namespace orvella::repository
