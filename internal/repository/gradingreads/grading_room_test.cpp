/*
 * Checks the pure figure helpers of the live grading room on hand-built queue items, without a
 * store. One test counts a viewer's unfinished work on slots before the active one and lists the
 * slot numbers, and the other summarizes the same items once for post-exam and once for live
 * grading.
 */
#include "internal/repository/gradingreads/grading_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::repository {
namespace {

// A null `mine` leaves my_assignment unset, which stands for an item the viewer holds nothing on;
// any other value becomes the status of a "grader" assignment.
GradingQueueItem Slotted(int slot, const std::string& grading_status, const char* mine) {
  GradingQueueItem it;
  it.slot_no = slot;
  it.status = "submitted";
  it.grading_status = grading_status;
  if (mine) {
    it.my_assignment = GradingAssignment{};
    it.my_assignment->status = mine;
    it.my_assignment->role = "grader";
  }
  return it;
}

TEST(GradingRoomLiveFigures, UnfinishedWorkOfEarlierSlotsAndTheSlotNumbers) {
  const std::vector<GradingQueueItem> items = {
      Slotted(1, "round1", "pending"),    // counts
      Slotted(1, "round1", "submitted"),  // counts: not final yet
      Slotted(1, "finalized", "submitted"),
      Slotted(2, "round1", "cancelled"),
      Slotted(2, "round1", nullptr),
      Slotted(3, "round1", "pending"),  // the active slot itself
      Slotted(2, "round1", "pending"),  // counts
  };
  struct Case {
    int active;
    int want;
  };
  // Active slot 2 sees the two counted items of slot 1, slot 3 adds the pending one of slot 2, and
  // 9 adds slot 3's own, giving 4. Slot 0 means no active slot.
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 3}, Case{9, 4}}) {
    EXPECT_EQ(CountUnfinishedPriorSlots(items, c.active), c.want) << "active " << c.active;
  }
  EXPECT_EQ(DistinctSlotNos(items), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(DistinctSlotNos({}).empty());
}

TEST(GradingRoomLiveFigures, SummaryCountsTheViewersHeldAndClaimableWork) {
  GradingQueueItem held = Slotted(1, "round2", "pending");
  held.my_assignment->role = "arbitrator";
  GradingQueueItem claimable = Slotted(1, "round1", nullptr);
  claimable.claim_role = "grader";
  claimable.claim_slots_open = 1;
  GradingQueueItem uploading = claimable;
  uploading.status = "uploading";
  GradingQueueItem done = Slotted(1, "finalized", "submitted");
  done.flagged = true;
  done.alert_count = 2;
  const std::vector<GradingQueueItem> items = {held, claimable, uploading, done};

  // The empty role claims as "grader", so my_pending is the held arbitrator item plus the
  // claimable one.
  const GradingRoomSummary post = SummarizeGradingQueue(items, "", false);
  EXPECT_EQ(post.total, 4);
  EXPECT_EQ(post.reviewed, 1);
  EXPECT_EQ(post.pending, 3);
  EXPECT_EQ(post.flagged, 1);
  EXPECT_EQ(post.alert_count, 2);
  EXPECT_EQ(post.my_pending, 2);
  EXPECT_EQ(post.my_pending_arbitrator, 1);
  EXPECT_EQ(post.my_pending_grader, 1);
  // Live grading also takes a seat still uploading.
  const GradingRoomSummary live = SummarizeGradingQueue(items, "grader", true);
  EXPECT_EQ(live.my_pending, 3);
  EXPECT_EQ(live.my_pending_grader, 2);
}

}  // namespace
}  // namespace orvella::repository
