// The workspace endpoints (handler.cpp) and the reply form of a user's message.
#pragma once

#include "internal/features/identity/workspace/workspace.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct UserMessage;
}  // namespace orvella::repository

namespace orvella::features::identity::workspace {

struct Handler : WorkspaceDeps {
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

// Keys in the record's order, times RFC 3339 with fractions.
web::ojson ToJSON(const repository::UserMessage& m);

}  // namespace orvella::features::identity::workspace
