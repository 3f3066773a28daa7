// The grading figures computed from a room's items: claim places, claimability, the room
// summary, the supervisors' report and the reviewers' workload, and the assignments a viewer
// may see.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/repository/gradingreads/grading_assignment.h"
#include "internal/repository/gradingreads/grading_supervision.h"

namespace orvella::repository {
namespace {

// Builds a submitted item with only the fields the claim rules start from; the rest keep the
// struct's defaults. The claim fields stay unfilled until FillClaimInfoWithPolicy runs on the
// item, so tests that look at claims or the open pool call it first.
GradingQueueFigure Item(std::string grading_status, int round, int taken = 0) {
  GradingQueueFigure item;
  item.status = "submitted";
  item.grading_status = std::move(grading_status);
  item.grading_round = round;
  item.taken_places = taken;
  return item;
}

TEST(GradingFigureClaimPlaces, RoundGivesRoleAndPlaces) {
  struct Case {
    std::string status;
    int round;
    std::string policy;
    int taken;
    std::string role;
    int total;
    int open;
  };
  // The round picks the role and, after round 1, the number of places: round 2 has two arbitrator
  // places even under the single policy, and round 3 has one for a chief. The policy decides only
  // the grader places, and a pending item in round 0 is treated like round 1. Open places are the
  // total less those taken, so round 2 with one taken leaves 2 - 1 = 1.
  const std::vector<Case> cases = {
      {"pending", 0, "double", 0, "grader", 2, 2},
      {"round1", 1, "single", 0, "grader", 1, 1},
      {"round1", 1, "single", 1, "grader", 1, 0},
      {"round1", 1, "double", 3, "grader", 2, 0},  // never below 0
      {"round2", 2, "single", 1, "arbitrator", 2, 1},
      {"round3", 3, "double", 0, "chief", 1, 1},
      {"finalized", 3, "double", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    GradingQueueFigure item = Item(c.status, c.round, c.taken);
    FillClaimInfoWithPolicy(item, c.policy);
    SCOPED_TRACE(c.status + " " + c.policy + " taken " + std::to_string(c.taken));
    EXPECT_EQ(item.claim_role, c.role);
    EXPECT_EQ(item.claim_slots_total, c.total);
    EXPECT_EQ(item.claim_slots_open, c.open);
  }
}

// Starts from an item a grader can claim and breaks one rule at a time, so a failing case points
// at the rule that changed.
TEST(GradingFigureClaimPlaces, ClaimableOnlyWhenEveryRuleHolds) {
  auto base = [] {
    GradingQueueFigure item = Item("round1", 1);
    FillClaimInfoWithPolicy(item, "double");
    return item;
  };
  struct Case {
    const char* name;
    GradingQueueFigure item;
    std::string role;
    bool live;
    bool claimable;
  };
  GradingQueueFigure alert = base();
  alert.alert_count = 1;
  GradingQueueFigure unverified = base();
  unverified.md5_verified = false;
  GradingQueueFigure uploading = base();
  uploading.status = "uploading";
  GradingQueueFigure mine = base();
  mine.my_assignment_status = "submitted";
  // Both places of the double policy are taken, so 2 - 2 = 0 are open and even the right role
  // can't claim.
  GradingQueueFigure full = Item("round1", 1, 2);
  FillClaimInfoWithPolicy(full, "double");
  GradingQueueFigure round2 = Item("round2", 2);
  FillClaimInfoWithPolicy(round2, "double");
  // Live grading lifts the upload and file verification rules, as the paired cases show. An empty
  // role stands for a grader, so it fits round 1 but not round 2, where the claim role is
  // arbitrator.
  const std::vector<Case> cases = {
      {"grader", base(), "grader", false, true},
      {"empty role claims as grader", base(), "", false, true},
      {"arbitrator in round 1", base(), "arbitrator", false, false},
      {"open alert", alert, "grader", false, false},
      {"unverified files", unverified, "grader", false, false},
      {"unverified files in live grading", unverified, "grader", true, true},
      {"uploading", uploading, "grader", false, false},
      {"uploading in live grading", uploading, "grader", true, true},
      {"own assignment", mine, "grader", false, false},
      {"no open place", full, "grader", false, false},
      {"arbitrator in round 2", round2, "arbitrator", false, true},
      {"empty role in round 2", round2, "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemClaimableByUser(c.item, c.role, c.live), c.claimable) << c.name;
  }
}

TEST(GradingRoomSummaryFigures, CountsReviewedFlagsAndTheViewersWork) {
  std::vector<GradingQueueFigure> items;
  // The item has status reviewed but its grading is still in round 1, so it counts as reviewed and
  // can still be claimed.
  GradingQueueFigure reviewed = Item("round1", 1);
  reviewed.status = "reviewed";
  items.push_back(reviewed);
  GradingQueueFigure finalized = Item("finalized", 3);
  finalized.flagged = true;
  items.push_back(finalized);
  // The assignment role differs on purpose from the arbitrator role that round 2 would give, to
  // show which of the two the summary counts by.
  GradingQueueFigure held = Item("round2", 2, 1);  // the viewer's pending chief work elsewhere
  held.my_assignment_status = "pending";
  held.my_assignment_role = "chief";
  held.alert_count = 2;
  items.push_back(held);
  items.push_back(Item("round1", 1));  // claimable by a grader
  // The summary reads the claim fields, so they must be filled before it runs; without them the
  // open items would not count as the grader's work.
  for (GradingQueueFigure& item : items) FillClaimInfoWithPolicy(item, "double");

  const GradingRoomSummary s = SummarizeGradingRoom(items, "grader", false);
  EXPECT_EQ(s.total, 4);
  // The reviewed item and the finalized one make 2, which leaves 4 - 2 = 2 pending.
  EXPECT_EQ(s.reviewed, 2);
  EXPECT_EQ(s.pending, 2);
  EXPECT_EQ(s.flagged, 1);
  // The total adds up the alerts of the items, so one item with two alerts gives 2.
  EXPECT_EQ(s.alert_count, 2);
  // the reviewed round-1 item and the open one are claimable, the held one is the viewer's
  EXPECT_EQ(s.my_pending, 3);
  // The held item goes under the role of the viewer's assignment, chief, although the viewer's
  // role here is grader and the item is in round 2. The two claimable items go under grader, which
  // gives 1 + 2 = 3 in all.
  EXPECT_EQ(s.my_pending_chief, 1);
  EXPECT_EQ(s.my_pending_grader, 2);
  EXPECT_EQ(s.my_pending_arbitrator, 0);
}

// Makes one finalized item per score, all in round 1, so that escalation plays no part in the
// score figures.
std::vector<GradingQueueFigure> Scored(const std::vector<int>& scores) {
  std::vector<GradingQueueFigure> items;
  for (int score : scores) {
    GradingQueueFigure item = Item("finalized", 1);
    item.final_score = score;
    items.push_back(item);
  }
  return items;
}

TEST(GradingSupervisorFigures, ScoreBandsMeanAndSpread) {
  // The scores sit on both sides of the band limits: 59 and 60 fall in different bands, as do 89
  // and 90, while 100 shares the top band with 90.
  const auto items = Scored({59, 60, 89, 90, 100});
  const GradingSupervisorReport r =
      ComputeSupervisorFigures(items, SummarizeGradingRoom(items, "", false));
  // No score lies from 70 to 79, and that band has no key at all rather than a count of 0.
  const std::map<std::string, int> bands = {{"0-59", 1}, {"60-69", 1}, {"80-89", 1}, {"90-100", 2}};
  EXPECT_EQ(r.score_histogram, bands);
  ASSERT_TRUE(r.avg_score);
  // The sum is 398, and 398 / 5 = 79.6.
  EXPECT_DOUBLE_EQ(*r.avg_score, 79.6);
  ASSERT_TRUE(r.score_std_dev);
  // The squared distances from the mean add up to 1421.2; divided by 5 that is 284.24, whose root
  // is about 16.8594. Dividing by 4 would give about 18.85.
  EXPECT_NEAR(*r.score_std_dev, 16.8594, 1e-4);  // divided by n, not n - 1

  // One score has a mean but no spread, so the deviation stays unset instead of being 0.
  const auto one = Scored({70});
  const GradingSupervisorReport single =
      ComputeSupervisorFigures(one, SummarizeGradingRoom(one, "", false));
  EXPECT_TRUE(single.avg_score);
  EXPECT_FALSE(single.score_std_dev);

  // With no items the mean and the deviation are unset, while the percentages are plain numbers
  // and must come out as 0, not as the result of dividing by zero.
  const GradingSupervisorReport none = ComputeSupervisorFigures({}, {});
  EXPECT_FALSE(none.avg_score);
  EXPECT_FALSE(none.score_std_dev);
  EXPECT_EQ(none.progress_pct, 0);
  EXPECT_EQ(none.escalation_rate, 0);
}

TEST(GradingSupervisorFigures, ProgressAndEscalation) {
  struct Case {
    const char* name;
    std::vector<GradingQueueFigure> items;
    double progress;
    double escalation;
    int round2;
    int round3;
  };
  std::vector<GradingQueueFigure> four = {Item("round2", 2), Item("round1", 1), Item("round1", 1),
                                          Item("pending", 0)};
  std::vector<GradingQueueFigure> three = {Item("finalized", 1), Item("finalized", 1),
                                           Item("round3", 3)};
  std::vector<GradingQueueFigure> calm = {Item("round1", 1), Item("pending", 0)};
  // Percentages are rounded to one decimal: two of three finalized give 66.7 and one of three
  // escalated gives 33.3. An item in round 3 counts in both round figures, as it has passed round
  // 2, but only once in the escalation rate.
  const std::vector<Case> cases = {
      {"one of four in round 2", four, 0, 25, 1, 0},
      {"two of three reviewed", three, 66.7, 33.3, 1, 1},
      {"nothing escalated or finalized", calm, 0, 0, 0, 0},
  };
  // Each case is taken by value because filling the claim fields changes its items and the list is
  // const.
  for (Case c : cases) {
    for (GradingQueueFigure& item : c.items) FillClaimInfoWithPolicy(item, "double");
    const GradingSupervisorReport r =
        ComputeSupervisorFigures(c.items, SummarizeGradingRoom(c.items, "", false));
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(r.progress_pct, c.progress);
    EXPECT_DOUBLE_EQ(r.escalation_rate, c.escalation);
    EXPECT_EQ(r.escalated_round2, c.round2);
    EXPECT_EQ(r.escalated_round3, c.round3);
  }
}

TEST(GradingSupervisorFigures, SegmentsBySubjectAndSlot) {
  std::vector<GradingQueueFigure> items;
  // The rows are neither in slot order nor in subject order, so the order checked below must come
  // from the report itself.
  for (auto [subject, slot, status] :
       std::vector<std::tuple<std::string, int, std::string>>{{"physics", 10, "finalized"},
                                                              {"", 2, "round1"},
                                                              {"chemistry", 0, "round1"},
                                                              {"physics", 2, "round1"}}) {
    GradingQueueFigure item = Item(status, 1);
    item.subject = subject;
    item.slot_no = slot;
    FillClaimInfoWithPolicy(item, "double");
    items.push_back(item);
  }
  const GradingSupervisorReport r =
      ComputeSupervisorFigures(items, SummarizeGradingRoom(items, "", false));
  std::vector<std::string> slot_keys;
  std::vector<std::string> slot_labels;
  for (const auto& s : r.by_slot) {
    slot_keys.push_back(s.key);
    slot_labels.push_back(s.label);
  }
  // Slots are ordered as numbers; as text, 10 would come before 2. Slot 0 gets a label of its own
  // instead of a number.
  EXPECT_EQ(slot_keys, (std::vector<std::string>{"0", "2", "10"}));
  EXPECT_EQ(slot_labels, (std::vector<std::string>{"未排场", "第 2 场", "第 10 场"}));
  EXPECT_EQ(r.by_slot[1].total, 2);
  // The open pool counts items and not places: each of the two items has two open grader places,
  // yet the figure is 2.
  EXPECT_EQ(r.by_slot[1].pool_open, 2);
  EXPECT_DOUBLE_EQ(r.by_slot[2].progress_pct, 100);

  std::vector<std::string> subjects;
  for (const auto& s : r.by_subject) subjects.push_back(s.label);
  // Items without a subject are gathered under their own label, which comes last.
  EXPECT_EQ(subjects, (std::vector<std::string>{"chemistry", "physics", "未分科"}));
  EXPECT_EQ(r.by_subject[1].total, 2);
  // One of the two physics items is finalized, hence 1 / 2 = 50 percent.
  EXPECT_EQ(r.by_subject[1].finalized, 1);
  EXPECT_DOUBLE_EQ(r.by_subject[1].progress_pct, 50);
  // The finalized item has no open place, which leaves three of the four.
  EXPECT_EQ(r.pool_open, 3);
}

TEST(GradingSupervisorFigures, WorkloadByNameAndActiveReviewers) {
  GradingSupervisorReport r;
  // User 1 comes in with two rows, one for each grading role. The workload list keeps all four
  // rows, while the list by name holds one entry per name, three in all.
  ApplyReviewerWorkload(
      r, {{.user_id = 1, .name = "李", .grading_role = "grader", .submitted = 3},
          {.user_id = 2, .name = "王", .grading_role = "grader", .pending_claims = 1},
          {.user_id = 1, .name = "李", .grading_role = "chief", .submitted = 1},
          {.user_id = 3, .name = "赵", .grading_role = "grader"}});
  const std::vector<std::pair<std::string, int64_t>> by_name = {{"李", 1}, {"王", 0}, {"赵", 0}};
  EXPECT_EQ(r.by_reviewer, by_name);
  EXPECT_EQ(r.active_graders, 3);
  EXPECT_EQ(r.reviewer_workload.size(), 4u);
}

TEST(GradingAssignmentsForViewer, BlindRuleByRole) {
  // The viewer is user 7, so only assignment 1 is their own. Assignment 3 is another member's
  // pending work, which an arbitrator or chief must not see before the submission is finalized.
  std::vector<GradingAssignment> all = {
      {.id = 1, .user_id = 7, .status = "submitted"},
      {.id = 2, .user_id = 8, .status = "submitted"},
      {.id = 3, .user_id = 9, .status = "pending"},
  };
  struct Case {
    const char* name;
    std::string role;
    bool manager;
    std::string status;
    std::vector<int64_t> ids;
  };
  const std::vector<Case> cases = {
      {"grader sees own", "grader", false, "round2", {1}},
      {"arbitrator sees own and submitted", "arbitrator", false, "round2", {1, 2}},
      {"chief sees own and submitted", "chief", false, "round3", {1, 2}},
      {"manager sees all", "", true, "round1", {1, 2, 3}},
      {"finalized shows all", "grader", false, "finalized", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> ids;
    // The IDs are compared as an ordered list, so the filter must also keep the given order.
    for (const auto& a : FilterAssignmentsForViewer(all, 7, c.role, c.manager, c.status)) {
      ids.push_back(a.id);
    }
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

}  // namespace
}  // namespace orvella::repository
