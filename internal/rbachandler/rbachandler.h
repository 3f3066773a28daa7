// The administration console's API over the permission catalogue and role groups.
#pragma once

#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::rbachandler {

struct Handler {
  repository::Store& store;

  // GET /api/v1/permissions
  void ListPermissions(web::Context& c) const;
  // GET /api/v1/role-groups
  void ListRoleGroups(web::Context& c) const;
  // POST /api/v1/role-groups
  void CreateRoleGroup(web::Context& c) const;
  // GET /api/v1/role-groups/:id
  void GetRoleGroup(web::Context& c) const;
  // PUT /api/v1/role-groups/:id
  void UpdateRoleGroup(web::Context& c) const;
  // DELETE /api/v1/role-groups/:id
  void DeleteRoleGroup(web::Context& c) const;
  // GET /api/v1/users/:id/role-groups
  void ListUserRoleGroups(web::Context& c) const;
  // PUT /api/v1/users/:id/role-group
  void AssignUserRoleGroup(web::Context& c) const;
};

}  // namespace orvella::rbachandler
