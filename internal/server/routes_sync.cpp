// Rows of template downlinks between nodes: the node-facing pending list and acknowledgement
// (both modes, public group: the handler checks the child's sync token and code), the manual
// template pull (administrators, both modes), and on an upper node the publication rows and the
// node-facing template media download.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSyncRows(middleware::RouteGroups& g, const Module<upperhandler::Handler>& u,
                      const Module<synchandler::Handler>& s) {
  using U = upperhandler::Handler;
  g.pub.GET("/sync/templates/pending", Bind(u, &U::ListPendingTemplates), "list failed");
  g.pub.POST("/sync/templates/ack", Bind(u, &U::AckTemplates), "ack failed");

  using S = synchandler::Handler;
  g.admin.POST("/sync/pull-templates", Bind(s, &S::PullTemplates), "pull failed");
}

void RegisterUpperSyncRows(middleware::RouteGroups& g, const Module<upperhandler::Handler>& u) {
  using U = upperhandler::Handler;
  g.pub.GET("/sync/template-media", Bind(u, &U::DownloadTemplateMedia), "read file failed");
  g.admin.GET("/upper/templates/publications", Bind(u, &U::ListPublications), "list failed");
  g.admin.POST("/upper/templates/publish", Bind(u, &U::PublishTemplate), "publish failed");
}

}  // namespace orvella::server
