// Rows of the subject catalogue (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSubjectRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.subjects;
  using H = subjecthandler::Handler;
  g.authed.GET("/subjects", Bind(h, &H::List), "list failed");
  s.admin.GET("/subjects/manage", Bind(h, &H::ListAdmin), "list failed");
  s.admin.POST("/subjects", Bind(h, &H::Create), "save failed");
  // The lookup before the change names its own step ("load failed").
  s.admin.PUT("/subjects/:code", Bind(h, &H::Update), "save failed");
  s.admin.DELETE_("/subjects/:code", Bind(h, &H::Disable), "save failed");
  s.admin.POST("/subjects/:code/enable", Bind(h, &H::Enable), "save failed");
}

}  // namespace orvella::server
