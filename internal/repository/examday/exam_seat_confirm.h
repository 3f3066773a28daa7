// Seat confirmation: the one operation that admits a candidate to a seat of a slot for staff (the
// draw desk and the proctor in the room), and the resolution of a seat asked for, shared with the
// seat transfer.
//
// A confirmation runs its checks first, then one transaction: the candidate's roster row is locked
// (FOR NO KEY UPDATE), a seated check-in of the candidate in another slot is cancelled, the new
// check-in is inserted (the seat's uniqueness decides between desks racing for one seat), the
// roster moves to the seat and check-in closes when the last free seat was taken. The seat events
// are logged after the commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/examday/exam_checkin.h"

namespace orvella::repository {

struct ExamSlot;
struct ExamCandidateRecord;

inline constexpr char kCandidateSeatedElsewhere[] = "该考生已在其他考位就位，请先解绑";

// A seat asked for, resolved in a slot: the room group whose room holds it, the room seat's own
// number and the seats left in the slot before the admission (CountSeatsLeftForCheckin: roster
// seats of candidates still to come count as left; 1 when none is).
struct ResolvedExamSeat {
  int64_t group_id = 0;
  std::string seat_no;
  int free_count = 0;
};

// The group is the candidate's roster group, else (venue pool) the first group in order whose
// room has the seat ("考位不在本场可用实验室内" when none), else the slot's group. Refusals:
// "分组未绑定实验室", "考位不存在", ExamSeatOccupied when the seat is seated in the slot and group.
// NotFound for a missing group.
ResolvedExamSeat ResolveSeatForConfirm(Store& store, const ExamSlot& slot,
                                       const ExamCandidateRecord& candidate,
                                       std::string_view seat_no);

// Admits the candidate to the seat (trimmed; empty: the roster seat, else the seat pick) of the
// task's slot. Already seated in this slot: that check-in with "assigned" 0 (nothing written), or
// kCandidateSeatedElsewhere when another seat was asked. NotFound for the task, slot or candidate;
// ExamCheckinRefused for a slot or candidate of another task, the check-in gate (kCheckinNotOpen,
// kCheckinClosed; a proctor of a practical "scheduled" or "active" task passes), a seat
// resolution's refusal and kNoFreeSeat; ExamSeatOccupied.
CheckinAssignResult ConfirmExamCandidateSeat(Store& store, int64_t task_id, int64_t slot_id,
                                             int64_t candidate_id, std::string_view seat_no,
                                             int64_t operator_id, std::string_view channel);

// The exam session of the slot and room group (any group when `group_id` is 0 or less): the
// newest mapping row, else the slot's own session; 0 for none. One statement.
int64_t ResolveExamSessionIDForSlotGroup(Store& store, int64_t slot_id, int64_t group_id);

}  // namespace orvella::repository
