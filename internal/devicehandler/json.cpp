// Reply forms of terminals.
#include <nlohmann/json.hpp>

#include "internal/devicehandler/devicehandler.h"
#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/repository/labs/device.h"
#include "pkg/text/text.h"

namespace orvella::devicehandler {
namespace {

// A stored JSON document as a value (key order kept); null when it is not JSON.
web::ojson RawJSON(const std::string& stored) {
  // The last argument turns exceptions off: broken text such as "{" comes back as a discarded
  // value, which the next line can test.
  web::ojson j = web::ojson::parse(stored, nullptr, false);
  return j.is_discarded() ? web::ojson(nullptr) : j;
}

}  // namespace

// Optional values are left out when unset, so a reader must take a missing key as "not known" and
// not expect null.
web::ojson ToJSON(const repository::ClientDevice& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["device_id"] = v.device_id;
  j["device_sn"] = v.device_sn;
  j["device_name"] = v.device_name;
  j["platform"] = v.platform;
  // Tests whether the ID is present, not its value, so an ID of 0 would still be sent. Text fields
  // such as seat_no are left out when empty instead.
  if (v.seat_id) j["seat_id"] = *v.seat_id;
  if (!v.seat_no.empty()) j["seat_no"] = v.seat_no;
  if (v.lab_id) j["lab_id"] = *v.lab_id;
  if (!v.lab_name.empty()) j["lab_name"] = v.lab_name;
  j["status"] = v.status;
  j["registered_at"] = text::FormatRFC3339Nano(v.registered_at);
  if (v.last_seen_at) j["last_seen_at"] = text::FormatRFC3339Nano(*v.last_seen_at);
  j["app_version"] = v.app_version;
  // Empty text drops the key, while text that is there but does not parse is sent as null. The
  // next two documents follow the same rule.
  if (!v.hardware_status.empty()) j["hardware_status"] = RawJSON(v.hardware_status);
  if (!v.bandwidth_json.empty()) j["bandwidth_json"] = RawJSON(v.bandwidth_json);
  if (!v.system_inventory.empty()) j["system_inventory"] = RawJSON(v.system_inventory);
  // Sent in both states, whereas streaming appears only when true and its absence means false.
  j["online"] = v.online;
  if (v.streaming) j["streaming"] = true;
  if (v.active_session_id) j["active_session_id"] = *v.active_session_id;
  return j;
}

// Mixes two rules: details of the student, the grade and the submission appear only when set,
// while the IDs of the row, session, seat and device, the status, the recorded flags and the
// stored documents have their keys in every reply.
web::ojson ToJSON(const repository::SessionExamAnswer& v) {
  auto stored = [](const std::string& raw) {
    web::ojson j = web::ojson::parse(raw, nullptr, false);
    return j.is_discarded() ? web::ojson(nullptr) : j;
  };
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["seat_id"] = v.seat_id;
  if (!v.seat_no.empty()) j["seat_no"] = v.seat_no;
  j["device_id"] = v.device_id;
  if (!v.student_no.empty()) j["student_no"] = v.student_no;
  if (!v.student_name.empty()) j["student_name"] = v.student_name;
  if (!v.id_last4.empty()) j["id_last4"] = v.id_last4;
  if (v.question_bank_id) j["question_bank_id"] = *v.question_bank_id;
  // No check for empty text here, unlike the terminal's documents above: empty or broken text
  // keeps the key with null. The same goes for delivered_items_json and grade_question_scores.
  j["answers_json"] = stored(v.answers_json);
  j["delivered_items_json"] = stored(v.delivered_items_json);
  j["status"] = v.status;
  j["difficulty_stats_recorded"] = v.difficulty_stats_recorded;
  j["wrong_book_recorded"] = v.wrong_book_recorded;
  // Being optional, a grade of 0 is sent as 0, and only an answer without a score lacks the key.
  if (v.grade_score) j["grade_score"] = *v.grade_score;
  if (!v.grade_comment.empty()) j["grade_comment"] = v.grade_comment;
  j["grade_question_scores"] = stored(v.grade_question_scores);
  if (v.graded_by) j["graded_by"] = *v.graded_by;
  if (v.graded_at) j["graded_at"] = text::FormatRFC3339Nano(*v.graded_at);
  if (v.submitted_at) j["submitted_at"] = text::FormatRFC3339Nano(*v.submitted_at);
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

}  // namespace orvella::devicehandler
