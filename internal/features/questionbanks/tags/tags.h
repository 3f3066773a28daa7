// Question tags (school mode): staff readers list them, teachers and administrators keep them.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::questionbanks {

struct TagsDeps {
  repository::Store& store;
};

// Staff readers: GET /question-tags. Teachers: POST /question-tags, PUT and DELETE
// /question-tags/:id.
void RegisterTagsRows(middleware::RouteGroups& g, TagsDeps deps);

}  // namespace orvella::features::questionbanks
