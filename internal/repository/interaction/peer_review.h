// Peer review of a session (tables session_peer_review_tasks and
// session_peer_review_assignments): one task per review round, one assignment per reviewer and
// target, "pending" until the reviewer scores it and then "submitted". For now the totals the
// lesson report reads.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct PeerReviewTotals {
  int64_t assignments = 0;  // every assignment of the session, across all its tasks
  int64_t submitted = 0;    // of those, "submitted"
  // Mean total score of the submitted assignments that have one, to one decimal (half away
  // from zero); 0 when none.
  double avg_score = 0;
};

// One statement; a session without assignments gives zeros.
PeerReviewTotals PeerReviewReportTotals(Store& store, int64_t session_id);

}  // namespace orvella::repository
