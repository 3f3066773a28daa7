// Candidate schedules: placing a task's candidates into the slots of their room groups (the
// exam_slot_id, exam_group_id and seat_no columns of exam_candidates), clearing placements, the
// schedule's summary and the rows of its CSV export.
//
// Every placement follows one rule: a candidate of another group is refused; its seat number
// (trimmed; empty never clashes) must be free among the slot's other candidates; a slot takes
// candidates up to its group's scheduling capacity (exam_capacity.h), while a candidate already in
// the slot is accepted even when it is full; a candidate without a group takes the slot's group.
//
// Each operation runs in one transaction that locks the rows of the slots it may fill (FOR NO KEY
// UPDATE, in the task's slot order) and counts their candidates under that lock, so placements
// racing for one slot are served one after the other and never pass its capacity. What an
// operation places before it stops on a refusal is written and stays; the refusal is thrown after
// the commit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_import.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

// A placement the slot or the candidate refuses: the slot is full, the seat number is held in the
// slot, or the slot belongs to another group than the candidate's.
class ExamPlacementConflict : public ExamPlanningRefusal {
 public:
  enum class Case { kCapacityReached, kSeatTaken, kSlotNotInGroup };

  static ExamPlacementConflict CapacityReached() {
    return {Case::kCapacityReached, "exam slot capacity reached"};
  }
  static ExamPlacementConflict SeatTaken() {
    return {Case::kSeatTaken, "seat_no already assigned in this group"};
  }
  static ExamPlacementConflict SlotNotInGroup() {
    return {Case::kSlotNotInGroup, "slot does not belong to candidate group"};
  }

  Case which() const { return case_; }

 private:
  ExamPlacementConflict(Case which, const std::string& text)
      : ExamPlanningRefusal(kConflict, text), case_(which) {}

  Case case_;
};

// Every operation below first loads the task (NotFound) and refuses an "active" or "finished" one
// with ExamTaskNotEditable before it reads or writes anything else.

// Fills the slots of each room group (groups in their order, slots by slot number) up to the
// group's capacity with the group's candidates that have no slot, in the candidate list order
// (group order, seat number, student number, ID); a slot is never revisited once passed.
// Candidates without a group are never placed. Returns how many were placed. A group with slots
// whose capacity cannot be worked out stops the run ("group \"<name>\": <why>"), and so does a
// seat clash in a slot; the placements before either stay.
int AutoAssignCandidateSchedules(Store& store, int64_t exam_task_id);

// Places the slot's group's candidates without a slot whose trimmed class name (or grade) equals
// the trimmed filter, in the candidate list order, until the slot is full. Refusals: an empty
// filter ("class_name required", "grade required", before the task is read), "slot not found in
// task", a group ID of 1 or more that is not the slot's group (SlotNotInGroup), the group's
// capacity, a seat clash (the placements before it stay). Returns how many were placed.
int AssignCandidateSchedulesByClass(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                    const std::string& class_name, int64_t exam_slot_id);
int AssignCandidateSchedulesByGrade(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                    const std::string& grade, int64_t exam_slot_id);

// Places the listed candidates into the slot in the order given; the first failure ends the walk
// (the placements before it stay): "slot not found in task", a candidate that does not exist
// (NotFound), "candidate does not belong to task", a candidate of another group, its seat, the
// slot's capacity. A candidate already in the slot counts as placed. Returns how many were placed.
int BatchAssignCandidateSchedules(Store& store, int64_t exam_task_id,
                                  const std::vector<int64_t>& candidate_ids, int64_t exam_slot_id);

// Takes every scheduled candidate of the task out of its slot, only those of the group and of the
// slot when their IDs are above 0; groups and seat numbers stay. Returns how many changed.
int ClearCandidateSchedules(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                            int64_t exam_slot_id);

// One data row of an imported schedule file.
struct ExamCandidateScheduleImportRow {
  std::string student_no;
  std::string group_name;
  int64_t slot_no = 0;  // 0 when the file gives none
  std::string seat_no;
  int line = 0;  // the line of the file the row stands on (from 1), named by its refusal
};

// Places each row's candidate (found by its trimmed student number, the first in the candidate
// list order) into the slot of that number of the named group (exact stored name; of two groups
// with one name the later one), or of the candidate's own group when the row names none; a row's
// non-empty seat number must be free in that slot and is written together with the slot, so a
// refused row keeps the candidate's seat. Each row stands on its own and is reported by its
// line of the file: "line %d: student_no required", "line %d: student %q not found",
// "line %d: group %q not found", "line %d: group_name required", "line %d: slot_no required",
// "line %d: slot %d not found for group", "line %d: seat %q taken in slot", or "line %d: " and
// the placement's refusal. The rows' placements are written together in one transaction.
ExamImportResult ImportCandidateSchedules(Store& store, int64_t exam_task_id,
                                          const std::vector<ExamCandidateScheduleImportRow>& rows);

// ---- Summary

struct ExamScheduleSummaryCount {
  std::string key;  // the subject ("unknown" when empty) or the site ("未指定考点" when empty)
  int total_candidates = 0;
  int assigned_count = 0;
};

struct ExamScheduleSummarySlot {
  int64_t slot_id = 0;
  int slot_no = 0;
  std::string title;
  std::optional<std::chrono::system_clock::time_point> scheduled_start_at;
  int candidate_count = 0;
  int capacity = 0;  // the group's; 0 when it cannot be worked out
};

struct ExamScheduleSummaryGroup {
  int64_t group_id = 0;
  std::string group_name;
  std::string exam_subject;    // the group's paper subject
  std::string exam_site_name;  // the first non-empty site among its candidates in list order
  int total_candidates = 0;
  int assigned_count = 0;
  int unassigned_count = 0;
  std::vector<ExamScheduleSummarySlot> slots;  // by slot number
};

struct ExamScheduleSummary {
  int64_t task_id = 0;
  int total_candidates = 0;
  int assigned_count = 0;
  int unassigned_count = 0;
  std::vector<ExamScheduleSummaryCount> by_subject;  // by trimmed subject, byte order
  std::vector<ExamScheduleSummaryCount> by_site;     // by trimmed site, byte order
  std::vector<ExamScheduleSummaryGroup> groups;      // in group order
};

// NotFound for a missing task. Candidates without a group count in the totals and the subject
// and site lists only.
ExamScheduleSummary GetExamScheduleSummary(Store& store, int64_t exam_task_id);

// ---- Export

// One candidate as the schedule file shows it.
struct ExamScheduleExportRow {
  std::string student_no;
  std::string group_name;      // "" without a group
  std::optional<int> slot_no;  // none when unscheduled
  std::string seat_no;
  std::string name;
  std::string class_name;
  std::string grade;
};

// The task's candidates in the candidate list order. NotFound for a missing task.
std::vector<ExamScheduleExportRow> ListExamScheduleExportRows(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
