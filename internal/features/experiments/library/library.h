// The experiment library's records: experiments listed, read, written and deleted, their rubric
// and their AI experiment code.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::experimentmedia {
class ExperimentMedia;
}

namespace orvella::features::experiments {

struct LibraryDeps {
  repository::Store& store;
  const experimentmedia::ExperimentMedia& media;  // media URLs and resolved steps of the reply
};

// School mode: GET /experiments, /experiments/:id (experiment readers); POST /experiments,
// PUT|DELETE /experiments/:id, PUT /experiments/:id/{rubric,ai-exp-code} (teachers).
void RegisterLibraryRows(middleware::RouteGroups& g, LibraryDeps deps);
// Upper mode: the same rows for administrators.
void RegisterUpperLibraryRows(middleware::RouteGroups& g, LibraryDeps deps);

}  // namespace orvella::features::experiments
