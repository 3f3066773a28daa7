/*
 * Counts the open alerts in a list and finds where a submission was made. The count works on
 * alerts the caller has already read, while the place comes from one query against the store. That
 * query keeps its row when the session serves no exam slot, so callers tell that case by task 0
 * and an empty grading mode.
 */
#include "internal/repository/gradingreads/grade_detail.h"

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

int CountOpenGradingAlerts(const std::vector<GradingAlert>& alerts) {
  int n = 0;
  for (const GradingAlert& a : alerts) n += a.acknowledged ? 0 : 1;
  return n;
}

SubmissionGradingPlace GetSubmissionGradingPlace(Store& store, int64_t submission_id) {
  // Each seat subquery takes the row with the lowest ID so that it yields one value. COALESCE
  // moves on when that value is NULL, so a terminal row found without a seat falls through to the
  // seat number.
  static const std::string kSql =
      "SELECT COALESCE(sc.task_id, 0), COALESCE(sc.group_id, 0),"
      " COALESCE("
      "   (SELECT sd.seat_id FROM session_devices sd WHERE sd.session_id = sub.session_id"
      "     AND sub.device_id <> '' AND sub.device_id NOT LIKE $2 || '%'"
      "     AND sd.device_id = sub.device_id ORDER BY sd.id LIMIT 1),"
      "   (SELECT sd.seat_id FROM session_devices sd WHERE sd.session_id = sub.session_id"
      "     AND sub.seat_no <> '' AND sd.seat_no = sub.seat_no AND sd.seat_id IS NOT NULL"
      "     ORDER BY sd.id LIMIT 1),"
      "   (SELECT st.id FROM sessions se JOIN seats st ON st.lab_id = se.lab_id"
      "     WHERE se.id = sub.session_id AND sub.seat_no <> '' AND st.seat_no = sub.seat_no"
      "     ORDER BY st.id LIMIT 1)),"
      " CASE WHEN sc.task_id IS NULL THEN ''"
      "      ELSE COALESCE(NULLIF(t.grading_mode, ''), 'post_exam') END"
      " FROM submissions sub"
      " LEFT JOIN LATERAL " +
      ExamScopeSQL("sub.session_id") +
      " sc ON true"
      " LEFT JOIN exam_tasks t ON t.id = sc.task_id"
      " WHERE sub.id = $1";
  pg::Result rows = store.pool.Query(kSql, submission_id, kSeatPlaceholderPrefix);
  // Scope and task are left joins, so an empty result means the submission ID itself doesn't
  // exist.
  if (rows.empty()) throw NotFound();
  const pg::Row& r = rows[0];
  return SubmissionGradingPlace{.exam_task_id = pg::Int(r[0]),
                                .exam_group_id = pg::Int(r[1]),
                                .seat_id = pg::OptInt(r[2]),
                                .grading_mode = pg::Text(r[3])};
}

}  // namespace orvella::repository
