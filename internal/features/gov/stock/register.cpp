/*
 * Connects the stock, rule and reservation endpoints to the gov route group, giving each row the
 * text for a failed request.
 */
#include <memory>

#include "internal/features/gov/stock/handler.h"
#include "internal/features/gov/stock/stock.h"

namespace orvella::features::gov {

void RegisterStockRows(middleware::RouteGroups& g, StockDeps deps) {
  using H = stock::Handler;
  using middleware::Bind;
  // The rows share one const handler. Its deps hold references, so the store and the mode string
  // must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
  g.gov.GET("/gov/stock", Bind(h, &H::ListStock), "读取库存失败");
  g.gov.POST("/gov/stock", Bind(h, &H::SaveStock), "保存失败");
  g.gov.POST("/gov/stock/:id/move", Bind(h, &H::MoveStock), "出入库失败");
  g.gov.GET("/gov/rules", Bind(h, &H::ListRules), "读取规则失败");
  g.gov.POST("/gov/rules", Bind(h, &H::CreateRule), "保存失败");
  g.gov.GET("/gov/reservations", Bind(h, &H::ListReservations), "读取预约失败");
  g.gov.POST("/gov/reservations", Bind(h, &H::CreateReservation), "保存预约失败");
  g.gov.POST("/gov/reservations/:id/review", Bind(h, &H::ReviewReservation),
             "只能审核待处理的预约");
}

}  // namespace orvella::features::gov
