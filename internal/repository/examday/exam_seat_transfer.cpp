/*
 * Moves a seated candidate to another seat and records the move in the seat event log. Plain reads
 * first settle whether task, candidate and slot belong together and which check-in is current. A
 * candidate without one is handed to the seat confirmation, and one already on the seat is
 * returned unchanged. Otherwise the target seat is resolved, check-in and roster are written in
 * one transaction, and the event follows after the commit. The reads hold no lock, so the
 * transaction tests again that the check-in is still seated.
 */
#include "internal/repository/examday/exam_seat_transfer.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/examday/exam_seat_confirm.h"
#include "internal/repository/examday/exam_seat_event.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_slot_checkin.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ExamSeatTransfer TransferExamCandidateSeat(Store& store, int64_t task_id, int64_t slot_id,
                                           int64_t candidate_id, std::string_view seat_no,
                                           int64_t operator_id, std::string_view channel_in) {
  const std::string asked = text::TrimSpace(seat_no);
  if (asked.empty()) throw ExamCheckinRefused("seat_no required");
  const std::string channel = NormalizeCheckinChannel(text::TrimSpace(channel_in));
  const ExamCandidateRecord candidate = GetExamCandidateRecord(store, candidate_id);
  if (candidate.exam_task_id != task_id) {
    throw ExamCheckinRefused("candidate does not belong to task");
  }
  const ExamSlot slot = GetExamSlot(store, slot_id);
  if (slot.exam_task_id != task_id) throw ExamCheckinRefused("slot does not belong to task");
  const pg::Result current = store.pool.Query(
      "SELECT id, seat_no FROM exam_checkins WHERE exam_candidate_id = $1"
      " AND exam_task_id = $2 AND status = 'seated' ORDER BY id DESC LIMIT 1",
      candidate_id, task_id);
  if (current.empty()) {
    return {.result = ConfirmExamCandidateSeat(store, task_id, slot_id, candidate_id, asked,
                                               operator_id, channel),
            .previous_seat_no = ""};
  }
  const int64_t checkin_id = pg::Int(current[0][0]);
  const std::string previous = text::TrimSpace(pg::Text(current[0][1]));
  // Returns before a seat is resolved, so a repeated request writes nothing and logs no event.
  if (previous == asked) {
    return {.result = {.checkin = GetExamCheckin(store, checkin_id),
                       .assigned = 0,
                       .remaining = 0,
                       .auto_closed = false},
            .previous_seat_no = previous};
  }
  const ResolvedExamSeat target = ResolveSeatForConfirm(store, slot, candidate, asked);

  store.pool.WithTx([&](pg::Work& tx) {
    pg::Result changed;
    // The seat was resolved outside this transaction, so another candidate may have taken it
    // since. The unique violation is what reveals that, and it becomes the refusal callers know.
    try {
      changed = pg::Exec(tx,
                         "UPDATE exam_checkins SET seat_no = $2, exam_group_id = $3, channel = $4,"
                         " updated_at = now() WHERE id = $1 AND status = 'seated' RETURNING id",
                         checkin_id, target.seat_no, target.group_id, channel);
    } catch (const pg::UniqueViolation&) {
      throw ExamSeatOccupied();
    }
    // No returned row means the check-in stopped being seated after it was read. Throwing here
    // ends the transaction before the roster is touched.
    if (changed.empty()) throw ExamCheckinRefused(kNoSeatedCheckin, Refusal::kNotFound);
    MoveExamCandidateToSeat(tx, candidate_id, target.group_id, slot_id, target.seat_no);
  });

  ExamSeatEvent e;
  e.exam_task_id = task_id;
  e.exam_slot_id = slot_id;
  e.exam_group_id = target.group_id;
  e.exam_candidate_id = candidate_id;
  e.seat_no = target.seat_no;
  e.from_seat_no = previous;
  e.event_type = kSeatEventTransfer;
  e.channel = channel;
  // An operator ID of 0 or below stays absent and is logged as NULL.
  if (operator_id > 0) e.operator_id = operator_id;
  try {
    InsertExamSeatEvent(store, e);
  } catch (const std::exception& err) {
    SkipStep("write seat transfer event", err, {{"exam_candidate_id", candidate_id}});
    // best effort: the log is an audit trail and the transfer is committed
  }
  // The check-in is read again after the commit, so it shows the new seat; its ID is unchanged
  // because the row was updated in place. A free count of -1 would be reported as 0.
  return {.result = {.checkin = GetExamCheckin(store, checkin_id),
                     .assigned = 1,
                     .remaining = std::max(0, target.free_count),
                     .auto_closed = false},
          .previous_seat_no = previous};
}

}  // namespace orvella::repository
