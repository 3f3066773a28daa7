/*
 * Turns an answer sheet into the ordered JSON object used in replies, with keys in the order they
 * are assigned. Plain columns are always written, optional or empty ones are dropped, and the
 * three columns holding raw JSON are parsed first, so that they nest as values instead of
 * appearing as quoted text.
 */
#include "internal/repository/answersheets/session_exam_answer_json.h"

#include "internal/repository/answersheets/session_exam_answer.h"
#include "pkg/text/text.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const SessionExamAnswer& v) {
  using ojson = nlohmann::ordered_json;
  // Parses with exceptions off: malformed stored text becomes null in its own key and the rest of
  // the reply still goes out.
  auto stored = [](const std::string& raw) {
    ojson j = ojson::parse(raw, nullptr, false);
    return j.is_discarded() ? ojson(nullptr) : j;
  };
  ojson j = ojson::object();
  j["id"] = v.id;
  j["session_id"] = v.session_id;
  j["seat_id"] = v.seat_id;
  if (!v.seat_no.empty()) j["seat_no"] = v.seat_no;
  j["device_id"] = v.device_id;
  if (!v.student_no.empty()) j["student_no"] = v.student_no;
  if (!v.student_name.empty()) j["student_name"] = v.student_name;
  if (!v.id_last4.empty()) j["id_last4"] = v.id_last4;
  if (v.question_bank_id) j["question_bank_id"] = *v.question_bank_id;
  j["answers_json"] = stored(v.answers_json);
  j["delivered_items_json"] = stored(v.delivered_items_json);
  j["status"] = v.status;
  j["difficulty_stats_recorded"] = v.difficulty_stats_recorded;
  j["wrong_book_recorded"] = v.wrong_book_recorded;
  // Tests presence, not value, so a score of 0 is still written.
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

}  // namespace orvella::repository
