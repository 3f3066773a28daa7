/*
 * Stores interdisciplinary activities and counts what the curriculum catalogue holds for each
 * enabled subject. Create and update first run their input through
 * NormalizeInterdisciplinaryInput, so a refused input reaches no statement; then they write the
 * row and return it as GetInterdisciplinaryActivity reads it. The activity reads share one column
 * list and one scanner, tied together by column position. Update and delete learn from the number
 * of affected rows whether the ID exists.
 */
#include "internal/repository/curriculum/interdisciplinary.h"

#include <nlohmann/json.hpp>
#include <string>

#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Gives 18 columns in the order ScanActivity reads them, 0 to 17; a column added in the middle
// shifts the indexes after it, so change both together. The text ends after the table name because
// callers append their own WHERE.
std::string ActivitySelect() {
  // For the four JSON columns NULLIF turns empty text into NULL and COALESCE turns NULL into '[]',
  // so the scanner gets a text for them in any case.
  return "SELECT id, code, title, COALESCE(NULLIF(subjects_json::text, ''), '[]'), stage, grade,"
         " goal, description, COALESCE(NULLIF(steps_json::text, ''), '[]'),"
         " COALESCE(NULLIF(equipment_json::text, ''), '[]'),"
         " COALESCE(NULLIF(unit_codes_json::text, ''), '[]'), duration_minutes, review_status,"
         " sort_order, enabled, remark, " +
         pg::Micros("created_at") + ", " + pg::Micros("updated_at") +
         " FROM interdisciplinary_activities";
}

InterdisciplinaryActivity ScanActivity(const pg::Row& r) {
  InterdisciplinaryActivity a;
  a.id = r[0].as<int64_t>();
  a.code = r[1].as<std::string>();
  a.title = r[2].as<std::string>();
  a.subjects_json = r[3].as<std::string>();
  a.stage = r[4].as<std::string>();
  a.grade = r[5].as<std::string>();
  a.goal = r[6].as<std::string>();
  a.description = r[7].as<std::string>();
  a.steps_json = r[8].as<std::string>();
  a.equipment_json = r[9].as<std::string>();
  a.unit_codes_json = r[10].as<std::string>();
  a.duration_minutes = r[11].as<int>();
  a.review_status = r[12].as<std::string>();
  a.sort_order = r[13].as<int>();
  a.enabled = r[14].as<bool>();
  a.remark = r[15].as<std::string>();
  a.created_at = pg::Time(r[16]);
  a.updated_at = pg::Time(r[17]);
  return a;
}

}  // namespace

void NormalizeJSONArray(std::string& value, std::string_view column) {
  // Only the exact text null counts as none. With a space around it, it parses to a JSON null,
  // which is no array, and is refused below.
  if (value.empty() || value == "null") {
    value = "[]";
    return;
  }
  // Parsed just to check it, without exceptions; the caller's text stays as it was, spacing
  // included. [1, 2] passes, while {"a":1} and a cut-off [1, are both refused.
  nlohmann::json parsed = nlohmann::json::parse(value, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) {
    throw CatalogRefused(std::string(column) + " invalid");
  }
}

void NormalizeInterdisciplinaryInput(InterdisciplinaryActivityInput& in, bool require_code) {
  // The list holds pointers so that the loop changes the fields themselves. Trimming comes before
  // the checks, which makes a title of blanks count as empty. The JSON fields are not in the list
  // and keep their blanks.
  for (std::string* s : {&in.code, &in.title, &in.stage, &in.grade, &in.goal, &in.description,
                         &in.review_status, &in.remark}) {
    *s = text::TrimSpace(*s);
  }
  // An update passes false, since its statement never writes the code.
  if (require_code && in.code.empty()) throw CatalogRefused("code required");
  if (in.title.empty()) throw CatalogRefused("title required");
  // The default is for an empty stage only; an unknown one is refused, not replaced.
  if (in.stage.empty()) {
    in.stage = "junior";
  } else if (in.stage != "junior" && in.stage != "senior" && in.stage != "primary") {
    throw CatalogRefused("stage invalid");
  }
  if (in.review_status.empty()) {
    in.review_status = "published";
  } else if (in.review_status != "draft" && in.review_status != "reviewed" &&
             in.review_status != "published") {
    throw CatalogRefused("review_status invalid");
  }
  // The field starts at 0, so an input that leaves it out gets 45, as does -5; 1 stays 1.
  if (in.duration_minutes <= 0) in.duration_minutes = 45;
  NormalizeJSONArray(in.subjects_json, "subjects_json");
  // This parse throws on bad text, so it has to follow NormalizeJSONArray, which has just
  // established that the text is an array.
  nlohmann::json subjects = nlohmann::json::parse(in.subjects_json);
  for (const nlohmann::json& s : subjects) {
    // Types are checked before the number of entries: [1] fails here with the short text, ["a"]
    // fails below with the longer one.
    if (!s.is_string()) throw CatalogRefused("subjects_json invalid");
  }
  // An empty column became "[]" above and ends here with size 0, so subjects are in effect
  // required.
  if (subjects.size() < 2) throw CatalogRefused("subjects_json invalid: 至少选择 2 个学科");
  NormalizeJSONArray(in.steps_json, "steps_json");
  NormalizeJSONArray(in.equipment_json, "equipment_json");
  NormalizeJSONArray(in.unit_codes_json, "unit_codes_json");
}

