/*
 * Turns a scope into an SQL condition and runs a separate aggregate statement for each section of
 * the school report. The day count or semester of a request is resolved to a scope once; each
 * scoped section then has SessionWhere build the condition and its values, and splices them into
 * its own statement, while the semester section takes no scope. Rows are read by column position,
 * so a SELECT list and the reader that fills its records must change together. No state is kept
 * between calls; the sections share only the store's pool.
 */
#include "internal/repository/roster/school_stats.h"

#include <algorithm>

#include "internal/repository/roster/semesters.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Windows longer than this reach back before any stored time; the cap keeps the interval
// arithmetic in range whatever day count a client sends.
constexpr int64_t kMaxWindowDays = 1000000;

constexpr int kExperimentLimit = 20;
constexpr int kClassLimit = 50;
constexpr int kTeacherLimit = 30;

// Zero and negative limits select the fallback: OrDefault(0, 20) gives 20, OrDefault(5, 20) gives
// 5.
int OrDefault(int limit, int fallback) { return limit > 0 ? limit : fallback; }

// A stored text shown as `label` when it is empty or NULL.
std::string Label(std::string_view column, const char* label) {
  // NULLIF turns '' into NULL, so one COALESCE covers both cases. The label lands inside a quoted
  // SQL literal and must not contain a single quote.
  return "COALESCE(NULLIF(" + std::string(column) + ", ''), '" + label + "')";
}

// Lesson sessions in scope joined with their submissions, with `joins` between the two.
std::string LessonsWithSubmissions(const SessionCondition& w, const std::string& joins) {
  // The joins follow the alias s directly, so a non-empty text has to begin with a space. The LEFT
  // JOIN keeps a lesson without submissions as one row whose sub.id is NULL, and spreads a lesson
  // with 30 submissions over 30 rows. Callers therefore count DISTINCT s.id for sessions, which
  // ignores the repeats, and sub.id for submissions, which skips the NULL.
  return " FROM sessions s" + joins +
         " LEFT JOIN submissions sub ON sub.session_id = s.id"
         " WHERE " +
         w.sql;
}

// Appends the row cap as the last placeholder. Its number comes from the argument list, so it fits
// the text only when the condition was built from $1: a semester scope uses $1 and $2 and the cap
// becomes $3.
pg::Result RunLimited(Store& store, std::string sql, SessionCondition& w, int limit) {
  // A copy, so the caller's condition keeps just its own values.
  pg::Args args = w.args;
  sql += " LIMIT $" + std::to_string(args.Add(limit));
  return store.pool.Query(sql, args);
}

// Session types are not filtered here: a session that is neither lesson nor exam still adds to the
// total, and finished exams add to the finished count.
SchoolStatsOverview GetOverview(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, false);
  // The CTE holds one row per session and submissions are counted in their own subquery. Joining
  // them into the outer query would repeat a session once per submission and inflate the other
  // four counts.
  pg::Row r = store.pool.QueryRow(
      "WITH sc AS (SELECT s.id, s.session_type, s.status FROM sessions s WHERE " + w.sql +
          ")"
          " SELECT count(*) FILTER (WHERE session_type = 'lesson'),"
          "  count(*) FILTER (WHERE session_type = 'exam'),"
          "  count(*),"
          "  (SELECT count(*) FROM submissions sub JOIN sc ON sc.id = sub.session_id),"
          "  count(*) FILTER (WHERE status = 'finished')"
          " FROM sc",
      w.args);
  SchoolStatsOverview o;
  o.lesson_count = r[0].as<int64_t>();
  o.exam_count = r[1].as<int64_t>();
  o.session_count = r[2].as<int64_t>();
  o.submission_count = r[3].as<int64_t>();
  o.finished_sessions = r[4].as<int64_t>();
  return o;
}

// The inner join drops lessons without an experiment. Grouping is by the shown label, not by ID,
// so two experiments with the same name share one row, as do all the unnamed ones.
std::vector<SchoolExperimentStatRow> GetByExperiment(Store& store, const SchoolStatsScope& scope,
                                                     int limit) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  pg::Result rows =
      RunLimited(store,
                 "SELECT " + Label("e.name", kStatsUnnamedExperiment) +
                     ", count(DISTINCT s.id), count(sub.id)" +
                     LessonsWithSubmissions(w, " JOIN experiments e ON e.id = s.experiment_id") +
                     " GROUP BY 1 ORDER BY 2 DESC, 1",
                 w, OrDefault(limit, kExperimentLimit));
  std::vector<SchoolExperimentStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

// Lessons without an experiment are missing here too, because the subject is read from the
// experiment. No row cap applies.
std::vector<SchoolSubjectStatRow> GetBySubject(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanSubjectRows(store.pool.Query(
      "SELECT " + Label("e.subject", kStatsUnclassifiedSubject) +
          ", count(DISTINCT s.id), count(sub.id)" +
          LessonsWithSubmissions(w, " JOIN experiments e ON e.id = s.experiment_id") +
          " GROUP BY 1 ORDER BY 2 DESC, 1",
      w.args));
}

