// The curriculum catalogue's edition series and textbooks with a textbook's tree, under
// /api/v1/curriculum (school mode): every signed-in staff user reads (a student token does not),
// administrators write.
#pragma once

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::curriculum {

struct TextbooksDeps {
  repository::Store& store;
};

// Staff: GET /curriculum/series[/:id], /curriculum/textbooks[/:id[/tree]]. Administrators: POST,
// PUT and DELETE of series and textbooks.
void RegisterTextbooksRows(middleware::RouteGroups& g, TextbooksDeps deps);

}  // namespace orvella::features::curriculum
