// Learning evidence written when a student's work reaches the server: a finished experiment
// submission (at hand-in without a score, at its final score with one) and a submitted class
// quiz. Both write under the current semester (none only when no semester is current), never
// lower a state and never throw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_learning.h"

namespace orvella::repository {

// The node a weak name match chose for an experiment without linked knowledge points.
struct WeakMatchHit {
  std::string node_type;
  int64_t node_id = 0;
  int64_t score = 0;
  std::optional<std::vector<std::string>> matched_tokens;  // none when chosen by fallback
  bool fallback = false;
};

// The match tokens of a name: lower case, the bracket and filler words replaced by blanks, split
// at blanks, "-", "/", "_", "、", "，" and ",", pieces of at least two characters, in order.
std::vector<std::string> WeakMatchTokens(std::string_view name);

// The best non-mastered state for the experiment name: each token found in "unit node" scores
// its length, a unit title inside the name twice its length, a node title inside the name its
// length; the earliest of the highest scores wins. With no score above 0 the first non-mastered
// node is chosen as a fallback (score 0, no tokens); none when every node is mastered.
std::optional<WeakMatchHit> ScoreWeakMatchNodes(const std::vector<LearningState>& states,
                                                std::string_view experiment_name);

// ScoreWeakMatchNodes over the student's states on the textbook for the semester; none when they
// cannot be read or there are none.
std::optional<WeakMatchHit> PickWeakMatchNode(Store& store, int64_t org_class_id,
                                              int64_t org_student_id, int64_t textbook_id,
                                              std::string_view experiment_name,
                                              std::optional<int64_t> semester_id);

// The submission's student identity: its own, else its exam candidate's, else (no candidate
// named) the candidate at its seat in its session's own slot. None when there is none.
std::optional<int64_t> ResolveSubmissionStudentIdentity(Store& store, int64_t submission_id);

// Evidence of a finished submission for each of the student's active roster rows: a class line,
// a line per linked curriculum node of the class's textbooks (raising its state by the mastery
// rules), or, when the experiment has no linked node, one weak-match line. `score` none: the
// submission's stored score.
void RecordSubmissionLearning(Store& store, int64_t submission_id, std::optional<int64_t> score);

// A class line "提交随堂测…" for each active roster row of the terminal's verified candidate.
void RecordClassQuizLearning(Store& store, int64_t session_id, int64_t quiz_id,
                             std::string_view device_id, std::string_view quiz_title);

}  // namespace orvella::repository
