/*
 * Reads the stage and grade catalogues, switches single entries on or off, and counts the
 * organisation's size. Each list or switch is one statement whose column list is shared with a
 * scan function, so a switched row comes back in the same shape as a listed one. Switches touch
 * one table only; a disabled stage hides its grades through the filter in the grade list.
 */
#include "internal/repository/roster/school_stages.h"

#include <initializer_list>

#include "internal/repository/core/query_builder.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

// ScanStage reads these by position, and COALESCE spares it a NULL remark.
constexpr const char* kStageColumns = "code, name, sort_order, enabled, COALESCE(remark, '')";

// Any statement using this list must name the grade table g and the stage table st; ScanGrade
// relies on the order.
constexpr const char* kGradeColumns =
    "g.code, g.name, g.stage_code, st.name, g.sort_order, g.enabled, COALESCE(g.remark, '')";

SchoolStage ScanStage(const pg::Row& r) {
  SchoolStage s;
  s.code = r[0].as<std::string>();
  s.name = r[1].as<std::string>();
  s.sort_order = r[2].as<int>();
  s.enabled = r[3].as<bool>();
  s.remark = r[4].as<std::string>();
  return s;
}

SchoolGrade ScanGrade(const pg::Row& r) {
  SchoolGrade g;
  g.code = r[0].as<std::string>();
  g.name = r[1].as<std::string>();
  g.stage_code = r[2].as<std::string>();
  g.stage_name = r[3].as<std::string>();
  g.sort_order = r[4].as<int>();
  g.enabled = r[5].as<bool>();
  g.remark = r[6].as<std::string>();
  return g;
}

}  // namespace

std::vector<SchoolStage> ListSchoolStages(Store& store, bool include_disabled) {
  // A true $1 lets every row through; a false one leaves the decision to the row's own flag.
  pg::Result rows = store.pool.Query(Cat({"SELECT ", kStageColumns,
                                          " FROM school_stages WHERE $1::boolean OR enabled"
                                          " ORDER BY sort_order, code"}),
                                     include_disabled);
  std::vector<SchoolStage> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanStage(r));
  return out;
}

// The row is returned even if the flag already had that value, so an empty result means that no
// code matched.
SchoolStage SetSchoolStageEnabled(Store& store, std::string_view code, bool enabled) {
  pg::Result rows = store.pool.Query(
      Cat({"UPDATE school_stages SET enabled = $2 WHERE code = $1 RETURNING ", kStageColumns}),
      text::TrimSpace(code), enabled);
  if (rows.empty()) throw SchoolStageNotFound();
  return ScanStage(rows[0]);
}

std::vector<SchoolGrade> ListSchoolGrades(Store& store, std::string_view stage_code,
                                          bool include_disabled) {
  // A blank stage code becomes '' here, which turns the stage filter in the query off.
  std::string stage = text::TrimSpace(stage_code);
  pg::Result rows =
      store.pool.Query(Cat({"SELECT ", kGradeColumns,
                            " FROM school_grades g JOIN school_stages st ON st.code = g.stage_code"
                            " WHERE ($1::boolean OR (g.enabled AND st.enabled))"
                            "  AND ($2::text = '' OR g.stage_code = $2)"
                            " ORDER BY g.sort_order, g.code"}),
                       include_disabled, stage);
  std::vector<SchoolGrade> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ScanGrade(r));
  return out;
}

SchoolGrade SetSchoolGradeEnabled(Store& store, std::string_view code, bool enabled) {
  // The join to the stage supplies its name for RETURNING, and also means that a grade without a
  // stage row is neither updated nor returned.
  pg::Result rows =
      store.pool.Query(Cat({"UPDATE school_grades g SET enabled = $2 FROM school_stages st"
                            " WHERE g.code = $1 AND st.code = g.stage_code RETURNING ",
                            kGradeColumns}),
                       text::TrimSpace(code), enabled);
  if (rows.empty()) throw SchoolGradeNotFound();
  return ScanGrade(rows[0]);
}

SchoolOrgScale GetSchoolOrgScale(Store& store) {
  // Each subquery yields one number, so there is exactly one row even on empty tables. DISTINCT
  // counts a user with two teacher groups once.
  pg::Row r = store.pool.QueryRow(
      "SELECT (SELECT count(*) FROM org_classes),"
      " (SELECT count(*) FROM org_students WHERE is_active),"
      " (SELECT count(DISTINCT urg.user_id) FROM user_role_groups urg"
      "   JOIN role_groups rg ON rg.id = urg.role_group_id"
      "   WHERE COALESCE(rg.legacy_role, '') = 'teacher'),"
      " (SELECT count(*) FROM colleges)");
  SchoolOrgScale s;
  s.class_count = r[0].as<int64_t>();
  s.student_count = r[1].as<int64_t>();
  s.teacher_count = r[2].as<int64_t>();
  s.college_count = r[3].as<int64_t>();
  return s;
}

}  // namespace orvella::repository
