#include "internal/repository/examplanning/exam_task_paper.h"

#include <exception>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "pkg/subjects/subjects.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

std::vector<ExamTaskPaper> ListExamTaskPapers(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT p.id, p.exam_task_id, p.paper_subject, p.question_bank_id, COALESCE(b.name, ''),"
      " COALESCE(b.paper_no, ''), p.sort_order FROM exam_task_papers p"
      " LEFT JOIN question_banks b ON b.id = p.question_bank_id WHERE p.exam_task_id = $1"
      " ORDER BY p.paper_subject, p.sort_order, p.id",
      exam_task_id);
  std::vector<ExamTaskPaper> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(ExamTaskPaper{r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<std::string>(),
                                r[3].as<int64_t>(), r[4].as<std::string>(),
                                r[5].as<std::string>(), r[6].as<int>()});
  }
  return out;
}

void SyncExamTaskPapersFromLegacyBank(Store& store, int64_t exam_task_id) {
  pg::Result rows = store.pool.Query(
      "SELECT t.subject, t.question_bank_id, b.subject,"
      " EXISTS (SELECT 1 FROM exam_task_papers p WHERE p.exam_task_id = t.id)"
      " FROM exam_tasks t LEFT JOIN question_banks b ON b.id = t.question_bank_id"
      " WHERE t.id = $1",
      exam_task_id);
  if (rows.empty()) throw NotFound();
  const pg::Row r = rows[0];
  if (r[3].as<bool>() || r[1].is_null() || r[2].is_null()) return;
  std::string code = subjects::NormalizeCode(r[2].as<std::string>());
  if (code.empty()) code = subjects::NormalizeCode(r[0].as<std::string>());
  if (code.empty() || code == "physchem") return;
  store.pool.Exec(
      "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id, sort_order)"
      " VALUES ($1, $2, $3, 1) ON CONFLICT (exam_task_id, question_bank_id) DO NOTHING",
      exam_task_id, code, r[1].as<int64_t>());
}

ExamTaskDetail GetExamTaskDetail(Store& store, int64_t exam_task_id) {
  ExamTaskDetail d;
  d.task = GetExamTask(store, exam_task_id);
  d.groups = ListExamGroups(store, exam_task_id);
  d.slots = ListExamSlots(store, exam_task_id);
  d.papers = ListExamTaskPapers(store, exam_task_id);
  if (d.papers.empty()) {
    try {
      SyncExamTaskPapersFromLegacyBank(store, exam_task_id);
      d.papers = ListExamTaskPapers(store, exam_task_id);
    } catch (const std::exception&) {
      d.papers.clear();
    }
  }
  return d;
}

}  // namespace orvella::repository
