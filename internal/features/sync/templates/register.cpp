/*
 * Puts the child-facing list and acknowledgement in the public group and the manual pull in the
 * administrators' group, all on one shared handler.
 */
#include <memory>

#include "internal/features/sync/templates/handler.h"
#include "internal/features/sync/templates/templates.h"
#include "internal/services/sync/downlink/synckit.h"

namespace orvella::features::sync {

void RegisterTemplatesRows(middleware::RouteGroups& g, TemplatesDeps deps) {
  using H = templates::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/sync/templates/pending", Bind(h, &H::ListPendingTemplates), "list failed");
  g.pub.POST("/sync/templates/ack", Bind(h, &H::AckTemplates), "ack failed");
  // Method and path repeat the acknowledgement route's, which ties the body rule to it.
  g.pub.Body("POST", "/sync/templates/ack", synckit::kSyncBodyRule);
  g.admin.POST("/sync/pull-templates", Bind(h, &H::PullTemplates), "pull failed");
}

}  // namespace orvella::features::sync
