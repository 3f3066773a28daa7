// The catalogue of material collection dimensions: the dimensions under which teaching material is
// collected (table material_collection_dimensions), in the shape of catalog_dimension.h.
#pragma once

#include "internal/repository/curriculum/catalog_dimension.h"

namespace orvella::repository {

using MaterialCollectionDimension = CatalogDimension;

// Like the functions below, this only fixes the catalogue key and hands the work to the shared
// implementation, so a change of behaviour made there reaches this catalogue too.
inline std::vector<MaterialCollectionDimension> ListMaterialDimensions(Store& store,
                                                                       bool include_disabled) {
  return ListCatalogDimensions(store, DimensionCatalog::kMaterialCollection, include_disabled);
}
inline MaterialCollectionDimension GetMaterialDimension(Store& store, int64_t id) {
  return GetCatalogDimension(store, DimensionCatalog::kMaterialCollection, id);
}
// The input is taken by value and moved on, so a caller that has finished with it can move it in
// and avoid copying its texts.
inline MaterialCollectionDimension CreateMaterialDimension(Store& store, CatalogDimensionInput in) {
  return CreateCatalogDimension(store, DimensionCatalog::kMaterialCollection, std::move(in));
}
inline MaterialCollectionDimension UpdateMaterialDimension(Store& store, int64_t id,
                                                           CatalogDimensionInput in) {
  return UpdateCatalogDimension(store, DimensionCatalog::kMaterialCollection, id, std::move(in));
}
inline void DeleteMaterialDimension(Store& store, int64_t id) {
  DeleteCatalogDimension(store, DimensionCatalog::kMaterialCollection, id);
}

// The pointers are matched to the fields by position, so they must stay in the order list, get,
// create, update, delete. The alias is CatalogDimension itself, which lets these functions fit the
// common table type.
inline constexpr DimensionCatalogOps kMaterialDimensionOps{
    &ListMaterialDimensions, &GetMaterialDimension, &CreateMaterialDimension,
    &UpdateMaterialDimension, &DeleteMaterialDimension};

}  // namespace orvella::repository
