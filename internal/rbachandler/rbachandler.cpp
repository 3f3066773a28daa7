/*
 * Answers the console's requests on permissions, role groups and their assignment to users. Each
 * handler reads the path ID or the body, calls the repository and turns the records into JSON.
 * Known repository exceptions become 400, 404 or 409 replies; other standard exceptions go through
 * Fail, which logs the cause and replies 500 with a fixed text. The handlers keep no state between
 * requests beyond the store reference.
 */
#include "internal/rbachandler/rbachandler.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "internal/repository/identity/rbac.h"
#include "internal/repository/identity/users.h"
#include "internal/userhandler/userhandler.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "pkg/text/text.h"

namespace orvella::rbachandler {
namespace {

using web::ojson;

// A path ID in decimal; text that is not one reads as 0, which names no record.
int64_t PathID(const web::Context& c) { return text::ParseInt64(c.Param("id")).value_or(0); }

// Every field is written, even when empty, unlike in RoleGroupJSON.
ojson PermissionJSON(const repository::Permission& p) {
  return ojson{{"id", p.id},
               {"code", p.code},
               {"name", p.name},
               {"description", p.description},
               {"category", p.category},
               {"sort_order", p.sort_order}};
}

// Empty codes, legacy roles, code lists and times and a zero user count are left out.
ojson RoleGroupJSON(const repository::RoleGroup& g) {
  ojson j = ojson::object();
  j["id"] = g.id;
  if (!g.code.empty()) j["code"] = g.code;
  j["name"] = g.name;
  j["description"] = g.description;
  j["is_system"] = g.is_system;
  if (!g.legacy_role.empty()) j["legacy_role"] = g.legacy_role;
  if (!g.permissions.empty()) j["permissions"] = g.permissions;
  if (g.user_count != 0) j["user_count"] = g.user_count;
  if (!g.created_at.empty()) j["created_at"] = g.created_at;
  if (!g.updated_at.empty()) j["updated_at"] = g.updated_at;
  return j;
}

// One assignment as seen from a user: is_primary belongs to the pairing of user and group, while
// an empty code or legacy role is left out.
ojson SummaryJSON(const repository::UserRoleGroupSummary& s) {
  ojson j = ojson::object();
  j["id"] = s.id;
  if (!s.code.empty()) j["code"] = s.code;
  j["name"] = s.name;
  j["is_system"] = s.is_system;
  if (!s.legacy_role.empty()) j["legacy_role"] = s.legacy_role;
  j["is_primary"] = s.is_primary;
  return j;
}

// Starts from an array, so a user without groups gets [] and not null.
ojson SummariesJSON(const std::vector<repository::UserRoleGroupSummary>& list) {
  ojson items = ojson::array();
  for (const auto& s : list) items.push_back(SummaryJSON(s));
  return items;
}

// A failure the reply names only by its fixed text; the cause goes to the log.
void Fail(web::Context& c, int status, const char* text, const std::exception& e) {
  log::Error(text, {{"path", c.req().path}, {"error", pg::ErrorMessage(e)}});
  c.Error(status, text);
}

// The body shared by create and update; an update passes all three fields on, so it isn't a
// partial change.
struct SaveRoleGroupRequest {
  std::string name;
  std::string description;
  std::vector<std::string> permissions;
};

// False means the binder has already dealt with the failure through Fail, so the handler must
// return without writing a reply of its own.
bool BindSaveRoleGroup(web::Context& c, SaveRoleGroupRequest& req) {
  web::Binder b(c);
  b.Text("name", req.name).Required().MaxLen(128);
  b.Text("description", req.description).MaxLen(2000);
  b.Texts("permissions", req.permissions).Required();
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  return true;
}

}  // namespace

void Handler::ListPermissions(web::Context& c) const {
  std::vector<repository::Permission> perms;
  // The try holds only the query; the reply is built after it, once the whole list is loaded.
  try {
    perms = repository::ListPermissions(*store);
  } catch (const std::exception& e) {
    return Fail(c, 500, "list failed", e);
  }
  ojson items = ojson::array();
  for (const auto& p : perms) items.push_back(PermissionJSON(p));
  c.JSON(200, ojson{{"items", std::move(items)}});
}

void Handler::ListRoleGroups(web::Context& c) const {
  std::vector<repository::RoleGroup> groups;
  try {
    groups = repository::ListRoleGroups(*store);
  } catch (const std::exception& e) {
    return Fail(c, 500, "list failed", e);
  }
  ojson items = ojson::array();
  for (const auto& g : groups) items.push_back(RoleGroupJSON(g));
  c.JSON(200, ojson{{"items", std::move(items)}});
}

void Handler::GetRoleGroup(web::Context& c) const {
  try {
    // A path ID that isn't a number becomes 0 in PathID and ends as the same 404 as an unknown
    // group.
    c.JSON(200, RoleGroupJSON(repository::GetRoleGroup(*store, PathID(c))));
  } catch (const repository::RoleGroupNotFound&) {
    // The first matching catch wins, so the specific type has to stand ahead of std::exception, or
    // a missing group would be answered with 500. The same order holds in the handlers below.
    c.Error(404, "not found");
  } catch (const std::exception& e) {
    Fail(c, 500, "get failed", e);
  }
}

void Handler::CreateRoleGroup(web::Context& c) const {
  SaveRoleGroupRequest req;
  if (!BindSaveRoleGroup(c, req)) return;
  try {
    c.JSON(201, RoleGroupJSON(repository::CreateRoleGroup(*store, req.name, req.description,
                                                          req.permissions)));
  } catch (const repository::InvalidPermission&) {
    c.Error(400, "invalid permission");
  } catch (const std::exception& e) {
    Fail(c, 500, "create failed", e);
  }
}

void Handler::UpdateRoleGroup(web::Context& c) const {
  SaveRoleGroupRequest req;
  // The body is checked before the path ID is used, so a bad body for an unknown group gets the
  // binding error and not 404.
  if (!BindSaveRoleGroup(c, req)) return;
  try {
    c.JSON(200, RoleGroupJSON(repository::UpdateRoleGroup(*store, PathID(c), req.name,
                                                          req.description, req.permissions)));
  } catch (const repository::RoleGroupNotFound&) {
    c.Error(404, "not found");
  } catch (const repository::SystemRoleGroup&) {
    c.Error(409, "system role group cannot be modified");
  } catch (const repository::InvalidPermission&) {
    c.Error(400, "invalid permission");
  } catch (const std::exception& e) {
    Fail(c, 500, "update failed", e);
  }
}

void Handler::DeleteRoleGroup(web::Context& c) const {
  try {
    // Each catch below returns, so the 204 at the end is reached only when this call didn't throw.
    repository::DeleteRoleGroup(*store, PathID(c));
  } catch (const repository::RoleGroupNotFound&) {
    return c.Error(404, "not found");
  } catch (const repository::SystemRoleGroup&) {
    return c.Error(409, "system role group cannot be deleted");
  } catch (const repository::RoleGroupAssigned&) {
    return c.Error(409, "role group is assigned to users");
  } catch (const std::exception& e) {
    return Fail(c, 500, "delete failed", e);
  }
  c.Status(204);
}

// Doesn't load the user first, as AssignUserRoleGroup does; the reply rests on the assignment
// query alone.
void Handler::ListUserRoleGroups(web::Context& c) const {
  std::vector<repository::UserRoleGroupSummary> list;
  try {
    list = repository::ListUserRoleGroups(*store, PathID(c));
  } catch (const std::exception& e) {
    return Fail(c, 500, "list failed", e);
  }
  c.JSON(200, ojson{{"items", SummariesJSON(list)}});
}

// Runs in a fixed order: bind the group ID, check that the user exists, set the primary group,
// then read the assignments and the user back for the reply. A failure at any step ends the
// request there with its own text.
void Handler::AssignUserRoleGroup(web::Context& c) const {
  int64_t group_id = 0;
  {
    web::Binder b(c);
    b.Int("role_group_id", group_id).Required();
    if (!b.Ok()) return b.Fail();
  }
  int64_t user_id = PathID(c);
  try {
    // The record is discarded; the call is made for its exception, so that an unknown user and an
    // unknown group get different 404 texts.
    repository::GetUser(*store, user_id);
  } catch (const repository::UserNotFound&) {
    return c.Error(404, "user not found");
  } catch (const std::exception& e) {
    return Fail(c, 500, "load user", e);
  }
  try {
    repository::SetUserPrimaryRoleGroup(*store, user_id, group_id);
  } catch (const repository::RoleGroupNotFound&) {
    return c.Error(404, "role group not found");
  } catch (const repository::LastActiveAdmin& e) {
    // The exception's own message is the reply here, unlike the fixed texts of the other
    // conflicts.
    return c.Error(409, e.what());
  } catch (const std::exception& e) {
    return Fail(c, 500, "assign failed", e);
  }
  std::vector<repository::UserRoleGroupSummary> groups;
  try {
    // The assignment call has already returned by now, so a 500 from this read or the next one
    // doesn't mean that the assignment was refused.
    groups = repository::ListUserRoleGroups(*store, user_id);
  } catch (const std::exception& e) {
    return Fail(c, 500, "list assignments", e);
  }
  // Read again: a system group has just written its legacy role.
  ojson user;
  try {
    user = userhandler::UserJSON(repository::GetUser(*store, user_id));
  } catch (const std::exception& e) {
    return Fail(c, 500, "load user", e);
  }
  c.JSON(200, ojson{{"user", std::move(user)}, {"role_groups", SummariesJSON(groups)}});
}

}  // namespace orvella::rbachandler
