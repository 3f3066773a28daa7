/*
 * Reads a student's scored exam submissions from PostgreSQL and shapes them into result rows,
 * per-experiment figures and a dashboard. ScoresCTE supplies the shared selection; ListScores and
 * ListFigures append their own SELECT to it and copy the columns out by position. The public
 * functions choose the experiment filter and the limit, where experiment 0 turns the filter off.
 * Nothing is kept between calls but the SQL text.
 */
#include "internal/repository/roster/student_scores.h"

#include <string>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/identity/teaching_stats.h"
#include "internal/repository/roster/submission_owner.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// The student's scored exam submissions, one row per submission. $1 is the student identity, $2
// an experiment ID (0 or below: every experiment).
const std::string& ScoresCTE() {
  // Built on the first call and reused. The text opens with the CTE that defines mine, so a caller
  // appends a plain SELECT and binds $1 and $2 first; its own parameters start at $3. Task and AI
  // result are left joins, so a submission lacking either still appears, while one without a
  // session, slot or experiment drops out.
  static const std::string kSQL =
      StudentSubmissionsCTE(false) +
      ","
      " scores AS ("
      " SELECT b.id AS submission_id, b.session_id, sl.exam_task_id,"
      "  COALESCE(t.name, '') AS exam_task_name, e.id AS experiment_id,"
      "  COALESCE(NULLIF(e.name, ''), '" +
      std::string(kUnnamedExperiment) +
      "') AS experiment_name,"
      "  COALESCE(e.subject, '') AS subject,"
      "  COALESCE(b.final_score, b.score)::bigint AS score, ai.total_score::bigint AS ai_score,"
      "  b.reviewed_at, b.submitted_at, s.ended_at, COALESCE(sl.slot_no, 0) AS slot_no,"
      "  b.seat_no, b.created_at"
      " FROM mine m"
      " JOIN submissions b ON b.id = m.id"
      " JOIN sessions s ON s.id = b.session_id AND s.session_type = 'exam'"
      " JOIN exam_slots sl ON sl.id = " +
      ExamSlotOfSession("s.id") +
      " JOIN experiments e ON e.id = s.experiment_id"
      " LEFT JOIN exam_tasks t ON t.id = sl.exam_task_id"
      " LEFT JOIN ai_grading_results ai ON ai.submission_id = b.id"
      " WHERE COALESCE(b.final_score, b.score) IS NOT NULL"
      "  AND ($2::bigint <= 0 OR s.experiment_id = $2))";
  return kSQL;
}

std::vector<StudentScoreRow> ListScores(Store& store, int64_t identity_id, int64_t experiment_id,
                                        int limit) {
  // submission_id DESC settles equal activity times, so the cut made by LIMIT does not vary
  // between calls. The reads below go by index: a column added in the middle of this SELECT shifts
  // the ones after it.
  pg::Result rows = store.pool.Query(
      ScoresCTE() +
          " SELECT submission_id, session_id, exam_task_id, exam_task_name, experiment_id,"
          "  experiment_name, subject, score, ai_score, " +
          pg::Micros("reviewed_at") + ", " + pg::Micros("submitted_at") + ", " +
          pg::Micros("ended_at") +
          ", slot_no, seat_no FROM scores"
          " ORDER BY COALESCE(reviewed_at, submitted_at, ended_at, created_at) DESC,"
          "  submission_id DESC"
          " LIMIT $3",
      identity_id, experiment_id, limit);
  std::vector<StudentScoreRow> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    StudentScoreRow row;
    row.submission_id = r[0].as<int64_t>();
    row.session_id = r[1].as<int64_t>();
    // The column is selected without COALESCE, so the 0 here stands in for a NULL task ID.
    row.exam_task_id = r[2].as<int64_t>(0);
    row.exam_task_name = r[3].as<std::string>();
    row.experiment_id = r[4].as<int64_t>();
    row.experiment_name = r[5].as<std::string>();
    row.subject = r[6].as<std::string>();
    row.score = pg::OptInt(r[7]);
    row.ai_score = pg::OptInt(r[8]);
    row.reviewed_at = pg::OptTime(r[9]);
    row.submitted_at = pg::OptTime(r[10]);
    row.ended_at = pg::OptTime(r[11]);
    row.slot_no = r[12].as<int>(0);
    row.seat_no = pg::Text(r[13]);
    out.push_back(std::move(row));
  }
  return out;
}

