/*
 * Serves the dimension catalogue by handing one table of functions, kOps, to the shared record
 * helpers. The table joins the body binder, the store calls and the reply form, so the handlers
 * for single records hold no logic of their own. Only the list is written out here, as it has its
 * own filters, and it uses the same reply form.
 */
#include "internal/features/curriculum/assessment/handler.h"

#include <optional>
#include <utility>

#include "internal/repository/curriculum/assessment_dimension.h"
#include "internal/repository/curriculum/catalog_dimension_json.h"
#include "internal/services/curriculum/requests/store_errors.h"
#include "internal/services/curriculum/scenarios/scenariokit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::features::curriculum::assessment {
namespace {

using repository::AssessmentDimension;
using repository::AssessmentDimensionInput;

// No declarative checks: the store's normalisation checks the values.
scenariokit::BoundBody<AssessmentDimensionInput> BindBody(web::Context& c) {
  scenariokit::BoundBody<AssessmentDimensionInput> body;
  web::Binder b(c);
  b.Text("code", body.fields.code);
  b.Text("name", body.fields.name);
  b.Text("dim_type", body.fields.dim_type);
  b.Text("subject_code", body.fields.subject_code);
  b.Text("stage", body.fields.stage);
  b.Text("description", body.fields.description);
  b.Int("sort_order", body.fields.sort_order);
  // Bound beside the fields rather than into them, so the code that takes the body has to bring
  // the two together.
  b.Bool("enabled", body.enabled);
  b.Text("remark", body.fields.remark);
  // Each binding failure gives this one text, without naming the key at fault.
  if (!b.Ok()) throw web::HttpError(400, "invalid body");
  return body;
}

// Gives kOps a plain function to point to; the list calls it too, so both build a record's reply
// alike.
web::ojson Form(const AssessmentDimension& d) { return repository::ToJSON(d); }

// A literacy dimension's subject must exist in the subject catalogue.
const scenariokit::RecordOps<AssessmentDimension, AssessmentDimensionInput> kOps{
    .bind = &BindBody,
    .get = &repository::GetAssessmentDimension,
    .create = &repository::CreateAssessmentDimension,
    .update = &repository::UpdateAssessmentDimension,
    .remove = &repository::DeleteAssessmentDimension,
    .form = &Form,
    .save = {.foreign_key = curriculumkit::kUnknownSubject}};

}  // namespace

void Handler::List(web::Context& c) const {
  // Made an array from the start, so an empty result is sent as [] and not as null.
  web::ojson items = web::ojson::array();
  // Trimming makes " x " filter like "x", and a parameter of blanks alone filter like an empty
  // one.
  for (const AssessmentDimension& d : repository::ListAssessmentDimensions(
           store, text::TrimSpace(c.Query("type")), text::TrimSpace(c.Query("subject")),
           scenariokit::QueryFlag(c, "all"))) {
    items.push_back(Form(d));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::Get(web::Context& c) const { scenariokit::GetRecord(c, store, kOps); }

void Handler::Create(web::Context& c) const { scenariokit::CreateRecord(c, store, kOps); }

void Handler::Update(web::Context& c) const { scenariokit::UpdateRecord(c, store, kOps); }

void Handler::Delete(web::Context& c) const { scenariokit::DeleteRecord(c, store, kOps); }

}  // namespace orvella::features::curriculum::assessment
