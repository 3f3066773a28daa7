// The catalogue of process evaluation dimensions: the dimensions of evaluating how students work
// through an activity (table process_eval_dimensions), in the shape of catalog_dimension.h.
#pragma once

#include "internal/repository/curriculum/catalog_dimension.h"

namespace orvella::repository {

using ProcessEvalDimension = CatalogDimension;

// The key kProcessEval is the one thing this family of functions adds. It must be the same in all
// five, or a dimension listed from one catalogue would be read or changed in another.
inline std::vector<ProcessEvalDimension> ListProcessEvalDimensions(Store& store,
                                                                   bool include_disabled) {
  return ListCatalogDimensions(store, DimensionCatalog::kProcessEval, include_disabled);
}
inline ProcessEvalDimension GetProcessEvalDimension(Store& store, int64_t id) {
  return GetCatalogDimension(store, DimensionCatalog::kProcessEval, id);
}
inline ProcessEvalDimension CreateProcessEvalDimension(Store& store, CatalogDimensionInput in) {
  return CreateCatalogDimension(store, DimensionCatalog::kProcessEval, std::move(in));
}
// The id is looked up within this catalogue, so an id obtained from a different catalogue must not
// be passed here.
inline ProcessEvalDimension UpdateProcessEvalDimension(Store& store, int64_t id,
                                                       CatalogDimensionInput in) {
  return UpdateCatalogDimension(store, DimensionCatalog::kProcessEval, id, std::move(in));
}
inline void DeleteProcessEvalDimension(Store& store, int64_t id) {
  DeleteCatalogDimension(store, DimensionCatalog::kProcessEval, id);
}

// Lets code work on this catalogue through function pointers without naming its functions. The
// initialisers are positional, so a field added to or moved in DimensionCatalogOps needs the same
// change here.
inline constexpr DimensionCatalogOps kProcessEvalDimensionOps{
    &ListProcessEvalDimensions, &GetProcessEvalDimension, &CreateProcessEvalDimension,
    &UpdateProcessEvalDimension, &DeleteProcessEvalDimension};

}  // namespace orvella::repository
