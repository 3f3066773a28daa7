/*
 * Serves the signed-in user's own workspace: the message box and the change of the own password.
 * The methods take the user id from the caller's claims, never from the request, and pass it to
 * the repository with each message operation. ChangePassword runs its checks from cheap to costly,
 * stores the new hash, and then writes an audit record and a message whose failure does not undo
 * the change.
 */
#include "internal/features/identity/workspace/handler.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/user_login.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/identity/workspace.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::identity::workspace {
namespace {

using web::ojson;

// The list takes no paging keys, so this limit is the most one request can return.
constexpr int kMessageListLimit = 100;

}  // namespace

void Handler::ListMessages(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  const std::string category = text::TrimSpace(c.Query("category"));
  const bool unread_only = c.Query("unread") == "1";  // only "1" filters, not other flag texts

  ojson items = ojson::array();
  for (const auto& m :
       repository::ListUserMessages(store, me.user_id, category, unread_only, kMessageListLimit)) {
    items.push_back(ToJSON(m));
  }
  // The approval count takes no user id, so unlike the items it is not narrowed to the caller.
  c.JSON(200, ojson{{"items", std::move(items)},
                    {"pending_approvals", repository::PendingApprovalCount(store)}});
}

void Handler::UnreadCount(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  c.JSON(200, ojson{{"unread", repository::CountUnreadMessages(store, me.user_id)}});
}

void Handler::MarkRead(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  try {
    // The message id from the path is matched together with the caller's id, so another user's
    // message is answered like one that does not exist.
    repository::MarkMessageRead(store, me.user_id, web::PathInt(c));
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");  // no such message of this user
  }
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::MarkAllRead(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  repository::MarkAllMessagesRead(store, me.user_id);
  c.JSON(200, ojson{{"ok", true}});
}

void Handler::DeleteMessage(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  try {
    repository::DeleteUserMessage(store, me.user_id, web::PathInt(c));
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");  // no such message of this user
  }
  c.Status(204);
}

void Handler::ChangePassword(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);

  std::string old_password, new_password;
  web::Binder b(c);
  b.Text("old_password", old_password).Required();
  b.Text("new_password", new_password).Required();
  if (!b.Ok()) return b.Fail();

  if (auto problem = auth::ValidatePasswordStrength(new_password)) return c.Error(400, *problem);
  // Both texts are at hand here, so plain comparison does; later only the hash of the old password
  // is available.
  if (new_password == old_password) return c.Error(400, "新密码不能与旧密码相同");

  // A token without an account (a student's) is answered as no account.
  repository::User user;
  try {
    user = repository::GetUser(store, me.user_id);
  } catch (const repository::UserNotFound&) {
    return c.Error(404, "user not found");
  }
  // The claims give an id, but the login record with hash and active flag is looked up by
  // username, hence the second read.
  repository::UserLogin login;
  try {
    login = repository::GetUserByUsername(store, user.username);
  } catch (const repository::NoRows&) {
    return c.Error(401, "invalid credentials");
  }
  // An inactive account gets the same answer as a missing login, before any password is compared.
  if (!login.is_active) return c.Error(401, "invalid credentials");
  if (!crypto::CheckPassword(old_password, login.password_hash)) {
    return c.Error(401, "旧密码不正确");
  }

  // Hashed only after the old password has matched, so a wrong one costs no second hash.
  const std::string hash = crypto::HashPassword(new_password, crypto::kDefaultBcryptCost);
  // Stores the hash and ends a forced change in one statement.
  c.SetFailText("update failed");
  repository::UpdateUserPasswordEx(store, user.id, hash, false);

  // The change stands; the records after it are best effort.
  try {
    repository::InsertSecurityAudit(store, user.id, me.username, "password_change",
                                    "用户自行修改密码", c.ClientIP());
  } catch (const std::exception& e) {
    log::Warn("insert security audit", {{"user_id", user.id}, {"error", e.what()}});
  }
  // A separate try block, so that a failed audit record does not also keep the user from getting
  // the message.
  try {
    repository::CreateUserMessage(store, user.id, "security", "密码已修改",
                                  "您的登录密码已成功修改，立即生效。如非本人操作请联系管理员。",
                                  "/workspace");
  } catch (const std::exception& e) {
    log::Warn("create user message", {{"user_id", user.id}, {"error", e.what()}});
  }
  c.JSON(200, ojson{{"ok", true}, {"message", "密码已更新，立即生效"}});
}

// ---- reply forms ----

ojson ToJSON(const repository::UserMessage& m) {
  return ojson{{"id", m.id},
               {"user_id", m.user_id},
               {"category", m.category},
               {"title", m.title},
               {"body", m.body},
               {"link", m.link},
               {"is_read", m.is_read},
               {"created_at", text::FormatRFC3339Nano(m.created_at)}};
}

}  // namespace orvella::features::identity::workspace
