/*
 * Tests the claim rules of the grading queue on items built in memory, without a database. The
 * first test checks how round, policy and taken places become claim fields; the second starts from
 * one claimable item and changes it to see which rule refuses it.
 */
#include "internal/repository/grading/grading_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::repository {
namespace {

// The fields not set here keep their defaults, among them no alerts, verified files and no
// assignment, so nothing but the arguments can affect a claim.
GradingQueueItem Item(const std::string& grading_status, int round, int taken) {
  GradingQueueItem it;
  it.status = "submitted";
  it.grading_status = grading_status;
  it.grading_round = round;
  it.places_taken = taken;
  return it;
}

TEST(GradingQueuePlaces, EachRoundHasItsRoleAndPlaces) {
  struct Case {
    const char* name;
    GradingQueueItem item;
    std::string policy;
    int claim_round;
    std::string role;
    int total;
    int open;
  };
  // Round 0 must come out as claim round 1. Under "double", round 1 with one place taken leaves 2
  // - 1 = 1 open, while rounds 2 and 3 ignore the policy. The finalized row expects 0 and ""
  // because the claim fields of a new item are left untouched.
  const std::vector<Case> cases = {
      {"unclaimed round 1, single", Item("pending", 0, 0), "single", 1, "grader", 1, 1},
      {"claimed round 1, single", Item("round1", 1, 1), "single", 1, "grader", 1, 0},
      {"round 1, double", Item("round1", 1, 1), "double", 1, "grader", 2, 1},
      {"round 2 under either policy", Item("round2", 2, 0), "single", 2, "arbitrator", 2, 2},
      {"round 3, one chief", Item("round3", 3, 0), "double", 3, "chief", 1, 1},
      {"overfull never goes below 0", Item("round3", 3, 2), "double", 3, "chief", 1, 0},
      {"finalized has no place", Item("finalized", 2, 0), "double", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    GradingQueueItem it = c.item;
    FillClaimInfoWithPolicy(it, c.policy);
    EXPECT_EQ(it.claim_round, c.claim_round) << c.name;
    EXPECT_EQ(it.claim_role, c.role) << c.name;
    EXPECT_EQ(it.claim_slots_total, c.total) << c.name;
    EXPECT_EQ(it.claim_slots_open, c.open) << c.name;
  }
}

TEST(GradingQueuePlaces, AnItemIsClaimableOnlyWhenEveryRuleHolds) {
  GradingQueueItem open = Item("round1", 1, 0);
  // Round 1 under "double" with nothing taken gives two open grader places, the base for the cases
  // below.
  FillClaimInfoWithPolicy(open, "double");
  // Each call changes a fresh copy, so a refusal comes from that one change. The claim fields are
  // not worked out again afterwards: the "finalized" case still has two open places and is refused
  // by its status alone.
  auto with = [&](auto change) {
    GradingQueueItem it = open;
    change(it);
    return it;
  };
  struct Case {
    const char* name;
    GradingQueueItem item;
    std::string role;
    bool live;
    bool want;
  };
  // Unverified files and the "uploading" status each appear twice, since the live flag alone turns
  // the answer from false to true.
  const std::vector<Case> cases = {
      {"open round-1 item for a grader", open, "grader", false, true},
      {"an empty role claims as a grader", open, "", false, true},
      {"an arbitrator cannot take round 1", open, "arbitrator", false, false},
      {"an open alert", with([](auto& it) { it.alert_count = 1; }), "grader", false, false},
      {"unverified files in post-exam grading", with([](auto& it) { it.md5_verified = false; }),
       "grader", false, false},
      {"unverified files in live grading", with([](auto& it) { it.md5_verified = false; }),
       "grader", true, true},
      {"no open place", with([](auto& it) { it.claim_slots_open = 0; }), "grader", false, false},
      {"still uploading, post-exam", with([](auto& it) { it.status = "uploading"; }), "grader",
       false, false},
      {"still uploading, live", with([](auto& it) { it.status = "uploading"; }), "grader", true,
       true},
      {"the viewer holds it already",
       with([](auto& it) { it.my_assignment = GradingAssignment{}; }), "grader", false, false},
      {"finalized", with([](auto& it) { it.grading_status = "finalized"; }), "grader", false,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ItemClaimableByUser(c.item, c.role, c.live), c.want) << c.name;
  }
}

}  // namespace
}  // namespace orvella::repository
