/*
 * Computes an exam's score statistics inside PostgreSQL and copies the result into structs by
 * column position, so a select list and the indexes that read it have to change together. One
 * function reduces the exam to a single row, the other groups it by class label; both count a pass
 * from 60.
 */
#include "internal/repository/ai/exam_scores.h"

#include "platform/pg/pg.h"

namespace orvella::repository {

ExamScoreFigures GetExamScoreFigures(Store& store, int64_t exam_task_id) {
  const pg::Row r = store.pool.QueryRow(
      "SELECT COALESCE(MAX(exam_title), ''), COUNT(score), "
      "COUNT(*) FILTER (WHERE score >= 60), AVG(score)::float8, MAX(score)::bigint, "
      "MIN(score)::bigint FROM nl_exam_scores WHERE exam_task_id = $1",
      exam_task_id);
  ExamScoreFigures f;
  f.title = r[0].as<std::string>();
  f.examined_count = r[1].as<int64_t>();
  f.pass_count = r[2].as<int64_t>();
  // Without any score AVG, MAX and MIN yield NULL, hence the optionals, while the counts come back
  // as 0.
  f.avg_score = r[3].get<double>();
  f.max_score = r[4].get<int64_t>();
  f.min_score = r[5].get<int64_t>();
  return f;
}

std::vector<ExamScoreClassRow> ListExamScoreClassRows(Store& store, int64_t exam_task_id) {
  const pg::Result rows = store.pool.Query(
      "SELECT label, COUNT(score), ROUND(AVG(score)::numeric, 2)::float8, "
      "COUNT(*) FILTER (WHERE score >= 60), COUNT(*) FILTER (WHERE score < 60) "
      "FROM (SELECT COALESCE(NULLIF(class_name, ''), NULLIF(grade, ''), '未分班') AS label, score "
      "      FROM nl_exam_scores WHERE exam_task_id = $1) s "
      "GROUP BY label HAVING COUNT(score) > 0 "
      "ORDER BY 3 DESC LIMIT 100",
      exam_task_id);
  std::vector<ExamScoreClassRow> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    // HAVING has dropped labels without a score, so the average is a plain double. Scores 50, 60
    // and 90 give 66.67, two passes and one fail.
    out.push_back({.class_label = r[0].as<std::string>(),
                   .examined_count = r[1].as<int64_t>(),
                   .avg_score = r[2].as<double>(),
                   .pass_count = r[3].as<int64_t>(),
                   .fail_count = r[4].as<int64_t>()});
  }
  return out;
}

}  // namespace orvella::repository
