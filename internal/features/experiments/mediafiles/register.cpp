/*
 * Binds the media endpoints to their rows: upload init, upload complete and delete for both modes,
 * and the video list for school mode alone. An upload takes two calls, init first and complete
 * after it, and both rows must be open to the same group for it to finish.
 */
#include <memory>

#include "internal/features/experiments/mediafiles/handler.h"
#include "internal/features/experiments/mediafiles/mediafiles.h"

namespace orvella::features::experiments {

void RegisterMediaFilesRows(middleware::RouteGroups& g, MediaFilesDeps deps) {
  using X = mediafiles::Handler;
  using middleware::Bind;
  // Shared by the rows below; it refers to the store and media service without owning them.
  const auto x = std::make_shared<const X>(X{deps});
  g.experiment_readers.GET("/experiment-videos", Bind(x, &X::ListVideos), "list failed");
  g.teachers.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
                  "upload init failed");
  g.teachers.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
                  "upload complete failed");
  g.teachers.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
}

void RegisterUpperMediaFilesRows(middleware::RouteGroups& g, MediaFilesDeps deps) {
  using X = mediafiles::Handler;
  using middleware::Bind;
  // A separate handler for the administrators' rows. ListVideos is deliberately not bound here, so
  // /experiment-videos has no row from this function.
  const auto x = std::make_shared<const X>(X{deps});
  g.admin.POST("/experiments/:id/media/upload/init", Bind(x, &X::InitMediaUpload),
               "upload init failed");
  g.admin.POST("/experiments/:id/media/upload/complete", Bind(x, &X::CompleteMediaUpload),
               "upload complete failed");
  g.admin.DELETE_("/experiments/:id/media", Bind(x, &X::DeleteMedia), "delete media failed");
}

}  // namespace orvella::features::experiments
