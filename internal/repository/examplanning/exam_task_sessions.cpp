/*
 * Leaves filtering, deduplication and order to one SQL statement, so the loop only converts rows;
 * a task whose slots hold no session, or an unknown task, gives an empty list.
 */
#include "internal/repository/examplanning/exam_task_sessions.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<int64_t> ListExamTaskSessionIDs(Store& store, int64_t exam_task_id) {
  std::vector<int64_t> out;
  for (const pg::Row& r :
       store.pool.Query("SELECT DISTINCT session_id FROM exam_slots"
                        " WHERE exam_task_id = $1 AND session_id IS NOT NULL ORDER BY session_id",
                        exam_task_id)) {
    out.push_back(pg::Int(r[0]));
  }
  return out;
}

}  // namespace orvella::repository
