#include "internal/repository/exams/exam_lesson.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id) {
  pg::Result rows = store.pool.Query(
      "SELECT exam_task_id FROM exam_slots WHERE session_id = $1 ORDER BY id LIMIT 1", session_id);
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<int64_t>();
}

std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(grading_mode, '') FROM exam_tasks WHERE id = $1", exam_task_id);
  if (rows.empty()) throw NotFound();
  return rows[0][0].as<std::string>();
}

}  // namespace orvella::repository
