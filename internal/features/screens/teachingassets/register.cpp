/*
 * Binds the three teaching asset endpoints to their URLs, all on one shared immutable Handler:
 * lesson readers may list, while both upload steps, init and then complete, are for teachers.
 */
#include <memory>

#include "internal/features/screens/teachingassets/handler.h"
#include "internal/features/screens/teachingassets/teachingassets.h"

namespace orvella::features::screens {

void RegisterTeachingAssetsRows(middleware::RouteGroups& g, TeachingAssetsDeps deps) {
  using H = teachingassets::Handler;
  using middleware::Bind;
  // The handler holds references, so the store and lesson_media must outlive it.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  read.GET("/lessons/:id/teaching-assets", Bind(h, &H::ListTeachingAssets), "list failed");
  write.POST("/lessons/:id/teaching-assets/upload/init", Bind(h, &H::InitTeachingAssetUpload),
             "init failed");
  write.POST("/lessons/:id/teaching-assets/upload/complete",
             Bind(h, &H::CompleteTeachingAssetUpload), "complete failed");
}

}  // namespace orvella::features::screens
