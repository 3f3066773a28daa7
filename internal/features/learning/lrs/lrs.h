// The learning record store link of an administrator: the xAPI download of a class, the LRS
// settings, the push of a class (now or queued in the outbox), the queued pushes and their
// re-arm; teachers read the settings.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/services/learning/xapi/lrs.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::learning {

struct LRSDeps {
  repository::Store& store;
  const learninglrs::Service& lrs;  // settings, export and push
};

// GET /org/learning/lrs (admin and teacher); GET /org/classes/:id/learning-xapi,
// PUT /org/learning/lrs, POST /org/learning/xapi/push, GET /org/learning/lrs/outbox and
// POST …/outbox/retry (administrators). School mode.
void RegisterLRSRows(middleware::RouteGroups& g, LRSDeps deps);

}  // namespace orvella::features::learning
