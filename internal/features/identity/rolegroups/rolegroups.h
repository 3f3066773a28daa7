// The administration console's API over the permission catalogue, role groups and the role
// groups of an account.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::identity {

struct RoleGroupsDeps {
  repository::Store& store;
};

// Administrators: GET /permissions, GET|POST /role-groups, GET|PUT|DELETE /role-groups/:id,
// GET /users/:id/role-groups, PUT /users/:id/role-group.
void RegisterRoleGroupsRows(middleware::RouteGroups& g, RoleGroupsDeps deps);

}  // namespace orvella::features::identity
