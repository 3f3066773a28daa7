// Rows of the science library and teachers' own coursewares (school mode, teachers), and the
// public read of a shared courseware (both modes, no login: the share token is the credential).
#include "internal/server/routes.h"

namespace orvella::server {

using ScienceH = sciencehandler::Handler;

// Stands apart from the teachers' rows so that it can be registered without them.
void RegisterSciencePublicRows(middleware::RouteGroups& g, const Module<ScienceH>& h) {
  g.pub.GET("/public/courseware-shares/:token", Bind(h, &ScienceH::PublicShare), "load failed");
}

// Puts the library and the teachers' own coursewares on the teachers' group, with one handler
// module behind both.
void RegisterScienceRows(middleware::RouteGroups& g, const Module<ScienceH>& h) {
  // The literal "stats" stands where :id does two rows below. Coming first, it also wins in a
  // router that matches in order, where "stats" would otherwise be read as an id.
  g.teachers.GET("/science/resources/stats", Bind(h, &ScienceH::Stats), "stats failed");
  g.teachers.GET("/science/resources", Bind(h, &ScienceH::ListResources), "list failed");
  g.teachers.GET("/science/resources/:id", Bind(h, &ScienceH::GetResource), "get failed");
  // Here :id is a library resource; under "/science/my-coursewares" it is a teacher's own
  // courseware.
  g.teachers.POST("/science/resources/:id/import-to-mine", Bind(h, &ScienceH::ImportToMine),
                  "import failed");
  g.teachers.GET("/science/my-coursewares", Bind(h, &ScienceH::ListMine), "list failed");
  g.teachers.POST("/science/my-coursewares", Bind(h, &ScienceH::CreateMine), "create failed");
  g.teachers.GET("/science/my-coursewares/:id", Bind(h, &ScienceH::GetMine), "get failed");
  g.teachers.PUT("/science/my-coursewares/:id", Bind(h, &ScienceH::UpdateMine), "update failed");
  g.teachers.DELETE_("/science/my-coursewares/:id", Bind(h, &ScienceH::DeleteMine),
                     "delete failed");
  g.teachers.POST("/science/my-coursewares/:id/copy", Bind(h, &ScienceH::CopyMine),
                  "copy failed");
  // A share is asked for by courseware id, while the public row takes a token in its place.
  g.teachers.POST("/science/my-coursewares/:id/share", Bind(h, &ScienceH::ShareMine),
                  "share failed");
  g.teachers.POST("/science/my-coursewares/:id/media/upload/init",
                  Bind(h, &ScienceH::InitMediaUpload), "upload init failed");
  // The path names no courseware, unlike the upload row above.
  g.teachers.GET("/science/media/play-url", Bind(h, &ScienceH::MediaPlayURL), "play url failed");
}

}  // namespace orvella::server
