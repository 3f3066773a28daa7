/*
 * Binds the review-broadcast handlers to their routes: teachers create under a lesson, lesson
 * readers list, and the terminal group loads the latest one. The three rows share one const
 * handler.
 */
#include <memory>

#include "internal/features/reviewbroadcast/handler.h"
#include "internal/features/reviewbroadcast/reviewbroadcast.h"

namespace orvella::features {

void RegisterReviewBroadcastRows(middleware::RouteGroups& g, ReviewBroadcastDeps deps) {
  using H = reviewbroadcast::ReviewBroadcast;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(
      H{.store = deps.store, .push = deps.push, .upload = deps.upload});
  g.teachers.POST("/lessons/:id/review-broadcasts", Bind(h, &H::CreateReviewBroadcast),
                  "save failed");
  g.lesson_readers.GET("/lessons/:id/review-broadcasts", Bind(h, &H::ListReviewBroadcasts),
                       "list failed");

  // Unlike the two lesson rows, this path carries no lesson id.
  g.terminal.GET("/device/review-broadcast", Bind(h, &H::LatestReviewBroadcast), "load failed");
}

}  // namespace orvella::features
