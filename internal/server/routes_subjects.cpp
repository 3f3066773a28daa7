// Rows of the subject catalogue (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSubjectRows(middleware::RouteGroups& g, const Module<subjecthandler::Handler>& h) {
  using H = subjecthandler::Handler;
  g.authed.GET("/subjects", Bind(h, &H::List), "list failed");
  g.admin.GET("/subjects/manage", Bind(h, &H::ListAdmin), "list failed");
  g.admin.POST("/subjects", Bind(h, &H::Create), "save failed");
  // The lookup before the change names its own step ("load failed").
  g.admin.PUT("/subjects/:code", Bind(h, &H::Update), "save failed");
  g.admin.DELETE_("/subjects/:code", Bind(h, &H::Disable), "save failed");
  g.admin.POST("/subjects/:code/enable", Bind(h, &H::Enable), "save failed");
}

}  // namespace orvella::server
