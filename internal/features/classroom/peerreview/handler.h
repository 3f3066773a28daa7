// The endpoints of peer review, on one record made once by RegisterPeerReviewRows.
#pragma once

#include "internal/features/classroom/peerreview/peerreview.h"
#include "pkg/peerreview/peerreview.h"
#include "platform/web/web.h"

namespace orvella::features::classroom::peerreview {

// The peer review records' reply forms, rounding and demonstration scores (pkg/peerreview), whose
// namespace this one's name hides.
namespace pr = ::orvella::peerreview;

struct Handler : PeerReviewDeps {
  // ---- Teacher (teacher.cpp)
  // GET /api/v1/lessons/:id/peer-review
  void GetPeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/start
  void StartPeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/close
  void ClosePeerReview(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/simulate {"assignment_id"}
  void SimulatePeerReviewScore(web::Context& c) const;
  // POST /api/v1/lessons/:id/peer-review/broadcast {"title"}
  void BroadcastPeerReviewSummary(web::Context& c) const;

  // ---- Terminal (terminal.cpp), usual refusal form
  // GET /api/v1/device/peer-review
  void GetDeviceState(web::Context& c) const;
  // POST /api/v1/device/peer-review/assignments/:id/submit
  void SubmitPeerReview(web::Context& c) const;
};

}  // namespace orvella::features::classroom::peerreview
