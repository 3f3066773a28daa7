#include <memory>

#include "internal/features/identity/workspace/handler.h"
#include "internal/features/identity/workspace/workspace.h"

namespace orvella::features::identity {

void RegisterWorkspaceRows(middleware::RouteGroups& g, WorkspaceDeps deps) {
  using H = workspace::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // The signed-in staff user's workspace.
  web::Group ws = g.authed.Sub("/workspace");
  ws.GET("/messages", Bind(h, &H::ListMessages), "list failed");
  ws.GET("/messages/unread-count", Bind(h, &H::UnreadCount), "count failed");
  ws.POST("/messages/:id/read", Bind(h, &H::MarkRead), "update failed");
  ws.POST("/messages/read-all", Bind(h, &H::MarkAllRead), "update failed");
  ws.DELETE_("/messages/:id", Bind(h, &H::DeleteMessage), "delete failed");
  ws.POST("/password", Bind(h, &H::ChangePassword), "hash password");
}

}  // namespace orvella::features::identity
