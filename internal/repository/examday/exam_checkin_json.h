// The reply forms of check-ins, shared by every handler that answers with them (the check-in
// list, seat confirmation, transfer and cancel). Keys in the records' order; the slot and group
// IDs and the candidate, group and room names left out when empty; times RFC 3339 to the second.
#pragma once

#include <nlohmann/json.hpp>

namespace orvella::repository {

struct ExamCheckin;
struct CheckinAssignResult;
template <typename T>
struct PageOf;

nlohmann::ordered_json ToJSON(const ExamCheckin& ci);
// {"checkin", "assigned", "remaining_seats", "auto_closed_checkin"}
nlohmann::ordered_json ToJSON(const CheckinAssignResult& r);
// {"items", "total", "page", "page_size"}, items [] when empty.
nlohmann::ordered_json ToJSON(const PageOf<ExamCheckin>& page);

}  // namespace orvella::repository
