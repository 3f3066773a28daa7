#include <limits>
#include <memory>

#include "internal/features/upper/uploads/handler.h"
#include "internal/features/upper/uploads/uploads.h"

namespace orvella::features::upper {

void RegisterUploadsRows(middleware::RouteGroups& g, UploadsDeps deps) {
  using H = uploads::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // The bodies reach the rows unread: each row checks the child, its metadata and the declared
  // size first, then reads no more than that size.
  const web::BodyRule streamed{.limit = std::numeric_limits<uint64_t>::max(), .streamed = true};
  g.pub.POST("/sync/recordings/push", Bind(h, &H::PushRecording), "store recording failed");
  g.pub.Body("POST", "/sync/recordings/push", streamed);
  g.pub.POST("/sync/submission-files/push", Bind(h, &H::PushSubmissionFile), "store file failed");
  g.pub.Body("POST", "/sync/submission-files/push", streamed);
}

}  // namespace orvella::features::upper
