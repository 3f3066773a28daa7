// A task's papers, the paper draw and the task copy. A school's exam managers keep papers and
// copy tasks; an upper node's administrators copy tasks.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::examplanning {

struct PapersDeps {
  repository::Store& store;
};

// A school: the papers, the paper draw and the copy, for exam managers.
void RegisterPapersRows(middleware::RouteGroups& g, PapersDeps deps);
// An upper node: the copy, for administrators.
void RegisterUpperPapersRows(middleware::RouteGroups& g, PapersDeps deps);

}  // namespace orvella::features::examplanning
