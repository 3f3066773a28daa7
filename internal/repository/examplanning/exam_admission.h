// What exam-day admission changes on the planning tables: a task's admission mode and schedule
// policy (under the upper node's lock of the mode), and the seat number a candidate's roster row
// gives back when the candidate's check-in is cancelled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_task.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

// The task's mode came locked from the upper node and the request asks for another one.
class ExamAdmissionModeLocked : public ExamPlanningRefusal {
 public:
  ExamAdmissionModeLocked() : ExamPlanningRefusal(kForbidden, "入场模式已由上级锁定，不可修改") {}
};

// The policy as stored: keys in the record's order, a key left out when zero, false or empty
// (a rule always carries both keys); the all-zero policy is "{}".
std::string SchedulePolicyJSON(const SchedulePolicy& p);

// Sets the task's mode (normalised) and replaces its policy whole, in any status, in one
// statement, and returns the task read back. NotFound for an unknown task;
// ExamAdmissionModeLocked when the mode is locked and the normalised mode differs from the
// task's (the same mode still takes a new policy).
ExamTask SetExamTaskAdmissionMode(Store& store, int64_t task_id, std::string_view mode,
                                  const SchedulePolicy& policy);

// Empties the candidate's roster seat when it (NULL read as "") still equals `seat_no`, so a seat
// another request has written meanwhile stays; the roster group and slot stay as they are.
void ClearExamCandidateRosterSeat(pg::Tx& tx, int64_t candidate_id, std::string_view seat_no);

}  // namespace orvella::repository
