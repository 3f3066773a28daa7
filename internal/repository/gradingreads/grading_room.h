// The grading room: one grader's working view of one exam task (its room group, the grading
// settings, the submissions to grade with their place in the rounds, and his counts). Building
// it first deletes the task's expired claims and lifts disputed submissions to round 2; in live
// grading the items and the live fields come from the live room (grading/grading_live.h), which
// also hands the grader his seats' round-1 work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/grading/grading_live.h"
#include "internal/repository/grading/grading_queue.h"
#include "internal/repository/gradingreads/grading_supervision.h"

namespace orvella::repository {

inline constexpr char kWholeVenueGroupName[] = "全场";

struct GradingRoomContext {
  ExamTask task;
  ExamGroup group;  // without a group: ID 0, the task's ID and the name "全场"
  GradingConfig config;
  std::string my_grading_role;
  GradingRoomSummary summary;
  std::vector<GradingQueueItem> items;
  std::string identity_auth_mode;
  // Live grading only.
  std::optional<int64_t> active_session_id;
  int active_slot_no = 0;
  bool live_session_running = false;
  std::vector<std::string> watched_seats;
  std::vector<LiveSeatOption> available_seats;
  int unfinished_prior_count = 0;
  std::vector<int> slot_nos;
};

// The summary of the items for a viewer of grading role `role` (SummarizeGradingRoom's rules).
GradingRoomSummary SummarizeGradingQueue(const std::vector<GradingQueueItem>& items,
                                         const std::string& role, bool live);

// Live grading's figures over the room's items: the viewer's work left on earlier slots (his
// assignment pending, or submitted while the item is not finalized, on a slot below the active
// one; 0 without an active slot) and the distinct slot numbers, ascending.
int CountUnfinishedPriorSlots(const std::vector<GradingQueueItem>& items, int active_slot_no);
std::vector<int> DistinctSlotNos(const std::vector<GradingQueueItem>& items);

// The room of the task and room group (0: the whole venue) for the viewer (0: nobody). NotFound
// for a missing task or group; live grading without a group GradingRoomRefused
// (kErrLiveRoomNeedsGroup); storage failures pass up.
GradingRoomContext BuildGradingRoomContext(Store& store, int64_t exam_task_id,
                                           int64_t exam_group_id, int64_t viewer);

}  // namespace orvella::repository
