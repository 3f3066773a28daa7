// Rows of the science library and teachers' own coursewares (school mode, teachers).
#include <memory>

#include "internal/features/science/library/handler.h"
#include "internal/features/science/library/library.h"

namespace orvella::features::science {

void RegisterLibraryRows(middleware::RouteGroups& g, LibraryDeps deps) {
  using H = library::Handler;
  using middleware::Bind;
  // The handler holds references to the store and the media service, so both must outlive the
  // routes.
  const auto h = std::make_shared<const H>(H{deps});

  // The word "stats" would also fit the :id row below, whose handler would refuse it as an invalid
  // ID, so it needs this row of its own.
  g.teachers.GET("/science/resources/stats", Bind(h, &H::Stats), "stats failed");
  g.teachers.GET("/science/resources", Bind(h, &H::ListResources), "list failed");
  g.teachers.GET("/science/resources/:id", Bind(h, &H::GetResource), "get failed");
  // Takes the ID of a library resource, whereas the IDs in the my-coursewares rows are those of
  // the caller's coursewares.
  g.teachers.POST("/science/resources/:id/import-to-mine", Bind(h, &H::ImportToMine),
                  "import failed");
  g.teachers.GET("/science/my-coursewares", Bind(h, &H::ListMine), "list failed");
  g.teachers.POST("/science/my-coursewares", Bind(h, &H::CreateMine), "create failed");
  g.teachers.GET("/science/my-coursewares/:id", Bind(h, &H::GetMine), "get failed");
  g.teachers.PUT("/science/my-coursewares/:id", Bind(h, &H::UpdateMine), "update failed");
  g.teachers.DELETE_("/science/my-coursewares/:id", Bind(h, &H::DeleteMine), "delete failed");
  g.teachers.POST("/science/my-coursewares/:id/copy", Bind(h, &H::CopyMine), "copy failed");
  g.teachers.POST("/science/my-coursewares/:id/share", Bind(h, &H::ShareMine), "share failed");
  g.teachers.POST("/science/my-coursewares/:id/media/upload/init", Bind(h, &H::InitMediaUpload),
                  "upload init failed");
  // No ID in this path: the media object is named by the query "object_key".
  g.teachers.GET("/science/media/play-url", Bind(h, &H::MediaPlayURL), "play url failed");
}

}  // namespace orvella::features::science
