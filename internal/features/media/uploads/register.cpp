/*
 * Puts the three steps of a terminal's hand-in on the upload terminal group, all served by one
 * shared const handler.
 */
#include <memory>

#include "internal/features/media/uploads/handler.h"
#include "internal/features/media/uploads/uploads.h"

namespace orvella::features::mediaarea {

void RegisterUploadsRows(middleware::RouteGroups& g, UploadsDeps deps) {
  using H = uploads::Handler;
  using middleware::Bind;
  // Its dependencies are references, so the services behind them must outlive the handler.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& t = g.terminal_upload;
  t.POST("/device/upload/init", Bind(h, &H::InitUpload), "upload init failed");
  t.POST("/device/upload/complete", Bind(h, &H::CompleteUpload), "upload complete failed");
  t.POST("/device/submissions/finish", Bind(h, &H::FinishSubmission), "finish submission failed");
}

}  // namespace orvella::features::mediaarea
