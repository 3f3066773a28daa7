/*
 * Serves the equipment catalogue as JSON over the repository. Create and Update read their body
 * through BindEquipment, so both apply the same length limits and status rule before anything is
 * written. Rows come back from the repository and leave through ToJSON, whether listed, read,
 * created or updated. Repository refusals are turned into HTTP answers in the handlers; other
 * exceptions pass on to the caller.
 */
#include "internal/features/experiments/equipment/handler.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "internal/repository/core/store.h"
#include "internal/repository/experiments/equipment.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::equipment {
namespace {

// The body of a create and an update. False when it failed (answered 400).
bool BindEquipment(web::Context& c, repository::LabEquipment& v) {
  // Two ways to refuse: a binder error is answered here by Fail, so a caller that gets false must
  // return without replying again, while a bad status leaves as an exception.
  web::Binder b(c);
  b.Text("name", v.name).Required().MaxLen(128);
  b.Text("code", v.code).MaxLen(64);
  b.Text("subject", v.subject).MaxLen(32);
  b.Text("category", v.category).MaxLen(64);
  b.Text("unit", v.unit).MaxLen(16);
  b.Text("remark", v.remark);
  b.Text("status", v.status).MaxLen(32);
  b.Int("sort_order", v.sort_order);
  b.Text("item_kind", v.item_kind).MaxLen(32);
  b.Bool("has_model_2d", v.has_model_2d);
  b.Bool("has_model_3d", v.has_model_3d);
  b.Text("model_2d_ref", v.model_2d_ref).MaxLen(256);
  b.Text("model_3d_ref", v.model_3d_ref).MaxLen(256);
  b.Text("specs", v.specs);
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  // Runs on updates too, so a blank status in a PUT stores "enabled" and does not keep the row's
  // earlier status.
  std::optional<std::string> status = NormalizeStatus(v.status);
  if (!status) throw web::HttpError(400, "status must be enabled or disabled");
  v.status = *status;
  return true;
}

// A query integer; a value that is not one counts as 0 (the store's defaults then apply).
int QueryNumber(const web::Context& c, std::string_view key, std::string_view fallback) {
  // The fallback stands in only for a missing or empty value; "abc" gives 0, not the fallback.
  std::string v = c.Query(key);
  if (v.empty()) v = std::string(fallback);
  std::optional<int64_t> n = text::ParseInt64(v);
  if (!n) return 0;
  // Clamped before the cast, so a value beyond int, such as 9999999999, becomes the largest int
  // and does not wrap to an unrelated page.
  return static_cast<int>(
      std::clamp<int64_t>(*n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// The comparison is case-sensitive: " disabled " gives "disabled", but "Disabled" gives nothing
// and BindEquipment answers 400.
std::optional<std::string> NormalizeStatus(const std::string& v) {
  const std::string s = text::TrimSpace(v);
  if (s.empty()) return std::string("enabled");
  if (s == "enabled" || s == "disabled") return s;
  return std::nullopt;
}

void Handler::List(web::Context& c) const {
  repository::EquipmentFilter f{c.Query("subject"), c.Query("status"), c.Query("q"),
                                c.Query("has_model")};
  web::ojson items = web::ojson::array();
  // An empty "page=" counts as not given, so only a non-empty value of either parameter switches
  // to paging; the other one then takes its fallback.
  if (c.Query("page").empty() && c.Query("page_size").empty()) {
    for (const auto& row : repository::ListLabEquipment(store, f)) items.push_back(ToJSON(row));
    // Counted before the move below, which leaves items without its rows.
    const size_t n = items.size();
    c.JSON(200, web::ojson{{"items", std::move(items)}, {"total", n}});
    return;
  }
  repository::LabEquipmentListPage p = repository::ListLabEquipmentPaged(
      store, QueryNumber(c, "page", "1"), QueryNumber(c, "page_size", "20"), f);
  for (const auto& row : p.items) items.push_back(ToJSON(row));
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", p.total},
                         {"page", p.page},
                         {"page_size", p.page_size}});
}

void Handler::Get(web::Context& c) const {
  c.JSON(200, ToJSON(repository::GetLabEquipment(store, web::PathInt(c))));
}

void Handler::Create(web::Context& c) const {
  repository::LabEquipment v;
  if (!BindEquipment(c, v)) return;
  // A name left blank fails the write (the route's text), as the catalogue has always answered.
  try {
    c.JSON(201, ToJSON(repository::CreateLabEquipment(store, v)));
  } catch (const repository::EquipmentNameRequired&) {
    repository::AnswerAsFailure();
  }
}

void Handler::Update(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::LabEquipment v;
  if (!BindEquipment(c, v)) return;
  // The failure text follows the step in progress: trouble reading the stored row is reported as
  // "get failed", trouble writing as "update failed".
  c.SetFailText("get failed");
  const repository::LabEquipment stored = repository::GetLabEquipment(store, id);
  // v was built from the body alone, which has no such field, so the stored value must be copied
  // in before the whole row is written.
  v.model_asset_json = stored.model_asset_json;  // never changed through this endpoint
  c.SetFailText("update failed");
  try {
    c.JSON(200, ToJSON(repository::UpdateLabEquipment(store, id, v)));
  } catch (const repository::EquipmentNameRequired&) {
    repository::AnswerAsFailure();
  }
}

void Handler::Delete(web::Context& c) const {
  try {
    repository::DeleteLabEquipment(store, web::PathInt(c));
  } catch (const repository::EquipmentReferenced& e) {
    // A row that is still referenced is a conflict with the current data, so the repository's own
    // text goes out with 409.
    throw web::HttpError(409, e.what());
  }
  c.Status(204);
}

web::ojson ToJSON(const repository::LabEquipment& v) {
  web::ojson j = web::ojson::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["code"] = v.code;
  j["subject"] = v.subject;
  j["category"] = v.category;
  j["unit"] = v.unit;
  j["remark"] = v.remark;
  j["status"] = v.status;
  j["sort_order"] = v.sort_order;
  j["item_kind"] = v.item_kind;
  j["has_model_2d"] = v.has_model_2d;
  j["has_model_3d"] = v.has_model_3d;
  j["model_2d_ref"] = v.model_2d_ref;
  j["model_3d_ref"] = v.model_3d_ref;
  // The stored text is sent as nested JSON, not as a quoted string. Three outcomes: no key when
  // nothing is stored, null when the text does not parse (parsing is told not to throw), otherwise
  // the parsed value.
  if (!v.model_asset_json.empty()) {
    web::ojson raw = web::ojson::parse(v.model_asset_json, nullptr, false);
    j["model_asset_json"] = raw.is_discarded() ? web::ojson(nullptr) : raw;
  }
  j["specs"] = v.specs;
  j["created_at"] = text::FormatRFC3339Nano(v.created_at);
  j["updated_at"] = text::FormatRFC3339Nano(v.updated_at);
  return j;
}

}  // namespace orvella::features::experiments::equipment
