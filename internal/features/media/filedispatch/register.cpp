#include <memory>

#include "internal/features/media/filedispatch/filedispatch.h"
#include "internal/features/media/filedispatch/handler.h"

namespace orvella::features::mediaarea {

void RegisterFileDispatchRows(middleware::RouteGroups& g, FileDispatchDeps deps) {
  using H = filedispatch::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& read = g.lesson_readers;
  web::Group& write = g.teachers;

  // To the lesson's terminals.
  write.POST("/lessons/:id/file-dispatch/upload/init", Bind(h, &H::InitUpload),
             "init upload failed");
  write.POST("/lessons/:id/file-dispatch/upload/complete", Bind(h, &H::CompleteUpload),
             "complete upload failed");
  read.GET("/lessons/:id/file-dispatch/staged", Bind(h, &H::ListStaged), "list failed");
  write.DELETE_("/lessons/:id/file-dispatch/staged/:stagedId", Bind(h, &H::DeleteStaged),
                "delete failed");
  write.POST("/lessons/:id/file-dispatch/import-teaching-assets", Bind(h, &H::ImportTeachingAssets),
             "import failed");
  write.POST("/lessons/:id/file-dispatch", Bind(h, &H::CreateTask), "create failed");
  read.GET("/lessons/:id/file-dispatch", Bind(h, &H::ListTasks), "list failed");
  read.GET("/lessons/:id/file-dispatch/run-whitelist", Bind(h, &H::RunWhitelist));
  read.GET("/lessons/:id/file-dispatch/:taskId", Bind(h, &H::GetTask), "load failed");
  write.POST("/lessons/:id/file-dispatch/:taskId/retry", Bind(h, &H::RetryTask), "retry failed");

  // At the terminal.
  web::Group& t = g.terminal;
  t.GET("/device/file-dispatch/pending", Bind(h, &H::ListPending), "load failed");
  t.GET("/device/file-dispatch/deliveries/:id/url", Bind(h, &H::RefreshDeliveryURL), "load failed");
  t.POST("/device/file-dispatch/deliveries/:id/ack", Bind(h, &H::AckDelivery), "update failed");
  g.terminal_open.GET("/device/file-dispatch/run-whitelist", Bind(h, &H::RunWhitelist));
}

}  // namespace orvella::features::mediaarea
