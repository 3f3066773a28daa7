// Rows of terminal uploads and the submission finish: public, each route checks the terminal.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterUploadRows(CommonGroups& g, const Routes& r) {
  const uploadhandler::Handler& h = r.handlers.uploads;
  g.pub.POST("/device/upload/init", Bind(h, &uploadhandler::Handler::InitUpload),
             "upload init failed");
  g.pub.POST("/device/upload/complete", Bind(h, &uploadhandler::Handler::CompleteUpload),
             "upload complete failed");
  g.pub.POST("/device/submissions/finish", Bind(h, &uploadhandler::Handler::FinishSubmission),
             "finish submission failed");
}

}  // namespace orvella::server
