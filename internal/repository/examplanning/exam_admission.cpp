/*
 * Writes a task's admission settings and empties a candidate's roster seat. The policy is turned
 * into JSON text and stored with the mode in one update, after the lock has been checked against
 * the task as read.
 */
#include "internal/repository/examplanning/exam_admission.h"

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"

namespace orvella::repository {

// An ordered object keeps the keys in the order they are added here. An interval of 20 with
// same_home_school set gives {"interval_minutes":20,"same_home_school":true}; a zero cannot be
// told from an unset value afterwards.
std::string SchedulePolicyJSON(const SchedulePolicy& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (p.interval_minutes != 0) j["interval_minutes"] = p.interval_minutes;
  if (p.lunch_break_minutes != 0) j["lunch_break_minutes"] = p.lunch_break_minutes;
  if (p.lunch_after_hour != 0) j["lunch_after_hour"] = p.lunch_after_hour;
  if (p.same_home_school) j["same_home_school"] = true;
  if (!p.school_date_rules.empty()) {
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const SchoolDateRule& r : p.school_date_rules) {
      rules.push_back({{"home_school_name", r.home_school_name}, {"date", r.date}});
    }
    j["school_date_rules"] = std::move(rules);
  }
  if (p.duration_minutes != 0) j["duration_minutes"] = p.duration_minutes;
  return j.dump();
}

ExamTask SetExamTaskAdmissionMode(Store& store, int64_t task_id, std::string_view mode,
                                  const SchedulePolicy& policy) {
  const ExamTask current = GetExamTask(store, task_id);
  const std::string normalised = NormalizeAdmissionMode(mode);
  // The comparison uses the normalised mode, so another spelling of the locked mode is not refused
  // if it normalises to the same value.
  if (current.admission_mode_locked && normalised != current.admission_mode) {
    throw ExamAdmissionModeLocked();
  }
  const pg::Result changed = store.pool.Query(
      "UPDATE exam_tasks SET admission_mode = $2, schedule_policy_json = $3::jsonb,"
      " updated_at = now() WHERE id = $1 RETURNING id",
      task_id, normalised, SchedulePolicyJSON(policy));
  // Reached when the task was deleted between the read above and this update.
  if (changed.empty()) throw NotFound();
  return GetExamTask(store, task_id);
}

void ClearExamCandidateRosterSeat(pg::Tx& tx, int64_t candidate_id, std::string_view seat_no) {
  pg::Exec(tx,
           "UPDATE exam_candidates SET seat_no = '', updated_at = now()"
           " WHERE id = $1 AND COALESCE(seat_no, '') = $2",
           candidate_id, std::string(seat_no));
}

}  // namespace orvella::repository
