// The experiment library's status and copies: experiments enabled, disabled, returned to draft,
// cloned and restored to their saved design.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::features::experiments {

struct LifecycleDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& media;  // a clone's media, the restore's reply
};

// School mode: POST /experiments/:id/{enable,disable,revert-draft,clone,restore-design}
// (teachers).
void RegisterLifecycleRows(middleware::RouteGroups& g, LifecycleDeps deps);
// Upper mode: the same rows for administrators.
void RegisterUpperLifecycleRows(middleware::RouteGroups& g, LifecycleDeps deps);

}  // namespace orvella::features::experiments
