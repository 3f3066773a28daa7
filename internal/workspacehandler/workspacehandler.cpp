/*
 * Serves the signed-in user's message list, unread count, read marks, deletion and password change
 * over HTTP. Register binds the routes to the methods, and each method first asks Caller for the
 * claims, whose user_id then selects the rows to read or change. Methods write their reply
 * themselves: repository exceptions caught there become a status and a short text, while the
 * detail of a 500 goes to the log. ChangePassword is the long path, running its checks from cheap
 * to costly before it stores anything. The handler holds nothing but the store pointer, which must
 * be set before a request arrives.
 */
#include "internal/middleware/caller.h"
#include "internal/workspacehandler/workspacehandler.h"

#include <exception>
#include <string>

#include "internal/auth/auth.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/identity/workspace.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"

namespace orvella::workspacehandler {
namespace {

using web::ojson;

// The list has no paging: a caller gets at most this many messages in one reply.
constexpr int kMessageListLimit = 100;

// The caller's claims; answers 401 itself when there are none.
const auth::Claims* Caller(web::Context& c) {
  // A null result means the reply is already written, so the calling method must return at once
  // without answering again.
  const auth::Claims* claims = middleware::FindCaller(c);
  if (!claims) c.Error(401, "unauthorized");
  return claims;
}

// The path's message ID; text that is not a decimal number reads as 0, which matches no message.
int64_t MessageID(const web::Context& c) { return text::ParseInt64(c.Param("id")).value_or(0); }

}  // namespace

// The lambdas capture this, so the Handler must stay alive, at the same address, for as long as
// the routes can be called.
void Handler::Register(const web::Group& authed) const {
  web::Group g = authed.Sub("/workspace");
  g.GET("/messages", [this](web::Context& c) { ListMessages(c); });
  g.GET("/messages/unread-count", [this](web::Context& c) { UnreadCount(c); });
  g.POST("/messages/:id/read", [this](web::Context& c) { MarkRead(c); });
  // Has two path segments against the three of "/messages/:id/read", so "read-all" is not taken
  // for a message ID there.
  g.POST("/messages/read-all", [this](web::Context& c) { MarkAllRead(c); });
  g.DELETE_("/messages/:id", [this](web::Context& c) { DeleteMessage(c); });
  g.POST("/password", [this](web::Context& c) { ChangePassword(c); });
}

void Handler::ListMessages(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;
  const std::string category = text::TrimSpace(c.Query("category"));
  // Just the exact value "1" narrows the list; "true" or a missing parameter lists read messages
  // as well.
  const bool unread_only = c.Query("unread") == "1";

  std::vector<repository::UserMessage> messages;
  try {
    messages = repository::ListUserMessages(*store, claims->user_id, category, unread_only,
                                            kMessageListLimit);
  } catch (const std::exception& e) {
    log::Error("list user messages", {{"user_id", claims->user_id}, {"error", e.what()}});
    return c.Error(500, "list failed");
  }
  ojson items = ojson::array();
  for (const auto& m : messages) items.push_back(m);
  // The approval count is asked for with the store alone, so unlike the items it is not narrowed
  // to the caller.
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"pending_approvals", repository::PendingApprovalCount(*store)}});
}

void Handler::UnreadCount(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;
  try {
    c.JSON(200, ojson{{"unread", repository::CountUnreadMessages(*store, claims->user_id)}});
  } catch (const std::exception& e) {
    log::Error("count unread messages", {{"user_id", claims->user_id}, {"error", e.what()}});
    c.Error(500, "count failed");
  }
}

