// The sync settings of a node, in both modes: the status map, the settings save and the
// registration with the upper node, for administrators.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::nodesync {
class Service;
}

namespace orvella::features::sync {

struct SettingsDeps {
  nodesync::Service& sync;
};

// Administrators: GET /sync/status, PUT /sync/config, POST /sync/register-to-upper.
void RegisterSettingsRows(middleware::RouteGroups& g, SettingsDeps deps);

}  // namespace orvella::features::sync
