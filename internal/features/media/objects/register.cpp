#include <memory>

#include "internal/features/media/objects/handler.h"
#include "internal/features/media/objects/objects.h"

namespace orvella::features::mediaarea {

void RegisterObjectsRows(middleware::RouteGroups& g, ObjectsDeps deps) {
  using H = objects::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // Stored objects (recordings, uploads, experiment media) for the staff console, with seeking.
  g.authed.GET("/media/object", Bind(h, &H::StreamObject), "stream object failed");
}

}  // namespace orvella::features::mediaarea