void Handler::MarkRead(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;
  try {
    // The user ID comes from the claims and goes along with the message ID, so a request can name
    // a message but not another user. For "/messages/abc/read" the ID passed is 0.
    repository::MarkMessageRead(*store, claims->user_id, MessageID(c));
  } catch (const repository::UserNotFound&) {
    // Handlers are tried in order, so this one stands before the general one, which answers 500
    // and writes an error to the log.
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    log::Error("mark message read", {{"user_id", claims->user_id}, {"error", e.what()}});
    return c.Error(500, "update failed");
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::MarkAllRead(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;
  try {
    // Takes no message ID, so there is no not-found case to tell apart here.
    repository::MarkAllMessagesRead(*store, claims->user_id);
  } catch (const std::exception& e) {
    log::Error("mark all messages read", {{"user_id", claims->user_id}, {"error", e.what()}});
    return c.Error(500, "update failed");
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::DeleteMessage(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;
  try {
    repository::DeleteUserMessage(*store, claims->user_id, MessageID(c));
  } catch (const repository::UserNotFound&) {
    return c.Error(404, "not found");
  } catch (const std::exception& e) {
    log::Error("delete user message", {{"user_id", claims->user_id}, {"error", e.what()}});
    return c.Error(500, "delete failed");
  }
  // Success has no body, unlike the "ok" object of the other changes.
  c.Status(204);
}

// Replaces the caller's own password after proving the old one. Any failure up to and including
// the update returns early, and the success reply is sent only once the new hash is stored.
void Handler::ChangePassword(web::Context& c) const {
  const auth::Claims* claims = Caller(c);
  if (!claims) return;

  std::string old_password, new_password;
  web::Binder b(c);
  b.Text("old_password", old_password).Required();
  b.Text("new_password", new_password).Required();
  if (!b.Ok()) return b.Fail();

  // A result here is the text of the problem, sent as it stands; no result means the password
  // passed.
  if (auto problem = auth::ValidatePasswordStrength(new_password)) return c.Error(400, *problem);
  // Compared as plain text, since bcrypt salts its hashes and two hashes of one password differ.
  if (new_password == old_password) return c.Error(400, "新密码不能与旧密码相同");

  repository::User user;
  try {
    // The login row is looked up by username, so the ID is first resolved to the stored name
    // instead of relying on the name in the claims.
    user = repository::GetUser(*store, claims->user_id);
  } catch (const std::exception&) {
    return c.Error(404, "user not found");
  }
  repository::UserLogin login;
  try {
    login = repository::GetUserByUsername(*store, user.username);
  } catch (const std::exception&) {
    return c.Error(401, "invalid credentials");
  }
  // A disabled account gets the same answer as a missing login row, and gets it before the slow
  // bcrypt comparison.
  if (!login.is_active) return c.Error(401, "invalid credentials");
  if (!crypto::CheckPassword(old_password, login.password_hash)) {
    return c.Error(401, "旧密码不正确");
  }

  std::string hash;
  try {
    // Hashing has its own try block, so a failure here is reported apart from a failed update and
    // leaves the stored password as it was.
    hash = crypto::HashPassword(new_password, crypto::kDefaultBcryptCost);
  } catch (const std::exception& e) {
    log::Error("hash password", {{"user_id", user.id}, {"error", e.what()}});
    return c.Error(500, "hash password");
  }
  try {
    // Stores the hash and ends a forced change in one statement.
    repository::UpdateUserPasswordEx(*store, user.id, hash, false);
  } catch (const std::exception& e) {
    log::Error("update password", {{"user_id", user.id}, {"error", e.what()}});
    return c.Error(500, "update failed");
  }

  // The change stands; the records after it are best effort.
  try {
    // Audit and message have separate try blocks: if the audit fails, the user still gets the
    // message, and neither failure changes the reply.
    repository::InsertSecurityAudit(*store, user.id, claims->username, "password_change",
                                    "用户自行修改密码", c.ClientIP());
  } catch (const std::exception& e) {
    log::Warn("insert security audit", {{"user_id", user.id}, {"error", e.what()}});
  }
  try {
    repository::CreateUserMessage(*store, user.id, "security", "密码已修改",
                                  "您的登录密码已成功修改，立即生效。如非本人操作请联系管理员。",
                                  "/workspace");
  } catch (const std::exception& e) {
    log::Warn("create user message", {{"user_id", user.id}, {"error", e.what()}});
  }
  c.JSON(200, ojson{{"ok", true}, {"message", "密码已更新，立即生效"}});
}

}  // namespace orvella::workspacehandler
