/*
 * Moves submissions through their grading rounds. AssignRound1 and ClaimRandom hand out work,
 * Submit stores a mark, and the caller then passes the saved assignment to AfterMark, which
 * finalizes, runs an arbitrator's action or resolves the round. DecideRound and PlanRound1 work on
 * their arguments alone, and Rounds applies their results to the store. The paths to a final score
 * meet in Finalize, which stores the score before it touches disputes and the learning record.
 * Steps wrapped in FollowUp may fail without undoing what was stored before them.
 */
#include "internal/services/grading/queues/rounds.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <random>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/grading/grading_claim.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/grading/grading_queue.h"
#include "internal/repository/grading/grading_refusal.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/learning/evidence/learning.h"
#include "platform/log/log.h"

namespace orvella::grading {
namespace {

using repository::GradingAssignment;
using repository::GradingConfig;
using repository::GradingRefusal;

// Only a missing configuration is replaced by the defaults; other store errors pass through.
// Resolve does not use this and throws NotFound in that case.
GradingConfig ConfigOrDefault(repository::Store& store, int64_t exam_task_id) {
  try {
    return repository::GetExamTaskGradingConfig(store, exam_task_id);
  } catch (const repository::NotFound&) {
    return GradingConfig{};
  }
}

// The marked assignments of a round, in assignment order.
std::vector<const GradingAssignment*> Marks(const std::vector<GradingAssignment>& round) {
  // The pointers refer into `round`, which must outlive the result. A submitted assignment without
  // a score does not count as a mark.
  std::vector<const GradingAssignment*> marks;
  for (const GradingAssignment& a : round) {
    if (a.status == repository::kAssignmentSubmitted && a.score) marks.push_back(&a);
  }
  return marks;
}

// A step after a decision that must not undo it: its failure is logged.
template <typename F>
void FollowUp(const char* step, int64_t submission_id, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are caught and logged here.
    log::Warn("grading follow-up failed",
              {{"step", step}, {"submission_id", submission_id}, {"error", e.what()}});
  }
}

void DefaultShuffle(std::vector<int64_t>& ids) {
  // One generator per thread, seeded on first use, so concurrent claims need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::shuffle(ids.begin(), ids.end(), rng);
}

}  // namespace

// With a threshold of 5, marks of 70 and 74 are 4 apart and finalize at 72, while 70 and 90 open
// the next round. The score comes from the first two marks, but decided_by and rubric_scores come
// from the last one.
RoundDecision DecideRound(const std::vector<GradingAssignment>& round, int round_no,
                          const GradingConfig& config) {
  RoundDecision d;
  const std::vector<const GradingAssignment*> marks = Marks(round);
  // Also keeps marks.back() and round.front() below from being called on an empty vector.
  if (marks.empty()) return d;
  const GradingAssignment& last = *marks.back();
  d.decided_by = last.user_id;
  d.rubric_scores = last.rubric_scores;
  if (marks.size() == 1) {
    if (round.front().role == "chief") {
      d.kind = RoundDecision::Kind::kFinalize;
      d.comment = kCommentChiefFinal;
    } else if (config.Single() && round_no == 1) {
      d.kind = RoundDecision::Kind::kFinalize;
      d.comment = kCommentSingle;
    } else {
      // A lone mark waits for the second one. The kind is still kNone although decided_by is
      // already filled, so callers must go by the kind.
      return d;
    }
    d.score = *marks[0]->score;
    return d;
  }
  const int64_t a = *marks[0]->score;
  const int64_t b = *marks[1]->score;
  if (std::llabs(a - b) <= config.score_threshold) {
    d.kind = RoundDecision::Kind::kFinalize;
    // Integer division drops the half: 70 and 73 give 71.
    d.score = (a + b) / 2;
    d.comment = kCommentMean;
  } else {
    d.kind = RoundDecision::Kind::kOpenRound;
    d.next_round = round_no >= 2 ? 3 : 2;
  }
  return d;
}

// Graders {7, 8, 9}, queue {1, 2, 3} and two per submission give 1 to 7 and 8, 2 to 8 and 9, 3 to
// 9 and 7. The bound j < g keeps a grader from getting the same submission twice when there are
// fewer graders than places.
std::vector<std::pair<int64_t, int64_t>> PlanRound1(const std::vector<int64_t>& queue,
                                                    const std::set<int64_t>& covered,
                                                    const std::vector<int64_t>& graders,
                                                    int per_submission) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  const size_t g = graders.size();
  // Without graders the modulo below would divide by zero.
  if (g == 0) return pairs;
  size_t n = 0;
  for (int64_t sub : queue) {
    if (covered.count(sub) > 0) continue;
    for (size_t j = 0; j < static_cast<size_t>(per_submission) && j < g; ++j) {
      pairs.emplace_back(sub, graders[(n + j) % g]);
    }
    // Covered submissions do not advance n, so the rotation stays even over those actually handed
    // out.
    ++n;
  }
  return pairs;
}

