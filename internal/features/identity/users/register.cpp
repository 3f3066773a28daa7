/*
 * Builds one users handler and binds its methods to the administrators' routes. The list has two
 * rows on the same path, so that its statements can be sent before the GET method reads their
 * results.
 */
#include <memory>

#include "internal/features/identity/users/handler.h"
#include "internal/features/identity/users/users.h"

namespace orvella::features::identity {

void RegisterUsersRows(middleware::RouteGroups& g, UsersDeps deps) {
  using H = users::Handler;
  using middleware::Bind;
  // One const handler serves all these routes; shared ownership lets it outlive this function,
  // whose local pointer ends on return.
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& admin = g.admin;
  admin.GET("/users", Bind(h, &H::List), "list failed");
  // Must keep the same method and path as the row above, since List looks for what ListAhead put
  // into the context.
  admin.Ahead("GET", "/users", Bind(h, &H::ListAhead));
  admin.POST("/users", Bind(h, &H::Create), "create failed");
  admin.GET("/users/:id", Bind(h, &H::Get), "get failed");
  admin.PUT("/users/:id", Bind(h, &H::Update), "update failed");
  admin.DELETE_("/users/:id", Bind(h, &H::Delete), "delete failed");
  admin.POST("/users/:id/reset-password", Bind(h, &H::ResetPassword), "reset failed");
  admin.POST("/users/:id/activate", Bind(h, &H::Activate), "activate failed");
  admin.GET("/users/:id/jurisdiction-scopes", Bind(h, &H::GetJurisdictionScopes), "list failed");
  admin.PUT("/users/:id/jurisdiction-scopes", Bind(h, &H::PutJurisdictionScopes), "save failed");
  // The import answers its refusals itself, row by row or for the whole file.
  admin.GET("/users/import/template", Bind(h, &H::ImportTemplate));
  admin.POST("/users/import", Bind(h, &H::ImportCSV), "import failed");
}

}  // namespace orvella::features::identity
