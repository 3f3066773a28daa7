/*
 * Reads an exam task's grading mode by ID, returning "" for a NULL mode and throwing NotFound when
 * no row matches.
 */
#include "internal/repository/exams/exam_lesson.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(grading_mode, '') FROM exam_tasks WHERE id = $1", exam_task_id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

}  // namespace orvella::repository
