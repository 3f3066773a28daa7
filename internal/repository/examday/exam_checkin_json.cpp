/*
 * Builds the JSON replies for one check-in, for a seat assignment and for a page of check-ins. The
 * single check-in form is the base: the assignment nests it under "checkin" and the page repeats
 * it in "items", so a key changed there changes in all three. Keys come out in the order they are
 * assigned here.
 */
#include "internal/repository/examday/exam_checkin_json.h"

#include "internal/repository/examday/exam_checkin.h"
#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const ExamCheckin& ci) {
  ojson j = ojson::object();
  j["id"] = ci.id;
  j["exam_task_id"] = ci.exam_task_id;
  // Presence decides, not the value: a slot ID of 0 would still be written.
  if (ci.exam_slot_id) j["exam_slot_id"] = *ci.exam_slot_id;
  if (ci.exam_group_id) j["exam_group_id"] = *ci.exam_group_id;
  j["exam_candidate_id"] = ci.exam_candidate_id;
  if (!ci.candidate_name.empty()) j["candidate_name"] = ci.candidate_name;
  if (!ci.student_no.empty()) j["student_no"] = ci.student_no;
  j["seat_no"] = ci.seat_no;
  j["channel"] = ci.channel;
  j["status"] = ci.status;
  j["checked_in_at"] = text::FormatRFC3339(ci.checked_in_at);
  if (!ci.group_name.empty()) j["group_name"] = ci.group_name;
  if (!ci.lab_name.empty()) j["lab_name"] = ci.lab_name;
  return j;
}

ojson ToJSON(const CheckinAssignResult& r) {
  return ojson{{"checkin", ToJSON(r.checkin)},
               {"assigned", r.assigned},
               {"remaining_seats", r.remaining},
               {"auto_closed_checkin", r.auto_closed}};
}

ojson ToJSON(const PageOf<ExamCheckin>& page) {
  // Made an array up front, since a json value left null would print an empty page as null, not
  // [].
  ojson items = ojson::array();
  for (const ExamCheckin& ci : page.items) items.push_back(ToJSON(ci));
  return ojson{{"items", std::move(items)},
               {"total", page.total},
               {"page", page.page},
               {"page_size", page.page_size}};
}

}  // namespace orvella::repository
