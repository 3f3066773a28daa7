#include "internal/repository/examplanning/exam_task.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

const char* const kGroupColumns = "id, exam_task_id, name, grade, class_name, sort_order";

ExamGroup ReadGroup(const pg::Row& r) {
  return ExamGroup{r[0].as<int64_t>(),     r[1].as<int64_t>(),     r[2].as<std::string>(),
                   r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<int>()};
}

}  // namespace

ExamTask GetExamTask(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query("SELECT id, name, status FROM exam_tasks WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return ExamTask{rows[0][0].as<int64_t>(), rows[0][1].as<std::string>(),
                  rows[0][2].as<std::string>()};
}

std::string DefaultExamSiteName(Store& store) {
  try {
    return text::TrimSpace(GetConfig(store, "site_name"));
  } catch (const std::exception&) {
    return "";
  }
}

std::shared_ptr<SentConfig> SendDefaultExamSiteName(Store& store) {
  return SendConfig(store, "site_name");
}

std::string ReadDefaultExamSiteName(SentConfig& sent) {
  try {
    return text::TrimSpace(ReadConfig(sent));
  } catch (const std::exception&) {
    return "";
  }
}

ExamGroup GetExamGroup(Store& store, int64_t id) {
  pg::Result rows = store.pool.Query(
      std::string("SELECT ") + kGroupColumns + " FROM exam_groups WHERE id = $1", id);
  if (rows.empty()) throw NotFound();
  return ReadGroup(rows[0]);
}

std::vector<ExamGroup> ListExamGroups(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(std::string("SELECT ") + kGroupColumns +
                                           " FROM exam_groups WHERE exam_task_id = $1 "
                                           "ORDER BY sort_order, id",
                                       exam_task_id);
  std::vector<ExamGroup> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(ReadGroup(r));
  return out;
}

std::string ExamGroupKey(const std::string& grade, const std::string& class_name) {
  return text::TrimSpace(grade) + "|" + text::TrimSpace(class_name);
}

TolerantStatement DetachExamTaskDispatchers() {
  return {"UPDATE exam_tasks SET dispatched_by = NULL WHERE dispatched_by IS NOT NULL", ""};
}

TolerantStatement DetachExamTaskDispatchSenders() {
  return {"UPDATE exam_task_dispatches SET dispatched_by = NULL WHERE dispatched_by IS NOT NULL",
          ""};
}

TolerantStatement DeleteExamTaskDispatches() { return {"DELETE FROM exam_task_dispatches", ""}; }

}  // namespace orvella::repository
