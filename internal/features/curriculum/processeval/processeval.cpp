/*
 * Each endpoint passes the request, the store and kProcessEvalDimensionOps to the scenariokit
 * function for its action. Nothing is bound, checked or formatted here, so a change to the
 * behaviour of one endpoint belongs in scenariokit or in that table.
 */
#include "internal/features/curriculum/processeval/handler.h"

#include "internal/repository/curriculum/process_eval_dimension.h"
#include "internal/services/curriculum/scenarios/scenariokit.h"

namespace orvella::features::curriculum::processeval {

using repository::kProcessEvalDimensionOps;

void Handler::List(web::Context& c) const {
  scenariokit::ListDimensions(c, store, kProcessEvalDimensionOps);
}

void Handler::Get(web::Context& c) const {
  scenariokit::GetDimension(c, store, kProcessEvalDimensionOps);
}

void Handler::Create(web::Context& c) const {
  scenariokit::CreateDimension(c, store, kProcessEvalDimensionOps);
}

void Handler::Update(web::Context& c) const {
  scenariokit::UpdateDimension(c, store, kProcessEvalDimensionOps);
}

void Handler::Delete(web::Context& c) const {
  scenariokit::DeleteDimension(c, store, kProcessEvalDimensionOps);
}

}  // namespace orvella::features::curriculum::processeval
