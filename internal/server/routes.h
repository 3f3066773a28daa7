// The route table: the guard groups by name (middleware::RouteGroups) and, per mode, the list of
// features' Register calls (RegisterRoutes, routes.cpp); each feature registers its own rows on
// the groups they belong to, so a guard always comes from the group.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "internal/middleware/route_groups.h"
#include "internal/server/server.h"
#include "internal/server/services.h"
#include "platform/web/web.h"

namespace orvella::server {

// A handler record made once; the rows bound to it keep it alive.
template <class H>
using Module = std::shared_ptr<const H>;

template <class H>
Module<H> Make(H handler) {
  return std::make_shared<const H>(std::move(handler));
}

// Binds a const handler method of a module.
using middleware::Bind;

// The authenticated chain: the token, the account as it is now, the forced password change.
std::vector<web::Handler> TokenChain(const Root& r);

// The guard groups of both modes, built with their chains.
middleware::RouteGroups MakeRouteGroups(web::Router& router, const Root& r);

// ---- Blocks of both modes
// ---- Blocks of the upper node

// ---- Blocks of a school

}  // namespace orvella::server
