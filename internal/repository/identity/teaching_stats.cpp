/*
 * Computes a teacher's lesson and exam figures with SQL aggregates. The session queries start from
 * one CTE, ts, which picks the teacher's sessions in the window and works out their minutes;
 * callers narrow it and append their own SELECT. Per-experiment figures join ts with sub, where
 * submissions are already summed per session, so that the join cannot multiply sessions or
 * minutes. The dashboard and the detail both take their exam lists from GetUserRecentExamScores.
 */
#include "internal/repository/identity/teaching_stats.h"

#include <algorithm>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Windows longer than this reach back before any stored time; capping keeps the interval
// arithmetic in range for any "days" a client sends.
constexpr int64_t kMaxWindowDays = 1000000;

// Only the upper side is capped: 5000000000 becomes 1000000, which fits the ::int cast in the
// query, while 0 and -5 pass unchanged and select every session.
int64_t WindowDays(int64_t days) { return std::min(days, kMaxWindowDays); }

// Sessions of teacher $1 in the window of $2 days (0 or less: every session), with their minutes.
// `extra` adds conditions on the session row `s`.
std::string SessionsCTE(const std::string& extra) {
  // The text closes ts but leaves the WITH list open, so a caller can go on with another CTE or
  // with SELECT. $1 and $2 are taken here; further parameters start at $3. extra becomes part of
  // the SQL text and must start with AND. A session from 10:00 to 10:45 counts 45 minutes even if
  // duration_minutes says 999; a running one without an end counts 0.
  return "WITH ts AS ("
         " SELECT s.id, s.experiment_id, s.session_type, s.status, s.title,"
         "  s.created_at, s.started_at, s.ended_at,"
         "  CASE WHEN s.started_at IS NOT NULL AND s.ended_at IS NOT NULL"
         "         THEN EXTRACT(EPOCH FROM (s.ended_at - s.started_at))::float8 / 60.0"
         "       WHEN s.status = 'finished' THEN COALESCE(s.duration_minutes, 0)::float8"
         "       ELSE 0::float8 END AS minutes"
         " FROM sessions s"
         " WHERE s.teacher_user_id = $1"
         "  AND ($2::bigint <= 0 OR s.created_at >= now() - make_interval(days => $2::int))" +
         extra + ")";
}

// Per-session submission figures of the sessions in ts. A score is final_score, else score.
constexpr const char* kSubmissionFigures =
    ", sub AS ("
    " SELECT b.session_id, COUNT(*) AS n,"
    "  COUNT(COALESCE(b.final_score, b.score)) AS scored,"
    "  SUM(COALESCE(b.final_score, b.score))::float8 AS score_sum"
    " FROM submissions b JOIN ts ON ts.id = b.session_id"
    " GROUP BY b.session_id)";

// The figures of one experiment over ts LEFT JOIN sub, in the record's order from column 3.
constexpr const char* kExperimentFigures =
    " COUNT(*) FILTER (WHERE ts.session_type = 'lesson'),"
    " COUNT(*) FILTER (WHERE ts.session_type = 'lesson' AND ts.status = 'finished'),"
    " COALESCE(SUM(ts.minutes) FILTER (WHERE ts.session_type = 'lesson'), 0),"
    " COALESCE(SUM(sub.n) FILTER (WHERE ts.session_type = 'lesson'), 0)::bigint,"
    " COUNT(*) FILTER (WHERE ts.session_type = 'exam'),"
    " COUNT(*) FILTER (WHERE ts.session_type = 'exam' AND ts.status = 'finished'),"
    " COALESCE(SUM(sub.score_sum) FILTER (WHERE ts.session_type = 'exam')"
    "   / NULLIF(SUM(sub.scored) FILTER (WHERE ts.session_type = 'exam'), 0), 0),"
    " COALESCE(SUM(sub.scored) FILTER (WHERE ts.session_type = 'exam'), 0)::bigint";

