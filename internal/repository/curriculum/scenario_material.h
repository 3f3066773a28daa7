// The materials of a teaching scenario: sources with a title, the name and address of the source, a
// summary and the codes of the dimensions the material serves (raw JSON, only checked to be JSON).
// A material is read only with its scenario: one whose scenario row is gone is neither listed nor
// found. The code is stored trimmed and upper-cased and never changes after the insert; a material
// may move to another scenario. Refusals of the input are CatalogRefused with the text the
// endpoints answer with; database errors (a duplicate code, 23505; a scenario that does not exist,
// 23503) pass up unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct TeachingScenarioMaterial {
  int64_t id = 0;
  int64_t scenario_id = 0;
  std::string code;
  std::string title;
  std::string source_name;
  std::string source_url;
  std::string summary;
  std::string dimension_codes_json = "[]";  // raw JSON; "[]" when empty
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
  std::string created_at;  // UTC to the second, "…Z"
  std::string updated_at;
  std::string scenario_code;  // of the material's scenario
  std::string scenario_title;
};

// The values of a create or an update (an update ignores the code).
struct ScenarioMaterialInput {
  int64_t scenario_id = 0;
  std::string code;
  std::string title;
  std::string source_name;
  std::string source_url;
  std::string summary;
  std::string dimension_codes_json;  // raw JSON; empty for none
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// The materials of one scenario (every scenario for an ID of 0 or less), enabled ones only unless
// include_disabled; by sort order, then ID.
std::vector<TeachingScenarioMaterial> ListScenarioMaterials(Store& store, int64_t scenario_id,
                                                            bool include_disabled);
// Throws NotFound, also for a material whose scenario is gone.
TeachingScenarioMaterial GetScenarioMaterial(Store& store, int64_t id);
// Throws CatalogRefused ("code required", "title required", "scenario_id required", "invalid
// dimension_codes_json"). Two statements: the insert, then the read with the scenario.
TeachingScenarioMaterial CreateScenarioMaterial(Store& store, ScenarioMaterialInput in);
// Writes everything but the code; the code is not required. Throws CatalogRefused, NotFound.
TeachingScenarioMaterial UpdateScenarioMaterial(Store& store, int64_t id, ScenarioMaterialInput in);
// Throws NotFound when no row was deleted.
void DeleteScenarioMaterial(Store& store, int64_t id);

}  // namespace orvella::repository
