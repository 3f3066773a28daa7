// Rows of exam bundles: exam staff read, exam managers write (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

using BundleH = bundlehandler::Handler;

void RegisterBundleRows(middleware::RouteGroups& g, const Module<BundleH>& h) {
  g.exam_staff.GET("/exam-bundles", Bind(h, &BundleH::List), "list failed");
  g.exam_staff.GET("/exam-bundles/:id", Bind(h, &BundleH::Get), "get failed");
  g.exam_managers.POST("/exam-bundles", Bind(h, &BundleH::Create), "create failed");
  g.exam_managers.PUT("/exam-bundles/:id", Bind(h, &BundleH::Update), "update failed");
  g.exam_managers.DELETE_("/exam-bundles/:id", Bind(h, &BundleH::Delete), "delete failed");
  g.exam_managers.POST("/exam-bundles/:id/link-task", Bind(h, &BundleH::LinkTask), "link failed");
  g.exam_managers.DELETE_("/exam-bundles/:id/tasks/:taskId", Bind(h, &BundleH::UnlinkTask),
                          "unlink failed");
}

}  // namespace orvella::server
