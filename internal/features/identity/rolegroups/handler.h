// The endpoints of the permission catalogue and role groups (handler.cpp).
#pragma once

#include "internal/features/identity/rolegroups/rolegroups.h"
#include "platform/web/web.h"

namespace orvella::features::identity::rolegroups {

struct Handler : RoleGroupsDeps {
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

}  // namespace orvella::features::identity::rolegroups
