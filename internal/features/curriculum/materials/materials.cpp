/*
 * Serves the materials of teaching scenarios and a catalogue of material dimensions from one
 * Handler. Material requests work from kOps, which ties BindBody, the repository functions and
 * ToJSON together. Get and delete hand the whole table to scenariokit, while create and update use
 * its parts one by one, because the scenario id has to be settled between binding the body and
 * saving it. Both material lists end in ListReply. The dimension endpoints use
 * kMaterialDimensionOps instead and share nothing with the materials but the store.
 */
#include "internal/features/curriculum/materials/handler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "internal/repository/curriculum/material_dimension.h"
#include "internal/repository/curriculum/scenario_material.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "internal/services/curriculum/scenarios/scenariokit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::curriculum::materials {
namespace {

using repository::kMaterialDimensionOps;
using repository::ScenarioMaterialInput;
using repository::TeachingScenarioMaterial;

// No declarative checks: the store's normalisation checks the values.
scenariokit::BoundBody<ScenarioMaterialInput> BindBody(web::Context& c) {
  scenariokit::BoundBody<ScenarioMaterialInput> body;
  nlohmann::json dimensions;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("title", body.fields.title);
  b.Text("source_name", body.fields.source_name);
  b.Text("source_url", body.fields.source_url);
  b.Text("summary", body.fields.summary);
  // Held as parsed JSON until the whole body has passed b.Ok(), then turned into the text that the
  // input struct carries.
  b.Raw("dimension_codes_json", dimensions);
  b.Int("sort_order", body.fields.sort_order);
  // enabled is bound on the BoundBody itself, not in its fields, and travels with it to
  // ReplyCreated or ReplyUpdated.
  b.Bool("enabled", body.enabled);
  b.Text("remark", body.fields.remark);
  b.Int("scenario_id", body.fields.scenario_id);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  body.fields.dimension_codes_json = scenariokit::JSONText(dimensions);
  return body;
}

// A material's scenario must exist.
const scenariokit::RecordOps<TeachingScenarioMaterial, ScenarioMaterialInput> kOps{
    .bind = &BindBody,
    .get = &repository::GetScenarioMaterial,
    .create = &repository::CreateScenarioMaterial,
    .update = &repository::UpdateScenarioMaterial,
    .remove = &repository::DeleteScenarioMaterial,
    .form = &ToJSON,
    .save = {.foreign_key = "情境不存在"}};

void ListReply(web::Context& c, repository::Store& store, int64_t scenario_id) {
  // Starts as an empty array, since a default JSON value is null: with no materials the reply is
  // {"items": []}.
  web::ojson items = web::ojson::array();
  for (const TeachingScenarioMaterial& m :
       repository::ListScenarioMaterials(store, scenario_id, scenariokit::QueryFlag(c, "all"))) {
    items.push_back(ToJSON(m));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace

web::ojson ToJSON(const TeachingScenarioMaterial& m) {
  web::ojson j;
  j["id"] = m.id;
  j["scenario_id"] = m.scenario_id;
  j["code"] = m.code;
  j["title"] = m.title;
  j["source_name"] = m.source_name;
  j["source_url"] = m.source_url;
  j["summary"] = m.summary;
  // Kept as text in the record; JSONValue makes it a JSON value again, so clients get back the
  // shape they send, not a quoted string.
  j["dimension_codes_json"] = scenariokit::JSONValue(m.dimension_codes_json);
  j["sort_order"] = m.sort_order;
  j["enabled"] = m.enabled;
  j["remark"] = m.remark;
  j["created_at"] = m.created_at;
  j["updated_at"] = m.updated_at;
  web::PutNonEmpty(j, "scenario_code", m.scenario_code);
  web::PutNonEmpty(j, "scenario_title", m.scenario_title);
  return j;
}

void Handler::ListMaterials(web::Context& c) const {
  // Stays 0 when the query is absent or empty, and ListReply passes that 0 on to the store. "12"
  // gives 12, while "abc" is refused with 400.
  int64_t scenario_id = 0;
  if (const std::string raw = c.Query("scenario_id"); !raw.empty()) {
    const std::optional<int64_t> parsed = text::ParseInt64(raw);
    if (!parsed) throw web::HttpError(400, "invalid scenario_id");
    scenario_id = *parsed;
  }
  ListReply(c, store, scenario_id);
}

void Handler::ListScenarioMaterials(web::Context& c) const { ListReply(c, store, web::PathID(c)); }

void Handler::GetMaterialItem(web::Context& c) const { scenariokit::GetRecord(c, store, kOps); }

void Handler::CreateMaterialItem(web::Context& c) const {
  // Serves two routes, so the body is bound first and its scenario_id may still be replaced below.
  scenariokit::BoundBody<ScenarioMaterialInput> body = kOps.bind(c);
  // Under a scenario the path names it, whatever the body says.
  if (!c.Param("id").empty()) {
    body.fields.scenario_id = web::PathID(c, {.refusal = "invalid scenario id"});
  }
  scenariokit::ReplyCreated(
      c, kOps.save, std::move(body),
      [&](const ScenarioMaterialInput& in) { return kOps.create(store, in); }, kOps.form);
}

void Handler::UpdateMaterialItem(web::Context& c) const {
  const int64_t id = web::PathID(c);
  // Loaded before the body is bound: it supplies the scenario to fall back on, and ReplyUpdated
  // needs it as well.
  const TeachingScenarioMaterial current = kOps.get(store, id);
  scenariokit::BoundBody<ScenarioMaterialInput> body = kOps.bind(c);
  // A material moves only to a scenario the body names.
  if (body.fields.scenario_id <= 0) body.fields.scenario_id = current.scenario_id;
  scenariokit::ReplyUpdated(
      c, kOps.save, current, std::move(body),
      [&](const ScenarioMaterialInput& in) { return kOps.update(store, id, in); }, kOps.form);
}

void Handler::DeleteMaterialItem(web::Context& c) const {
  scenariokit::DeleteRecord(c, store, kOps);
}

// From here on the plain names List, Get, Create, Update and Delete act on dimensions; the
// material endpoints carry Material in their names.
void Handler::List(web::Context& c) const {
  scenariokit::ListDimensions(c, store, kMaterialDimensionOps);
}

void Handler::Get(web::Context& c) const {
  scenariokit::GetDimension(c, store, kMaterialDimensionOps);
}

void Handler::Create(web::Context& c) const {
  scenariokit::CreateDimension(c, store, kMaterialDimensionOps);
}

void Handler::Update(web::Context& c) const {
  scenariokit::UpdateDimension(c, store, kMaterialDimensionOps);
}

void Handler::Delete(web::Context& c) const {
  scenariokit::DeleteDimension(c, store, kMaterialDimensionOps);
}

}  // namespace orvella::features::curriculum::materials
