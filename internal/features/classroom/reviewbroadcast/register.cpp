/*
 * Serves the three review broadcast rows from one constant handler. Each row sits on its own
 * group: teachers create, lesson readers list and terminals load the latest, so the group decides
 * who may call it.
 */
#include <memory>

#include "internal/features/classroom/reviewbroadcast/handler.h"
#include "internal/features/classroom/reviewbroadcast/reviewbroadcast.h"

namespace orvella::features::classroom {

void RegisterReviewBroadcastRows(middleware::RouteGroups& g, ReviewBroadcastDeps deps) {
  using H = reviewbroadcast::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.teachers.POST("/lessons/:id/review-broadcasts", Bind(h, &H::CreateReviewBroadcast),
                  "save failed");
  g.lesson_readers.GET("/lessons/:id/review-broadcasts", Bind(h, &H::ListReviewBroadcasts),
                       "list failed");

  g.terminal.GET("/device/review-broadcast", Bind(h, &H::LatestReviewBroadcast), "load failed");
}

}  // namespace orvella::features::classroom
