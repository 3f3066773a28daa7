// The reply form of a seat's answer sheet, shared by the terminal's and the teacher's answer-sheet
// endpoints.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct SessionExamAnswer;

// Optional keys left out when empty; stored JSON embedded as JSON ("delivered_items_json" null
// when none is stored).
nlohmann::ordered_json ToJSON(const SessionExamAnswer& v);

}  // namespace orvella::repository
