/*
 * Binds the LRS endpoints so that teaching staff can read the settings, while saving, exporting,
 * pushing and the outbox stay with administrators. The handler keeps references to the store and
 * the LRS service, so both must outlive the routes.
 */
#include <memory>

#include "internal/features/learning/lrs/handler.h"
#include "internal/features/learning/lrs/lrs.h"

namespace orvella::features::learning {

void RegisterLRSRows(middleware::RouteGroups& g, LRSDeps deps) {
  using H = lrs::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.teaching_staff.GET("/org/learning/lrs", Bind(h, &H::GetLearningLRSConfig), "read failed");

  web::Group& a = g.admin;
  a.GET("/org/classes/:id/learning-xapi", Bind(h, &H::ExportClassLearningXAPI), "export failed");
  a.PUT("/org/learning/lrs", Bind(h, &H::SaveLearningLRSConfig), "save failed");
  a.POST("/org/learning/xapi/push", Bind(h, &H::PushLearningXAPI), "push failed");
  a.GET("/org/learning/lrs/outbox", Bind(h, &H::ListLearningLRSOutbox), "list failed");
  a.POST("/org/learning/lrs/outbox/retry", Bind(h, &H::RetryLearningLRSOutbox), "retry failed");
}

}  // namespace orvella::features::learning
