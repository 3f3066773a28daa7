/*
 * Lists the stock, saves items and books moves in and out. Both writes pass the SchoolOnly gate
 * and check the body before the store is touched, then turn the repository's typed errors into
 * replies of their own. The reply to a save is the item as the repository returns it, while a move
 * answers only that it went through.
 */
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/features/gov/stock/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::gov::stock {

void Handler::ListStock(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovStock(store)));
}

void Handler::SaveStock(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovStockItem item;
  nlohmann::json hazmat;
  web::Binder b(c);
  b.Int("id", item.id);
  b.Text("name", item.name);
  b.Text("kind", item.kind);
  b.Text("unit", item.unit);
  b.Int("quantity", item.quantity);
  b.Int("alert_below", item.alert_below);
  b.Raw("hazmat", hazmat);
  if (!b.Ok() || text::TrimSpace(item.name).empty()) throw web::HttpError(400, "请填写物资名称");
  // An unknown kind is not refused: "Hazmat" or a missing kind is saved as "consumable", so the
  // repository gets one of three words.
  if (item.kind != "equipment" && item.kind != "hazmat") item.kind = "consumable";
  item.hazmat_json = orvella::gov::RawMember(c, "hazmat");  // stored as sent
  // The body has no say in the held count: the item handed on carries 0, and the reply takes its
  // value from the item that comes back.
  item.held = 0;
  try {
    item = repository::SaveGovStockItem(store, item);
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "保存失败");  // an unknown id is a failed save
  }
  c.JSON(200, repository::ToJSON(item));
}

void Handler::MoveStock(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  std::string direction;
  int64_t quantity = 0;
  std::string note;
  web::Binder b(c);
  b.Text("direction", direction);
  b.Int("quantity", quantity);
  b.Text("note", note);
  // Only the exact words book a move: "OUT" or no direction must not turn into an inbound one.
  if (!b.Ok() || (direction != "in" && direction != "out")) {
    throw web::HttpError(400, "请填写数量");
  }
  try {
    repository::MoveGovStock(store, web::PathInt(c), direction, quantity, note,
                             middleware::CallerID(c));
  } catch (const repository::GovConflict&) {
    // Moving out more than is in stock is the sender's to correct, hence 400 here and 500 for the
    // unknown item below.
    throw web::HttpError(400, "出库数量超过库存");
  } catch (const repository::NotFound&) {
    throw web::HttpError(500, "出入库失败");  // an unknown item is a failed move
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::gov::stock
