// Seat transfer: a seated candidate moved to another seat of a slot, the check-in changed in place
// (still "seated") together with the candidate's roster, in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/examday/exam_checkin.h"

namespace orvella::repository {

struct ExamSeatTransfer {
  CheckinAssignResult result;
  std::string previous_seat_no;  // trimmed; "" when the candidate was not seated
};

// Moves the candidate's newest seated check-in of the task to the seat (trimmed;
// ExamCheckinRefused("seat_no required") when blank) resolved in the slot
// (ResolveSeatForConfirm). A candidate without a seated check-in is confirmed on the seat instead
// (ConfirmExamCandidateSeat); one already on that seat gets it back with "assigned" 0. NotFound for
// the candidate or slot; "candidate does not belong to task", "slot does not belong to task";
// ExamSeatOccupied; ExamCheckinRefused("未找到就位记录") when the check-in stopped being seated
// meanwhile. "remaining_seats" is the free seats before the move.
ExamSeatTransfer TransferExamCandidateSeat(Store& store, int64_t task_id, int64_t slot_id,
                                           int64_t candidate_id, std::string_view seat_no,
                                           int64_t operator_id, std::string_view channel);

}  // namespace orvella::repository
