/*
 * Drops a task's overdue pending claims in one SQL statement that joins the task's own row, so its
 * grading mode and time limit apply as stored at that moment.
 */
#include "internal/repository/submissions/grading_expiry.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

int64_t ReleaseExpiredGradingClaims(Store& store, int64_t exam_task_id) {
  pg::Result r = store.pool.Query(
      "WITH gone AS (DELETE FROM grading_assignments ga USING exam_tasks t"
      " WHERE t.id = $1 AND ga.exam_task_id = t.id AND ga.status = 'pending'"
      "   AND COALESCE(NULLIF(t.grading_mode, ''), 'post_exam') <> 'live'"
      "   AND ga.created_at < now() - make_interval(mins =>"
      "       CASE WHEN COALESCE(t.grading_claim_timeout_minutes, 0) < 1 THEN 30"
      "            ELSE t.grading_claim_timeout_minutes END)"
      " RETURNING 1) SELECT count(*) FROM gone",
      exam_task_id);
  // The outer count yields one row even when nothing was deleted, so this index holds.
  return r[0][0].as<int64_t>();
}

}  // namespace orvella::repository
