/*
 * Reads grading settings and posts straight from the pool, one query per call, with defaults and
 * precedence settled in SQL so that callers get finished values. In exam_group_graders a NULL
 * exam_group_id marks a post for the whole task; it leaves these functions as group 0, and a group
 * of 0 or less passed in means no particular room. A missing task or post is an exception in two
 * of the lookups, but an empty string or list in the others.
 */
#include "internal/repository/examplanning/grading_staff.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

// A stored threshold of 0, -3 or NULL reads as 5, while 1 is kept; the claim timeout falls back to
// 30 by the same test.
GradingConfig GetExamTaskGradingConfig(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(NULLIF(grading_mode, ''), 'post_exam'),"
      " CASE WHEN COALESCE(grading_score_threshold, 0) < 1 THEN 5"
      "  ELSE grading_score_threshold END,"
      " CASE WHEN COALESCE(grading_claim_timeout_minutes, 0) < 1 THEN 30"
      "  ELSE grading_claim_timeout_minutes END,"
      " COALESCE(NULLIF(grading_review_policy, ''), 'double')"
      " FROM exam_tasks WHERE id = $1",
      exam_task_id);
  if (rows.empty()) throw NotFound();
  const pg::Row& r = rows[0];
  GradingConfig c;
  c.mode = pg::Text(r[0]);
  c.score_threshold = static_cast<int>(pg::Int(r[1]));
  c.claim_timeout_minutes = static_cast<int>(pg::Int(r[2]));
  c.review_policy = pg::Text(r[3]);
  return c;
}

int64_t ResolveGraderGroupID(Store& store, int64_t user_id, int64_t exam_task_id) {
  // True sorts above false in descending order, so a user with posts in room 4 and for the whole
  // task gets 0, even if the room post has the lower ID.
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
  // IS NOT DISTINCT FROM yields false, not NULL, for a whole-task post. With a plain equals sign
  // that NULL would sort first in descending order and beat the room's own post.
  pg::Result rows = store.pool.Query(
      "SELECT COALESCE(NULLIF(grading_role, ''), 'grader') FROM exam_group_graders"
      " WHERE exam_task_id = $1 AND user_id = $3"
      " AND ($2 <= 0 OR exam_group_id = $2 OR exam_group_id IS NULL)"
      " ORDER BY CASE WHEN $2 > 0 THEN (exam_group_id IS NOT DISTINCT FROM $2)"
      "  ELSE (exam_group_id IS NULL) END DESC, id LIMIT 1",
      exam_task_id, exam_group_id, user_id);
  return rows.empty() ? "" : pg::Text(rows[0][0]);
}

std::vector<int64_t> ListGradingStaffByGroup(Store& store, int64_t exam_task_id,
                                             int64_t exam_group_id, const std::string& role) {
  // The two queries number their parameters differently: the role is $3 with a group and $2
  // without one.
  pg::Result rows =
      exam_group_id > 0
          ? store.pool.Query(
                "SELECT user_id FROM exam_group_graders WHERE exam_task_id = $1"
                " AND grading_role = $3 AND user_id IS NOT NULL"
                " AND (exam_group_id = $2 OR exam_group_id IS NULL)"
                " ORDER BY (exam_group_id IS NULL), id",
                exam_task_id, exam_group_id, role)
          : store.pool.Query(
                "SELECT DISTINCT user_id FROM exam_group_graders WHERE exam_task_id = $1"
                " AND grading_role = $2 AND user_id IS NOT NULL ORDER BY user_id",
                exam_task_id, role);
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const pg::Row& r : rows) ids.push_back(pg::Int(r[0]));
  return ids;
}

}  // namespace orvella::repository