// The last text serves any other role, including a decider who has marked nothing on the
// submission.
std::string FinalNoteForRole(const std::string& role) {
  if (role == "chief") return "主审已定稿";
  if (role == "grader") return "评卷已定稿";
  if (role == "arbitrator") return "仲裁员已定稿";
  return "成绩已定稿，复核自动结案";
}

// An empty shuffle selects DefaultShuffle; passing one makes the order of claims predictable. The
// store and the recorder are kept by reference and must outlive this object.
Rounds::Rounds(repository::Store& store, learning::Recorder& learning, Shuffle shuffle)
    : store_(store), learning_(learning), shuffle_(shuffle ? std::move(shuffle) : DefaultShuffle) {}

int Rounds::AssignRound1(int64_t exam_task_id, int64_t exam_group_id) {
  const std::vector<int64_t> graders =
      repository::ListGradingStaffByGroup(store_, exam_task_id, exam_group_id, "grader");
  if (graders.empty()) {
    throw GradingRefusal(exam_group_id > 0 ? "no graders assigned to group"
                                           : "未指定全场或分组阅卷员");
  }
  const GradingConfig config = ConfigOrDefault(store_, exam_task_id);
  const int per_submission = config.Single() ? 1 : 2;
  std::vector<int64_t> queue;
  for (const repository::GradingQueueItem& item : repository::ListGradingQueueItems(
           store_,
           {.exam_task_id = exam_task_id, .exam_group_id = exam_group_id, .live = config.Live()},
           config)) {
    if (item.status == "submitted" || item.status == "reviewed") {
      queue.push_back(item.submission_id);
    }
  }
  // The pairs are planned inside the callback, because the covered set is known only once
  // AssignRound1Bulk supplies it.
  const repository::Round1Made made = repository::AssignRound1Bulk(
      store_, exam_task_id, queue, [&](const std::set<int64_t>& covered) {
        return PlanRound1(queue, covered, graders, per_submission);
      });
  // The assignments are already made, so a failing scan is only logged; the id 0 stands for no
  // single submission.
  FollowUp("integrity scan", 0,
           [&] { repository::ScanSubmissionIntegrity(store_, made.submissions); });
  return made.assignments;
}

GradingAssignment Rounds::Submit(int64_t assignment_id, int64_t user_id,
                                 std::optional<int64_t> score, const std::string& comment,
                                 const std::string& rubric_scores) {
  const GradingAssignment a = repository::GetGradingAssignment(store_, assignment_id);
  // Ownership is checked before the status, so another user gets the same answer whatever state
  // the assignment is in.
  if (a.user_id != user_id) throw repository::PermissionDenied();
  if (a.status == repository::kAssignmentSubmitted) {
    if (!ConfigOrDefault(store_, a.exam_task_id).Live()) {
      throw GradingRefusal("assignment already submitted");
    }
    // Live grading accepts a new mark over an old one. The submission is reopened first, so that
    // the new mark is resolved against an open round and not a finalized one.
    repository::ReopenFinalizedSubmission(store_, a.submission_id, a.round_no);
  } else if (a.status != repository::kAssignmentPending) {
    throw GradingRefusal("assignment not editable");
  }
  // The status checked above comes from an earlier read, so a write that did not take place is
  // refused as well.
  if (!repository::MarkGradingAssignment(store_, assignment_id, score, comment, rubric_scores)) {
    throw GradingRefusal("assignment not editable");
  }
  return repository::GetGradingAssignment(store_, assignment_id);
}

// A chief without a score, or an arbitrator without one of the two known actions, falls through to
// Resolve like a grader.
void Rounds::AfterMark(const GradingAssignment& saved, std::optional<int64_t> score,
                       const std::string& comment, const std::string& rubric_scores,
                       const std::string& action) {
  if (saved.role == "chief" && score) {
    FollowUp("chief final", saved.submission_id,
             [&] { Finalize(saved.submission_id, *score, saved.user_id, rubric_scores, comment); });
    return;
  }
  if (saved.role == "arbitrator" && (action == kActionFinalize || action == kActionEscalate)) {
    // Runs outside FollowUp, so what it throws reaches the caller.
    ApplyArbitratorAction(saved, score, rubric_scores, comment, action);
    return;
  }
  FollowUp("resolve round", saved.submission_id, [&] { Resolve(saved.submission_id); });
}