// The grade is stored on the session itself, so no join is needed and every lesson in scope lands
// in exactly one row.
std::vector<SchoolGradeStatRow> GetByGrade(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanGradeRows(store.pool.Query("SELECT " + Label("s.grade", kStatsBlankGradeOrClass) +
                                            ", count(DISTINCT s.id), count(sub.id)" +
                                            LessonsWithSubmissions(w, "") +
                                            " GROUP BY 1 ORDER BY 2 DESC, 1",
                                        w.args));
}

// Grouping by both labels keeps C1 of G7 apart from C1 of G8. The second label moves the session
// count to column 3, which ORDER BY has to follow.
std::vector<SchoolClassStatRow> GetByClass(Store& store, const SchoolStatsScope& scope, int limit) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanClassRows(RunLimited(
      store,
      "SELECT " + Label("s.grade", kStatsBlankGradeOrClass) + ", " +
          Label("s.class_name", kStatsBlankGradeOrClass) + ", count(DISTINCT s.id), count(sub.id)" +
          LessonsWithSubmissions(w, "") + " GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2",
      w, OrDefault(limit, kClassLimit)));
}

// Groups by teacher ID, so two teachers with the same name keep separate rows. The LEFT JOIN keeps
// lessons without a teacher; the name falls back from display name to username to the label. Ties
// in the session count are ordered by name, then ID, with a missing ID last.
std::vector<SchoolTeacherStatRow> GetByTeacher(Store& store, const SchoolStatsScope& scope,
                                               int limit) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanTeacherRows(RunLimited(
      store,
      "SELECT s.teacher_user_id, COALESCE(NULLIF(u.display_name, ''), NULLIF(u.username, ''), '" +
          std::string(kStatsNoTeacher) +
          "'), count(DISTINCT s.id), count(sub.id),"
          " count(sub.id) FILTER (WHERE sub.status = 'reviewed')" +
          LessonsWithSubmissions(w, " LEFT JOIN users u ON u.id = s.teacher_user_id") +
          " GROUP BY s.teacher_user_id, u.display_name, u.username"
          " ORDER BY 3 DESC, 2, 1 NULLS LAST",
      w, OrDefault(limit, kTeacherLimit)));
}

// Lessons whose lab_id matches no lab drop out through the inner join, and labs with the same name
// share one row. Submissions are not joined because the record has no field for them.
std::vector<SchoolLabStatRow> GetByLab(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanLabRows(store.pool.Query("SELECT " + Label("l.name", kStatsUnnamedLab) +
                                          ", count(DISTINCT s.id)"
                                          " FROM sessions s JOIN labs l ON l.id = s.lab_id"
                                          " WHERE " +
                                          w.sql + " GROUP BY 1 ORDER BY 2 DESC, 1",
                                      w.args));
}

// Sorting the text is sorting by time, since year and month are zero-padded. A month without
// lessons yields no row rather than a zero.
std::vector<SchoolMonthStatRow> GetByMonth(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  return ScanMonthRows(
      store.pool.Query("SELECT to_char(s.created_at AT TIME ZONE 'UTC', 'YYYY-MM'),"
                       " count(DISTINCT s.id), count(sub.id)" +
                           LessonsWithSubmissions(w, "") + " GROUP BY 1 ORDER BY 1",
                       w.args));
}

// Every semester, whatever the scope: the lessons created within its days (the creation date in
// the connection's time zone), so overlapping semesters both count a lesson.
std::vector<SchoolSemesterStatRow> GetBySemester(Store& store) {
  // The lesson and date tests stand in the ON clause, not in a WHERE, so a semester without
  // lessons keeps its row with both counts 0.
  pg::Result rows = store.pool.Query(
      "SELECT ss.id, ss.name, count(DISTINCT s.id), count(sub.id)"
      " FROM school_semesters ss"
      " LEFT JOIN sessions s ON s.session_type = 'lesson'"
      "  AND s.created_at::date BETWEEN ss.start_date AND ss.end_date"
      " LEFT JOIN submissions sub ON sub.session_id = s.id"
      " GROUP BY ss.id ORDER BY ss.start_date DESC, ss.id DESC");
  std::vector<SchoolSemesterStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(
        {r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<int64_t>(), r[3].as<int64_t>()});
  }
  return out;
}

// Days are cut in UTC, while a semester scope selects by the connection's local date, so the first
// or last day shown can differ from the semester's own. Days without lessons have no row.
std::vector<SchoolTrendRow> GetTrend(Store& store, const SchoolStatsScope& scope) {
  SessionCondition w = SessionWhere(scope, "s", 1, true);
  pg::Result rows = store.pool.Query(
      "SELECT to_char(s.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD'),"
      " count(DISTINCT s.id), count(sub.id)" +
          LessonsWithSubmissions(w, "") + " GROUP BY 1 ORDER BY 1",
      w.args);
  std::vector<SchoolTrendRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

}  // namespace