std::vector<InterdisciplinaryActivity> ListInterdisciplinaryActivities(Store& store,
                                                                       std::string_view stage,
                                                                       bool include_disabled) {
  // Each filter switches itself off inside the statement: a true $1 lets disabled rows through, an
  // empty $2 lets every stage through. One SQL text thus serves all combinations.
  pg::Result rows = store.pool.Query(
      ActivitySelect() +
          " WHERE ($1 OR enabled) AND ($2 = '' OR stage = $2) ORDER BY sort_order, id",
      include_disabled, text::TrimSpace(stage));
  std::vector<InterdisciplinaryActivity> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) out.push_back(ScanActivity(r));
  return out;
}

InterdisciplinaryActivity GetInterdisciplinaryActivity(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(ActivitySelect() + " WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return ScanActivity(rows[0]);
}

InterdisciplinaryActivity CreateInterdisciplinaryActivity(Store& store,
                                                          InterdisciplinaryActivityInput in) {
  NormalizeInterdisciplinaryInput(in, true);
  // The JSON fields travel as text and are cast by the statement. RETURNING hands back the new ID
  // for the read below.
  pg::Row r = store.pool.QueryRow(
      "INSERT INTO interdisciplinary_activities (code, title, subjects_json, stage, grade, goal,"
      " description, steps_json, equipment_json, unit_codes_json, duration_minutes,"
      " review_status, sort_order, enabled, remark) VALUES ($1, $2, $3::json, $4, $5, $6, $7,"
      " $8::json, $9::json, $10::json, $11, $12, $13, $14, $15) RETURNING id",
      in.code, in.title, in.subjects_json, in.stage, in.grade, in.goal, in.description,
      in.steps_json, in.equipment_json, in.unit_codes_json, in.duration_minutes, in.review_status,
      in.sort_order, in.enabled, in.remark);
  return GetInterdisciplinaryActivity(store, r[0].as<int64_t>());
}

InterdisciplinaryActivity UpdateInterdisciplinaryActivity(Store& store, int64_t id,
                                                          InterdisciplinaryActivityInput in) {
  NormalizeInterdisciplinaryInput(in, false);
  // The ID is $1, so the written columns start at $2, one lower than their place in the INSERT
  // suggests once the code is dropped; keep placeholders and arguments in step.
  uint64_t changed = store.pool.Exec(
      "UPDATE interdisciplinary_activities SET title = $2, subjects_json = $3::json, stage = $4,"
      " grade = $5, goal = $6, description = $7, steps_json = $8::json,"
      " equipment_json = $9::json, unit_codes_json = $10::json, duration_minutes = $11,"
      " review_status = $12, sort_order = $13, enabled = $14, remark = $15,"
      " updated_at = now() WHERE id = $1",
      id, in.title, in.subjects_json, in.stage, in.grade, in.goal, in.description, in.steps_json,
      in.equipment_json, in.unit_codes_json, in.duration_minutes, in.review_status, in.sort_order,
      in.enabled, in.remark);
  // PostgreSQL counts a matched row even when its values stay the same, so 0 means that no row has
  // this ID.
  if (changed == 0) throw NotFound();
  return GetInterdisciplinaryActivity(store, id);
}

void DeleteInterdisciplinaryActivity(Store& store, int64_t id) {
  if (store.pool.Exec("DELETE FROM interdisciplinary_activities WHERE id = $1", id) == 0) {
    throw NotFound();
  }
}

std::vector<CurriculumCoverage> ListCurriculumCoverage(Store& store) {
  // The counts are subqueries, not joins, so a subject without textbooks still gives a row, with
  // zeros. A chapter counts only if both it and its textbook are enabled.
  pg::Result rows = store.pool.Query(
      "SELECT s.code, s.name, COALESCE(s.stages, 'compulsory'),"
      " (SELECT count(DISTINCT b.id) FROM curriculum_textbooks b"
      "  WHERE b.enabled AND b.subject_code = s.code),"
      " (SELECT count(*) FROM curriculum_units u JOIN curriculum_textbooks b"
      "  ON b.id = u.textbook_id WHERE u.enabled AND b.enabled AND b.subject_code = s.code)"
      " FROM subjects s WHERE s.enabled ORDER BY s.sort_order, s.code");
  std::vector<CurriculumCoverage> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    CurriculumCoverage c;
    c.subject_code = r[0].as<std::string>();
    c.subject_name = r[1].as<std::string>();
    c.stages = r[2].as<std::string>();
    c.textbook_count = r[3].as<int64_t>();
    c.unit_count = r[4].as<int64_t>();
    // Both are needed: 3 textbooks without a single enabled chapter give false.
    c.has_curriculum = c.textbook_count > 0 && c.unit_count > 0;
    out.push_back(c);
  }
  return out;
}

}  // namespace orvella::repository
