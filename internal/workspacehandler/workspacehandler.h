// The signed-in staff user's workspace: the messages the system leaves for them and the change of
// their own password. Every route sits under /api/v1/workspace in the authenticated group.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::workspacehandler {

struct Handler {
  repository::Store* store = nullptr;

  // Adds the sub-group "/workspace" with its six routes to the authenticated group.
  void Register(const web::Group& authed) const;

  // GET /messages?category=&unread=1
  void ListMessages(web::Context& c) const;
  // GET /messages/unread-count
  void UnreadCount(web::Context& c) const;
  // POST /messages/:id/read
  void MarkRead(web::Context& c) const;
  // POST /messages/read-all
  void MarkAllRead(web::Context& c) const;
  // DELETE /messages/:id
  void DeleteMessage(web::Context& c) const;
  // POST /password {"old_password", "new_password"}
  void ChangePassword(web::Context& c) const;
};

}  // namespace orvella::workspacehandler
