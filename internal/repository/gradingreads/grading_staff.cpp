/*
 * Reads a task's grading settings and a user's grading posts from exam_tasks and
 * exam_group_graders. A post without a group covers the whole task, and the lookups differ in how
 * they rank such a post against one bound to a group. The coverage rule exists once as SQL text,
 * which the yes-or-no check here also runs.
 */
#include "internal/repository/gradingreads/grading_staff.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

ExamTaskGradingConfig GetExamTaskGradingConfig(Store& store, int64_t exam_task_id) {
  // Defaults are applied in the statement, so callers never see an unset value: an empty mode
  // reads as post_exam, and a time-out that is null, 0 or negative reads as 30 minutes.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(NULLIF(grading_mode, ''), 'post_exam'),"
      " COALESCE(grading_score_threshold, 5),"
      " CASE WHEN COALESCE(grading_claim_timeout_minutes, 0) < 1 THEN 30"
      "      ELSE grading_claim_timeout_minutes END,"
      " COALESCE(NULLIF(grading_review_policy, ''), 'double')"
      " FROM exam_tasks WHERE id = $1",
      exam_task_id);
  if (rows.empty()) throw NotFound();
  const pg::Row& r = rows[0];
  return ExamTaskGradingConfig{.mode = pg::Text(r[0]),
                               .score_threshold = static_cast<int>(pg::Int(r[1])),
                               .claim_timeout_minutes = static_cast<int>(pg::Int(r[2])),
                               .review_policy = pg::Text(r[3])};
}

int64_t ResolveGraderGroupID(Store& store, int64_t user_id, int64_t exam_task_id) {
  // A whole-task post sorts first and comes back as 0, so a user holding both that and a post for
  // group 7 gets 0, not 7.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(exam_group_id, 0) FROM exam_group_graders"
      " WHERE exam_task_id = $1 AND user_id = $2"
      " ORDER BY (exam_group_id IS NULL) DESC, id LIMIT 1",
      exam_task_id, user_id);
  if (rows.empty()) throw PermissionDenied();
  return pg::Int(rows[0][0]);
}

std::string GetUserExamGradingRole(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                   int64_t user_id) {
  // For a group above 0 its own post outranks a whole-task one; for 0 or less every post of the
  // user qualifies and the whole-task one comes first. Ties go to the lowest ID.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(NULLIF(grading_role, ''), 'grader') FROM exam_group_graders"
      " WHERE exam_task_id = $1 AND user_id = $3"
      "   AND ($2::bigint <= 0 OR exam_group_id IS NULL OR exam_group_id = $2::bigint)"
      " ORDER BY CASE WHEN $2::bigint > 0 AND exam_group_id = $2::bigint THEN 0"
      "               WHEN exam_group_id IS NULL THEN 1 ELSE 2 END, id"
      " LIMIT 1",
      exam_task_id, exam_group_id, user_id);
  // An empty string means the user has no matching post; a post with a blank role reads as
  // "grader" instead.
  return rows.empty() ? std::string() : pg::Text(rows[0][0]);
}

// The arguments are pasted into the statement as text, so they must be SQL expressions or
// placeholders written in code.
std::string GradingStaffCoversSQL(std::string_view task, std::string_view group,
                                  std::string_view user) {
  std::string sql = "EXISTS (SELECT 1 FROM exam_group_graders gg WHERE gg.exam_task_id = ";
  sql += task;
  sql += " AND gg.user_id = ";
  sql += user;
  sql += " AND (gg.exam_group_id IS NULL OR gg.exam_group_id = ";
  sql += group;
  sql += "))";
  return sql;
}

bool UserGradesExamGroup(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                         int64_t user_id) {
  static const std::string kSql =
      "SELECT " + GradingStaffCoversSQL("$1::bigint", "$2::bigint", "$3::bigint");
  return pg::Bool(store.pool.QueryRow(kSql, exam_task_id, exam_group_id, user_id)[0]);
}

}  // namespace orvella::repository
