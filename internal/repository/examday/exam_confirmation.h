// Confirmation of an exam task's schedule: the readiness report and the preview the console shows
// before it, and the creation of the exam sessions, one pending session of type "exam" per slot
// and room group, each recorded in the exam session mapping (exam_slot_group_sessions, whose
// writes live here). The proctor's start of a slot creates its room's session through the same
// step.
//
// Every session creation locks the task's row (FOR UPDATE) in its transaction, checks the mapping
// and the slot's own session again under that lock, and then inserts the session, its mapping row
// and the slot's marks in the same transaction: two confirmations (or a confirmation and a slot
// start) of one task never make two sessions for one slot and room group.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session_lifecycle.h"

namespace orvella::repository {

struct ExamTask;
struct ExamSlot;
struct ExamGroup;

struct ExamConfirmGroupReadiness {
  int64_t group_id = 0;
  std::string group_name;
  int unassigned_count = 0;  // the group's candidates without a slot
  int no_seat_count = 0;     // the group's candidates without a seat number
  int empty_slot_count = 0;  // the group's slots without candidates
  std::vector<std::string> issues;
};

struct ExamConfirmReadiness {
  int64_t task_id = 0;
  bool is_ready = false;
  std::vector<std::string> blocking_issues;
  std::vector<std::string> warnings;
  bool setup_ready = false;
  bool all_candidates_assigned = false;
  int unassigned_count = 0;
  int pending_slots = 0;    // without a session, not cancelled
  int confirmed_slots = 0;  // with a session
  int slots_without_time = 0;
  int groups_without_proctor = 0;
  int candidates_without_seat = 0;
  int over_capacity_slot_count = 0;
  std::vector<ExamConfirmGroupReadiness> groups;
};

struct ExamConfirmSlotPreview {
  int64_t slot_id = 0;
  int slot_no = 0;
  std::string title;
  std::string group_name;
  std::string lab_name;
  std::optional<std::chrono::system_clock::time_point> scheduled_start_at;
  int candidate_count = 0;
  int capacity = 0;
  std::string proctor_name;        // the group's first listed proctor
  std::string question_bank_name;  // the paper the group's session would get
  bool already_confirmed = false;
  std::optional<int64_t> session_id;
};

struct ExamConfirmPreview {
  int64_t task_id = 0;
  int pending_count = 0;
  std::vector<ExamConfirmSlotPreview> slots;
};

struct ExamConfirmSessionCreated {
  int64_t slot_id = 0;
  int slot_no = 0;
  int64_t session_id = 0;
  std::string title;
  std::string group_name;
  std::string proctor_name;  // "" when the group has no proctor
};

struct ExamConfirmResult {
  int created = 0;
  std::vector<ExamConfirmSessionCreated> sessions;
};

// The schedule may not be confirmed: "exam schedule not ready to confirm: " and the blocking
// issues joined by "; ".
class ExamScheduleNotReady : public Refusal {
 public:
  explicit ExamScheduleNotReady(const std::string& text) : Refusal(kConflict, text) {}
};

// The readiness report: the setup readiness, papers, the practical exam's experiment, recording
// and room cameras, slots, candidates' slots and seats, capacities and proctors, as blocking issues
// and warnings. NotFound for a missing task. A fixed number of statements (plus one camera check
// per distinct room of a practical task).
ExamConfirmReadiness BuildExamConfirmReadiness(Store& store, int64_t exam_task_id);

// One entry per slot with its group's room, proctor and paper. NotFound. A fixed number of
// statements.
ExamConfirmPreview GetExamConfirmPreview(Store& store, int64_t exam_task_id);

// Confirms the whole schedule: ExamTaskNotEditable for an "active" or "finished" task,
// ExamScheduleNotReady when the readiness is not ready, then ConfirmExamScheduleForSlotsScoped
// over every slot.
ExamConfirmResult ConfirmExamSchedule(Store& store, int64_t exam_task_id, int64_t acting_user_id);

// Creates the missing sessions of the slots named (every slot when empty) that are not
// cancelled, for their room groups (a venue-pool slot: every group of the task with a room; else
// its own group when it has a room), only the group `group_id` when above 0, in slot and group
// order. ExamTaskNotEditable for a "finished" task. A failure of a session's creation stops the
// run and is thrown; the sessions made before it stay. A run that made any session sets the task
// "scheduled"; one that made none is refused "no slots to confirm" (ExamPlanningRefusal).
ExamConfirmResult ConfirmExamScheduleForSlotsScoped(Store& store, int64_t exam_task_id,
                                                    int64_t acting_user_id,
                                                    const std::vector<int64_t>& slot_ids,
                                                    int64_t group_id);

// The session of the slot and room group in the exam session mapping; none without a row (the
// slot's own session column is not read).
std::optional<int64_t> GetExamSlotGroupSessionID(Store& store, int64_t slot_id, int64_t group_id);

// The same creation of one slot and room group's session in two steps, for a caller whose insert
// belongs to its own transaction (a room's reopen): the checks and reads first, nothing written
// (ExamPlanningRefusal for a group without a room; the session input's refusals); then under the
// task's row lock in `tx` the session, its mapping row and the slot's marks. The insert returns
// the session created; none when the mapping already names one or the slot's own session was
// recorded for its group instead (ExamTaskNotEditable for a "finished" task).
struct PreparedSlotGroupSession {
  ExamConfirmSessionCreated entry;
  CheckedSessionInput input;
};
PreparedSlotGroupSession PrepareSlotGroupSession(Store& store, const ExamTask& task,
                                                 const ExamSlot& slot, const ExamGroup& group,
                                                 int64_t acting_user_id);
std::optional<int64_t> InsertSlotGroupSession(pg::Tx& tx, int64_t exam_task_id, ExamSlot& slot,
                                              const ExamGroup& group,
                                              PreparedSlotGroupSession prepared);

}  // namespace orvella::repository
