/*
 * Applies the default and the syntax check, in that order.
 */
#include "internal/repository/curriculum/catalog_json_text.h"

#include <nlohmann/json.hpp>

#include "internal/repository/curriculum/catalog_errors.h"

namespace orvella::repository {

void NormalizeJSONText(std::string& value, std::string_view fallback, const std::string& refusal) {
  if (value.empty()) {
    value = std::string(fallback);
    return;
  }
  // Blanks alone are not empty and are refused; any JSON value passes.
  if (!nlohmann::json::accept(value)) throw CatalogRefused(refusal);
}

}  // namespace orvella::repository
