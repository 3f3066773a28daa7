#include "internal/repository/identity/teaching_stats.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/repository/core/errors.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// Windows longer than this reach back before any stored time; capping keeps the interval
// arithmetic in range for any "days" a client sends.
constexpr int64_t kMaxWindowDays = 1000000;

int64_t WindowDays(int64_t days) { return std::min(days, kMaxWindowDays); }

// Sessions of teacher $1 in the window of $2 days (0 or less: every session), with their minutes.
// `extra` adds conditions on the session row `s`.
std::string SessionsCTE(const std::string& extra) {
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

std::string ExperimentName(const pqxx::field& f) {
  std::string name = f.as<std::string>(std::string());
  return name.empty() ? kUnnamedExperiment : name;
}

// Reads the eight figures starting at column `i` into any record with the row's field names.
template <typename R>
void ReadFigures(const pqxx::row& r, int i, R& out, int64_t& lessons, int64_t& finished) {
  lessons = r[i].as<int64_t>(0);
  finished = r[i + 1].as<int64_t>(0);
  out.duration_minutes = r[i + 2].as<double>(0);
  out.submission_count = r[i + 3].as<int64_t>(0);
  out.exam_session_count = r[i + 4].as<int64_t>(0);
  out.exam_finished_count = r[i + 5].as<int64_t>(0);
  out.exam_avg_score = r[i + 6].as<double>(0);
  out.exam_scored_count = r[i + 7].as<int64_t>(0);
}

}  // namespace

std::vector<UserRecentExamScoreRow> GetUserRecentExamScores(Store& store, int64_t user_id,
                                                            int64_t days, int limit) {
  if (limit <= 0) limit = 10;
  pqxx::result rows = store.pool.Query(
      SessionsCTE(" AND s.session_type = 'exam' AND s.status = 'finished'"
                  " AND s.experiment_id IS NOT NULL") +
          " SELECT ts.id, ts.title, ts.experiment_id, e.name,"
          "  (EXTRACT(EPOCH FROM ts.ended_at) * 1000000)::bigint,"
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
    row.title = r[1].as<std::string>(std::string());
    row.experiment_id = r[2].as<int64_t>(0);
    row.experiment_name = ExperimentName(r[3]);
    if (!r[4].is_null()) row.ended_at = TimePoint{std::chrono::microseconds(r[4].as<int64_t>())};
    row.avg_score = r[5].as<double>(0);
    if (!r[6].is_null()) row.max_score = r[6].as<int64_t>();
    if (!r[7].is_null()) row.min_score = r[7].as<int64_t>();
    row.scored_count = r[8].as<int64_t>(0);
    row.submit_count = r[9].as<int64_t>(0);
    out.push_back(std::move(row));
  }
  return out;
}

UserTeachingStats GetUserTeachingStats(Store& store, int64_t user_id, int64_t days) {
  UserTeachingStats stats;
  stats.days = days;
  const int64_t window = WindowDays(days);

  // Overview: the teacher's lessons, with or without an experiment.
  pqxx::row o = store.pool.QueryRow(
      SessionsCTE(" AND s.session_type = 'lesson'") +
          " SELECT COUNT(*), COUNT(*) FILTER (WHERE ts.status = 'finished'),"
          "  COALESCE(SUM(ts.minutes), 0),"
          "  (SELECT COUNT(*) FROM submissions b WHERE b.session_id IN (SELECT id FROM ts))"
          " FROM ts",
      user_id, window);
  UserTeachingOverview& ov = stats.overview;
  ov.lesson_session_count = o[0].as<int64_t>(0);
  ov.finished_lesson_count = o[1].as<int64_t>(0);
  ov.total_duration_minutes = o[2].as<double>(0);
  ov.submission_count = o[3].as<int64_t>(0);
  ov.completion_rate = ov.lesson_session_count > 0
                           ? static_cast<double>(ov.finished_lesson_count) /
                                 static_cast<double>(ov.lesson_session_count)
                           : 0;

  // Per experiment: each session once (ts has one row per session), each submission once (sub
  // has one row per session).
  pqxx::result rows = store.pool.Query(
      SessionsCTE(" AND s.session_type IN ('lesson', 'exam') AND s.experiment_id IS NOT NULL") +
          kSubmissionFigures +
          " SELECT ts.experiment_id, e.name, e.subject," + kExperimentFigures +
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
    row.subject = r[2].as<std::string>(std::string());
    ReadFigures(r, 3, row, row.session_count, row.finished_count);
    stats.by_experiment.push_back(std::move(row));
  }

  stats.recent_exam_scores = GetUserRecentExamScores(store, user_id, days, 10);
  return stats;
}

