// Rows of exam bundles: exam staff read, exam managers write (school mode).
#include <memory>

#include "internal/features/examplanning/bundles/bundles.h"
#include "internal/features/examplanning/bundles/handler.h"

namespace orvella::features::examplanning {

// Builds one handler from the deps and binds each route to one of its methods, with the failure
// text that belongs to the route.
void RegisterBundlesRows(middleware::RouteGroups& g, BundlesDeps deps) {
  using H = bundles::Handler;
  using middleware::Bind;
  // All the rows share this const handler. It holds the store by reference, so the store must
  // outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-bundles", Bind(h, &H::List), "list failed");
  g.exam_staff.GET("/exam-bundles/:id", Bind(h, &H::Get), "get failed");
  g.exam_managers.POST("/exam-bundles", Bind(h, &H::Create), "create failed");
  g.exam_managers.PUT("/exam-bundles/:id", Bind(h, &H::Update), "update failed");
  g.exam_managers.DELETE_("/exam-bundles/:id", Bind(h, &H::Delete), "delete failed");
  g.exam_managers.POST("/exam-bundles/:id/link-task", Bind(h, &H::LinkTask), "link failed");
  // The name :taskId must match the one UnlinkTask passes to PathInt.
  g.exam_managers.DELETE_("/exam-bundles/:id/tasks/:taskId", Bind(h, &H::UnlinkTask),
                          "unlink failed");
}

}  // namespace orvella::features::examplanning
