// Rows of identity and access: login and own profile, workspace.
#include "internal/server/routes.h"

namespace orvella::server {

// Binds login and profile paths to one handler module and the workspace paths to another. Login
// goes on the public group, since that is where a caller signs in, and the profile rows go on the
// authed group. The workspace rows hang from a sub-group of it.
void RegisterIdentityRows(middleware::RouteGroups& g, const Module<authhandler::Handler>& a,
                          const Module<workspacehandler::Handler>& w) {
  using A = authhandler::Handler;
  g.pub.POST("/auth/login", Bind(a, &A::Login), "record login");
  g.authed.GET("/auth/me", Bind(a, &A::Me));
  // Names the same method and path as the row above, so a change of that path has to be made in
  // both.
  g.authed.Ahead("GET", "/auth/me", Bind(a, &A::MeAhead));
  g.authed.GET("/auth/me/dashboard", Bind(a, &A::MeDashboard), "load user");
  g.authed.GET("/auth/me/dashboard/experiments/:experimentId", Bind(a, &A::MeExperimentDetail),
               "load failed");

  // The signed-in staff user's workspace.
  using W = workspacehandler::Handler;
  // The rows below give paths relative to this prefix: "/messages" becomes "/workspace/messages".
  web::Group ws = g.authed.Sub("/workspace");
  ws.GET("/messages", Bind(w, &W::ListMessages), "list failed");
  ws.GET("/messages/unread-count", Bind(w, &W::UnreadCount), "count failed");
  ws.POST("/messages/:id/read", Bind(w, &W::MarkRead), "update failed");
  ws.POST("/messages/read-all", Bind(w, &W::MarkAllRead), "update failed");
  ws.DELETE_("/messages/:id", Bind(w, &W::DeleteMessage), "delete failed");
  ws.POST("/password", Bind(w, &W::ChangePassword), "hash password");
}

}  // namespace orvella::server
