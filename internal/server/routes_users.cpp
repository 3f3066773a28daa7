// Rows of user administration and role groups.
#include "internal/server/routes.h"

namespace orvella::server {

// Administrators' rows that both mode blocks carry.
void RegisterIdentityAdminRows(middleware::RouteGroups& g, const Module<rbachandler::Handler>& rb,
                               const Module<userhandler::Handler>& u) {
  // A reference, so the rows added through it land in the caller's admin group.
  web::Group& admin = g.admin;
  using R = rbachandler::Handler;
  admin.GET("/users/:id/role-groups", Bind(rb, &R::ListUserRoleGroups), "list failed");
  // Singular where the row above is plural: the GET lists a user's role groups, this PUT assigns
  // one.
  admin.PUT("/users/:id/role-group", Bind(rb, &R::AssignUserRoleGroup), "assign failed");
  admin.GET("/permissions", Bind(rb, &R::ListPermissions), "list failed");
  admin.GET("/role-groups", Bind(rb, &R::ListRoleGroups), "list failed");
  admin.POST("/role-groups", Bind(rb, &R::CreateRoleGroup), "create failed");
  admin.GET("/role-groups/:id", Bind(rb, &R::GetRoleGroup), "get failed");
  admin.PUT("/role-groups/:id", Bind(rb, &R::UpdateRoleGroup), "update failed");
  admin.DELETE_("/role-groups/:id", Bind(rb, &R::DeleteRoleGroup), "delete failed");

  using U = userhandler::Handler;
  admin.GET("/users", Bind(u, &U::List), "list failed");
  // Shares its method and path with the List row above, so a change of address has to be made in
  // both.
  admin.Ahead("GET", "/users", Bind(u, &U::ListAhead));
  admin.POST("/users", Bind(u, &U::Create), "create failed");
  admin.GET("/users/:id", Bind(u, &U::Get), "get failed");
  admin.PUT("/users/:id", Bind(u, &U::Update), "update failed");
  admin.DELETE_("/users/:id", Bind(u, &U::Delete), "delete failed");
  admin.POST("/users/:id/reset-password", Bind(u, &U::ResetPassword), "reset failed");
  admin.POST("/users/:id/activate", Bind(u, &U::Activate), "activate failed");
  admin.GET("/users/:id/jurisdiction-scopes", Bind(u, &U::GetJurisdictionScopes),
            "list failed");
  // Same address as the GET above, which reads the scopes that this one saves.
  admin.PUT("/users/:id/jurisdiction-scopes", Bind(u, &U::PutJurisdictionScopes),
            "save failed");
  // The import answers its refusals itself, row by row or for the whole file.
  admin.GET("/users/import/template", Bind(u, &U::ImportTemplate));
  // No row here binds POST to /users/:id, so this address has no rival; a GET of /users/import,
  // however, would fit /users/:id with import as the id. The error text covers failures the import
  // does not answer itself.
  admin.POST("/users/import", Bind(u, &U::ImportCSV), "import failed");
}

}  // namespace orvella::server
