// The reply form of a question bank (a paper), shared by the bank API and the composition of
// papers from the pool.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct QuestionBank;

// Keys in the record's order; optional keys left out when absent or empty; "compose_rules"
// embedded as JSON; times RFC 3339 with fractions.
nlohmann::ordered_json ToJSON(const QuestionBank& b);

}  // namespace orvella::repository
