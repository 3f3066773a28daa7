// The grading work on a submission: its assignments (grading_assignments: one staff member's
// task in one round) and the grading columns of the submission row (grading_status,
// grading_round and, once decided, the final score with its review). These are the writes of the
// grading state machine; which transition to take is decided above this folder
// (internal/services/grading/queues), and reads that need exam planning's tables take their answers
// as arguments or live in repository/grading.
//
// A submission's grading state is (grading_status, grading_round): "pending"/0 outside grading,
// "round1".."round3" with the round, "finalized" keeping its last round.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

inline constexpr char kGradingFinalized[] = "finalized";
inline constexpr char kAssignmentPending[] = "pending";
inline constexpr char kAssignmentSubmitted[] = "submitted";

// The grading status of round `round`: "round1", "round2", ...
std::string GradingRoundStatus(int round);

struct GradingAssignment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t submission_id = 0;
  int round_no = 0;
  std::string role;
  int64_t user_id = 0;
  std::string status;  // "pending", "submitted" or "cancelled"
  std::optional<int64_t> score;
  std::string rubric_scores;  // raw JSON text
  std::string review_comment;
  std::optional<TimePoint> submitted_at;
  TimePoint created_at;
  std::string reviewer_name;  // filled by listings that show the grader
};

// Throws NotFound.
GradingAssignment GetGradingAssignment(Store& store, int64_t id);
// The round's assignments of the submission, ascending ID.
std::vector<GradingAssignment> ListRoundAssignments(Store& store, int64_t submission_id, int round);
// The user's assignment of the submission with the highest round, then the highest ID.
std::optional<GradingAssignment> GetUserGradingAssignment(Store& store, int64_t submission_id,
                                                          int64_t user_id);
// The user's latest assignment (as GetUserGradingAssignment) of each of the submissions that has
// one, in one statement.
std::vector<GradingAssignment> ListUserLatestAssignments(
    Store& store, int64_t user_id, const std::vector<int64_t>& submission_ids);
// The role of the user's most recently marked assignment of the submission (highest round, then
// highest ID, status "submitted"); "" when none.
std::string LatestMarkedGradingRole(Store& store, int64_t submission_id, int64_t user_id);

// Opens `round` on the submission: grading_round and "round<N>", updated_at now.
void OpenGradingRound(Store& store, int64_t submission_id, int round);
void OpenGradingRound(pg::Tx& tx, int64_t submission_id, int round);

// The grading columns of a submission as a grading step reads them under the row's lock.
struct SubmissionGradingState {
  int64_t id = 0;
  int64_t session_id = 0;
  std::string seat_no;
  std::string status;
  std::string grading_status;
  int grading_round = 0;
};
// Locks the submission row (FOR UPDATE) in the caller's transaction and reads its state: every
// change of the submission's assignments runs behind this lock, so the places of a round are
// counted and taken by one writer at a time. Throws NotFound.
SubmissionGradingState LockSubmissionForGrading(pg::Tx& tx, int64_t submission_id);
// The round's places taken: assignments "pending" or "submitted".
int64_t CountRoundPlaces(pg::Tx& tx, int64_t submission_id, int round);
// Whether the user holds any assignment of the round ("cancelled" included).
bool HoldsRoundAssignment(pg::Tx& tx, int64_t submission_id, int round, int64_t user_id);
// Inserts one "pending" assignment; its ID.
int64_t InsertGradingAssignment(pg::Tx& tx, int64_t exam_task_id, int64_t submission_id, int round,
                                const std::string& role, int64_t user_id);

// For each user in order one "pending" assignment of the round and role, passing over users who
// hold one already; opens the round when any was made. One transaction under the submission
// row's lock. Returns the number made.
int AssignGradingRound(Store& store, int64_t exam_task_id, int64_t submission_id, int round,
                       const std::string& role, const std::vector<int64_t>& user_ids);

// Round-1 assignments of many submissions at once. In one transaction: the submissions' rows are
// locked, `plan` gets the IDs among them that already hold a round-1 assignment and answers
// (submission, user) pairs, which are inserted as "pending" graders in one statement; round 1 is
// opened on every submission that received one. Returns the submissions that received one, in
// ascending order, and the number of assignments made.
struct Round1Made {
  std::vector<int64_t> submissions;
  int assignments = 0;
};
Round1Made AssignRound1Bulk(
    Store& store, int64_t exam_task_id, const std::vector<int64_t>& submission_ids,
    const std::function<std::vector<std::pair<int64_t, int64_t>>(const std::set<int64_t>&)>& plan);

// Marks the assignment: "submitted" with the score (none allowed), comment, rubric scores ("{}"
// when empty) and submitted_at now, while it is "pending" or "submitted". False when it was in
// neither (the caller's read is stale).
bool MarkGradingAssignment(Store& store, int64_t id, std::optional<int64_t> score,
                           const std::string& comment, const std::string& rubric_scores);

// A finalized submission goes back to round `round`: "round<N>", the final score cleared, a
// "reviewed" status back to "submitted". Nothing changes unless it is finalized.
void ReopenFinalizedSubmission(Store& store, int64_t submission_id, int round);

// The final score, in one statement: status "reviewed", score and final_score, the comment, the
// rubric scores ("{}" when empty), reviewed_by and reviewed_at now, "finalized".
void FinalizeSubmissionRow(Store& store, int64_t submission_id, int64_t score, int64_t decided_by,
                           const std::string& rubric_scores, const std::string& comment);

// Submissions among `ids` not finalized and below round 2 move to round 2; how many.
int64_t LiftSubmissionsToRound2(Store& store, const std::vector<int64_t>& ids);

// The task's "pending" assignments created more than `minutes` before the database's now are
// deleted; how many went.
int64_t DeleteExpiredPendingGrading(Store& store, int64_t exam_task_id, int minutes);
// Deletes the assignment while it is "pending"; whether it went.
bool DeletePendingGradingAssignment(Store& store, int64_t id);

}  // namespace orvella::repository
