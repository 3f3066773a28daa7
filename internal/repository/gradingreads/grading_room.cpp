/*
 * Gathers what a grading room shows: its task, configuration, group, the viewer's role, the items
 * and the figures drawn from them. Steps that may change claims or rounds run before the items are
 * read, so the lists and counts reflect them. A live room and an ordinary one get their items from
 * different sources but share the same summary, which works on reduced copies of the items.
 */
#include "internal/repository/gradingreads/grading_room.h"

#include <set>

#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/submissions/grading_expiry.h"
#include "internal/repository/submissions/grading_rounds.h"

namespace orvella::repository {
namespace {

// Reduces an item to the fields the summary needs. Without an assignment of the viewer's, both
// assignment fields are empty strings, which the figures take as no work held.
GradingQueueFigure Figure(const GradingQueueItem& it) {
  return GradingQueueFigure{.submission_id = it.submission_id,
                            .status = it.status,
                            .grading_status = it.grading_status,
                            .grading_round = it.grading_round,
                            .final_score = it.final_score,
                            .subject = it.subject,
                            .slot_no = it.slot_no,
                            .flagged = it.flagged,
                            .alert_count = it.alert_count,
                            .md5_verified = it.md5_verified,
                            .taken_places = it.places_taken,
                            .my_assignment_status =
                                it.my_assignment ? it.my_assignment->status : "",
                            .my_assignment_role = it.my_assignment ? it.my_assignment->role : "",
                            .claim_round = it.claim_round,
                            .claim_role = it.claim_role,
                            .claim_slots_open = it.claim_slots_open,
                            .claim_slots_total = it.claim_slots_total};
}

}  // namespace

GradingRoomSummary SummarizeGradingQueue(const std::vector<GradingQueueItem>& items,
                                         const std::string& role, bool live) {
  std::vector<GradingQueueFigure> figures;
  figures.reserve(items.size());
  for (const GradingQueueItem& it : items) figures.push_back(Figure(it));
  return SummarizeGradingRoom(figures, role, live);
}

// With slot 3 active, an item of slot 2 counts when the viewer's assignment is pending, or
// submitted while the item isn't finalized. Items of slot 3 or later don't count, and without an
// active slot the result is 0.
int CountUnfinishedPriorSlots(const std::vector<GradingQueueItem>& items, int active_slot_no) {
  if (active_slot_no <= 0) return 0;
  int n = 0;
  for (const GradingQueueItem& it : items) {
    if (it.slot_no >= active_slot_no || !it.my_assignment) continue;
    const std::string& st = it.my_assignment->status;
    if (st == kAssignmentPending ||
        (st == kAssignmentSubmitted && it.grading_status != kGradingFinalized)) {
      ++n;
    }
  }
  return n;
}

std::vector<int> DistinctSlotNos(const std::vector<GradingQueueItem>& items) {
  // The set drops duplicates and sorts, so slots 2, 1, 2 give 1, 2.
  std::set<int> nos;
  for (const GradingQueueItem& it : items) nos.insert(it.slot_no);
  return {nos.begin(), nos.end()};
}

GradingRoomContext BuildGradingRoomContext(Store& store, int64_t exam_task_id,
                                           int64_t exam_group_id, int64_t viewer) {
  GradingRoomContext room;
  room.task = GetExamTask(store, exam_task_id);
  EnrichExamTask(store, room.task);
  // This must come before the items are read, or they would still show claims that it releases.
  ReleaseExpiredGradingClaims(store, exam_task_id);
  room.config = GetExamTaskGradingConfig(store, exam_task_id);
  const bool live = room.config.Live();
  if (live && exam_group_id <= 0) throw GradingRoomRefused(kErrLiveRoomNeedsGroup);
  if (exam_group_id > 0) {
    room.group = GetExamGroup(store, exam_group_id);
  } else {
    // No group is loaded for the whole venue, so one is filled in by hand with the task and a
    // fixed name.
    room.group.exam_task_id = exam_task_id;
    room.group.name = kWholeVenueGroupName;
  }
  // Without a viewer the role keeps its default, and both the live room and the summary below are
  // given that value.
  if (viewer > 0) {
    room.my_grading_role = GetUserExamGradingRole(store, exam_task_id, exam_group_id, viewer);
  }
  room.identity_auth_mode = room.task.identity_auth_mode;
  // It runs ahead of both branches, so that a round it opens already shows in the items.
  EnsurePendingDisputesOpenRound2(store, exam_task_id, exam_group_id);

  if (live) {
    LiveGradingRoom lr = BuildLiveGradingRoom(store, exam_task_id, exam_group_id, viewer,
                                              room.my_grading_role, room.identity_auth_mode);
    room.items = std::move(lr.items);
    room.active_session_id = lr.active_session_id;
    room.active_slot_no = lr.active_slot_no;
    room.live_session_running = lr.live_session_running;
    room.watched_seats = std::move(lr.watched_seats);
    room.available_seats = std::move(lr.available_seats);
  } else {
    room.items = ListGradingQueueItems(
        store, {.exam_task_id = exam_task_id, .exam_group_id = exam_group_id, .viewer_id = viewer},
        room.config);
  }
  // The summary has to wait until the items are in place, whichever branch supplied them.
  room.summary = SummarizeGradingQueue(room.items, room.my_grading_role, live);
  if (live) {
    room.unfinished_prior_count = CountUnfinishedPriorSlots(room.items, room.active_slot_no);
    room.slot_nos = DistinctSlotNos(room.items);
  }
  return room;
}

}  // namespace orvella::repository
