/*
 * Turns grading records into reply objects, one key at a time, so the order of the statements is
 * the order of the keys. Dispute and alert rows start from the form of the record they wrap and
 * add the seat's details on the same level. A queue item instead nests the caller's assignment
 * under its own key. The forms for assignments and alerts come from the repository's
 * grading_json.h, which this file's header includes.
 */
#include "internal/services/exams/forms/grading_json.h"

#include <nlohmann/json.hpp>
#include <string>

#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/grading/grading_queue.h"
#include "internal/repository/gradingreads/grading_supervision.h"
#include "internal/repository/roster/student_learning.h"
#include "internal/repository/submissions/grading_rounds.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::examkit {
namespace {

// Stored JSON text as a value; text that does not parse as it stands.
web::ojson StoredJSON(const std::string& raw) {
  // The last argument turns exceptions off: bad text comes back as a discarded value, which must
  // be tested before use.
  web::ojson v = web::ojson::parse(raw, nullptr, false);
  // The text then becomes a JSON string: {"a":1} is returned as an object, while abc is returned
  // as "abc".
  if (v.is_discarded()) return raw;
  return v;
}

}  // namespace

web::ojson ToJSON(const repository::ExamGroupGrader& g) {
  web::ojson j;
  j["id"] = g.id;
  j["exam_task_id"] = g.exam_task_id;
  j["exam_group_id"] = g.exam_group_id;
  web::PutNonEmpty(j, "group_name", g.group_name);
  j["user_id"] = g.user_id;
  web::PutNonEmpty(j, "username", g.username);
  web::PutNonEmpty(j, "display_name", g.display_name);
  web::PutNonEmpty(j, "grading_role", g.grading_role);
  web::PutNonEmpty(j, "scope", g.scope);
  // A grader without seat numbers gets no key at all, not an empty array.
  if (!g.seat_nos.empty()) j["seat_nos"] = g.seat_nos;
  return j;
}

web::ojson ToJSON(const repository::GradingDispute& d) {
  web::ojson j;
  j["id"] = d.id;
  j["submission_id"] = d.submission_id;
  j["requested_by"] = d.requested_by;
  j["reason_type"] = d.reason_type;
  j["reason_text"] = d.reason_text;
  j["status"] = d.status;
  web::PutOpt(j, "resolved_by", d.resolved_by);
  web::PutTime(j, "resolved_at", d.resolved_at);
  // Written directly, so the key is there even while the note is empty.
  j["resolution_note"] = d.resolution_note;
  j["created_at"] = text::FormatRFC3339(d.created_at);
  return j;
}

// The dispute's keys come first and the row's follow. A key added here under a name the dispute
// already uses would overwrite the dispute's value.
web::ojson ToJSON(const repository::GradingDisputeRow& r) {
  web::ojson j = ToJSON(r.dispute);
  j["seat_no"] = r.seat_no;
  web::PutNonEmpty(j, "student_name", r.student_name);
  j["slot_no"] = r.slot_no;
  j["grading_status"] = r.grading_status;
  j["grading_round"] = r.grading_round;
  web::PutNonEmpty(j, "requested_by_name", r.requested_by_name);
  j["mine"] = r.mine;
  return j;
}

// The alert's own keys are laid out by the repository's ToJSON, so a change there shows up in this
// reply as well.
web::ojson ToJSON(const repository::GradingAlertRow& r) {
  web::ojson j = ToJSON(r.alert);
  j["seat_no"] = r.seat_no;
  web::PutNonEmpty(j, "student_name", r.student_name);
  return j;
}

web::ojson ToJSON(const repository::GradingQueueItem& it) {
  web::ojson j;
  j["submission_id"] = it.submission_id;
  j["session_id"] = it.session_id;
  j["slot_no"] = it.slot_no;
  j["seat_no"] = it.seat_no;
  // Present even when empty, unlike in the dispute and alert rows, where the name goes through
  // PutNonEmpty.
  j["student_name"] = it.student_name;
  web::PutNonEmpty(j, "student_no", it.student_no);
  web::PutNonEmpty(j, "id_card_no", it.id_card_no);
  web::PutNonEmpty(j, "class_name", it.class_name);
  web::PutNonEmpty(j, "grade", it.grade);
  web::PutNonEmpty(j, "subject", it.subject);
  web::PutNonEmpty(j, "paper_name", it.paper_name);
  web::PutNonEmpty(j, "exam_site_name", it.exam_site_name);
  // The key differs from the field: home_school is sent as home_school_name.
  web::PutNonEmpty(j, "home_school_name", it.home_school);
  j["status"] = it.status;
  j["grading_status"] = it.grading_status;
  j["grading_round"] = it.grading_round;
  web::PutOpt(j, "score", it.score);
  web::PutOpt(j, "final_score", it.final_score);
  web::PutNonEmpty(j, "reviewer_name", it.reviewer_name);
  j["flagged"] = it.flagged;
  web::PutNonEmpty(j, "flag_reason", it.flag_reason);
  j["has_alert"] = it.has_alert;
  j["alert_count"] = it.alert_count;
  j["md5_verified"] = it.md5_verified;
  if (it.my_assignment) j["my_assignment"] = ToJSON(*it.my_assignment);
  // The empty check has to come first: empty text is not valid JSON, and StoredJSON would turn it
  // into the string "".
  if (!it.rubric_scores.empty()) j["rubric_scores"] = StoredJSON(it.rubric_scores);
  j["claim_round"] = it.claim_round;
  web::PutNonEmpty(j, "claim_role", it.claim_role);
  j["claim_slots_open"] = it.claim_slots_open;
  j["claim_slots_total"] = it.claim_slots_total;
  // Sent only as true; a missing key means the score is not editable, so clients must not expect
  // false.
  if (it.score_editable) j["score_editable"] = true;
  return j;
}

// A list of pairs that each start with a string becomes a JSON object. The counts are all written,
// zeros included.
web::ojson ToJSON(const repository::GradingRoomSummary& s) {
  return web::ojson{{"total", s.total},
                    {"reviewed", s.reviewed},
                    {"pending", s.pending},
                    {"flagged", s.flagged},
                    {"alert_count", s.alert_count},
                    {"my_pending", s.my_pending},
                    {"my_pending_grader", s.my_pending_grader},
                    {"my_pending_arbitrator", s.my_pending_arbitrator},
                    {"my_pending_chief", s.my_pending_chief}};
}

}  // namespace orvella::examkit
