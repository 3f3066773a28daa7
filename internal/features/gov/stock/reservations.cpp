/*
 * Serves the after-class rules and the reservations that hold stock. Writes pass the SchoolOnly
 * gate, are read through a Binder and checked before the repository is called, while the lists go
 * straight from the store to the reply. A reservation flagged after_class must also pass
 * AfterClassAllowed before it is created. A GovConflict, on creating a reservation or on reviewing
 * one, becomes a 400 with the same text.
 */
#include <exception>
#include <optional>
#include <string>
#include <vector>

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
namespace {

constexpr char kHoldsExceedStock[] = "预占数量超过可用库存";

// The holds of a reservation body: [{"item_id", "quantity"}]; false for any other shape.
bool ReadHolds(const nlohmann::json& raw, std::vector<repository::GovHold>& out) {
  // Null, which is also what the caller's raw_holds starts as, means no holds: it is accepted and
  // out stays empty.
  if (raw.is_null()) return true;
  if (!raw.is_array()) return false;
  for (const nlohmann::json& h : raw) {
    if (!h.is_object()) return false;
    repository::GovHold hold;
    for (auto [key, field] :
         {std::pair{"item_id", &hold.item_id}, std::pair{"quantity", &hold.quantity}}) {
      auto v = h.find(key);
      // An absent or null field keeps the value GovHold was constructed with, so {"item_id": 7} is
      // accepted without a quantity.
      if (v == h.end() || v->is_null()) continue;
      // Only JSON integers count: 2 is taken, while 2.0 or "2" refuses the whole list. On false,
      // out may still contain the holds read before the bad one, so the caller must not use it.
      if (!v->is_number_integer()) return false;
      *field = v->get<int64_t>();
    }
    out.push_back(hold);
  }
  return true;
}

}  // namespace

void Handler::ListRules(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovRules(store)));
}

void Handler::CreateRule(web::Context& c) const {
  // On false nothing is read or saved, and this handler adds no reply of its own.
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovRule r;
  web::Binder b(c);
  b.Int("weekday", r.weekday);
  b.Text("start_time", r.start_time);
  b.Text("end_time", r.end_time);
  b.Text("lab_name", r.lab_name);
  // Only the two times are required here; weekday and lab_name go to the repository as they were
  // bound.
  if (!b.Ok() || r.start_time.empty() || r.end_time.empty()) {
    throw web::HttpError(400, "请填写课后时段");
  }
  c.JSON(200, repository::ToJSON(repository::CreateGovRule(store, r)));
}

void Handler::ListReservations(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovReservations(store)));
}

void Handler::CreateReservation(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  repository::GovReservation r;
  std::string start_text;
  std::string end_text;
  nlohmann::json raw_holds;
  web::Binder b(c);
  b.Text("title", r.title);
  b.Text("lab_name", r.lab_name);
  b.Int("publication_id", r.publication_id);
  b.Text("start_at", start_text);
  b.Text("end_at", end_text);
  b.Bool("after_class", r.after_class);
  b.Raw("holds", raw_holds);
  std::vector<repository::GovHold> holds;
  // Parsing needs no earlier b.Ok() test: a text that is no time gives an empty optional, which
  // the condition below answers with the same 400 as a blank title.
  const std::optional<orvella::gov::SentTime> start = orvella::gov::ParseSentTime(start_text);
  const std::optional<orvella::gov::SentTime> end = orvella::gov::ParseSentTime(end_text);
  if (!b.Ok() || !start || !end || !ReadHolds(raw_holds, holds) ||
      text::TrimSpace(r.title).empty()) {
    throw web::HttpError(400, "请填写预约");
  }
  r.start_at = start->at;
  r.end_at = end->at;
  if (r.after_class) {
    // The weekday and time of day are taken from the start as it was sent, not from r.start_at,
    // which no longer carries the sender's offset.
    const orvella::gov::WeekTime slot = orvella::gov::WeekTimeOf(*start);
    // Starts as false so that a failed lookup, which is only logged, refuses the reservation
    // instead of letting it through.
    bool allowed = false;
    try {
      allowed = repository::AfterClassAllowed(store, r.lab_name, slot.weekday, slot.time_of_day);
    } catch (const std::exception& e) {
      log::Error("after-class test failed", {{"error", pg::ErrorMessage(e)}});
    }
    if (!allowed) throw web::HttpError(400, "不在课后预约规则允许的时段");
  }
  try {
    // r is replaced by what the repository returns, so the reply below shows the created
    // reservation and not the request.
    r = repository::CreateGovReservation(store, holds, middleware::CallerID(c), r);
  } catch (const repository::GovConflict&) {
    throw web::HttpError(400, kHoldsExceedStock);
  }
  web::ojson reply = repository::ToJSON(r);
  // The times as they were sent, with their own offsets.
  reply["start_at"] = text::FormatRFC3339(start->at, start->offset_seconds);
  // An offset_seconds of 28800, for example, puts +08:00 at the end of the text.
  reply["end_at"] = text::FormatRFC3339(end->at, end->offset_seconds);
  c.JSON(200, reply);
}

void Handler::ReviewReservation(web::Context& c) const {
  if (!orvella::gov::SchoolOnly(c, mode)) return;
  std::string status;
  std::string note;
  web::Binder b(c);
  b.Text("status", status);
  b.Text("note", note);
  // Outer spaces are forgiven, case is not: " approved " decides, "Approved" is refused. The
  // trimmed word is also what the repository gets.
  status = text::TrimSpace(status);
  // Only the two words decide: a mistyped or missing result approves nothing.
  if (!b.Ok() || (status != "approved" && status != "rejected")) {
    throw web::HttpError(400, "请填写审核结果");
  }
  try {
    repository::ReviewGovReservation(store, web::PathInt(c), status, note);
  } catch (const repository::GovConflict&) {
    // Caught ahead of the general clause so that a stock conflict keeps its own text; other
    // failures, including one from reading the path id, go to Refuse.
    throw web::HttpError(400, kHoldsExceedStock);
  } catch (const std::exception& e) {
    orvella::gov::Refuse(e, 400, "只能审核待处理的预约", "review reservation failed");
  }
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::gov::stock
