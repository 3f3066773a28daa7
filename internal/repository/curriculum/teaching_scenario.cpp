#include "internal/repository/curriculum/teaching_scenario.h"

#include "internal/repository/core/query_builder.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/catalog_json_text.h"
#include "internal/repository/curriculum/catalog_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

const std::string& ScenarioColumns() {
  static const std::string kColumns =
      "id, code, title, subject_code, stage, grade, scene_type, scenario_text, "
      "driving_question,"
      " COALESCE(NULLIF(dimension_codes_json::text, ''), '[]'),"
      " COALESCE(NULLIF(material_dimension_codes_json::text, ''), 'null'),"
      " COALESCE(NULLIF(process_dimension_codes_json::text, ''), 'null'),"
      " is_sample, sort_order, enabled, remark, " +
      SqlRFC3339("created_at") + ", " + SqlRFC3339("updated_at");
  return kColumns;
}

// A stored JSON null (or no value) of the two later code lists reads as an empty list.
std::string ScenarioCodeList(std::string raw) { return raw == "null" ? "[]" : raw; }

TeachingScenario ScanScenario(const pg::Row& r) {
  TeachingScenario s;
  s.id = r[0].as<int64_t>();
  s.code = r[1].as<std::string>();
  s.title = r[2].as<std::string>();
  s.subject_code = r[3].as<std::string>();
  s.stage = r[4].as<std::string>();
  s.grade = r[5].as<std::string>();
  s.scene_type = r[6].as<std::string>();
  s.scenario_text = r[7].as<std::string>();
  s.driving_question = r[8].as<std::string>();
  s.dimension_codes_json = r[9].as<std::string>();
  s.material_dimension_codes_json = ScenarioCodeList(r[10].as<std::string>());
  s.process_dimension_codes_json = ScenarioCodeList(r[11].as<std::string>());
  s.is_sample = r[12].as<bool>();
  s.sort_order = r[13].as<int>();
  s.enabled = r[14].as<bool>();
  s.remark = r[15].as<std::string>();
  s.created_at = r[16].as<std::string>();
  s.updated_at = r[17].as<std::string>();
  return s;
}

void normalizeTeachingScenarioInput(TeachingScenarioInput& in, bool creating) {
  in.code = text::ToUpper(text::TrimSpace(in.code));
  in.title = text::TrimSpace(in.title);
  in.subject_code = text::ToLower(text::TrimSpace(in.subject_code));
  in.stage = text::ToLower(text::TrimSpace(in.stage));
  in.grade = text::TrimSpace(in.grade);
  in.scene_type = text::ToLower(text::TrimSpace(in.scene_type));
  in.scenario_text = text::TrimSpace(in.scenario_text);
  in.driving_question = text::TrimSpace(in.driving_question);
  in.remark = text::TrimSpace(in.remark);
  if (creating && in.code.empty()) throw CatalogRefused("code required");
  if (in.title.empty()) throw CatalogRefused("title required");
  if (in.subject_code.empty()) throw CatalogRefused("subject_code required");
  if (in.stage.empty()) in.stage = "compulsory";
  if (in.stage != "compulsory" && in.stage != "senior" && in.stage != "both") {
    throw CatalogRefused("invalid stage");
  }
  if (in.scene_type.empty()) in.scene_type = "life";
  static const char* const kSceneTypes[] = {"lab",     "life",        "nature",
                                            "society", "engineering", "other"};
  bool known = false;
  for (const char* t : kSceneTypes) known = known || in.scene_type == t;
  if (!known) throw CatalogRefused("invalid scene_type");
  NormalizeJSONText(in.dimension_codes_json, "[]", "invalid dimension_codes_json");
  NormalizeJSONText(in.material_dimension_codes_json, "[]",
                    "invalid material_dimension_codes_json");
  NormalizeJSONText(in.process_dimension_codes_json, "[]", "invalid process_dimension_codes_json");
}

}  // namespace

std::vector<TeachingScenario> ListTeachingScenarios(Store& store, const std::string& subject_code,
                                                    const std::string& scene_type,
                                                    bool samples_only, bool include_disabled) {
  Filters f;
  if (!include_disabled) f.Equal("enabled", true);
  if (samples_only) f.Equal("is_sample", true);
  if (!subject_code.empty()) f.Equal("subject_code", subject_code);
  if (!scene_type.empty()) f.Equal("scene_type", scene_type);
  pg::Result rows = store.pool.Query("SELECT " + ScenarioColumns() + " FROM teaching_scenarios" +
                                         f.Where() + " ORDER BY sort_order, id",
                                     f.args());
  return ScanCatalogRows(rows, &ScanScenario);
}

TeachingScenario GetTeachingScenario(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT " + ScenarioColumns() + " FROM teaching_scenarios WHERE id = $1", id);
  return ScanCatalogRow(rows, &ScanScenario);
}

TeachingScenario CreateTeachingScenario(Store& store, TeachingScenarioInput in) {
  normalizeTeachingScenarioInput(in, true);
  return ScanScenario(store.pool.QueryRow(
      "INSERT INTO teaching_scenarios (code, title, subject_code, stage, "
      "grade, scene_type,"
      " scenario_text, driving_question, dimension_codes_json, "
      "material_dimension_codes_json,"
      " process_dimension_codes_json, is_sample, sort_order, enabled, remark)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9::json, $10::json, "
      "$11::json, $12, $13, $14,"
      " $15) RETURNING " +
          ScenarioColumns(),
      in.code, in.title, in.subject_code, in.stage, in.grade, in.scene_type, in.scenario_text,
      in.driving_question, in.dimension_codes_json, in.material_dimension_codes_json,
      in.process_dimension_codes_json, in.is_sample, in.sort_order, in.enabled, in.remark));
}

TeachingScenario UpdateTeachingScenario(Store& store, int64_t id, TeachingScenarioInput in) {
  normalizeTeachingScenarioInput(in, false);
  pg::Result rows = store.pool.Query(
      "UPDATE teaching_scenarios SET title = $2, subject_code = $3, stage = "
      "$4, grade = $5,"
      " scene_type = $6, scenario_text = $7, driving_question = $8, "
      "dimension_codes_json = $9::json,"
      " material_dimension_codes_json = $10::json, "
      "process_dimension_codes_json = $11::json,"
      " is_sample = $12, sort_order = $13, enabled = $14, remark = $15, "
      "updated_at = now()"
      " WHERE id = $1 RETURNING " +
          ScenarioColumns(),
      id, in.title, in.subject_code, in.stage, in.grade, in.scene_type, in.scenario_text,
      in.driving_question, in.dimension_codes_json, in.material_dimension_codes_json,
      in.process_dimension_codes_json, in.is_sample, in.sort_order, in.enabled, in.remark);
  return ScanCatalogRow(rows, &ScanScenario);
}

void DeleteTeachingScenario(Store& store, int64_t id) {
  DeleteCatalogRow(store, "teaching_scenarios", id);
}

}  // namespace orvella::repository
