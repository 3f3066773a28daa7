/*
 * Binds the role-group handler's methods to their routes, all on the administrators' group, each
 * with the text to report when it fails unexpectedly.
 */
#include <memory>

#include "internal/features/identity/rolegroups/handler.h"
#include "internal/features/identity/rolegroups/rolegroups.h"

namespace orvella::features::identity {

void RegisterRoleGroupsRows(middleware::RouteGroups& g, RoleGroupsDeps deps) {
  using H = rolegroups::Handler;
  using middleware::Bind;
  // One handler is shared by the eight routes; it holds a reference to the store, which must
  // outlive it.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& admin = g.admin;
  admin.GET("/users/:id/role-groups", Bind(h, &H::ListUserRoleGroups), "list failed");
  // AssignUserRoleGroup replaces this fail text as it moves from step to step.
  admin.PUT("/users/:id/role-group", Bind(h, &H::AssignUserRoleGroup), "assign failed");
  admin.GET("/permissions", Bind(h, &H::ListPermissions), "list failed");
  admin.GET("/role-groups", Bind(h, &H::ListRoleGroups), "list failed");
  admin.POST("/role-groups", Bind(h, &H::CreateRoleGroup), "create failed");
  admin.GET("/role-groups/:id", Bind(h, &H::GetRoleGroup), "get failed");
  admin.PUT("/role-groups/:id", Bind(h, &H::UpdateRoleGroup), "update failed");
  admin.DELETE_("/role-groups/:id", Bind(h, &H::DeleteRoleGroup), "delete failed");
}

}  // namespace orvella::features::identity
