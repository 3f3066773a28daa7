// The shape shared by the material collection and the process evaluation dimension catalogues: a
// coded entry with a name, a description, a position and an enabled flag. The code is stored
// trimmed and upper-cased and never changes after the insert. Each operation is one statement;
// refusals of the input are CatalogRefused ("code required", "name required"), and database errors
// (a duplicate code, 23505) pass up unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct CatalogDimension {
  int64_t id = 0;
  std::string code;
  std::string name;
  std::string description;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
  std::string created_at;  // UTC to the second, "…Z"
  std::string updated_at;
};

// The values of a create or an update; an update ignores the code.
struct CatalogDimensionInput {
  std::string code;
  std::string name;
  std::string description;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// The catalogues of this shape; each names its own table.
enum class DimensionCatalog { kMaterialCollection, kProcessEval };

// Enabled entries only unless include_disabled; by sort order, then ID.
std::vector<CatalogDimension> ListCatalogDimensions(Store& store, DimensionCatalog catalog,
                                                    bool include_disabled);
// Throws NotFound.
CatalogDimension GetCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id);
CatalogDimension CreateCatalogDimension(Store& store, DimensionCatalog catalog,
                                        CatalogDimensionInput in);
// Writes everything but the code; the code is not required. Throws CatalogRefused, NotFound.
CatalogDimension UpdateCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id,
                                        CatalogDimensionInput in);
// Throws NotFound when no row was deleted.
void DeleteCatalogDimension(Store& store, DimensionCatalog catalog, int64_t id);

// The five operations of one catalogue, for the endpoints that serve any of them.
struct DimensionCatalogOps {
  std::vector<CatalogDimension> (*list)(Store&, bool include_disabled);
  CatalogDimension (*get)(Store&, int64_t id);
  CatalogDimension (*create)(Store&, CatalogDimensionInput in);
  CatalogDimension (*update)(Store&, int64_t id, CatalogDimensionInput in);
  void (*remove)(Store&, int64_t id);
};

}  // namespace orvella::repository
