/*
 * Single-statement updates that exam-day admission runs on exam_slots and exam_candidates in the
 * caller's transaction. Opening and closing a check-in use RETURNING to tell the caller whether a
 * row matched; the other two return nothing.
 */
#include "internal/repository/examplanning/exam_slot_checkin.h"

#include <string>

namespace orvella::repository {

void MarkExamSlotOpenedOnsite(pg::Tx& tx, int64_t slot_id, bool venue_pool) {
  // The opening time is copied from the scheduled start, so it is NULL when the slot has none.
  pg::Exec(tx,
           "UPDATE exam_slots SET status = 'planned', checkin_status = 'open',"
           " checkin_opened_at = scheduled_start_at, venue_pool = $2, updated_at = now()"
           " WHERE id = $1",
           slot_id, venue_pool);
}

bool OpenExamSlotCheckinRow(pg::Tx& tx, int64_t slot_id) {
  // A NULL status counts as "not_open"; without COALESCE the comparison would yield NULL and such
  // a slot could not be opened.
  return !pg::Exec(tx,
                   "UPDATE exam_slots SET checkin_status = 'open',"
                   " checkin_opened_at = COALESCE(checkin_opened_at, now()), updated_at = now()"
                   " WHERE id = $1 AND COALESCE(checkin_status, 'not_open') <> 'closed'"
                   " RETURNING id",
                   slot_id)
              .empty();
}

bool CloseExamSlotCheckinRow(pg::Tx& tx, int64_t slot_id, bool only_if_open) {
  // With only_if_open false the condition holds for every status; with true, a NULL or "not_open"
  // status matches nothing.
  return !pg::Exec(tx,
                   "UPDATE exam_slots SET checkin_status = 'closed', checkin_closed_at = now(),"
                   " updated_at = now() WHERE id = $1"
                   " AND (NOT $2::boolean OR checkin_status = 'open') RETURNING id",
                   slot_id, only_if_open)
              .empty();
}

void MoveExamCandidateToSeat(pg::Tx& tx, int64_t candidate_id, int64_t group_id, int64_t slot_id,
                             std::string_view seat_no) {
  pg::Exec(tx,
           "UPDATE exam_candidates SET exam_group_id = $2, exam_slot_id = $3, seat_no = $4,"
           " updated_at = now() WHERE id = $1",
           candidate_id, group_id, slot_id, std::string(seat_no));
}

}  // namespace orvella::repository
