/*
 * Appends one row to the seat event log through the pool itself, outside any transaction of the
 * caller, so a failure here leaves the logged seat change untouched.
 */
#include "internal/repository/examday/exam_seat_event.h"

#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

void InsertExamSeatEvent(Store& store, const ExamSeatEvent& e) {
  const std::string type = text::TrimSpace(e.event_type);
  // Tested after trimming, so a type made up of spaces counts as blank too.
  if (type.empty()) return;
  store.pool.Exec(
      "INSERT INTO exam_seat_events (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no, from_seat_no, event_type, channel, operator_id, remark)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
      e.exam_task_id, e.exam_slot_id, e.exam_group_id, e.exam_candidate_id,
      text::TrimSpace(e.seat_no), text::TrimSpace(e.from_seat_no), type, text::TrimSpace(e.channel),
      e.operator_id, text::TrimSpace(e.remark));
}

}  // namespace orvella::repository
