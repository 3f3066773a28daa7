/*
 * Stores and reads the materials of teaching scenarios. A write first normalises its own copy of
 * the input and refuses bad values, then runs its statement, and then reads the material back by
 * ID, so its result has the same form as any other read. The reads share one column list with its
 * join and one scan function, which have to agree on the order of the columns. Nothing is kept
 * between calls but that column text.
 */
#include "internal/repository/curriculum/scenario_material.h"

#include "internal/repository/core/query_builder.h"
#include "internal/repository/curriculum/catalog_errors.h"
#include "internal/repository/curriculum/catalog_json_text.h"
#include "internal/repository/curriculum/catalog_rows.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// Ends with the FROM and the JOIN, so callers add only WHERE and ORDER BY. Both tables have id,
// code and title, so conditions need the m. or s. prefix. A NULL or empty dimension list reads as
// "[]".
const std::string& MaterialColumns() {
  static const std::string kColumns =
      "m.id, m.scenario_id, m.code, m.title, m.source_name, m.source_url, "
      "m.summary,"
      " COALESCE(NULLIF(m.dimension_codes_json::text, ''), '[]'), "
      "m.sort_order, m.enabled,"
      " m.remark, " +
      SqlRFC3339("m.created_at") + ", " + SqlRFC3339("m.updated_at") +
      ", s.code, s.title FROM teaching_scenario_materials m"
      " JOIN teaching_scenarios s ON s.id = m.scenario_id";
  return kColumns;
}

// Reads by position: 0 to 12 are the material's own columns, 13 and 14 the code and title of its
// scenario. A column put in the middle of MaterialColumns shifts every index after it.
TeachingScenarioMaterial ScanMaterial(const pg::Row& r) {
  TeachingScenarioMaterial m;
  m.id = r[0].as<int64_t>();
  m.scenario_id = r[1].as<int64_t>();
  m.code = r[2].as<std::string>();
  m.title = r[3].as<std::string>();
  m.source_name = r[4].as<std::string>();
  m.source_url = r[5].as<std::string>();
  m.summary = r[6].as<std::string>();
  m.dimension_codes_json = r[7].as<std::string>();
  m.sort_order = r[8].as<int>();
  m.enabled = r[9].as<bool>();
  m.remark = r[10].as<std::string>();
  m.created_at = r[11].as<std::string>();
  m.updated_at = r[12].as<std::string>();
  m.scenario_code = r[13].as<std::string>();
  m.scenario_title = r[14].as<std::string>();
  return m;
}

// Works in place; trimming comes first so that a title of spaces counts as empty. With several
// faults the first check decides: code, title, scenario_id, then the JSON. For example " m1 "
// becomes "M1".
void normalizeScenarioMaterialInput(ScenarioMaterialInput& in, bool creating) {
  in.code = text::ToUpper(text::TrimSpace(in.code));
  in.title = text::TrimSpace(in.title);
  in.source_name = text::TrimSpace(in.source_name);
  in.source_url = text::TrimSpace(in.source_url);
  in.summary = text::TrimSpace(in.summary);
  in.remark = text::TrimSpace(in.remark);
  // An update never writes the code, so it may leave it empty.
  if (creating && in.code.empty()) throw CatalogRefused("code required");
  if (in.title.empty()) throw CatalogRefused("title required");
  // Catches the default of 0 and negative IDs. Whether a positive ID exists is left to the foreign
  // key.
  if (in.scenario_id <= 0) throw CatalogRefused("scenario_id required");
  NormalizeJSONText(in.dimension_codes_json, "[]", "invalid dimension_codes_json");
}

}  // namespace

std::vector<TeachingScenarioMaterial> ListScenarioMaterials(Store& store, int64_t scenario_id,
                                                            bool include_disabled) {
  // The filters hold the conditions together with their values, so Where() and args() must come
  // from the same object and the calls must all be made before the query.
  Filters f;
  if (scenario_id > 0) f.Equal("m.scenario_id", scenario_id);
  if (!include_disabled) f.Equal("m.enabled", true);
  pg::Result rows = store.pool.Query(
      "SELECT " + MaterialColumns() + f.Where() + " ORDER BY m.sort_order, m.id", f.args());
  return ScanCatalogRows(rows, &ScanMaterial);
}

TeachingScenarioMaterial GetScenarioMaterial(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query("SELECT " + MaterialColumns() + " WHERE m.id = $1", id);
  return ScanCatalogRow(rows, &ScanMaterial);
}

TeachingScenarioMaterial CreateScenarioMaterial(Store& store, ScenarioMaterialInput in) {
  normalizeScenarioMaterialInput(in, true);
  // RETURNING could give only columns of the inserted row, not the scenario's code and title,
  // hence just the ID here and a read with the join after it.
  const int64_t id =
      store.pool
          .QueryRow(
              "INSERT INTO teaching_scenario_materials (scenario_id, "
              "code, title, source_name,"
              " source_url, summary, dimension_codes_json, sort_order, "
              "enabled, remark)"
              " VALUES ($1, $2, $3, $4, $5, $6, $7::json, $8, $9, $10) "
              "RETURNING id",
              in.scenario_id, in.code, in.title, in.source_name, in.source_url, in.summary,
              in.dimension_codes_json, in.sort_order, in.enabled, in.remark)[0]
          .as<int64_t>();
  return GetScenarioMaterial(store, id);
}

TeachingScenarioMaterial UpdateScenarioMaterial(Store& store, int64_t id,
                                                ScenarioMaterialInput in) {
  normalizeScenarioMaterialInput(in, false);
  // $1 is the ID, so the values start at $2, unlike in the insert. The input is checked before
  // this, so a bad input for a missing row is refused and does not give NotFound.
  const uint64_t updated = store.pool.Exec(
      "UPDATE teaching_scenario_materials SET scenario_id = $2, title = $3, "
      "source_name = $4,"
      " source_url = $5, summary = $6, dimension_codes_json = $7::json, "
      "sort_order = $8,"
      " enabled = $9, remark = $10, updated_at = now() WHERE id = $1",
      id, in.scenario_id, in.title, in.source_name, in.source_url, in.summary,
      in.dimension_codes_json, in.sort_order, in.enabled, in.remark);
  // PostgreSQL counts matched rows even when no value changes, so 0 means that the ID does not
  // exist.
  if (updated == 0) throw NotFound();
  return GetScenarioMaterial(store, id);
}

void DeleteScenarioMaterial(Store& store, int64_t id) {
  DeleteCatalogRow(store, "teaching_scenario_materials", id);
}

}  // namespace orvella::repository
