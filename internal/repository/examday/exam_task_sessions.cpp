/*
 * Counts the seated check-ins of one slot in a single statement, narrowed to a room group when its
 * ID is positive; a negative ID, like 0, covers the whole slot.
 */
#include "internal/repository/examday/exam_task_sessions.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

int CountSeatedCheckinsForSlot(Store& store, int64_t exam_task_id, int64_t slot_id,
                               int64_t group_id) {
  return store.pool
      .QueryRow(
          "SELECT count(*)::int FROM exam_checkins"
          " WHERE exam_task_id = $1 AND exam_slot_id = $2 AND status = 'seated'"
          "   AND ($3 <= 0 OR exam_group_id = $3)",
          exam_task_id, slot_id, group_id)[0]
      .as<int>();
}

}  // namespace orvella::repository