std::string ExperimentName(const pg::Field& f) {
  std::string name = pg::Text(f);
  return name.empty() ? kUnnamedExperiment : name;
}

// Reads the eight figures starting at column `i` into any record with the row's field names.
template <typename R>
void ReadFigures(const pg::Row& r, int i, R& out, int64_t& lessons, int64_t& finished) {
  // The column order must match kExperimentFigures. The two lesson counts come in as references
  // because the row and the detail record name those fields differently.
  lessons = pg::Int(r[i]);
  finished = pg::Int(r[i + 1]);
  out.duration_minutes = pg::Float(r[i + 2]);
  out.submission_count = pg::Int(r[i + 3]);
  out.exam_session_count = pg::Int(r[i + 4]);
  out.exam_finished_count = pg::Int(r[i + 5]);
  // The average is over submissions and not over sessions: one exam with scores 80 and 60 and
  // another with a single 100 give 240 / 3 = 80, not the 85 of averaging the two exams.
  out.exam_avg_score = pg::Float(r[i + 6]);
  out.exam_scored_count = pg::Int(r[i + 7]);
}

}  // namespace

std::vector<UserRecentExamScoreRow> GetUserRecentExamScores(Store& store, int64_t user_id,
                                                            int64_t days, int limit) {
  if (limit <= 0) limit = 10;
  // The LEFT JOINs keep an exam without submissions, and grouping folds the joined submissions
  // back into one row per session. started_at and created_at are grouped too because ORDER BY
  // needs them.
  pg::Result rows = store.pool.Query(
      SessionsCTE(" AND s.session_type = 'exam' AND s.status = 'finished'"
                  " AND s.experiment_id IS NOT NULL") +
          " SELECT ts.id, ts.title, ts.experiment_id, e.name, " + pg::Micros("ts.ended_at") +
          ","
          "  COALESCE(AVG(COALESCE(b.final_score, b.score))::float8, 0),"
          "  MAX(COALESCE(b.final_score, b.score)), MIN(COALESCE(b.final_score, b.score)),"
          "  COUNT(COALESCE(b.final_score, b.score)),"
          "  COUNT(b.id) FILTER (WHERE b.status IN ('submitted', 'reviewed'))"
          " FROM ts LEFT JOIN experiments e ON e.id = ts.experiment_id"
          " LEFT JOIN submissions b ON b.session_id = ts.id"
          " GROUP BY ts.id, ts.title, ts.experiment_id, e.name, ts.ended_at, ts.started_at,"
          "  ts.created_at"
          " ORDER BY COALESCE(ts.ended_at, ts.started_at, ts.created_at) DESC"
          " LIMIT $3",
      user_id, WindowDays(days), limit);
  std::vector<UserRecentExamScoreRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    UserRecentExamScoreRow row;
    row.session_id = r[0].as<int64_t>();
    row.title = pg::Text(r[1]);
    row.experiment_id = pg::Int(r[2]);
    row.experiment_name = ExperimentName(r[3]);
    row.ended_at = pg::OptTime(r[4]);
    row.avg_score = pg::Float(r[5]);
    // Empty when no submission has a score, which the average of 0 alone cannot tell from real
    // zero scores.
    row.max_score = pg::OptInt(r[6]);
    row.min_score = pg::OptInt(r[7]);
    row.scored_count = pg::Int(r[8]);
    row.submit_count = pg::Int(r[9]);
    out.push_back(std::move(row));
  }
  return out;
}

