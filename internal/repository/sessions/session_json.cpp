/*
 * Builds the reply form of a session key by key. An ordered_json keeps insertion order, so the
 * order of the assignments is the order of the keys in the reply. Keys assigned without a
 * condition are present even when the value is zero, false or empty.
 */
#include "internal/repository/sessions/session_json.h"

#include "internal/repository/sessions/session.h"
#include "pkg/text/text.h"

namespace orvella::repository {

using ojson = nlohmann::ordered_json;

ojson ToJSON(const Session& v) {
  ojson j = ojson::object();
  j["id"] = v.id;
  j["session_type"] = v.session_type;
  j["status"] = v.status;
  j["title"] = v.title;
  if (v.experiment_id) j["experiment_id"] = *v.experiment_id;
  // Names are tested on their own text, not on the id beside them, so an id can appear without its
  // name.
  if (!v.experiment_name.empty()) j["experiment_name"] = v.experiment_name;
  j["lab_id"] = v.lab_id;
  if (!v.lab_name.empty()) j["lab_name"] = v.lab_name;
  j["grade"] = v.grade;
  j["class_name"] = v.class_name;
  if (v.teacher_user_id) j["teacher_user_id"] = *v.teacher_user_id;
  if (!v.teacher_name.empty()) j["teacher_name"] = v.teacher_name;
  if (v.started_at) j["started_at"] = text::FormatRFC3339Nano(*v.started_at);
  if (v.ended_at) j["ended_at"] = text::FormatRFC3339Nano(*v.ended_at);
  j["duration_minutes"] = v.duration_minutes;
  if (v.question_bank_id) j["question_bank_id"] = *v.question_bank_id;
  if (v.classroom_practice_started_at) {
    j["classroom_practice_started_at"] = text::FormatRFC3339Nano(*v.classroom_practice_started_at);
  }
  if (v.lesson_plan_id) j["lesson_plan_id"] = *v.lesson_plan_id;
  if (!v.lesson_plan_name.empty()) j["lesson_plan_name"] = v.lesson_plan_name;
  // Sent at 0 too, which stands for no current section.
  j["lesson_plan_section_order"] = v.lesson_plan_section_order;
  if (v.paused_at) j["paused_at"] = text::FormatRFC3339Nano(*v.paused_at);
  // The test is for presence, not for value: a stored 0 is sent as 0, and the key is missing only
  // when nothing is stored.
  if (v.pause_remaining_seconds) j["pause_remaining_seconds"] = *v.pause_remaining_seconds;
  j["exam_extended_minutes"] = v.exam_extended_minutes;
  j["is_paused"] = v.is_paused;
  if (v.exam_explanations_published_at) {
    j["exam_explanations_published_at"] =
        text::FormatRFC3339Nano(*v.exam_explanations_published_at);
  }
  j["runtime_mode"] = v.runtime_mode;
  j["recording_enabled"] = v.recording_enabled;
  j["ai_assistant_enabled"] = v.ai_assistant_enabled;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

}  // namespace orvella::repository
