/*
 * Admits a candidate to a seat and finds the exam session for a slot and room. A confirmation
 * passes the gate, returns early if the candidate already sits in the slot, and otherwise settles
 * on a target seat before opening its transaction. What was read before the transaction may be
 * stale, so the candidate's check-ins are read again under a lock and the insert has the last word
 * on the seat. The IDs the transaction hands back drive the event logging that follows it.
 */
#include "internal/repository/examday/exam_seat_confirm.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_onsite.h"
#include "internal/repository/examday/exam_seat_event.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_slot_checkin.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/labs/seat.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The room seat of the number, or none.
std::optional<Seat> RoomSeat(Store& store, int64_t lab_id, std::string_view seat_no) {
  // A missing seat becomes an empty result so that the venue pool search can go on to the next
  // room; other errors still pass through.
  try {
    return FindSeatByLabAndSeatNo(store, lab_id, seat_no);
  } catch (const NotFound&) {
    return std::nullopt;
  }
}

// The check-in gate: open check-in, or a proctor of a practical task on exam day.
void CheckCheckinGate(const ExamTask& task, const ExamSlot& slot, const std::string& channel) {
  if (slot.checkin_status == "open") return;
  // This way in ignores the check-in state, so such a proctor can admit candidates both before
  // check-in opens and after it closes.
  if (channel == kCheckinChannelProctor &&
      (task.status == "scheduled" || task.status == "active") &&
      subjects::NormalizeRuntimeMode(task.runtime_mode) == "practical") {
    return;
  }
  // A status other than "closed" is reported as not open yet.
  throw ExamCheckinRefused(slot.checkin_status == "closed" ? kCheckinClosed : kCheckinNotOpen,
                           Refusal::kConflict);
}

}  // namespace

ResolvedExamSeat ResolveSeatForConfirm(Store& store, const ExamSlot& slot,
                                       const ExamCandidateRecord& candidate,
                                       std::string_view seat_no) {
  ResolvedExamSeat out;
  std::optional<Seat> seat;
  // The roster group binds even in a venue pool: a seat that exists only in another room is
  // refused, not searched for.
  if (candidate.exam_group_id) {
    const ExamGroup g = GetExamGroup(store, *candidate.exam_group_id);
    if (!g.lab_id) throw ExamCheckinRefused("分组未绑定实验室");
    out.group_id = g.id;
    seat = RoomSeat(store, *g.lab_id, seat_no);
  } else if (slot.venue_pool) {
    // A venue pool has a handful of rooms: one seat lookup each until one has the seat.
    for (const ExamGroup& g : ListExamGroups(store, slot.exam_task_id)) {
      if (!g.lab_id) continue;
      seat = RoomSeat(store, *g.lab_id, seat_no);
      // Rooms may share seat numbers. If two of them have seat "12", the first group listed wins,
      // even if its seat turns out to be taken.
      if (seat) {
        out.group_id = g.id;
        break;
      }
    }
    if (!seat) throw ExamCheckinRefused("考位不在本场可用实验室内");
  } else {
    const ExamGroup g = GetExamGroup(store, slot.exam_group_id);
    if (!g.lab_id) throw ExamCheckinRefused("分组未绑定实验室");
    out.group_id = g.id;
    seat = RoomSeat(store, *g.lab_id, seat_no);
  }
  if (!seat) throw ExamCheckinRefused("考位不存在");
  // The room's own spelling of the number is kept, because the occupancy query below compares it
  // exactly.
  out.seat_no = seat->seat_no;
  // This gives an early, clear refusal but reserves nothing; another desk can still take the seat
  // before the insert.
  if (pg::Bool(store.pool.QueryRow(
          "SELECT EXISTS (SELECT 1 FROM exam_checkins WHERE exam_task_id = $1"
          " AND exam_slot_id = $2 AND exam_group_id = $3 AND seat_no = $4 AND status = 'seated')",
          slot.exam_task_id, slot.id, out.group_id, out.seat_no)[0])) {
    throw ExamSeatOccupied();
  }
  // The count is at least 1 because the seat about to be taken is itself one of those left. A
  // count of 0 becomes 1, which leaves 0 after the admission and lets check-in close.
  out.free_count = std::max(1, CountSeatsLeftForCheckin(store, slot));
  return out;
}

