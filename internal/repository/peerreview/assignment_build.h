// Who reviews whom in a new peer review task: the assignments of the four modes, decided in
// memory from the session's submissions (with their files) and terminals, which the caller has
// just read, and the teacher's choices. Nothing is stored; the one shuffle of the random and
// group modes comes from the caller.
//
//   random  every eligible reviewer takes up to N targets from one shuffled order of the
//           eligible target seats (the seat lists, when given, limit both sides)
//   group   the same, but one of the two seat lists is required
//   crowd   every eligible reviewer reviews the one given target seat
//   manual  exactly the given pairs of reviewer and target seat
//
// A submission is eligible when its trimmed seat number is not empty, it has at least one file,
// and (with require-submitted) its status is "submitted" or "reviewed"; a later submission of a
// seat replaces an earlier one. Anonymous labels are "同伴-" and a counter of the task's
// assignments from 1 ("同伴-1" always in the crowd mode); otherwise the label is the target seat.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/peerreview/session_peer_review.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/submissions/submission.h"

namespace orvella::repository {

// A refusal; what() is the text shown to the teacher.
class PeerReviewBuildError : public Refusal {
 public:
  explicit PeerReviewBuildError(const std::string& text) : Refusal(kInvalid, text) {}
};

// Reorders the eligible target seats, uniformly.
using PeerReviewShuffle = std::function<void(std::vector<std::string>& seats)>;
// A shuffle from a generator seeded with the current time in nanoseconds, new for each call.
PeerReviewShuffle TimeSeededPeerReviewShuffle();

struct PeerReviewBuildInput {
  const PeerReviewTask* task = nullptr;                  // mode, anonymous flag, N
  const std::vector<Submission>* submissions = nullptr;  // with their files
  bool require_submitted = true;
  const std::vector<SessionDevice>* devices = nullptr;  // ordered by seat number
  std::vector<PeerReviewManualPair> manual_pairs;
  std::vector<std::string> reviewer_seats;  // normalised (text::NormalizeSeatNos)
  std::vector<std::string> target_seats;    // normalised
};

// The task's assignments (task and session IDs from the task); throws PeerReviewBuildError.
// `shuffle` empty uses TimeSeededPeerReviewShuffle.
std::vector<PeerReviewAssignment> BuildPeerReviewAssignments(const PeerReviewBuildInput& in,
                                                             const PeerReviewShuffle& shuffle);

}  // namespace orvella::repository
