/*
 * Binds the peer review routes to the methods of one const handler that carries the store, the
 * pusher and the upload service. The summary goes to the lesson readers' group, the teacher's
 * actions to the teachers' group and the two device routes to the terminal group, each with its
 * own failure text.
 */
#include <memory>

#include "internal/features/classroom/peerreview/handler.h"
#include "internal/features/classroom/peerreview/peerreview.h"

namespace orvella::features::classroom {

void RegisterPeerReviewRows(middleware::RouteGroups& g, PeerReviewDeps deps) {
  using H = peerreview::Handler;
  using middleware::Bind;
  // Shared ownership keeps the handler alive in the bound rows after this function returns; the
  // store, pusher and uploads it refers to must outlive them.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;
  read.GET("/lessons/:id/peer-review", Bind(h, &H::GetPeerReview), "load failed");
  write.POST("/lessons/:id/peer-review/start", Bind(h, &H::StartPeerReview), "start failed");
  write.POST("/lessons/:id/peer-review/close", Bind(h, &H::ClosePeerReview), "close failed");
  write.POST("/lessons/:id/peer-review/simulate", Bind(h, &H::SimulatePeerReviewScore),
             "simulate failed");
  write.POST("/lessons/:id/peer-review/broadcast", Bind(h, &H::BroadcastPeerReviewSummary),
             "broadcast failed");

  g.terminal.GET("/device/peer-review", Bind(h, &H::GetDeviceState), "load failed");
  g.terminal.POST("/device/peer-review/assignments/:id/submit", Bind(h, &H::SubmitPeerReview),
                  "submit failed");
}

}  // namespace orvella::features::classroom
