// The stock, rule and reservation endpoints (stock.cpp, reservations.cpp).
#pragma once

#include "internal/features/gov/stock/stock.h"
#include "platform/web/web.h"

namespace orvella::features::gov::stock {

struct Handler : StockDeps {
  // GET /api/v1/gov/stock
  void ListStock(web::Context& c) const;
  // POST /api/v1/gov/stock (school nodes): creates, or updates all but the quantity.
  void SaveStock(web::Context& c) const;
  // POST /api/v1/gov/stock/:id/move (school nodes)
  void MoveStock(web::Context& c) const;

  // GET /api/v1/gov/rules
  void ListRules(web::Context& c) const;
  // POST /api/v1/gov/rules (school nodes)
  void CreateRule(web::Context& c) const;
  // GET /api/v1/gov/reservations
  void ListReservations(web::Context& c) const;
  // POST /api/v1/gov/reservations (school nodes)
  void CreateReservation(web::Context& c) const;
  // POST /api/v1/gov/reservations/:id/review (school nodes)
  void ReviewReservation(web::Context& c) const;
};

}  // namespace orvella::features::gov::stock
