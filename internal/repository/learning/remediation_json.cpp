/*
 * Turns the counts, IDs and notes gathered by a remediation run into a reply object, adding most
 * keys only when the run left a value for them.
 */
#include "internal/repository/learning/remediation_json.h"

namespace orvella::repository {

nlohmann::ordered_json ToJSON(const AssignRemediationResult& r) {
  // These three keys and "quiz_published" are written even when 0, empty or false. The ordered
  // type keeps insertion order, so moving a statement moves its key.
  nlohmann::ordered_json j{{"assigned_experiments", r.assigned_experiments},
                           {"remedial_students", r.remedial_students},
                           {"experiment_ids", r.experiment_ids}};
  if (r.quiz_session_id != 0) j["quiz_session_id"] = r.quiz_session_id;
  if (r.quiz_id != 0) j["quiz_id"] = r.quiz_id;
  j["quiz_published"] = r.quiz_published;
  if (!r.quiz_note.empty()) j["quiz_note"] = r.quiz_note;
  if (!r.quiz_source.empty()) j["quiz_source"] = r.quiz_source;
  if (r.quiz_question_count != 0) j["quiz_question_count"] = r.quiz_question_count;
  if (r.need_open_lesson) j["need_open_lesson"] = true;
  if (!r.lesson_grade.empty()) j["lesson_grade"] = r.lesson_grade;
  if (!r.lesson_class.empty()) j["lesson_class"] = r.lesson_class;
  if (r.lesson_experiment_id != 0) j["lesson_experiment_id"] = r.lesson_experiment_id;
  if (r.opened_session_id != 0) j["opened_session_id"] = r.opened_session_id;
  return j;
}

}  // namespace orvella::repository
