// The experiment media endpoints (mediafiles.h), thin layers over the experiment media service.
#pragma once

#include "internal/features/experiments/mediafiles/mediafiles.h"
#include "platform/web/web.h"

namespace orvella::features::experiments::mediafiles {

struct Handler : MediaFilesDeps {
  // POST /api/v1/experiments/:id/media/upload/init
  void InitMediaUpload(web::Context& c) const;
  // POST /api/v1/experiments/:id/media/upload/complete
  void CompleteMediaUpload(web::Context& c) const;
  // DELETE /api/v1/experiments/:id/media
  void DeleteMedia(web::Context& c) const;
  // GET /api/v1/experiment-videos: one row per demonstration video, paged in memory.
  void ListVideos(web::Context& c) const;
};

}  // namespace orvella::features::experiments::mediafiles
