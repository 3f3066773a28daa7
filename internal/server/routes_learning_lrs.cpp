// Rows of the learning record store link: the xAPI download of a class, the LRS settings, the
// push of a class and the queued pushes.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterLearningLRSRows(middleware::RouteGroups& g,
                             const Module<orghandler::LearningLRSHandler>& h) {
  using H = orghandler::LearningLRSHandler;
  g.teaching_staff.GET("/org/learning/lrs", Bind(h, &H::GetLearningLRSConfig), "read failed");

  web::Group& a = g.admin;
  a.GET("/org/classes/:id/learning-xapi", Bind(h, &H::ExportClassLearningXAPI), "export failed");
  a.PUT("/org/learning/lrs", Bind(h, &H::SaveLearningLRSConfig), "save failed");
  a.POST("/org/learning/xapi/push", Bind(h, &H::PushLearningXAPI), "push failed");
  a.GET("/org/learning/lrs/outbox", Bind(h, &H::ListLearningLRSOutbox), "list failed");
  a.POST("/org/learning/lrs/outbox/retry", Bind(h, &H::RetryLearningLRSOutbox), "retry failed");
}

}  // namespace orvella::server
