// Rows of the subject catalogue (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterSubjectRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.subjects;
  using H = subjecthandler::Handler;
  g.authed.GET("/subjects", Bind(h, &H::List));
  s.admin.GET("/subjects/manage", Bind(h, &H::ListAdmin));
  s.admin.POST("/subjects", Bind(h, &H::Create));
  s.admin.PUT("/subjects/:code", Bind(h, &H::Update));
  s.admin.DELETE_("/subjects/:code", Bind(h, &H::Disable));
  s.admin.POST("/subjects/:code/enable", Bind(h, &H::Enable));
}

}  // namespace orvella::server