// If storing the row throws, neither disputes nor the learning record are touched. A failure to
// resolve disputes is logged and the learning record is still written; an exception from that last
// step reaches the caller.
void Rounds::Finalize(int64_t submission_id, int64_t score, int64_t decided_by,
                      const std::string& rubric_scores, const std::string& comment) {
  repository::FinalizeSubmissionRow(store_, submission_id, score, decided_by, rubric_scores,
                                    comment);
  FollowUp("resolve disputes", submission_id, [&] {
    const std::string role = repository::LatestMarkedGradingRole(store_, submission_id, decided_by);
    repository::ResolvePendingDisputes(store_, submission_id, decided_by, FinalNoteForRole(role));
  });
  learning_.RecordLearningFromSubmission(submission_id, score);
}

void Rounds::ApplyArbitratorAction(const GradingAssignment& a, std::optional<int64_t> score,
                                   const std::string& rubric_scores, const std::string& comment,
                                   const std::string& action) {
  if (a.role != "arbitrator") throw GradingRefusal("仅仲裁员可执行该操作");
  // An assignment without a valid round number is taken as round 2, the arbitration round.
  const int round = a.round_no < 1 ? 2 : a.round_no;
  const size_t marks =
      Marks(repository::ListRoundAssignments(store_, a.submission_id, round)).size();
  if (marks == 0) return;
  // With two marks the requested action is passed over and the ordinary threshold rule decides.
  if (marks >= 2) {
    Resolve(a.submission_id);
    return;
  }
  if (action == kActionFinalize) {
    if (!score) throw GradingRefusal("定稿需要有效分数");
    Finalize(a.submission_id, *score, a.user_id, rubric_scores,
             comment.empty() ? kCommentArbitratorSingle : comment);
    return;
  }
  if (action == kActionEscalate) {
    // The chief's round is opened first; if noting the disputes then fails, the escalation stands.
    repository::OpenGradingRound(store_, a.submission_id, 3);
    FollowUp("note disputes", a.submission_id,
             [&] { repository::NotePendingDisputes(store_, a.submission_id, kNoteEscalated); });
    return;
  }
  // AfterMark passes on only the two known actions, so this serves direct callers with another
  // one.
  Resolve(a.submission_id);
}

// Decides from the stored marks of the submission's current round, where a round below 1 counts as
// 1. An undecided round changes nothing, so it can be called again after each mark, as
// ReconcileTask does for a whole task.
void Rounds::Resolve(int64_t submission_id) {
  const repository::Submission sub = repository::GetSubmission(store_, submission_id);
  const std::optional<int64_t> task = repository::GetExamTaskIDBySessionID(store_, sub.session_id);
  if (!task) throw repository::NotFound();
  const GradingConfig config = repository::GetExamTaskGradingConfig(store_, *task);
  const int round = std::max(sub.grading_round, 1);
  const RoundDecision d =
      DecideRound(repository::ListRoundAssignments(store_, submission_id, round), round, config);
  switch (d.kind) {
    case RoundDecision::Kind::kFinalize:
      Finalize(submission_id, d.score, d.decided_by, d.rubric_scores, d.comment);
      break;
    case RoundDecision::Kind::kOpenRound:
      repository::OpenGradingRound(store_, submission_id, d.next_round);
      break;
    case RoundDecision::Kind::kNone:
      break;
  }
}

void Rounds::ReconcileTask(int64_t exam_task_id) {
  for (int64_t id : repository::ListOpenGradingSubmissions(store_, exam_task_id)) Resolve(id);
}

GradingAssignment Rounds::ClaimRandom(int64_t exam_task_id, int64_t user_id) {
  const int64_t group = repository::ResolveGraderGroupID(store_, user_id, exam_task_id);
  const std::string role = repository::GetUserExamGradingRole(store_, exam_task_id, group, user_id);
  const GradingConfig config = ConfigOrDefault(store_, exam_task_id);
  std::vector<int64_t> ids;
  for (const repository::GradingQueueItem& item :
       repository::ListGradingQueueItems(store_,
                                         {.exam_task_id = exam_task_id,
                                         .exam_group_id = group,
                                         .viewer_id = user_id,
                                         .live = config.Live()},
                                         config)) {
    if (repository::ItemClaimableByUser(item, role, config.Live())) {
      ids.push_back(item.submission_id);
    }
  }
  // Shuffling makes graders who claim at the same moment likely to try different submissions
  // first.
  shuffle_(ids);
  for (int64_t id : ids) {
    try {
      // Only GradingPlaceTaken leads on to the next id; any other exception ends the claim.
      return repository::ClaimGradingAssignment(store_, exam_task_id, id, user_id);
    } catch (const repository::GradingPlaceTaken&) {
      // taken since the list was read: the next sheet
    }
  }
  // Reached both when nothing was claimable and when each candidate was taken in the meantime.
  throw GradingRefusal(repository::kErrNothingToClaim, repository::Refusal::kNotFound);
}

}  // namespace orvella::grading
