// The grading queue of an exam task: one item per submission of the task's exam sessions, with
// its candidate, its grading state, its integrity figures, the viewer's own assignment and the
// places a claim could take in its current round.
//
// A submission belongs to the task, its room group and its slot by the session rule
// (ExamScopeSQL); its candidate is the candidate of its session's own slot at its seat number
// (SeatCandidatePickSQL), at most one, so an item never repeats nor shows another slot's
// candidate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/submissions/grading_rounds.h"

namespace orvella::repository {

struct GradingQueueItem {
  int64_t submission_id = 0;
  int64_t session_id = 0;
  int slot_no = 0;
  std::string seat_no;
  std::string student_name;
  std::string student_no;
  std::string id_card_no;
  std::string class_name;
  std::string grade;
  std::string subject;
  std::string paper_name;
  std::string exam_site_name;
  std::string home_school;
  std::string status;
  std::string grading_status;  // "pending" when unset
  int grading_round = 0;
  std::optional<int64_t> score;
  std::optional<int64_t> final_score;
  std::string reviewer_name;
  bool flagged = false;
  std::string flag_reason;
  bool has_alert = false;
  int alert_count = 0;
  bool md5_verified = true;
  std::optional<GradingAssignment> my_assignment;
  std::string rubric_scores;  // raw JSON; "" when none
  int claim_round = 0;
  std::string claim_role;
  int claim_slots_open = 0;
  int claim_slots_total = 0;
  bool score_editable = false;  // set by the live room
  // Places of the current round taken ("pending" and "submitted" assignments), as read with the
  // item; FillClaimInfoWithPolicy counts with it.
  int places_taken = 0;
};

// The role that claims a round and its places: round 2 two "arbitrator" places, round 3 one
// "chief" place, any other round "grader" places, one under single marking, else two.
struct RoundPlaces {
  std::string role;
  int places = 0;
};
RoundPlaces PlacesOfRound(int round, const std::string& review_policy);

// The claim fields of an item from its grading state and taken places: none open for a finalized
// item; else the current round (at least 1), its role and places, and the open ones (never below
// 0).
void FillClaimInfoWithPolicy(GradingQueueItem& item, const std::string& review_policy);

// Whether a user of grading role `role` may claim the item: not finalized, no open alert, its
// files verified (post-exam only), an open place, status "submitted" or "reviewed" ("uploading"
// too in live grading), no assignment of the user on it, and the role the item's round claims
// (an empty role counts as "grader").
bool ItemClaimableByUser(const GradingQueueItem& item, const std::string& role, bool live);

// The same rule over the facts of any record that shows a submission's claim (the grading
// views' figures use it too).
struct ClaimFacts {
  bool finalized = false;
  int alert_count = 0;
  bool md5_verified = false;
  int slots_open = 0;
  std::string_view status;
  bool holds_assignment = false;
  std::string_view claim_role;
};
bool ClaimableBy(const ClaimFacts& f, const std::string& role, bool live);

struct GradingQueueQuery {
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;  // 0: every group
  int64_t viewer_id = 0;      // 0: nobody's assignment
  int64_t session_id = 0;     // 0: every session
  // Post-exam grading lists only finished sessions; live grading every session and also the
  // submissions still "uploading".
  bool live = false;
  // When not empty: exactly these submissions of the task (and group), whatever their status
  // and their session's (the live room's seats).
  std::vector<int64_t> submission_ids;
};

// The items, by slot number, then seat number (text order), claim information filled under the
// review policy. Two statements whatever the number of items.
std::vector<GradingQueueItem> ListGradingQueueItems(Store& store, const GradingQueueQuery& q,
                                                    const GradingConfig& config);

// The task's submissions in grading ("submitted" or "reviewed", not finalized), ascending.
std::vector<int64_t> ListOpenGradingSubmissions(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
