// The route table: engine-level rows, the public group, the authenticated group with its guard
// groups, and the block of the running mode. Every guard comes from the group a row sits in.
#include "internal/adminstatic/adminstatic.h"
#include "internal/middleware/access.h"
#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"
#include "internal/server/handlers.h"
#include "internal/server/server.h"
#include "platform/web/web.h"

namespace orvella::server {
namespace {

// Binds a const handler method of a record that lives as long as the server.
template <class H>
web::Handler Bind(const H& h, void (H::*method)(web::Context&) const) {
  return [&h, method](web::Context& c) { (h.*method)(c); };
}

void RegisterEngineRows(web::Group& engine, const Routes& r) {
  const auto& h = r.handlers;
  engine.GET("/health", Bind(h.health, &health::Handler::Health));
  engine.GET("/api/v1/info", Bind(h.health, &health::Handler::Info));
  adminstatic::Register(engine, r.cfg.server.admin_static);
}

void RegisterPublicRows(web::Group& pub, const Routes& r) {
  const auto& h = r.handlers;
  pub.GET("/health", Bind(h.health, &health::Handler::Health));
  pub.POST("/auth/login", Bind(h.auth, &authhandler::Handler::Login));
}

// Rows of the authenticated group served in both modes.
void RegisterAuthedRows(web::Group& authed, const Routes& r) {
  const auto& h = r.handlers;
  authed.GET("/auth/me", Bind(h.auth, &authhandler::Handler::Me));
  authed.GET("/auth/me/dashboard", Bind(h.auth, &authhandler::Handler::MeDashboard));
  authed.GET("/auth/me/dashboard/experiments/:experimentId",
             Bind(h.auth, &authhandler::Handler::MeExperimentDetail));
  h.workspace.Register(authed);
}

// Administrators' rows that both blocks carry: role groups and user administration.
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

void RegisterSchoolBlock(web::Group& authed, const Routes& r) {
  web::Group school_admin = authed.Sub("", {middleware::RequireAdmin()});
  RegisterIdentityAdminRows(school_admin, r);
}

void RegisterUpperBlock(web::Group& authed, const Routes& r) {
  web::Group upper_admin = authed.Sub("", {middleware::RequireAdmin()});
  RegisterIdentityAdminRows(upper_admin, r);
}

}  // namespace

void RegisterRoutes(web::Router& router, const Routes& r) {
  web::Group engine = router.Root();
  RegisterEngineRows(engine, r);

  web::Group pub = engine.Sub("/api/v1");
  RegisterPublicRows(pub, r);

  web::Group authed = pub.Sub("", {middleware::JWTAuth(r.cfg.auth.jwt_secret),
                                   middleware::LoadUserAccess(r.store),
                                   middleware::RequirePasswordChanged(r.store)});
  RegisterAuthedRows(authed, r);

  if (r.cfg.mode == "upper") {
    RegisterUpperBlock(authed, r);
  } else {
    RegisterSchoolBlock(authed, r);
  }
}

}  // namespace orvella::server