// Per-experiment figures, the most recently active experiment first.
std::vector<StudentExperimentScoreRow> ListFigures(Store& store, int64_t identity_id,
                                                   int64_t experiment_id) {
  // created_at is left out of this activity time, unlike in ListScores, so an experiment can have
  // none. PostgreSQL sorts NULLs first under DESC, hence NULLS LAST. Scores 85, 60, 55 and 66 give
  // average 66.5, maximum 85 and minimum 55. Without scored submissions there are no groups and
  // the result is empty.
  pg::Result rows = store.pool.Query(
      ScoresCTE() +
          " SELECT experiment_id, experiment_name, subject, COUNT(DISTINCT submission_id),"
          "  COALESCE(AVG(score)::float8, 0), MAX(score), MIN(score)"
          " FROM scores GROUP BY experiment_id, experiment_name, subject"
          " ORDER BY MAX(COALESCE(reviewed_at, submitted_at, ended_at)) DESC NULLS LAST,"
          "  experiment_id",
      identity_id, experiment_id);
  std::vector<StudentExperimentScoreRow> out;
  out.reserve(rows.size());
  for (const pg::Row& r : rows) {
    StudentExperimentScoreRow row;
    row.experiment_id = r[0].as<int64_t>();
    row.experiment_name = r[1].as<std::string>();
    row.subject = r[2].as<std::string>();
    row.exam_count = r[3].as<int64_t>();
    row.scored_count = row.exam_count;  // only scored submissions are selected
    row.avg_score = r[4].as<double>();
    row.max_score = pg::OptInt(r[5]);
    row.min_score = pg::OptInt(r[6]);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

std::vector<StudentScoreRow> ListStudentRecentScores(Store& store, int64_t student_identity_id,
                                                     int limit) {
  return ListScores(store, student_identity_id, 0, limit <= 0 ? 10 : limit);
}

std::vector<StudentExperimentScoreRow> ListStudentScoresByExperiment(Store& store,
                                                                     int64_t student_identity_id) {
  return ListFigures(store, student_identity_id, 0);
}

StudentExperimentDetail GetStudentExperimentDetail(Store& store, int64_t student_identity_id,
                                                   int64_t experiment_id) {
  // Must come before the queries: they read 0 or below as every experiment, and front() would then
  // be the figures of whichever experiment was active last.
  if (experiment_id <= 0) throw NotFound();
  std::vector<StudentExperimentScoreRow> figures =
      ListFigures(store, student_identity_id, experiment_id);
  // The filter leaves at most one group, so an empty list means no scored result in this
  // experiment.
  if (figures.empty()) throw NotFound();
  StudentExperimentDetail d;
  // Assigns only the base part of d; recent_scores is filled by the next statement.
  static_cast<StudentExperimentScoreRow&>(d) = std::move(figures.front());
  d.recent_scores = ListScores(store, student_identity_id, experiment_id, 20);
  return d;
}

StudentDashboard GetStudentDashboard(Store& store, int64_t student_identity_id) {
  StudentDashboard d;
  // Runs first because it is the step that throws for an unknown identity; the two lists would
  // merely come back empty.
  d.identity = GetStudentIdentity(store, student_identity_id);
  d.recent_scores = ListStudentRecentScores(store, student_identity_id, 10);
  d.by_experiment = ListStudentScoresByExperiment(store, student_identity_id);
  return d;
}

}  // namespace orvella::repository
