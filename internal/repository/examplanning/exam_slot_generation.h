// Planning a task's slots in bulk: generation from a start time and the task's schedule policy
// (interval, lunch break, fixed dates per home school, grouping of candidates by home school),
// deleting every slot without a session, creating slots from imported file rows, and the schedule
// readiness report. Every write here runs in one transaction holding the task's slot lock
// (exam_slot.h), so slot numbers stay distinct when two of them run for one task at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_import.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_slot.h"

namespace orvella::repository {

// The clock face that hours of the day and calendar dates of a generation are read on: a fixed
// offset east of UTC (the offset a start time was written with), or the server's local zone.
struct SlotClockZone {
  std::optional<int> offset_seconds;  // unset: the server's local zone

  // The offset of the zone at `t`, in seconds east of UTC.
  int OffsetAt(std::chrono::system_clock::time_point t) const;
};

// ---- The rules of a generation, without the store

// The slot time pushed back by `lunch_minutes` exactly when the start's hour of the day is below
// `lunch_hour` and the slot's is at or above it (hours on `zone`); 0 or fewer minutes push
// nothing. Slots that begin before the lunch hour keep their time even when they run into it.
std::chrono::system_clock::time_point ApplyLunchBreak(std::chrono::system_clock::time_point start,
                                                      std::chrono::system_clock::time_point slot,
                                                      int lunch_minutes, int lunch_hour,
                                                      const SlotClockZone& zone);

// The slot time moved to the date of the first rule (in list order) whose trimmed home school
// equals `main_home_school` exactly and whose trimmed date reads as "YYYY-MM-DD", keeping the
// slot's hour, minute and second on `zone` (fractions dropped). No rules, no main home school
// ("") or no rule that applies keep the time; a date the server's times cannot hold does not read.
std::chrono::system_clock::time_point ApplySchoolDateRule(
    std::chrono::system_clock::time_point slot, const std::string& main_home_school,
    const std::vector<SchoolDateRule>& rules, const SlotClockZone& zone);

// A candidate without a group, and a home school a group already holds.
struct UngroupedCandidate {
  int64_t id = 0;
  std::string home_school_name;
};
struct GroupHomeSchool {
  int64_t group_id = 0;
  std::string home_school_name;
};

// The group of each ungrouped candidate, in their order: the first of `groups` (in group order)
// that holds a candidate of exactly the same home school (those of `held`, and those placed before
// it), else the group at a round-robin position that then advances. Empty when `groups` is empty.
std::vector<int64_t> AssignGroupsByHomeSchool(const std::vector<int64_t>& groups,
                                              const std::vector<GroupHomeSchool>& held,
                                              const std::vector<UngroupedCandidate>& ungrouped);

// The start text of an imported slot: "" is no start; else RFC 3339, else
// "YYYY-MM-DD HH:MM:SS" in the server's local zone. False when it is neither.
bool ParseSlotStart(std::string_view text,
                    std::optional<std::chrono::system_clock::time_point>& out);

// ---- Store operations

// The group's slots in the task.
int CountExamSlotsForGroup(Store& store, int64_t exam_task_id, int64_t exam_group_id);
// The largest slot_no of the task's slots, 0 without any.
int MaxExamSlotNo(Store& store, int64_t exam_task_id);

// Creates the slots every room group of the task still needs, in group order (sort order, ID):
// a group needs one slot without candidates, else its candidates divided by its scheduling
// capacity, rounded up, less the slots it has. The k-th new slot of the run starts `interval`
// minutes after the one before (groups one after another), where the interval is
// `interval_minutes` when above 0, else the policy's when above 0, else the task's duration plus
// 15; then the policy's lunch break and school date rules apply. Numbers continue after the task's
// largest. Titles: "<task>-<group>" for a group that needs fewer than two slots, else
// "<task>-<group>-第<n>场". With `same_home_school`, candidates without a group are first grouped
// by home school (a failure of that step is passed over). Returns the new slots in creation order.
// Throws NotFound, ExamTaskNotEditable, ExamPlanningRefusal ("no groups to schedule",
// "group %q has no lab assigned", "group %q: <capacity refusal>"); on a refusal met at a group,
// the slots planned for the groups before it are created first.
std::vector<ExamSlot> GenerateExamSlotsWithPolicy(Store& store, int64_t exam_task_id,
                                                  std::chrono::system_clock::time_point start,
                                                  const SlotClockZone& zone, int interval_minutes,
                                                  const SchedulePolicy& policy);

// Deletes the task's slots that have no session and returns how many; when none is left the
// task goes back to "grouping". NotFound, ExamTaskNotEditable, ExamPlanningRefusal "no deletable
// slots" (nothing changes).
int DeleteAllExamSlots(Store& store, int64_t exam_task_id);

// One row of an imported slot file.
struct ExamSlotImportRow {
  std::string group_name;
  int64_t slot_no = 0;  // 0 or less: the task's largest number plus one
  std::string title;
  std::string scheduled_start_at;
  std::string remark;  // read, not stored
  int line = 0;        // the line of the file the row stands on (from 1), named by its refusal
};

// Creates a slot for each row on its own, reporting "line <the row's line>: ..." for each refused
// row: "group_name required", "group %q not found", "group %q has no lab", "invalid
// scheduled_start_at". The group is found by its exact stored name (of two with one name, the
// later in group order); an empty title is "<task>-<group>". With `replace`, the task's slots
// without a session are deleted first. Deletion and new rows are one transaction that commits
// only when a row was imported and, with `replace`, none was refused: an import that imports
// nothing changes nothing, and a replacement with a refused row replaces nothing (its result
// counts no row imported). Throws NotFound, ExamTaskNotEditable.
ExamImportResult ImportExamTaskSlots(Store& store, int64_t exam_task_id,
                                     const std::vector<ExamSlotImportRow>& rows, bool replace);

// ---- Schedule readiness

struct ExamScheduleGroupReadiness {
  int64_t group_id = 0;
  std::string group_name;
  std::string lab_name;  // "" without a room
  int candidate_count = 0;
  int seat_capacity = 0;
  int seat_plan_count = 0;
  int required_sessions = 0;  // slots the group needs
  int existing_sessions = 0;  // slots it has
  std::vector<std::string> issues;
};

struct ExamScheduleReadiness {
  int64_t task_id = 0;
  int total_groups = 0;
  int total_rooms = 0;  // groups with a room
  int total_candidates = 0;
  int configured_seats = 0;
  int total_seat_capacity = 0;
  int required_sessions = 0;
  int existing_sessions = 0;
  bool is_ready = false;
  std::vector<std::string> issues;
  std::vector<ExamScheduleGroupReadiness> groups;
};

// Whether the task's rooms and slots are ready for its schedule: per group its room, capacity,
// candidates, seat plans and the slots needed and existing, with the issues found. NotFound.
ExamScheduleReadiness GetExamScheduleReadiness(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
