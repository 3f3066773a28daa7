// Rows of terminal uploads and the submission finish, behind the upload routes' terminal check.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterUploadRows(middleware::RouteGroups& g, const Module<uploadhandler::Handler>& h) {
  using H = uploadhandler::Handler;
  web::Group& t = g.terminal_upload;
  t.POST("/device/upload/init", Bind(h, &H::InitUpload), "upload init failed");
  t.POST("/device/upload/complete", Bind(h, &H::CompleteUpload), "upload complete failed");
  t.POST("/device/submissions/finish", Bind(h, &H::FinishSubmission), "finish submission failed");
}

}  // namespace orvella::server
