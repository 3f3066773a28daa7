// The grading figures of an exam task: the submissions a grading room holds with their place in
// the rounds, the room's summary for a viewer, and the supervisors' report over them (progress,
// escalations, the claim pool, final score bands, progress by subject and slot, each reviewer's
// workload). Reads, except that building a room first deletes the task's expired claims
// (submissions/grading_expiry.h).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/gradingreads/grading_staff.h"

namespace orvella::repository {

// A room that cannot be built as asked; what() is the reason shown to the caller.
class GradingRoomRefused : public Refusal {
 public:
  explicit GradingRoomRefused(const std::string& text) : Refusal(kInvalid, text) {}
};
inline constexpr char kErrLiveRoomNeedsGroup[] = "现场阅卷必须绑定考场分组";

// One submission of a grading room.
struct GradingQueueFigure {
  int64_t submission_id = 0;
  std::string status;          // the submission's
  std::string grading_status;  // "pending" when unset
  int grading_round = 0;       // 0 when unset
  std::optional<int64_t> final_score;
  std::string subject;  // the candidate's exam subject; "" when none
  int slot_no = 0;      // 0 when none
  bool flagged = false;
  int alert_count = 0;       // alerts not acknowledged
  bool md5_verified = true;  // no file with a declared digest left unverified
  int taken_places = 0;      // assignments "pending" or "submitted" of the current round
  // The viewer's latest assignment (highest round, then highest ID); "" when none.
  std::string my_assignment_status;
  std::string my_assignment_role;
  // The claim places (FillClaimInfoWithPolicy).
  int claim_round = 0;
  std::string claim_role;  // "" when finalized
  int claim_slots_open = 0;
  int claim_slots_total = 0;
};

// The claim places of the item's current round (its round, at least 1): round 2 two
// "arbitrator" places, round 3 one "chief" place, any other one "grader" place under the policy
// "single", else two; open places never below 0. A finalized item has no open place and no role.
void FillClaimInfoWithPolicy(GradingQueueFigure& item, const std::string& review_policy);

// Whether a viewer of grading role `role` may claim the item: not finalized, no open alert,
// files verified (not asked in live grading), an open place, handed in ("submitted" or
// "reviewed"; live grading also "uploading"), no assignment of the viewer on it, and the role
// is the item's claim role (an empty role claims as "grader").
bool ItemClaimableByUser(const GradingQueueFigure& item, const std::string& role, bool live);

struct GradingRoomSummary {
  int total = 0;
  int reviewed = 0;
  int pending = 0;
  int flagged = 0;
  int alert_count = 0;
  int my_pending = 0;
  int my_pending_grader = 0;
  int my_pending_arbitrator = 0;
  int my_pending_chief = 0;
};

// One pass over the items: reviewed ("reviewed" or finalized) and pending, flags, alerts, and
// the viewer's own work: the items where the viewer holds a pending assignment (by that
// assignment's role) and those the viewer could claim (by the item's claim role).
GradingRoomSummary SummarizeGradingRoom(const std::vector<GradingQueueFigure>& items,
                                        const std::string& viewer_role, bool live);

struct GradingRoomFigures {
  GradingConfig config;
  std::string viewer_role;
  std::vector<GradingQueueFigure> items;
  GradingRoomSummary summary;
  int64_t expired_released = 0;
};

// The room of the task and room group (0: the whole task) for the viewer (0: nobody): the
// task's expired claims deleted first, then the settings (NotFound for the task), the group
// (NotFound), the viewer's role, and the submissions handed in ("submitted" or "reviewed"; in
// post-exam grading of finished sessions only) by slot number, then seat number, with their
// claim places. Live grading needs a group (GradingRoomRefused kErrLiveRoomNeedsGroup).
GradingRoomFigures BuildGradingRoomFigures(Store& store, int64_t exam_task_id,
                                           int64_t exam_group_id, int64_t viewer);

struct GradingSegmentStats {
  std::string key;
  std::string label;
  int total = 0;
  int finalized = 0;
  int pool_open = 0;
  double progress_pct = 0;
};

struct ReviewerWorkloadRow {
  int64_t user_id = 0;
  std::string name;
  std::string grading_role;
  int64_t submitted = 0;
  int64_t pending_claims = 0;
  std::optional<double> avg_score_given;  // one decimal; none without a scored submission
};

struct GradingSupervisorReport {
  GradingRoomSummary summary;
  double progress_pct = 0;
  int finalized = 0;
  int64_t in_progress = 0;
  int pool_open = 0;
  int escalated_round2 = 0;
  int escalated_round3 = 0;
  double escalation_rate = 0;
  std::optional<double> avg_score;
  std::optional<double> score_std_dev;
  int active_graders = 0;
  // Name to submitted count, in the order names were first met.
  std::vector<std::pair<std::string, int64_t>> by_reviewer;
  std::vector<ReviewerWorkloadRow> reviewer_workload;
  std::map<std::string, int> score_histogram;  // the bands met ("0-59" … "90-100")
  std::vector<GradingSegmentStats> by_subject;
  std::vector<GradingSegmentStats> by_slot;
  int claim_timeout_minutes = 30;
  int64_t expired_released = 0;
};

// A share as a percentage with one decimal, rounded half away from zero; 0 without a whole.
double PercentOneDecimal(int64_t part, int64_t whole);
// The band of a final score: below 60 "0-59", below 70 "60-69", below 80 "70-79", below 90
// "80-89", else "90-100".
std::string ScoreBand(int64_t score);
// The segments as a list with their progress, by label in byte order, or by the key's integer
// value when `numeric`.
std::vector<GradingSegmentStats> SegmentStatsList(
    const std::map<std::string, GradingSegmentStats>& segments, bool numeric);

// The figures of the report computed from a room's items and summary (everything but the
// pending count, the workload, the claim time-out and the expired claims).
GradingSupervisorReport ComputeSupervisorFigures(const std::vector<GradingQueueFigure>& items,
                                                 const GradingRoomSummary& summary);
// Adds the workload rows (highest submitted count first) to the report: the rows, the
// submitted count by name (a later row of a name wins) and the reviewers with any work.
void ApplyReviewerWorkload(GradingSupervisorReport& report, std::vector<ReviewerWorkloadRow> rows);

// The supervisors' report of the task and room group (0: the whole task); the pending count and
// the workload always cover the whole task, each assignment counted once under its own role.
// Throws what BuildGradingRoomFigures throws.
GradingSupervisorReport BuildGradingSupervisorReport(Store& store, int64_t exam_task_id,
                                                     int64_t exam_group_id);

}  // namespace orvella::repository
