// The staff grading of exam submissions as one state machine: round-1 work handed out in bulk,
// claims taken at random, marks, and the resolution of a round into a final score or the next
// round (round 2 arbitration, round 3 the chief).
//
// A round resolves on the first two marks ("submitted" with a score, in assignment order):
//   one mark, the round's first assignment a chief's    -> final, "仲裁组长终判"
//   one mark, single marking, round 1                   -> final, "单评定稿"
//   two marks at most the threshold apart                -> final, their mean (integer), "双评均值"
//   two marks further apart                              -> round 2, or round 3 from round 2 on
//   anything else                                        -> unchanged
// A final score resolves the submission's pending disputes and is written back to the student's
// learning record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/grading_staff.h"
#include "internal/repository/submissions/grading_rounds.h"

namespace orvella::learning {
class Recorder;
}

namespace orvella::grading {

inline constexpr char kCommentChiefFinal[] = "仲裁组长终判";
inline constexpr char kCommentSingle[] = "单评定稿";
inline constexpr char kCommentMean[] = "双评均值";
inline constexpr char kCommentArbitratorSingle[] = "仲裁员单评定稿";
inline constexpr char kNoteEscalated[] = "仲裁员已提交主审，待终判";
inline constexpr char kActionFinalize[] = "finalize";
inline constexpr char kActionEscalate[] = "escalate_chief";

// What a round's assignments decide.
struct RoundDecision {
  enum class Kind { kNone, kFinalize, kOpenRound };
  Kind kind = Kind::kNone;
  int64_t score = 0;
  int64_t decided_by = 0;
  std::string rubric_scores;
  std::string comment;
  int next_round = 0;
};
RoundDecision DecideRound(const std::vector<repository::GradingAssignment>& round, int round_no,
                          const repository::GradingConfig& config);

// Round 1 handed out over `queue` (in its order), passing over the submissions in `covered`:
// the n-th submission handed out gets the graders at positions (n + j) mod G for j below both
// `per_submission` and G. The (submission, user) pairs in order.
std::vector<std::pair<int64_t, int64_t>> PlanRound1(const std::vector<int64_t>& queue,
                                                    const std::set<int64_t>& covered,
                                                    const std::vector<int64_t>& graders,
                                                    int per_submission);

// The resolution note of a final score by the deciding user's role.
std::string FinalNoteForRole(const std::string& role);

// Refusals are repository::GradingRefusal with their texts, PermissionDenied and NotFound.
class Rounds {
 public:
  // Orders the claimable submissions of a random claim.
  using Shuffle = std::function<void(std::vector<int64_t>&)>;

  Rounds(repository::Store& store, learning::Recorder& learning, Shuffle shuffle = {});

  // Round 1 of the task (of the group when above 0) for its graders; the assignments made. Then
  // the integrity scan of the submissions that received work.
  int AssignRound1(int64_t exam_task_id, int64_t exam_group_id);
  // The user's mark on their own assignment; the assignment as saved.
  repository::GradingAssignment Submit(int64_t assignment_id, int64_t user_id,
                                       std::optional<int64_t> score, const std::string& comment,
                                       const std::string& rubric_scores);
  // What follows a saved mark, by the assignment's role: a chief with a score finalizes, an
  // arbitrator's action runs (its refusal is thrown), anything else resolves the round. Failures
  // of the finalizing and resolving steps are logged and kept from the caller.
  void AfterMark(const repository::GradingAssignment& saved, std::optional<int64_t> score,
                 const std::string& comment, const std::string& rubric_scores,
                 const std::string& action);
  void Finalize(int64_t submission_id, int64_t score, int64_t decided_by,
                const std::string& rubric_scores, const std::string& comment);
  void ApplyArbitratorAction(const repository::GradingAssignment& a, std::optional<int64_t> score,
                             const std::string& rubric_scores, const std::string& comment,
                             const std::string& action);
  void Resolve(int64_t submission_id);
  // Every open submission of the task resolved again; the first failure stops the run.
  void ReconcileTask(int64_t exam_task_id);
  // A random claimable submission of the user's room group claimed.
  repository::GradingAssignment ClaimRandom(int64_t exam_task_id, int64_t user_id);

 private:
  repository::Store& store_;
  learning::Recorder& learning_;
  Shuffle shuffle_;
};

}  // namespace orvella::grading
