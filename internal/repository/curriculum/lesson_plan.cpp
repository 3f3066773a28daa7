#include "internal/repository/curriculum/lesson_plan.h"

#include <nlohmann/json.hpp>

#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_columns.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

LessonPlan GetLessonPlan(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      "SELECT lp.id, lp.name, lp.subject, lp.grade_level, lp.status, lp.summary,"
      " COALESCE(lp.is_sample, FALSE), COALESCE(NULLIF(lp.design_type, ''), 'subject'),"
      " lp.experiment_id, COALESCE(e.name, ''), COALESCE(NULLIF(lp.sections_json::text, ''), '[]'),"
      " lp.created_by, COALESCE(NULLIF(u.display_name, ''), NULLIF(u.username, ''), ''), " +
          pg::Micros("lp.published_at") + ", " + pg::Micros("lp.created_at") + ", " +
          pg::Micros("lp.updated_at") +
          " FROM lesson_plans lp"
          " LEFT JOIN experiments e ON e.id = lp.experiment_id"
          " LEFT JOIN users u ON u.id = lp.created_by"
          " WHERE lp.id = $1",
      id);
  if (rows.empty()) throw LessonPlanNotFound();
  const pg::Row& r = rows[0];
  LessonPlan p;
  p.id = r[0].as<int64_t>();
  p.name = r[1].as<std::string>();
  p.subject = r[2].as<std::string>();
  p.grade_level = r[3].as<std::string>();
  p.status = r[4].as<std::string>();
  p.summary = r[5].as<std::string>();
  p.is_sample = r[6].as<bool>();
  p.design_type = r[7].as<std::string>();
  p.experiment_id = pg::OptInt(r[8]);
  p.experiment_name = r[9].as<std::string>();
  p.sections_json = r[10].as<std::string>();
  p.created_by = pg::OptInt(r[11]);
  p.creator_name = r[12].as<std::string>();
  p.published_at = pg::OptTime(r[13]);
  p.created_at = pg::Time(r[14]);
  p.updated_at = pg::Time(r[15]);

  // The linked experiments; the first of them stands for the plan's experiment.
  pg::Result links = store.pool.Query(
      "SELECT l.experiment_id, COALESCE(e.name, '') FROM lesson_plan_experiments l"
      " LEFT JOIN experiments e ON e.id = l.experiment_id"
      " WHERE l.lesson_plan_id = $1 ORDER BY l.sort_order, l.experiment_id",
      id);
  for (const auto& l : links) {
    p.experiment_ids.push_back(l[0].as<int64_t>());
    p.experiment_names.push_back(l[1].as<std::string>());
  }
  if (!p.experiment_ids.empty()) {
    p.experiment_id = p.experiment_ids.front();
    p.experiment_name = p.experiment_names.front();
  }
  return p;
}

Session SetSessionLessonPlanSection(Store& store, int64_t session_id, int order) {
  const Session s = GetSession(store, session_id);
  if (!s.lesson_plan_id) throw LessonPlanSectionError("session has no lesson plan");
  if (order < 0) throw LessonPlanSectionError("invalid section_order");
  if (order > 0) {
    pg::Result rows = store.pool.Query(
        "SELECT COALESCE(NULLIF(sections_json::text, ''), '[]') FROM lesson_plans WHERE id = $1",
        *s.lesson_plan_id);
    if (rows.empty()) throw LessonPlanNotFound();
    const nlohmann::json sections = nlohmann::json::parse(rows[0][0].as<std::string>());
    if (!sections.is_array()) throw LessonPlanSectionError("lesson plan sections are not a list");
    if (sections.size() < static_cast<size_t>(order)) {
      throw LessonPlanSectionError("section_order out of range");
    }
  }
  WriteSessionLessonPlanSection(store, session_id, order);
  return GetSession(store, session_id);
}

}  // namespace orvella::repository
