// The school's stock of equipment, hazardous materials and consumables with booked moves, the
// after-class rules and the laboratory reservations holding stock.
#pragma once

#include <string>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::features::gov {

struct StockDeps {
  repository::Store& store;
  const std::string& mode;  // "upper" or a school node
};

// Oversight staff: GET and POST /gov/stock, POST /gov/stock/:id/move, GET and POST /gov/rules,
// GET and POST /gov/reservations, POST /gov/reservations/:id/review.
void RegisterStockRows(middleware::RouteGroups& g, StockDeps deps);

}  // namespace orvella::features::gov
