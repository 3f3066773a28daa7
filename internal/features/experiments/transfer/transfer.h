// An experiment's export and import: the JSON document (texts and documents, no files) and the
// ZIP bundle (with its media files). School mode.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::features::experiments {

struct TransferDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& media;  // the object store and an import's media
};

// GET /experiments/:id/export.{json,zip} (experiment readers); POST /experiments/import,
// /experiments/import.zip (teachers).
void RegisterTransferRows(middleware::RouteGroups& g, TransferDeps deps);

}  // namespace orvella::features::experiments
