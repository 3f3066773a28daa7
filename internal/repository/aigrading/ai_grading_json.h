// The reply form of a submission's AI scoring result, for every view that shows it (the grade
// detail): keys in the record's order, empty values left out, the stored JSON documents embedded
// as JSON, the scoring time RFC 3339 with fractions.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct AIGradingResult;

nlohmann::ordered_json ToJSON(const AIGradingResult& v);

}  // namespace orvella::repository
