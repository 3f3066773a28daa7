/*
 * Turns account requests into repository calls, and the repository's exceptions into 400, 404 or
 * 409 answers. Create and Update follow one path: bind the body, check it, write the account, set
 * its primary role group, then read the account back for the reply. The list can run in two steps,
 * with ListAhead sending the statements and List reading them through the request context.
 * ResetPassword picks the requested or the configured initial password before it hashes. The
 * jurisdiction methods exchange lists of child ids, where an empty list means no restriction.
 */
#include "internal/repository/identity/users.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/identity/users/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/identity/rbac.h"
#include "internal/repository/identity/registered_schools_read.h"
#include "internal/repository/identity/workspace.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/json_writer.h"
#include "platform/web/request.h"

namespace orvella::features::identity::users {
namespace {

using repository::User;

// The subject is kept only for teachers.
std::string SubjectFor(const std::string& role, const std::string& subject) {
  return role == "teacher" ? text::TrimSpace(subject) : std::string();
}

// The answer for a password the rule or bcrypt can't take; nothing when it is fine.
std::optional<std::string> PasswordProblem(std::string_view password) {
  if (auto problem = auth::ValidatePasswordStrength(password)) return problem;
  // The limit counts bytes, not characters: at 72 bytes, 25 Chinese characters of three bytes each
  // make 75 and are refused.
  if (password.size() > kMaxPasswordBytes) return "密码过长";
  return std::nullopt;
}

// The primary role group after a create or update: the requested group, else the system group of
// the legacy role. The account stays as written whatever happens here.
void AssignPrimaryGroup(web::Context& c, repository::Store& store, int64_t user_id,
                        int64_t group_id, const std::string& role) {
  // A request without role_group_id leaves 0 here, so zero and negative ids both take the way
  // through the legacy role below.
  if (group_id > 0) {
    try {
      repository::SetUserPrimaryRoleGroup(store, user_id, group_id);
    } catch (const repository::LastActiveAdmin& e) {
      throw web::HttpError(409, e.what());
    } catch (const repository::RoleGroupNotFound&) {
      throw web::HttpError(400, "invalid role group");
    }
    return;
  }
  // Nothing is caught from here on, so the failure text has to name this step before the call;
  // otherwise it would still name the one before.
  c.SetFailText("sync role group");
  repository::SyncUserPrimaryRoleGroupFromLegacyRole(store, user_id, role);
}

// The account as stored now; `fallback` when it can't be read back.
User ReadBack(repository::Store& store, int64_t id, User fallback) {
  // The write has already succeeded when this runs, so a failed read is logged and answered with
  // the fallback instead of making the whole request look failed.
  try {
    return repository::GetUser(store, id);
  } catch (const std::exception& e) {
    log::Warn("read back account failed", {{"user_id", id}, {"error", std::string(e.what())}});
    return fallback;
  }
}

// No ids means the account is not limited: {} gives an empty child_ids with unrestricted true, {4,
// 7} gives both ids with unrestricted false.
web::ojson ScopeReply(const std::vector<int64_t>& ids) {
  web::ojson out;
  out["child_ids"] = ids.empty() ? web::ojson::array() : web::ojson(ids);
  out["unrestricted"] = ids.empty();
  return out;
}

}  // namespace

namespace {

// The list's statements for the request's query, sent now.
std::shared_ptr<repository::SentUserList> SendUserList(repository::Store& store, web::Context& c) {
  // Only these four spellings choose; any other value lists both.
  std::optional<bool> active;
  const std::string a = c.Query("active");
  if (a == "1" || a == "true") active = true;
  if (a == "0" || a == "false") active = false;
  // A missing id becomes 0 and a negative one is raised to 0, so -5 and no key at all ask for the
  // same list.
  const int64_t college_id = std::max<int64_t>(web::QueryInt(c, "college_id").value_or(0), 0);
  const int64_t major_id = std::max<int64_t>(web::QueryInt(c, "major_id").value_or(0), 0);
  // Without paging keys the list still comes in pages of 20.
  const int page = web::QueryInt(c, "page", 1);
  const int page_size = web::QueryInt(c, "page_size", 20);
  return repository::SendListUsersPaged(store, text::TrimSpace(c.Query("role")),
                                        text::TrimSpace(c.Query("q")), active, college_id, major_id,
                                        page, page_size);
}

}  // namespace

// The context finds this value by its type, so List must look for exactly the shared pointer type
// that SendUserList returns.
void Handler::ListAhead(web::Context& c) const { c.Put(SendUserList(store, c)); }

void Handler::List(web::Context& c) const {
  const auto* ahead = c.Find<std::shared_ptr<repository::SentUserList>>();
  // Without a look-ahead, or with a null one, the statements are sent here. The temporary pointer
  // from SendUserList lives until the end of this full expression, long enough for the read to
  // finish.
  repository::UserListPage p = repository::ReadListUsersPaged(
      ahead != nullptr && *ahead ? **ahead : *SendUserList(store, c));
  web::ReplyJSON(c, 200, repository::UserPageJSON(p));
}

void Handler::Get(web::Context& c) const {
  User u;
  try {
    u = repository::GetUser(store, web::PathInt(c));
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");
  }
  c.JSON(200, ToJSON(u));
}

void Handler::Create(web::Context& c) const {
  // The numeric fields start at 0 because the binder does not require them; a key left out of the
  // body then reaches the code below as 0 and not as an undefined value.
  struct {
    std::string username, password, display_name, role;
    int64_t role_group_id = 0;
    std::string subject, email;
    int64_t college_id = 0, major_id = 0;
  } req;
  web::Binder b(c);
  b.Text("username", req.username).Required().Min(3).Max(64);
  b.Text("password", req.password).Required().Min(8).Max(128);
  b.Text("display_name", req.display_name).Max(128);
  b.Text("role", req.role).Required();
  b.Int("role_group_id", req.role_group_id);
  b.Text("subject", req.subject).Max(32);
  b.Text("email", req.email).Max(128);
  b.Int("college_id", req.college_id);
  b.Int("major_id", req.major_id);
  if (!b.Ok()) return b.Fail();

  // IsValidRole compares whole strings, so the role is trimmed once here and this trimmed value is
  // used from now on, for the subject and the role group too.
  const std::string role = text::TrimSpace(req.role);
  if (!IsValidRole(role)) return c.Error(400, "invalid role");
  if (auto problem = ValidateUsernameForRole(req.username, role)) return c.Error(400, *problem);
  // The binder's upper bound of 128 is not the last word: PasswordProblem also applies the
  // strength rule and the byte limit of the hash. It has to run before HashPassword.
  if (auto problem = PasswordProblem(req.password)) return c.Error(400, *problem);
  EmailResult email = NormalizeEmail(req.email);
  if (email.error) return c.Error(400, *email.error);

  c.SetFailText("hash password");
  // Hashing is slow, so it waits until the checks that need no database have passed.
  const std::string hash = crypto::HashPassword(req.password);

  // ValidateUsernameForRole judged the trimmed name, so the trimmed name is also what must be
  // stored.
  const std::string username = text::TrimSpace(req.username);
  std::string display_name = text::TrimSpace(req.display_name);
  if (display_name.empty()) display_name = username;
  c.SetFailText("create failed");
  User created;
  try {
    // Whether the name is taken is learned from the write itself, as UsernameExists, with no
    // lookup beforehand. A taken name answers 409, an unknown college or major 400.
    created = repository::CreateUser(store, username, hash, display_name, role,
                                     SubjectFor(role, req.subject), email.email, req.college_id,
                                     req.major_id);
  } catch (const repository::UsernameExists& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::OrgReferenceNotFound& e) {
    throw web::HttpError(400, e.what());
  }
  // The group needs the new account's id, so it follows the insert. The read back comes last so
  // that the reply can show the group just set.
  AssignPrimaryGroup(c, store, created.id, req.role_group_id, role);
  c.JSON(201, ToJSON(ReadBack(store, created.id, created)));
}

void Handler::Update(web::Context& c) const {
  struct {
    std::string display_name, role;
    int64_t role_group_id = 0;
    std::string subject, email;
    // is_active is not a required key: a body without it passes false to UpdateUser. Clients have
    // to send the full state of the account, not just the changed fields.
    bool is_active = false;
    int64_t college_id = 0, major_id = 0;
  } req;
  web::Binder b(c);
  b.Text("display_name", req.display_name).Max(128);
  b.Text("role", req.role).Required();
  b.Int("role_group_id", req.role_group_id);
  b.Text("subject", req.subject).Max(32);
  b.Text("email", req.email).Max(128);
  b.Bool("is_active", req.is_active);
  b.Int("college_id", req.college_id);
  b.Int("major_id", req.major_id);
  if (!b.Ok()) return b.Fail();

  const std::string role = text::TrimSpace(req.role);
  if (!IsValidRole(role)) return c.Error(400, "invalid role");
  EmailResult email = NormalizeEmail(req.email);
  if (email.error) return c.Error(400, *email.error);

  const int64_t id = web::PathInt(c);
  User updated;
  try {
    // Unlike in Create, an empty display name is passed on as it is and not replaced by the
    // username, which this request does not carry.
    updated = repository::UpdateUser(store, id, text::TrimSpace(req.display_name), role,
                                     req.is_active, SubjectFor(role, req.subject), email.email,
                                     req.college_id, req.major_id);
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::LastActiveAdmin& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::OrgReferenceNotFound& e) {
    throw web::HttpError(400, e.what());
  }
  // With no group id in the body the group is synced from the role again, even when the role did
  // not change.
  AssignPrimaryGroup(c, store, id, req.role_group_id, role);
  c.JSON(200, ToJSON(ReadBack(store, id, updated)));
}

void Handler::Delete(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  const auth::Claims* claims = middleware::FindCaller(c);
  // Compared before the store is touched, so administrators can't end their own account here.
  // Removing the last active administrator is refused separately, by the exception below.
  if (claims != nullptr && claims->user_id == id) return c.Error(409, "cannot delete yourself");
  try {
    repository::DeactivateUser(store, id);
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");
  } catch (const repository::LastActiveAdmin& e) {
    throw web::HttpError(409, e.what());
  }
  c.Status(204);
}

void Handler::Activate(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  try {
    repository::ActivateUser(store, id);
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");
  }
  // ActivateUser hands no record back, so the fallback holds just the two facts known at this
  // point: the id and that the account is active.
  User fallback;
  fallback.id = id;
  fallback.is_active = true;
  c.JSON(200, ToJSON(ReadBack(store, id, fallback)));
}

void Handler::ResetPassword(web::Context& c) const {
  // A body that is missing or unreadable counts as empty: whatever binds, binds.
  struct {
    std::string password;
    bool use_initial = false;
    bool force_change = false;
  } req;
  web::Binder b(c);
  b.Text("password", req.password);
  b.Bool("use_initial", req.use_initial);
  b.Bool("force_change", req.force_change);

  const std::string requested = text::TrimSpace(req.password);
  // use_initial wins over a password sent with it, and a password of blanks alone counts as none.
  // Both cases take the configured initial password.
  const bool used_initial = req.use_initial || requested.empty();
  std::string password;
  bool must_change;
  if (used_initial) {
    if (initial_password.empty()) return c.Error(400, "initial password is not configured");
    password = initial_password;
    // An initial password must be changed at the next login whatever force_change says; the flag
    // counts only for a password given in the request.
    must_change = true;
  } else {
    if (auto problem = PasswordProblem(requested)) return c.Error(400, *problem);
    password = requested;
    must_change = req.force_change;
  }

  c.SetFailText("hash password");
  const std::string hash = crypto::HashPassword(password);
  const int64_t id = web::PathInt(c);
  c.SetFailText("reset failed");
  try {
    repository::UpdateUserPasswordEx(store, id, hash, must_change);
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "not found");
  }
  // The new hash is already stored, so a failure here is only logged. GetUser is called for its
  // exception alone: if the account can't be read, no message is written.
  try {
    repository::GetUser(store, id);
    repository::CreateUserMessage(store, id, "security", "密码已重置",
                                  "管理员已重置您的登录密码。请使用新密码登录后立即修改。",
                                  "/workspace");
  } catch (const std::exception& e) {
    log::Warn("password reset message not written", {{"user_id", id}, {"error", e.what()}});
  }

  web::ojson out;
  out["message"] = "password updated";
  out["must_change_password"] = must_change;
  out["used_initial"] = used_initial;
  if (used_initial) out["initial_password"] = initial_password;
  c.JSON(200, out);
}

void Handler::GetJurisdictionScopes(web::Context& c) const {
  c.JSON(200, ScopeReply(repository::ListUserJurisdictionChildIDs(store, web::PathInt(c))));
}

void Handler::PutJurisdictionScopes(web::Context& c) const {
  std::vector<int64_t> ids;
  web::Binder b(c);
  b.Ints("child_ids", ids);
  if (!b.Ok()) return b.Fail();

  // The ids are checked before anything is written, so one bad id refuses the whole request and
  // leaves the stored scopes as they were. An empty list passes the loop and lifts the
  // restriction.
  for (int64_t child : ids) {
    if (!repository::ChildInJurisdiction(store, child)) return c.Error(400, "invalid child_id");
  }
  repository::SetUserJurisdictionScopes(store, web::PathInt(c), ids);
  // The reply repeats the ids of the request; they are not read back from the store.
  c.JSON(200, ScopeReply(ids));
}

}  // namespace orvella::features::identity::users
