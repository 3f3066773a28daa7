/*
 * Answers the requests on permissions, role groups and the role groups of an account. A handler
 * reads its input from the path or a bound body, calls the repository, and turns the records into
 * ordered JSON through the ToJSON overloads. Repository exceptions that stand for a refusal become
 * HTTP errors with status 400, 404 or 409; other exceptions pass through to the caller.
 */
#include "internal/features/identity/rolegroups/handler.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/identity/rbac.h"
#include "internal/repository/identity/user_json.h"
#include "internal/repository/identity/users.h"
#include "platform/web/bind.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::identity::rolegroups {
namespace {

using web::ojson;

ojson ToJSON(const repository::Permission& p) {
  return ojson{{"id", p.id},
               {"code", p.code},
               {"name", p.name},
               {"description", p.description},
               {"category", p.category},
               {"sort_order", p.sort_order}};
}

// Empty codes, legacy roles, code lists and times and a zero user count are left out. The times
// are the database's own text of the timestamps, passed on as they are.
ojson ToJSON(const repository::RoleGroup& g) {
  // Built key by key because some keys are conditional; ordered JSON keeps the order of insertion,
  // so the order of these statements is the order in the reply.
  ojson j = ojson::object();
  j["id"] = g.id;
  web::PutNonEmpty(j, "code", g.code);
  j["name"] = g.name;
  j["description"] = g.description;
  j["is_system"] = g.is_system;
  web::PutNonEmpty(j, "legacy_role", g.legacy_role);
  if (!g.permissions.empty()) j["permissions"] = g.permissions;
  if (g.user_count != 0) j["user_count"] = g.user_count;
  web::PutNonEmpty(j, "created_at", g.created_at);
  web::PutNonEmpty(j, "updated_at", g.updated_at);
  return j;
}

// Both flags are written even when false; only an empty code or legacy role drops its key.
ojson ToJSON(const repository::UserRoleGroupSummary& s) {
  ojson j = ojson::object();
  j["id"] = s.id;
  web::PutNonEmpty(j, "code", s.code);
  j["name"] = s.name;
  j["is_system"] = s.is_system;
  web::PutNonEmpty(j, "legacy_role", s.legacy_role);
  j["is_primary"] = s.is_primary;
  return j;
}

// A list of records as a JSON array ([] when empty).
template <class T>
ojson ToJSONArray(const std::vector<T>& list) {
  // Starting from an explicit array matters for an empty list, since a default-constructed JSON
  // value would be written as null.
  ojson items = ojson::array();
  for (const T& x : list) items.push_back(ToJSON(x));
  return items;
}

template <class T>
ojson Items(const std::vector<T>& list) {
  return ojson{{"items", ToJSONArray(list)}};
}

struct SaveRoleGroupRequest {
  std::string name;
  std::string description;
  std::vector<std::string> permissions;
};

// On false the binder's failure has already been raised through Fail, so the caller must return
// without writing a reply of its own. Create and update share these rules, so an update needs the
// name and the permissions again, not just the changed fields.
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
  c.JSON(200, Items(repository::ListPermissions(store)));
}

void Handler::ListRoleGroups(web::Context& c) const {
  c.JSON(200, Items(repository::ListRoleGroups(store)));
}

void Handler::GetRoleGroup(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetRoleGroup(store, web::PathInt(c))));
}

void Handler::CreateRoleGroup(web::Context& c) const {
  SaveRoleGroupRequest req;
  if (!BindSaveRoleGroup(c, req)) return;
  // Declared outside the try block so that only the repository call is guarded and the reply is
  // written after it has succeeded.
  repository::RoleGroup created;
  try {
    created = repository::CreateRoleGroup(store, req.name, req.description, req.permissions);
  } catch (const repository::InvalidPermission&) {
    throw web::HttpError(400, "invalid permission");
  }
  c.JSON(201, ToJSON(created));
}

void Handler::UpdateRoleGroup(web::Context& c) const {
  SaveRoleGroupRequest req;
  if (!BindSaveRoleGroup(c, req)) return;
  repository::RoleGroup updated;
  try {
    updated = repository::UpdateRoleGroup(store, web::PathInt(c), req.name, req.description,
                                          req.permissions);
  } catch (const repository::SystemRoleGroup&) {
    // The group's state forbids the change, hence 409, whereas an invalid permission is a fault of
    // the request and gives 400.
    throw web::HttpError(409, "system role group cannot be modified");
  } catch (const repository::InvalidPermission&) {
    throw web::HttpError(400, "invalid permission");
  }
  c.JSON(200, ToJSON(updated));
}

void Handler::DeleteRoleGroup(web::Context& c) const {
  try {
    repository::DeleteRoleGroup(store, web::PathInt(c));
  } catch (const repository::SystemRoleGroup&) {
    throw web::HttpError(409, "system role group cannot be deleted");
  } catch (const repository::RoleGroupAssigned&) {
    throw web::HttpError(409, "role group is assigned to users");
  }
  // Reached only when the deletion did not throw; 204 carries no body.
  c.Status(204);
}

void Handler::ListUserRoleGroups(web::Context& c) const {
  c.JSON(200, Items(repository::ListUserRoleGroups(store, web::PathInt(c))));
}

void Handler::AssignUserRoleGroup(web::Context& c) const {
  int64_t group_id = 0;
  {
    web::Binder b(c);
    b.Int("role_group_id", group_id).Required();
    if (!b.Ok()) return b.Fail();
  }
  const int64_t user_id = web::PathInt(c);
  // The fail text is set anew before each step, replacing the one given at registration, so that
  // an unexpected error is reported under the step that was running.
  c.SetFailText("load user");
  try {
    // The record is discarded: the call serves to turn an unknown account into a 404 before
    // anything is assigned.
    repository::GetUser(store, user_id);
  } catch (const repository::UserNotFound&) {
    throw web::HttpError(404, "user not found");
  }
  c.SetFailText("assign failed");
  try {
    repository::SetUserPrimaryRoleGroup(store, user_id, group_id);
  } catch (const repository::RoleGroupNotFound&) {
    throw web::HttpError(404, "role group not found");
  } catch (const repository::LastActiveAdmin& e) {
    // The exception's own text becomes the reply's error message, so rewording it in the
    // repository changes what clients see.
    throw web::HttpError(409, e.what());
  }
  c.SetFailText("list assignments");
  // Read after the assignment so that the reply shows the new primary group.
  ojson groups = ToJSONArray(repository::ListUserRoleGroups(store, user_id));
  // Read again: a system group has just written its legacy role.
  c.SetFailText("load user");
  ojson user = repository::ToJSON(repository::GetUser(store, user_id));
  c.JSON(200, ojson{{"user", std::move(user)}, {"role_groups", std::move(groups)}});
}

}  // namespace orvella::features::identity::rolegroups
