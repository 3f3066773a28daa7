// The endpoints of teaching assets, on one record made once by RegisterTeachingAssetsRows.
#pragma once

#include "internal/features/screens/teachingassets/teachingassets.h"
#include "platform/web/web.h"

namespace orvella::features::screens::teachingassets {

struct Handler : TeachingAssetsDeps {
  // GET /api/v1/lessons/:id/teaching-assets
  void ListTeachingAssets(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-assets/upload/init {"content_type", "file_name", "title"}
  void InitTeachingAssetUpload(web::Context& c) const;
  // POST /api/v1/lessons/:id/teaching-assets/upload/complete {"upload_id", "object_key",
  // "content_type", "file_name", "size_bytes", "title"}
  void CompleteTeachingAssetUpload(web::Context& c) const;
};

}  // namespace orvella::features::screens::teachingassets
