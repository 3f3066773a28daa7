/*
 * Puts the join code and key reset endpoints on the administrators' routes.
 */
#include <memory>

#include "internal/features/upper/registry/handler.h"
#include "internal/features/upper/registry/registry.h"

namespace orvella::features::upper {

void RegisterRegistryRows(middleware::RouteGroups& g, RegistryDeps deps) {
  using H = registry::Handler;
  using middleware::Bind;
  // The copied deps hold a reference to the store, which must therefore outlive the handler shared
  // by these rows.
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.GET("/upper/sync-join-code", Bind(h, &H::GetSyncJoinCode), "load failed");
  g.admin.PUT("/upper/sync-join-code", Bind(h, &H::PutSyncJoinCode), "save failed");
  g.admin.POST("/upper/schools/:id/reset-key", Bind(h, &H::ResetSchoolAPIKey), "reset failed");
}

}  // namespace orvella::features::upper
