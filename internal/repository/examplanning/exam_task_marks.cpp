/*
 * Sets planning marks with one UPDATE each on the caller's transaction, so they stand or fall with
 * its other work. Only the slot mark reports a missing row; the two task marks pass over one
 * silently.
 */
#include "internal/repository/examplanning/exam_task_marks.h"

#include "platform/pg/rows.h"

namespace orvella::repository {

std::optional<int64_t> MarkExamSlotSessionCreated(pg::Tx& tx, int64_t slot_id, int64_t session_id) {
  // COALESCE keeps an earlier session: a slot holding 7 that is marked with 9 keeps 7 and returns
  // 7, so the caller can tell its own session was not taken.
  pg::Result marked = pg::Exec(tx,
                               "UPDATE exam_slots SET session_id = COALESCE(session_id, $2),"
                               " status = 'session_created', updated_at = now()"
                               " WHERE id = $1 RETURNING session_id",
                               slot_id, session_id);
  if (marked.empty()) return std::nullopt;
  return pg::OptInt(marked[0][0]);
}

void MarkExamTaskScheduled(pg::Tx& tx, int64_t exam_task_id) {
  pg::Exec(tx, "UPDATE exam_tasks SET status = $1, updated_at = NOW() WHERE id = $2", "scheduled",
           exam_task_id);
}

void ClearExamTaskSummaryRefresh(pg::Tx& tx, int64_t exam_task_id) {
  pg::Exec(tx, "UPDATE exam_tasks SET summary_refresh_pending = FALSE WHERE id = $1", exam_task_id);
}

}  // namespace orvella::repository
