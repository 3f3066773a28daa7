// Rows of user administration and role groups.
#include "internal/server/routes.h"

namespace orvella::server {

// Administrators' rows that both mode blocks carry.
void RegisterIdentityAdminRows(web::Group& admin, const Routes& r) {
  const auto& rb = r.handlers.rbac;
  using R = rbachandler::Handler;
  admin.GET("/users/:id/role-groups", Bind(rb, &R::ListUserRoleGroups));
  admin.PUT("/users/:id/role-group", Bind(rb, &R::AssignUserRoleGroup));
  admin.GET("/permissions", Bind(rb, &R::ListPermissions));
  admin.GET("/role-groups", Bind(rb, &R::ListRoleGroups));
  admin.POST("/role-groups", Bind(rb, &R::CreateRoleGroup));
  admin.GET("/role-groups/:id", Bind(rb, &R::GetRoleGroup));
  admin.PUT("/role-groups/:id", Bind(rb, &R::UpdateRoleGroup));
  admin.DELETE_("/role-groups/:id", Bind(rb, &R::DeleteRoleGroup));

  const auto& u = r.handlers.users;
  using U = userhandler::Handler;
  admin.GET("/users", Bind(u, &U::List));
  admin.POST("/users", Bind(u, &U::Create));
  admin.GET("/users/:id", Bind(u, &U::Get));
  admin.PUT("/users/:id", Bind(u, &U::Update));
  admin.DELETE_("/users/:id", Bind(u, &U::Delete));
  admin.POST("/users/:id/reset-password", Bind(u, &U::ResetPassword));
  admin.POST("/users/:id/activate", Bind(u, &U::Activate));
  admin.GET("/users/:id/jurisdiction-scopes", Bind(u, &U::GetJurisdictionScopes));
  admin.PUT("/users/:id/jurisdiction-scopes", Bind(u, &U::PutJurisdictionScopes));
  admin.GET("/users/import/template", Bind(u, &U::ImportTemplate));
  admin.POST("/users/import", Bind(u, &U::ImportCSV));
}

}  // namespace orvella::server