UserTeachingStats GetUserTeachingStats(Store& store, int64_t user_id, int64_t days) {
  UserTeachingStats stats;
  stats.days = days;
  const int64_t window = WindowDays(days);

  // Overview: the teacher's lessons, with or without an experiment.
  pg::Row o = store.pool.QueryRow(
      SessionsCTE(" AND s.session_type = 'lesson'") +
          " SELECT COUNT(*), COUNT(*) FILTER (WHERE ts.status = 'finished'),"
          "  COALESCE(SUM(ts.minutes), 0),"
          "  (SELECT COUNT(*) FROM submissions b WHERE b.session_id IN (SELECT id FROM ts))"
          " FROM ts",
      user_id, window);
  UserTeachingOverview& ov = stats.overview;
  // Submissions were counted in a subselect and not by a join, so a lesson with 30 submissions
  // adds its minutes once.
  ov.lesson_session_count = pg::Int(o[0]);
  ov.finished_lesson_count = pg::Int(o[1]);
  ov.total_duration_minutes = pg::Float(o[2]);
  ov.submission_count = pg::Int(o[3]);
  // A fraction: 6 finished of 8 lessons give 0.75. The casts prevent integer division, and the
  // check prevents 0 / 0.
  ov.completion_rate = ov.lesson_session_count > 0
                           ? static_cast<double>(ov.finished_lesson_count) /
                                 static_cast<double>(ov.lesson_session_count)
                           : 0;

  // Per experiment: each session once (ts has one row per session), each submission once (sub
  // has one row per session).
  pg::Result rows = store.pool.Query(
      SessionsCTE(" AND s.session_type IN ('lesson', 'exam') AND s.experiment_id IS NOT NULL") +
          kSubmissionFigures + " SELECT ts.experiment_id, e.name, e.subject," + kExperimentFigures +
          " FROM ts LEFT JOIN sub ON sub.session_id = ts.id"
          " LEFT JOIN experiments e ON e.id = ts.experiment_id"
          " GROUP BY ts.experiment_id, e.name, e.subject"
          " ORDER BY COUNT(*) DESC, e.name ASC"
          " LIMIT 30",
      user_id, window);
  for (const auto& r : rows) {
    UserTeachingExperimentRow row;
    row.experiment_id = r[0].as<int64_t>();
    row.experiment_name = ExperimentName(r[1]);
    row.subject = pg::Text(r[2]);
    ReadFigures(r, 3, row, row.session_count, row.finished_count);
    stats.by_experiment.push_back(std::move(row));
  }

  stats.recent_exam_scores = GetUserRecentExamScores(store, user_id, days, 10);
  return stats;
}

UserTeachingExperimentDetail GetUserTeachingExperimentDetail(Store& store, int64_t user_id,
                                                             int64_t experiment_id, int64_t days) {
  pg::Result exp =
      store.pool.Query("SELECT name, subject FROM experiments WHERE id = $1", experiment_id);
  // Checked first because the query below returns a row of zeros for an unknown experiment as well
  // as for an unused one.
  if (exp.empty()) throw NotFound();

  UserTeachingExperimentDetail d;
  d.experiment_id = experiment_id;
  d.experiment_name = ExperimentName(exp[0][0]);
  d.subject = pg::Text(exp[0][1]);

  // Without GROUP BY the aggregates give exactly one row even when no session matches. The three
  // constants stand in for id, name and subject, so the figures start at column 3 as in the list
  // query.
  pg::Row r = store.pool.QueryRow(
      SessionsCTE(" AND s.session_type IN ('lesson', 'exam') AND s.experiment_id = $3") +
          kSubmissionFigures + " SELECT 0, '', ''," + kExperimentFigures +
          " FROM ts LEFT JOIN sub ON sub.session_id = ts.id",
      user_id, WindowDays(days), experiment_id);
  ReadFigures(r, 3, d, d.lesson_session_count, d.finished_lesson_count);

  // The filter runs after the limit of 20 across all experiments: an experiment whose exams are
  // older gets an empty list although exam_finished_count is above 0.
  for (auto& row : GetUserRecentExamScores(store, user_id, days, 20)) {
    if (row.experiment_id == experiment_id) d.recent_exam_scores.push_back(std::move(row));
  }
  return d;
}

}  // namespace orvella::repository
