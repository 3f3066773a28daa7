#include "internal/repository/examplanning/exam_api_reads.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<int64_t> ListExamTasksForUserAssignment(Store& store, int64_t user_id,
                                                    const std::string& role) {
  const bool by_role = role == "draw_staff" || role == "proctor";
  pg::Result rows = store.pool.Query(
      "SELECT DISTINCT exam_task_id FROM exam_task_dispatches"
      " WHERE user_id = $1 AND ($2 = '' OR target_role = $2) ORDER BY exam_task_id DESC",
      user_id, by_role ? role : std::string());
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& r : rows) ids.push_back(r[0].as<int64_t>());
  return ids;
}

}  // namespace orvella::repository
