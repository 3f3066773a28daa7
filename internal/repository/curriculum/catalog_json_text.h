// The JSON-valued fields of the curriculum catalogues' inputs: raw text that must be JSON, empty
// standing for a default.
#pragma once

#include <string>
#include <string_view>

namespace orvella::repository {

// Puts `fallback` into an empty `value`; throws CatalogRefused(refusal) when a non-empty one is not
// a JSON text.
void NormalizeJSONText(std::string& value, std::string_view fallback, const std::string& refusal);

}  // namespace orvella::repository