CheckinAssignResult ConfirmExamCandidateSeat(Store& store, int64_t task_id, int64_t slot_id,
                                             int64_t candidate_id, std::string_view seat_no,
                                             int64_t operator_id, std::string_view channel_in) {
  const std::string channel = NormalizeCheckinChannel(text::TrimSpace(channel_in));
  const ExamTask task = GetExamTask(store, task_id);
  const ExamSlot slot = GetExamSlot(store, slot_id);
  if (slot.exam_task_id != task_id) throw ExamCheckinRefused("slot does not belong to task");
  CheckCheckinGate(task, slot, channel);
  const ExamCandidateRecord candidate = GetExamCandidateRecord(store, candidate_id);
  if (candidate.exam_task_id != task_id) {
    throw ExamCheckinRefused("candidate does not belong to task");
  }
  const std::string asked = text::TrimSpace(seat_no);
  // Repeating a confirmation is harmless: with no seat asked, or the same one, the existing
  // check-in comes back. The gate has already run, so a repeat after closing can still be refused.
  // The "remaining" of 0 in that result is a fixed value, not a count of free seats.
  const pg::Result seated = store.pool.Query(
      "SELECT id FROM exam_checkins WHERE exam_candidate_id = $1 AND status = 'seated'"
      " AND exam_slot_id = $2 ORDER BY id DESC LIMIT 1",
      candidate_id, slot_id);
  if (!seated.empty()) {
    ExamCheckin here = GetExamCheckin(store, pg::Int(seated[0][0]));
    if (!asked.empty() && asked != text::TrimSpace(here.seat_no)) {
      throw ExamCheckinRefused(kCandidateSeatedElsewhere, Refusal::kConflict);
    }
    return {.checkin = std::move(here), .assigned = 0, .remaining = 0, .auto_closed = false};
  }

  ResolvedExamSeat target;
  const std::string wanted = asked.empty() ? text::TrimSpace(candidate.seat_no) : asked;
  if (!wanted.empty()) {
    target = ResolveSeatForConfirm(store, slot, candidate, wanted);
  } else {
    SeatPick pick = PickSeatForCheckin(store, slot);
    target = {.group_id = pick.group_id,
              .seat_no = std::move(pick.seat_no),
              .free_count = std::max(1, CountSeatsLeftForCheckin(store, slot))};
  }
  // A zero or negative operator is stored as no operator.
  const std::optional<int64_t> by =
      operator_id > 0 ? std::optional<int64_t>(operator_id) : std::nullopt;

  struct Written {
    int64_t id = 0;
    bool auto_closed = false;
    std::vector<int64_t> cancelled;
  };
  const Written w = store.pool.WithTx([&](pg::Work& tx) {
    Written out;
    // The candidate's row is the lock of their admissions: racing confirmations of one candidate
    // take turns, and each sees the check-ins the other committed.
    pg::Exec(tx, "SELECT 1 FROM exam_candidates WHERE id = $1 FOR NO KEY UPDATE", candidate_id);
    // The read covers the candidate's seated rows in any slot. One in this slot can only have
    // appeared since the earlier check, so it is a conflict. A row with no slot compares unequal
    // and is cancelled like one from another slot.
    const pg::Result held =
        pg::Exec(tx,
                 "SELECT id, exam_slot_id, exam_candidate_id, seat_no FROM exam_checkins"
                 " WHERE exam_candidate_id = $1 AND status = 'seated' ORDER BY id",
                 candidate_id);
    for (const pg::Row& r : held) {
      if (pg::OptInt(r[1]) == slot_id)
        throw ExamCheckinRefused(kCandidateSeatedElsewhere, Refusal::kConflict);
      ExamCheckin other;
      other.id = pg::Int(r[0]);
      other.exam_candidate_id = pg::Int(r[2]);
      other.seat_no = pg::Text(r[3]);
      // The ID is kept only when the cancellation reports success, so no unseat event is logged
      // for a row it left alone.
      if (CancelSeatedCheckin(tx, other, true)) out.cancelled.push_back(other.id);
    }
    const InsertedCheckin ins = InsertExamCheckin(tx, {.exam_task_id = task_id,
                                                       .exam_slot_id = slot_id,
                                                       .exam_group_id = target.group_id,
                                                       .exam_candidate_id = candidate_id,
                                                       .seat_no = target.seat_no,
                                                       .channel = channel,
                                                       .created_by = by});
    MoveExamCandidateToSeat(tx, candidate_id, target.group_id, slot_id, ins.seat_no);
    out.id = ins.id;
    // The slot status is the one read before the transaction, so a proctor's admission outside
    // open check-in does not try to close it. With free_count 1 nothing is left and closing is
    // attempted; with 2 one seat remains and check-in stays open.
    out.auto_closed = slot.checkin_status == "open" && target.free_count - 1 <= 0 &&
                      CloseExamSlotCheckinRow(tx, slot_id, true);
    return out;
  });

  // Logging waits for the commit, so a rolled-back confirmation leaves no events behind. The row
  // is read again to log its cancelled state.
  for (const int64_t id : w.cancelled) {
    try {
      LogCheckinUnseated(store, GetExamCheckin(store, id));
    } catch (const NotFound&) {
      // the row's task was removed meanwhile: nothing to log
    }
  }
  ExamCheckin ci = GetExamCheckin(store, w.id);
  LogCheckinEvent(store, ci, kSeatEventConfirm, by, "");
  return {.checkin = std::move(ci),
          .assigned = 1,
          .remaining = std::max(0, target.free_count - 1),
          .auto_closed = w.auto_closed};
}

int64_t ResolveExamSessionIDForSlotGroup(Store& store, int64_t slot_id, int64_t group_id) {
  // Only the newest matching mapping is considered: if its session is 0 or NULL, the result falls
  // to the slot's own session and not to an older mapping. The outer COALESCE gives one row even
  // for an unknown slot, with the value 0.
  return pg::Int(store.pool.QueryRow(
      "SELECT COALESCE((SELECT NULLIF(m.session_id, 0) FROM exam_slot_group_sessions m"
      "   WHERE m.exam_slot_id = $1 AND ($2::bigint <= 0 OR m.exam_group_id = $2::bigint)"
      "   ORDER BY m.id DESC LIMIT 1),"
      " (SELECT s.session_id FROM exam_slots s WHERE s.id = $1), 0)",
      slot_id, group_id)[0]);
}

}  // namespace orvella::repository
