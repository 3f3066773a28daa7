/*
 * Serves the endpoints of a plain dimension catalogue by turning its DimensionCatalogOps into a
 * RecordOps and handing that to the record templates of the header. The templates read the path
 * ID, bind the body, call the store and write the reply; this code supplies the binding and the
 * reply form. Listing has no such template and builds its reply itself. The flag and JSON text
 * helpers hold no state.
 */
#include "internal/services/curriculum/scenarios/scenariokit.h"

#include <optional>
#include <utility>

#include "internal/repository/curriculum/catalog_dimension.h"
#include "internal/repository/curriculum/catalog_dimension_json.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::scenariokit {
namespace {

using repository::CatalogDimension;
using repository::CatalogDimensionInput;

// `enabled` is bound to the optional beside the fields, not into them, so that a create can
// default it to true and an update can keep the stored value. The binder is asked once, after the
// last field, and a failure ends the request with 400 before any write.
BoundBody<CatalogDimensionInput> BindDimensionBody(web::Context& c) {
  BoundBody<CatalogDimensionInput> body;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("name", body.fields.name);
  b.Text("description", body.fields.description);
  b.Int("sort_order", body.fields.sort_order);
  b.Bool("enabled", body.enabled);
  b.Text("remark", body.fields.remark);
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  return body;
}

web::ojson DimensionForm(const CatalogDimension& d) { return repository::ToJSON(d); }

// The record operations of a plain dimension catalogue. Dimension catalogues refer to nothing; a
// refused reference cannot happen.
RecordOps<CatalogDimension, CatalogDimensionInput> DimensionRecordOps(
    const repository::DimensionCatalogOps& ops) {
  return {.bind = &BindDimensionBody,
          .get = ops.get,
          .create = ops.create,
          .update = ops.update,
          .remove = ops.remove,
          .form = &DimensionForm,
          .save = {}};
}

}  // namespace

bool QueryFlag(const web::Context& c, std::string_view key) { return c.Query(key) == "1"; }

std::string JSONText(const nlohmann::json& value) {
  // dump() of a null would give the text "null", so null is mapped to the empty string first.
  return value.is_null() ? std::string() : value.dump();
}

// The text must be valid JSON: parse throws on anything else, including the empty text JSONText
// gives for null.
web::ojson JSONValue(const std::string& text) { return web::ojson::parse(text); }

void ListDimensions(web::Context& c, repository::Store& store,
                    const repository::DimensionCatalogOps& ops) {
  // Starting from an explicit array makes an empty catalogue answer "items": [] and not null.
  web::ojson items = web::ojson::array();
  for (const CatalogDimension& d : ops.list(store, QueryFlag(c, "all"))) {
    items.push_back(DimensionForm(d));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void GetDimension(web::Context& c, repository::Store& store,
                  const repository::DimensionCatalogOps& ops) {
  GetRecord(c, store, DimensionRecordOps(ops));
}

void CreateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops) {
  CreateRecord(c, store, DimensionRecordOps(ops));
}

void UpdateDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops) {
  // The stored record is read before the body is bound, so a missing ID answers 404 even when the
  // body is invalid too.
  UpdateRecord(c, store, DimensionRecordOps(ops));  // the read's text: "load failed"
}

void DeleteDimension(web::Context& c, repository::Store& store,
                     const repository::DimensionCatalogOps& ops) {
  DeleteRecord(c, store, DimensionRecordOps(ops));
}

}  // namespace orvella::scenariokit
