/*
 * Lists the tasks marked for refresh, rebuilds one task's per-class score rows, and stores its
 * report text. The rebuild wraps the SELECT from SummarySheetsSQL in a grouped INSERT, so $1 is
 * the task id in both parts. Writing the report is a separate step that leaves the refresh mark
 * alone.
 */
#include "internal/repository/examresults/score_summary.h"

#include "internal/repository/examplanning/exam_seat_sql.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_task_marks.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::vector<int64_t> ListPendingSummaryExamTaskIDs(Store& store, int limit) {
  // PostgreSQL rejects a negative LIMIT and returns nothing for 0, so both become the default
  // here.
  if (limit < 1) limit = kDefaultSummaryBatch;
  std::vector<int64_t> out;
  for (const pg::Row& r : store.pool.Query(
           "SELECT id FROM exam_tasks WHERE summary_refresh_pending ORDER BY id LIMIT $1",
           static_cast<int64_t>(limit))) {
    out.push_back(pg::Int(r[0]));
  }
  return out;
}

namespace {

// One row per sheet counted: the session's grade and class, its experiment's subject, the sheet's
// candidate (by its own slot and room group) and the score of its terminal's newest submission.
const std::string& SummarySheetsSQL() {
  // DISTINCT keeps a session used by two slots from counting twice, and LIMIT 1 keeps
  // resubmissions from multiplying a sheet. The left joins keep sheets that lack a candidate,
  // experiment or score. NULLIF turns an empty text into NULL so that COALESCE moves on to the
  // next choice.
  static const std::string kSQL =
      "SELECT COALESCE(e.subject, '') AS subject,"
      " COALESCE(NULLIF(c.grade, ''), NULLIF(s.grade, ''), '') AS grade,"
      " COALESCE(NULLIF(c.class_name, ''), NULLIF(s.class_name, ''), '未填写') AS class_name,"
      " c.id AS candidate_id, sub.score"
      " FROM (SELECT DISTINCT session_id FROM exam_slots"
      "       WHERE exam_task_id = $1 AND session_id IS NOT NULL) ts"
      " JOIN sessions s ON s.id = ts.session_id"
      " LEFT JOIN experiments e ON e.id = s.experiment_id"
      " JOIN session_exam_answers a ON a.session_id = s.id AND a.status = 'submitted'"
      " LEFT JOIN seats st ON st.id = a.seat_id"
      " LEFT JOIN LATERAL " +
      ExamScopeSQL("a.session_id") +
      " f ON TRUE"
      " LEFT JOIN LATERAL " +
      examplanning::SeatCandidatePickSQL("f", "btrim(st.seat_no)") +
      " pk ON TRUE"
      " LEFT JOIN exam_candidates c ON c.id = pk.cid"
      " LEFT JOIN LATERAL (SELECT score FROM submissions"
      "   WHERE session_id = a.session_id AND device_id = a.device_id"
      "   ORDER BY id DESC LIMIT 1) sub ON TRUE";
  return kSQL;
}

}  // namespace

void RebuildExamScoreSummary(Store& store, int64_t exam_task_id) {
  // The counts skip NULLs: scores 80, 61 and none from three candidates give 3 students, 2 scored,
  // average 70.50 and 2 passes. The 60 in the filter and the 60 stored as pass_line must change
  // together.
  static const std::string kInsert =
      "INSERT INTO exam_score_summary (exam_task_id, semester_name, subject, grade, class_name,"
      " student_count, submitted_count, avg_score, max_score, min_score, pass_count, pass_line,"
      " refreshed_at)"
      " SELECT $1, '', subject, grade, class_name, COUNT(DISTINCT candidate_id), COUNT(score),"
      " ROUND(AVG(score), 2), MAX(score), MIN(score), COUNT(*) FILTER (WHERE score >= 60), 60,"
      " now()"
      " FROM (" +
      SummarySheetsSQL() + ") x GROUP BY subject, grade, class_name";
  store.pool.WithTx([&](pg::Work& tx) {
    // Must run before the insert, or it would remove the new rows as well. If the task has no
    // sheets, the insert adds nothing and the old rows are still gone.
    pg::Exec(tx, "DELETE FROM exam_score_summary WHERE exam_task_id = $1", exam_task_id);
    pg::Exec(tx, kInsert, exam_task_id);
    ClearExamTaskSummaryRefresh(tx, exam_task_id);
  });
}

void UpsertExamTaskAnalyticsCache(Store& store, int64_t exam_task_id,
                                  const std::string& report_json) {
  // The conflict clause needs a unique key on exam_task_id. Text that is not valid JSON fails the
  // cast, so the statement throws and the previous report stays.
  store.pool.Exec(
      "INSERT INTO exam_task_analytics_cache (exam_task_id, report_json, refreshed_at)"
      " VALUES ($1, $2::json, now())"
      " ON CONFLICT (exam_task_id) DO UPDATE"
      " SET report_json = EXCLUDED.report_json, refreshed_at = EXCLUDED.refreshed_at",
      exam_task_id, report_json);
}

}  // namespace orvella::repository
