#include "internal/middleware/access.h"

#include <any>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "internal/middleware/caller.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/identity/rbac.h"
#include "internal/runtime/auth/auth.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::middleware {
namespace {

bool IsStudentToken(const auth::Claims& claims) { return claims.role == "student"; }

}  // namespace

const UserAccessContext* CurrentUserAccess(const web::Context& c) {
  return c.Find<UserAccessContext>();
}

web::Handler LoadUserAccess(repository::Store& store) {
  return [&store](web::Context& c) {
    const auth::Claims* claims = FindCaller(c);
    if (claims == nullptr || IsStudentToken(*claims)) {
      c.Next();
      return;
    }
    // Every staff token names an account; one that names none is not ours to honour.
    if (claims->user_id <= 0) {
      c.AbortWithError(401, "invalid token");
      return;
    }
    // The account read goes out first, and the handler's own first statements behind it in
    // the same write and the same implicit transaction: they run only when it succeeded, and
    // without it the request stops here anyway.
    std::shared_ptr<repository::SentAccountAccess> sent;
    std::optional<repository::AccountAccess> account;
    auto load = [&](auto step) {
      try {
        step();
        return true;
      } catch (const std::exception& e) {
        if (pg::IsUnavailable(e)) throw;  // busy or gone, not broken: 503 like every request
        log::Error("access load failed",
                   {{"user_id", claims->user_id}, {"error", pg::ErrorMessage(e)}});
        c.AbortWithError(500, "access load failed");
        return false;
      }
    };
    if (!load([&] { sent = repository::SendAccountAccess(store, claims->user_id); })) return;
    c.RunAhead();
    if (!load([&] { account = repository::ReadAccountAccess(*sent); })) return;
    if (!account || !account->is_active) {
      c.AbortWithError(401, "invalid token");
      return;
    }
    UserAccessContext access;
    access.is_custom_role = account->access.is_custom_role;
    access.permissions = std::move(account->access.permissions);
    access.role = account->role;
    access.must_change_password = account->must_change_password;
    access.user_id = claims->user_id;
    access.profile = std::move(account->profile);
    // Guards and handlers judge the role the account holds now.
    auth::Claims current = *claims;
    current.role = account->role;
    c.Put(std::move(current));
    c.Put(std::move(access));
    c.Next();
  };
}

web::Handler RequirePasswordChanged(repository::Store& store) {
  return [&store](web::Context& c) {
    const auth::Claims* claims = FindCaller(c);
    if (claims == nullptr || IsStudentToken(*claims) || claims->user_id == 0 ||
        PasswordChangeExempt(c.req().path)) {
      c.Next();
      return;
    }
    bool must_change = false;
    if (const UserAccessContext* access = CurrentUserAccess(c)) {
      must_change = access->must_change_password;
    } else {
      try {
        auto account = repository::LoadAccountAccess(store, claims->user_id);
        must_change = account && account->must_change_password;
      } catch (const std::exception& e) {
        // An unreadable account does not block the request here.
        log::Warn("password change check skipped",
                  {{"user_id", claims->user_id}, {"error", pg::ErrorMessage(e)}});
      }
    }
    if (must_change) {
      c.AbortWithJSON(403, web::ojson{{"error", "must_change_password"},
                                      {"message", "请先修改初始/重置密码后再使用系统"},
                                      {"must_change_password", true}});
      return;
    }
    c.Next();
  };
}

}  // namespace orvella::middleware