// Picks the date range when both ends are set, else the day window when days is positive, else no
// time condition. Values are added in the order their placeholders are numbered; with first = 4 a
// semester uses $4 and $5 and leaves next at 6.
SessionCondition SessionWhere(const SchoolStatsScope& scope, std::string_view alias, int first,
                              bool lesson_only) {
  SessionCondition w;
  // The alias becomes part of the SQL text, since a placeholder can stand only for a value.
  const std::string a(alias);
  std::string cond;
  int next = first;
  if (scope.start_date && scope.end_date) {
    cond = a + ".created_at::date BETWEEN $" + std::to_string(next) + " AND $" +
           std::to_string(next + 1);
    w.args.Add(FormatCalendarDay(*scope.start_date));
    w.args.Add(FormatCalendarDay(*scope.end_date));
    next += 2;
  } else if (scope.days > 0) {
    cond = a + ".created_at >= NOW() - make_interval(days => $" + std::to_string(next) + ")";
    // The cap is applied to the value sent, so the scope itself keeps the requested count.
    w.args.Add(std::min(scope.days, kMaxWindowDays));
    next += 1;
  }
  if (lesson_only) {
    std::string lesson = a + ".session_type = 'lesson'";
    cond = cond.empty() ? lesson : cond + " AND " + lesson;
  }
  // Callers write WHERE in front without checking, so an empty condition has to become a valid
  // expression.
  w.sql = cond.empty() ? "TRUE" : cond;
  w.next = next;
  return w;
}

SchoolStatsScope ResolveSchoolStatsScope(Store& store, int64_t days, int64_t semester_id) {
  // Zero and negative IDs mean that no semester was chosen, and the store is not asked.
  if (semester_id <= 0) return SchoolStatsScope{days, std::nullopt, std::nullopt};
  SchoolSemester sem = GetSchoolSemester(store, semester_id);
  return SchoolStatsScope{0, sem.start_date, sem.end_date};
}

// The scope is resolved first, so an unknown semester fails before any section is queried.
SchoolStatsDetail GetSchoolStatsDetail(Store& store, int64_t days, int64_t semester_id) {
  SchoolStatsScope scope = ResolveSchoolStatsScope(store, days, semester_id);
  SchoolStatsDetail d;
  d.overview = GetOverview(store, scope);
  d.by_experiment = GetByExperiment(store, scope, kExperimentLimit);
  d.by_subject = GetBySubject(store, scope);
  d.by_grade = GetByGrade(store, scope);
  d.by_class = GetByClass(store, scope, kClassLimit);
  d.by_teacher = GetByTeacher(store, scope, kTeacherLimit);
  d.by_lab = GetByLab(store, scope);
  d.by_month = GetByMonth(store, scope);
  // Takes no scope: the rows are the same whichever semester or window was asked for.
  d.by_semester = GetBySemester(store);
  d.trend = GetTrend(store, scope);
  // Echoes the request rather than scope.days, which is 0 once a semester is chosen: days 7 with a
  // semester still reports 7.
  d.days = days;
  return d;
}

// Expects subject, sessions, submissions. The braces fill the record by position, so swapping the
// two count columns would still compile and silently exchange them.
std::vector<SchoolSubjectStatRow> ScanSubjectRows(const pg::Result& rows) {
  std::vector<SchoolSubjectStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

std::vector<SchoolGradeStatRow> ScanGradeRows(const pg::Result& rows) {
  std::vector<SchoolGradeStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

// Two label columns come first, so the counts are read from columns 2 and 3.
std::vector<SchoolClassStatRow> ScanClassRows(const pg::Result& rows) {
  std::vector<SchoolClassStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(
        {r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<int64_t>(), r[3].as<int64_t>()});
  }
  return out;
}

// Expects ID, name, sessions, submissions, reviewed, the column order of GetByTeacher.
std::vector<SchoolTeacherStatRow> ScanTeacherRows(const pg::Result& rows) {
  std::vector<SchoolTeacherStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    SchoolTeacherStatRow t;
    // The ID is read as an optional because the group of lessons without a teacher has NULL there.
    t.teacher_user_id = pg::OptInt(r[0]);
    t.teacher_name = r[1].as<std::string>();
    t.session_count = r[2].as<int64_t>();
    t.submission_count = r[3].as<int64_t>();
    t.reviewed_count = r[4].as<int64_t>();
    out.push_back(std::move(t));
  }
  return out;
}

// Only a label and a session count; there is no submission column to read.
std::vector<SchoolLabStatRow> ScanLabRows(const pg::Result& rows) {
  std::vector<SchoolLabStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r[0].as<std::string>(), r[1].as<int64_t>()});
  return out;
}

// The month arrives as finished text from to_char and the statement's order is kept.
std::vector<SchoolMonthStatRow> ScanMonthRows(const pg::Result& rows) {
  std::vector<SchoolMonthStatRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

}  // namespace orvella::repository
