// The site content clear of administrators: the chosen kinds of teaching content emptied in one
// transaction (repository/siteclear), then the media of the deleted experiments, papers,
// question-pool items and lesson plans removed from the object store.
#pragma once

#include "internal/middleware/route_groups.h"
#include "internal/repository/core/store.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::features::ops {

struct ContentClearDeps {
  repository::Store& store;
  const s3::Client& minio;
};

// School mode, administrators: POST /ops/content-pack/clear.
void RegisterContentClearRows(middleware::RouteGroups& g, ContentClearDeps deps);

}  // namespace orvella::features::ops
