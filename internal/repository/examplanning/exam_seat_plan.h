// The seat plans of room groups (exam_group_seat_plans): which seats of a group's room an exam
// uses and, seat by seat, which of the task's papers is planned there. A group's plans give its
// scheduling capacity (exam_capacity.h) and the seats admission picks from.
//
// Seat numbers given here are trimmed and must then equal a seat number of the group's room
// exactly (rooms store them normalised, so "07", never "7"). Every change is refused while the
// group's task is "active" or "finished" (ExamTaskNotEditable); a missing group, plan or task is
// NotFound; a refused value is ExamPlanningRefusal with its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_import.h"

namespace orvella::repository {

struct ExamGroupSeatPlan {
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;
  std::string seat_no;
  std::optional<int64_t> question_bank_id;  // none: no paper planned
  std::string question_bank_name;           // "" without a paper (or a missing bank)
  std::string paper_no;                     // the bank's paper number; "" likewise
  std::string remark;
};

// One seat of a group's replacement.
struct ExamGroupSeatPlanInput {
  std::string seat_no;
  std::optional<int64_t> question_bank_id;  // none or 0: no paper
  std::string remark;                       // stored as given
};

// One data row of an imported seat-plan file.
struct ExamSeatPlanImportRow {
  std::string group_name;
  std::string seat_no;
  std::string paper_no;
  std::string student_no;
  std::string remark;
  int line = 0;  // the line of the file the row stands on (from 1), named by its refusal
};

// One row of the seat-plan export: a plan, with one of the group's candidates on its seat.
struct ExamSeatPlanExportRow {
  std::string group_name;
  std::string seat_no;
  std::string paper_no;    // "" without a paper
  std::string student_no;  // "" when no candidate holds the seat
  std::string remark;
  int draw_order = 0;  // 0 when no candidate holds the seat
};

// The group's plans by seat number (text order); [] for a group without plans or no group.
std::vector<ExamGroupSeatPlan> ListExamGroupSeatPlans(Store& store, int64_t exam_group_id);

// Replaces the group's whole plan. Every input is checked first, in order, and the first failure
// changes nothing: trimmed seat empty "seat_no is required"; repeated "duplicate seat_no %q";
// not a seat of the room "seat_no %q not found in group lab" (no room: "group has no lab
// assigned"); a bank other than none or 0 that is none of the task's papers "question_bank_id
// not configured for this exam task". Then the group's plans are deleted and the inputs inserted
// in order in one transaction. An empty list removes every plan. Returns the new plan as listed.
std::vector<ExamGroupSeatPlan> ReplaceExamGroupSeatPlans(
    Store& store, int64_t exam_group_id, const std::vector<ExamGroupSeatPlanInput>& items);

// Adds a plan without paper or remark for every seat of the group's room that the group has no
// plan for, in one statement; returns the number added. "分组尚未指定实验室" for a group without
// a room, "实验室还没有座位，请先在实验室管理中添加" for a room without seats. Plans of seats no
// longer in the room stay.
int GenerateExamGroupSeatPlans(Store& store, int64_t exam_group_id);

ExamGroupSeatPlan GetExamGroupSeatPlan(Store& store, int64_t id);
// NotFound for the plan or its group; the guard on the group's task.
void DeleteExamGroupSeatPlan(Store& store, int64_t id);

// The paper planned for the group's seat (trimmed); none without a plan or without a paper.
std::optional<int64_t> SeatPlanBankByGroupSeat(Store& store, int64_t exam_group_id,
                                               const std::string& seat_no);

// The task's paper whose bank carries the trimmed paper number exactly; none for an empty one.
// "paper_no %q not found in exam task", "paper_no %q is ambiguous in exam task".
std::optional<int64_t> ResolveExamTaskPaperNo(Store& store, int64_t exam_task_id,
                                              const std::string& paper_no);

// Imports file rows into the task's groups (found by exact stored name; of two groups with one
// name the later in group order). A row's seat number is normalised as the rooms' seats are
// (text::NormalizeSeatNo: "1" is seat "01"). Each row on its own, named by its line of the file;
// a refused row counts as failed with one message:
//   "line %d: group_name and seat_no required", "line %d: group %q not found",
//   "line %d: <seat or paper refusal>", "line %d: save failed".
// A row's plan is inserted, or the group's plan of that seat gets the row's paper (none when the
// row has no paper number) and remark. A row with a student number then puts the group's
// candidate of that number on the seat with the seat's paper; when that fails the row still
// counts as imported and adds "line %d: seat plan saved but candidate sync failed: %v" (with
// "candidate %q not found in group" or "seat_no already assigned in this group", the seat being
// taken by another candidate of the group in any slot).
//
// With `replace`, every plan of each group a row names is deleted first. The deletion and all
// rows run in one transaction, committed only when at least one row was imported and, with
// `replace`, none was refused: a file whose every row fails changes nothing, and a replacement
// with a refused row replaces nothing (its result counts no row imported).
//
// Throws only for the task (NotFound, ExamTaskNotEditable) and for storage failures outside the
// rows' own writes.
ExamImportResult ImportExamTaskSeatPlans(Store& store, int64_t exam_task_id,
                                         const std::vector<ExamSeatPlanImportRow>& rows,
                                         bool replace);

// Every plan of the task with its group's name and its paper number, once per candidate of the
// same group on that seat (any slot), or once with no candidate; ordered by the group's sort
// order, group ID, seat number.
std::vector<ExamSeatPlanExportRow> ListExamTaskSeatPlanExportRows(Store& store,
                                                                  int64_t exam_task_id);

// Automatic seat numbers for the task's candidates, for the candidate API. For each group with a
// room, in group order: the numbers on offer are the group's plans' seats when it has plans, else
// its room's seats, sorted by bytes ("10" before "9"); the group's candidates without a seat
// number, by student number then ID, take the first offered numbers no candidate of the group
// holds (in any slot), one after another; when the numbers run out the rest keep none. Groups
// without a room are skipped. Returns how many candidates got a seat. NotFound for the task;
// ExamTaskNotEditable for an "active" or "finished" one. All seats are written in one statement
// (all or none), and only to candidates that still have no seat number when it runs.
int AutoAssignCandidateSeats(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