UserTeachingExperimentDetail GetUserTeachingExperimentDetail(Store& store, int64_t user_id,
                                                             int64_t experiment_id, int64_t days) {
  pqxx::result exp =
      store.pool.Query("SELECT name, subject FROM experiments WHERE id = $1", experiment_id);
  if (exp.empty()) throw NotFound();

  UserTeachingExperimentDetail d;
  d.experiment_id = experiment_id;
  d.experiment_name = ExperimentName(exp[0][0]);
  d.subject = exp[0][1].as<std::string>(std::string());

  pqxx::row r = store.pool.QueryRow(
      SessionsCTE(" AND s.session_type IN ('lesson', 'exam') AND s.experiment_id = $3") +
          kSubmissionFigures + " SELECT 0, '', ''," + kExperimentFigures +
          " FROM ts LEFT JOIN sub ON sub.session_id = ts.id",
      user_id, WindowDays(days), experiment_id);
  ReadFigures(r, 3, d, d.lesson_session_count, d.finished_lesson_count);

  for (auto& row : GetUserRecentExamScores(store, user_id, days, 20)) {
    if (row.experiment_id == experiment_id) d.recent_exam_scores.push_back(std::move(row));
  }
  return d;
}

// ---- JSON ----

void to_json(nlohmann::ordered_json& j, const UserTeachingOverview& o) {
  j = nlohmann::ordered_json{{"lesson_session_count", o.lesson_session_count},
                             {"finished_lesson_count", o.finished_lesson_count},
                             {"total_duration_minutes", o.total_duration_minutes},
                             {"submission_count", o.submission_count},
                             {"completion_rate", o.completion_rate}};
}

void to_json(nlohmann::ordered_json& j, const UserTeachingExperimentRow& r) {
  j = nlohmann::ordered_json{{"experiment_id", r.experiment_id},
                             {"experiment_name", r.experiment_name},
                             {"subject", r.subject},
                             {"session_count", r.session_count},
                             {"finished_count", r.finished_count},
                             {"duration_minutes", r.duration_minutes},
                             {"submission_count", r.submission_count},
                             {"exam_session_count", r.exam_session_count},
                             {"exam_finished_count", r.exam_finished_count},
                             {"exam_avg_score", r.exam_avg_score},
                             {"exam_scored_count", r.exam_scored_count}};
}

void to_json(nlohmann::ordered_json& j, const UserRecentExamScoreRow& r) {
  j = nlohmann::ordered_json::object();
  j["session_id"] = r.session_id;
  j["title"] = r.title;
  j["experiment_id"] = r.experiment_id;
  j["experiment_name"] = r.experiment_name;
  if (r.ended_at) j["ended_at"] = text::FormatRFC3339(*r.ended_at);
  j["avg_score"] = r.avg_score;
  if (r.max_score) j["max_score"] = *r.max_score;
  if (r.min_score) j["min_score"] = *r.min_score;
  j["scored_count"] = r.scored_count;
  j["submit_count"] = r.submit_count;
}

namespace {
nlohmann::ordered_json ExamList(const std::vector<UserRecentExamScoreRow>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& r : rows) out.push_back(r);
  return out;
}
}  // namespace

void to_json(nlohmann::ordered_json& j, const UserTeachingExperimentDetail& d) {
  j = nlohmann::ordered_json{{"experiment_id", d.experiment_id},
                             {"experiment_name", d.experiment_name},
                             {"subject", d.subject},
                             {"lesson_session_count", d.lesson_session_count},
                             {"finished_lesson_count", d.finished_lesson_count},
                             {"duration_minutes", d.duration_minutes},
                             {"submission_count", d.submission_count},
                             {"exam_session_count", d.exam_session_count},
                             {"exam_finished_count", d.exam_finished_count},
                             {"exam_avg_score", d.exam_avg_score},
                             {"exam_scored_count", d.exam_scored_count}};
  j["recent_exam_scores"] = ExamList(d.recent_exam_scores);
}

void to_json(nlohmann::ordered_json& j, const UserTeachingStats& s) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& r : s.by_experiment) rows.push_back(r);
  j = nlohmann::ordered_json::object();
  j["overview"] = s.overview;
  j["by_experiment"] = std::move(rows);
  j["recent_exam_scores"] = ExamList(s.recent_exam_scores);
  j["days"] = s.days;
}

}  // namespace orvella::repository
