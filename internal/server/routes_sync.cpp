// Rows of template downlinks between nodes: the node-facing pending list and acknowledgement
// (both modes, public group: the handler checks the child's sync token and code), the manual
// template pull (administrators, both modes), and on an upper node the publication rows and the
// node-facing template media download.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSyncRows(CommonGroups& g, web::Group& admin, const Routes& r) {
  const auto& u = r.handlers.upper;
  using U = upperhandler::Handler;
  g.pub.GET("/sync/templates/pending", Bind(u, &U::ListPendingTemplates), "list failed");
  g.pub.POST("/sync/templates/ack", Bind(u, &U::AckTemplates), "ack failed");

  const auto& s = r.handlers.sync;
  using S = synchandler::Handler;
  admin.POST("/sync/pull-templates", Bind(s, &S::PullTemplates), "pull failed");
}

void RegisterUpperSyncRows(CommonGroups& g, UpperGroups& up, const Routes& r) {
  const auto& u = r.handlers.upper;
  using U = upperhandler::Handler;
  g.pub.GET("/sync/template-media", Bind(u, &U::DownloadTemplateMedia), "read file failed");
  up.admin.GET("/upper/templates/publications", Bind(u, &U::ListPublications), "list failed");
  up.admin.POST("/upper/templates/publish", Bind(u, &U::PublishTemplate), "publish failed");
}

}  // namespace orvella::server
