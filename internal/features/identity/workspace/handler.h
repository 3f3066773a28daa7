// The workspace endpoints (handler.cpp), and the reply forms of the records kept beside the
// workspace (login attempts, business failures, the access and exception reports of the system
// monitor).
#pragma once

#include "internal/features/identity/workspace/workspace.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct UserMessage;
struct LoginEvent;
struct TrendPoint;
struct AccessStats;
struct BusinessFailureRow;
struct ExceptionReport;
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

// Reply forms: keys in the records' order, times RFC 3339 with fractions.
web::ojson ToJSON(const repository::UserMessage& m);
// "user_id" is left out when no account had the name.
web::ojson ToJSON(const repository::LoginEvent& e);
web::ojson ToJSON(const repository::TrendPoint& p);
// A trend that could not be read is null.
web::ojson ToJSON(const repository::AccessStats& s);
web::ojson ToJSON(const repository::BusinessFailureRow& r);
// Empty lists are null.
web::ojson ToJSON(const repository::ExceptionReport& r);

}  // namespace orvella::features::identity::workspace
