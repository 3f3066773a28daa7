// Teaching scenarios: real-world situations with a narrative and a driving question, tagged by
// subject, school stage, grade and kind of setting, with the codes of the evaluation dimensions
// they exercise (three JSON values, only checked to be JSON). The code is stored trimmed and
// upper-cased and never changes after the insert. Each operation is one statement; refusals of the
// input are CatalogRefused with the text the endpoints answer with, and database errors (a
// duplicate code, 23505; a subject the catalogue lacks, 23503) pass up unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct TeachingScenario {
  int64_t id = 0;
  std::string code;
  std::string title;
  std::string subject_code;
  std::string stage;  // "compulsory", "senior" or "both"
  std::string grade;
  std::string scene_type;  // "life", "lab", "nature", "society", "engineering"
                           // or "other"
  std::string scenario_text;
  std::string driving_question;
  std::string dimension_codes_json = "[]";           // raw JSON
  std::string material_dimension_codes_json = "[]";  // raw JSON; NULL reads as "[]"
  std::string process_dimension_codes_json = "[]";   // raw JSON; NULL reads as "[]"
  bool is_sample = true;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
  std::string created_at;  // UTC to the second, "…Z"
  std::string updated_at;
};

// The values of a create or an update (an update ignores the code); the JSON values are raw text,
// empty for none.
struct TeachingScenarioInput {
  std::string code;
  std::string title;
  std::string subject_code;
  std::string stage;
  std::string grade;
  std::string scene_type;
  std::string scenario_text;
  std::string driving_question;
  std::string dimension_codes_json;
  std::string material_dimension_codes_json;
  std::string process_dimension_codes_json;
  bool is_sample = true;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// Scenarios of the exact subject and scene type (each ignored when empty), samples only when asked,
// enabled ones only unless include_disabled; by sort order, then ID.
std::vector<TeachingScenario> ListTeachingScenarios(Store& store, const std::string& subject_code,
                                                    const std::string& scene_type,
                                                    bool samples_only, bool include_disabled);
// Throws NotFound.
TeachingScenario GetTeachingScenario(Store& store, int64_t id);
// Throws CatalogRefused ("code required", "title required", "subject_code required", "invalid
// stage", "invalid scene_type", "invalid dimension_codes_json", "invalid
// material_dimension_codes_json", "invalid process_dimension_codes_json").
TeachingScenario CreateTeachingScenario(Store& store, TeachingScenarioInput in);
// Writes everything but the code; the code is not required. Throws CatalogRefused, NotFound.
TeachingScenario UpdateTeachingScenario(Store& store, int64_t id, TeachingScenarioInput in);
// Throws NotFound when no row was deleted; the scenario's materials go with it.
void DeleteTeachingScenario(Store& store, int64_t id);

}  // namespace orvella::repository
