// Interdisciplinary activities (table interdisciplinary_activities): teaching activities over at
// least two subjects, with their steps, equipment and the chapter codes they draw on, each kept
// as a JSON array. And the curriculum coverage: per enabled subject, how many enabled textbooks
// and chapters the catalogue holds for it.
//
// Input checks throw CatalogRefused (every text holds "required" or "invalid"), a missing row
// NotFound; database errors (a duplicate code) pass up unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/curriculum/catalog_errors.h"

namespace orvella::repository {

// What a create or update writes; the JSON fields are raw JSON text ("" or "null": none).
struct InterdisciplinaryActivityInput {
  std::string code;
  std::string title;
  std::string subjects_json;
  std::string stage;
  std::string grade;
  std::string goal;
  std::string description;
  std::string steps_json;
  std::string equipment_json;
  std::string unit_codes_json;
  int duration_minutes = 0;
  std::string review_status;
  int sort_order = 0;
  bool enabled = true;
  std::string remark;
};

// A stored activity; its JSON arrays read "[]" when empty.
struct InterdisciplinaryActivity : InterdisciplinaryActivityInput {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  TimePoint created_at;
  TimePoint updated_at;
};

struct CurriculumCoverage {
  std::string subject_code;
  std::string subject_name;
  std::string stages;
  int64_t textbook_count = 0;
  int64_t unit_count = 0;
  bool has_curriculum = false;
};

// The JSON array rule of a column: "" and "null" become "[]"; anything but a JSON array is
// "<column> invalid". The value is not trimmed.
void NormalizeJSONArray(std::string& value, std::string_view column);

// The activity rules in place, in this order: texts trimmed; "code required" (when
// `require_code`), "title required"; stage "" → "junior", else one of junior, senior, primary
// ("stage invalid"); review status "" → "published", else draft, reviewed, published
// ("review_status invalid"); a duration not above 0 → 45; subjects a JSON array of at least two
// texts ("subjects_json invalid", "subjects_json invalid: 至少选择 2 个学科"); then the steps,
// equipment and unit codes arrays.
void NormalizeInterdisciplinaryInput(InterdisciplinaryActivityInput& in, bool require_code);

// Activities of a stage (trimmed, exact; empty: any), enabled only unless `include_disabled`,
// by sort order then ID.
std::vector<InterdisciplinaryActivity> ListInterdisciplinaryActivities(Store& store,
                                                                       std::string_view stage,
                                                                       bool include_disabled);
InterdisciplinaryActivity GetInterdisciplinaryActivity(Store& store, int64_t id);
InterdisciplinaryActivity CreateInterdisciplinaryActivity(Store& store,
                                                          InterdisciplinaryActivityInput in);
// Writes every field but the code; NotFound when the row is missing.
InterdisciplinaryActivity UpdateInterdisciplinaryActivity(Store& store, int64_t id,
                                                          InterdisciplinaryActivityInput in);
void DeleteInterdisciplinaryActivity(Store& store, int64_t id);

// One row per enabled subject by the subject's sort order, then code: its enabled textbooks and
// the enabled chapters of those; one statement.
std::vector<CurriculumCoverage> ListCurriculumCoverage(Store& store);

}  // namespace orvella::repository
