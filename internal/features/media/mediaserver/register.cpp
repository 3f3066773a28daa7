/*
 * Binds the teachers' two media GET routes to one shared const handler, each with its own failure
 * text.
 */
#include <memory>

#include "internal/features/media/mediaserver/handler.h"
#include "internal/features/media/mediaserver/mediaserver.h"

namespace orvella::features::mediaarea {

void RegisterMediaServerRows(middleware::RouteGroups& g, MediaServerDeps deps) {
  using H = mediaserver::Handler;
  using middleware::Bind;
  // The handler keeps references, so the stream service and the configuration must outlive it.
  const auto h = std::make_shared<const H>(H{deps});
  g.teachers.GET("/media/frame.jpeg", Bind(h, &H::Frame), "frame failed");
  g.teachers.GET("/media/status", Bind(h, &H::Status), "media status failed");
}

}  // namespace orvella::features::mediaarea
