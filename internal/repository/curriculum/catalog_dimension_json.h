// The reply forms of the evaluation dimension catalogues, keys in the records' order.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct AssessmentDimension;
struct CatalogDimension;

// "subject_code" is always present, null for none.
nlohmann::ordered_json ToJSON(const AssessmentDimension& d);
nlohmann::ordered_json ToJSON(const CatalogDimension& d);

}  // namespace orvella::repository
