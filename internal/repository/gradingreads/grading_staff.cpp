#include "internal/repository/gradingreads/grading_staff.h"

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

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
