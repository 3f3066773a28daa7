/*
 * Computes the upper node's session statistics. Each figure is made in two halves: a builder that
 * turns the filter into a statement with its bound values, and a reader that takes the result's
 * columns by position. The single getters run one such pair; the detail getter sends all the
 * builders' statements first and then reads the results in the same order. Nearly all builders
 * share one filter condition, and in every statement $1 is the list of admitted children, where an
 * empty list admits any child.
 */
#include "internal/repository/upperstats/upper_stats.h"

#include <chrono>

#include "internal/repository/upper/upper_sql.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// These limits apply when a caller passes a limit below 1, and the detail reply uses them too.
constexpr int kExperimentRows = 10;
constexpr int kClassRows = 50;
constexpr int kTeacherRows = 30;

// Every statement binds the admitted children as $1.
constexpr int kAdmitted = 1;

// The placeholder numbers in sql are positions in args, so the two must be built and passed on
// together.
struct Statement {
  std::string sql;
  pg::Args args;
};

// A condition on the sessions and the values of its placeholders.
struct UpperCondition {
  // Starts and ends with a parenthesis, so it can be joined to other conditions without changing
  // its meaning.
  std::string sql;
  pg::Args args;
};

// NULL and the empty string both become the substitute label and so fall into one group. Both
// arguments are pasted into the SQL text without escaping, so they must be fixed texts from this
// code and never input.
std::string Label(const std::string& column, const char* missing) {
  return "COALESCE(NULLIF(" + column + ", ''), '" + missing + "')";
}

// The sessions that pass the filters (lessons only when asked), as "ss".
UpperCondition Where(const UpperStatsFilter& f, bool lesson_only) {
  UpperCondition w;
  // Must be the first value added, because kAdmitted refers to it as $1. Add returns the number of
  // the value just bound, so later filters take the next free number: child 7 with 30 days gives
  // $2 and $3, and 30 days alone gives $2.
  w.args.Add(pg::IntArrayLiteral(f.admitted));
  std::vector<std::string> parts;
  if (lesson_only) parts.push_back("ss.session_type = 'lesson'");
  if (f.child >= 1) parts.push_back("ss.school_id = $" + std::to_string(w.args.Add(f.child)));
  // The window ends at the database's clock. A session without an end fails the comparison, so
  // sessions still running are counted only when no day limit is set.
  if (f.days >= 1) {
    parts.push_back("ss.ended_at >= NOW() - make_interval(days => $" +
                    std::to_string(w.args.Add(f.days)) + "::int)");
  }
  parts.push_back(AdmittedSQL("ss.school_id", kAdmitted));
  // The admitted condition is always pushed, so the list has at least one part and the parentheses
  // are never empty.
  for (size_t i = 0; i < parts.size(); ++i) w.sql += (i == 0 ? "" : " AND ") + parts[i];
  w.sql = "(" + w.sql + ")";
  return w;
}

Statement Overview(const UpperStatsFilter& f) {
  // The first figure counts active registered schools under the admitted list only, regardless of
  // the child and day filters. The other five are taken from the filtered sessions.
  UpperCondition w = Where(f, false);
  return {
      "WITH s AS (SELECT ss.id, ss.session_type, ss.submitted FROM synced_sessions ss"
      " WHERE " +
          w.sql +
          ")"
          " SELECT (SELECT COUNT(*) FROM registered_schools rs WHERE rs.status = 'active' AND " +
          AdmittedSQL("rs.id", kAdmitted) +
          "), (SELECT COUNT(*) FROM s), (SELECT COUNT(*) FROM s WHERE session_type ="
          " 'lesson'), (SELECT COUNT(*) FROM s WHERE session_type = 'exam'),"
          " (SELECT COALESCE(SUM(submitted), 0) FROM s),"
          " (SELECT COUNT(*) FROM synced_session_recordings r JOIN s"
          " ON s.id = r.synced_session_id)",
      std::move(w.args)};
}

Statement BySchool(const UpperStatsFilter& f) {
  // Recordings are counted per school in r before the join. Joining them directly would repeat a
  // session once per recording: one session with 20 submissions and 3 recordings would count as 3
  // sessions and 60 submissions. MAX(r.n) only picks the value, which is the same in each row of
  // the group. Schools without matching sessions do not appear.
  UpperCondition w = Where(f, false);
  return {
      "WITH s AS (SELECT ss.id, ss.school_id, ss.session_type, ss.submitted"
      " FROM synced_sessions ss WHERE " +
          w.sql +
          "),"
          " r AS (SELECT s.school_id, COUNT(*) AS n FROM synced_session_recordings rec JOIN s"
          " ON s.id = rec.synced_session_id GROUP BY s.school_id)"
          " SELECT rs.id, rs.school_code, rs.name, COUNT(*),"
          " COUNT(*) FILTER (WHERE s.session_type = 'lesson'),"
          " COUNT(*) FILTER (WHERE s.session_type = 'exam'), COALESCE(SUM(s.submitted), 0),"
          " COALESCE(MAX(r.n), 0) FROM s JOIN registered_schools rs ON rs.id = s.school_id"
          " LEFT JOIN r ON r.school_id = s.school_id GROUP BY rs.id, rs.school_code, rs.name"
          " ORDER BY 4 DESC, 2",
      std::move(w.args)};
}

Statement BySchoolLesson(const UpperStatsFilter& f) {
  // Without recordings to count, a plain join is enough: each session matches one school and is
  // counted once.
  UpperCondition w = Where(f, true);
  return {
      "SELECT rs.id, rs.school_code, rs.name, COUNT(*), COALESCE(SUM(ss.submitted), 0)"
      " FROM synced_sessions ss JOIN registered_schools rs ON rs.id = ss.school_id WHERE " +
          w.sql + " GROUP BY rs.id, rs.school_code, rs.name ORDER BY 4 DESC, 2",
      std::move(w.args)};
}

// A count-and-sum grouping of the sessions by one or two labels, most sessions first.
Statement Grouped(const UpperStatsFilter& f, bool lesson_only, const std::string& labels,
                  int label_count, int limit) {
  // labels must hold exactly label_count columns, since grouping and ordering go by column number.
  // With two labels the groups are "1, 2", the session count is column 3, and the order is "3
  // DESC, 1, 2"; the labels settle ties, so a limit cuts at the same place each time.
  UpperCondition w = Where(f, lesson_only);
  std::string groups;
  for (int i = 1; i <= label_count; ++i) groups += (i == 1 ? "" : ", ") + std::to_string(i);
  std::string sql = "SELECT " + labels +
                    ", COUNT(*), COALESCE(SUM(ss.submitted), 0)"
                    " FROM synced_sessions ss WHERE " +
                    w.sql + " GROUP BY " + groups + " ORDER BY " + std::to_string(label_count + 1) +
                    " DESC, " + groups;
  // Bound after the filter's values, so it gets the next number whatever filters are set. A limit
  // of 0 adds no clause and returns all groups.
  if (limit > 0) sql += " LIMIT $" + std::to_string(w.args.Add(limit));
  return {std::move(sql), std::move(w.args)};
}

Statement Trend(const UpperStatsFilter& f) {
  // Does not use the shared condition: a session without an end has no day to belong to and is
  // excluded even without a day limit. Days are UTC dates, and a date without sessions has no row,
  // so a chart must fill the gaps itself.
  Statement st;
  st.args.Add(pg::IntArrayLiteral(f.admitted));
  std::string sql =
      "SELECT to_char(ss.ended_at AT TIME ZONE 'UTC', 'YYYY-MM-DD'), COUNT(*),"
      " COALESCE(SUM(ss.submitted), 0) FROM synced_sessions ss"
      " WHERE ss.ended_at IS NOT NULL AND " +
      AdmittedSQL("ss.school_id", kAdmitted);
  if (f.child >= 1) sql += " AND ss.school_id = $" + std::to_string(st.args.Add(f.child));
  if (f.days >= 1) {
    // By this server's clock, moved back that many calendar days.
    const auto since = std::chrono::system_clock::now() - std::chrono::hours(24 * f.days);
    sql += " AND ss.ended_at >= " + TimeFromMicros(st.args.Add(*MicrosOf(since)));
  }
  st.sql = sql + " GROUP BY 1 ORDER BY 1";
  return st;
}

Statement BySemester(const std::vector<int64_t>& admitted) {
  Statement st;
  st.args.Add(pg::IntArrayLiteral(admitted));
  // The session conditions stand in the join and not in a WHERE, so a semester without lessons
  // keeps its row with 0 and 0. COUNT(DISTINCT ss.id) skips the NULL of such a row. Both end dates
  // are included, and a session lying in two overlapping semesters counts in both.
  st.sql =
      "SELECT sem.id, sem.name, COUNT(DISTINCT ss.id), COALESCE(SUM(ss.submitted), 0)"
      " FROM school_semesters sem LEFT JOIN synced_sessions ss"
      " ON ss.session_type = 'lesson' AND ss.ended_at IS NOT NULL"
      " AND ss.ended_at::date BETWEEN sem.start_date AND sem.end_date AND " +
      AdmittedSQL("ss.school_id", kAdmitted) +
      " GROUP BY sem.id, sem.name, sem.start_date ORDER BY sem.start_date DESC, sem.id DESC";
  return st;
}

Statement Subjects(const UpperStatsFilter& f) {
  // Lessons only, with no row limit, as for the grades below.
  return Grouped(f, true, Label("ss.subject", "未分类"), 1, 0);
}
Statement Grades(const UpperStatsFilter& f) {
  return Grouped(f, true, Label("ss.grade", "未填写"), 1, 0);
}
Statement Classes(const UpperStatsFilter& f, int limit) {
  // Grouping by grade and class keeps equal class names of different grades apart. A school is not
  // part of the group, so the same grade and class name in two schools are added together.
  return Grouped(f, true, Label("ss.grade", "未填写") + ", " + Label("ss.class_name", "未填写"), 2,
                 limit < 1 ? kClassRows : limit);
}
Statement Teachers(const UpperStatsFilter& f, int limit) {
  // Grouped by name alone, so teachers who share a name share a row.
  return Grouped(f, true, Label("ss.teacher_name", "未指定"), 1, limit < 1 ? kTeacherRows : limit);
}
Statement Experiments(const UpperStatsFilter& f, int limit) {
  // Unlike the other label groupings, this one counts exams as well as lessons.
  return Grouped(f, false, Label("ss.experiment_name", "未命名实验"), 1,
                 limit < 1 ? kExperimentRows : limit);
}

// ---- Readers

UpperStats ReadOverview(const pg::Result& rows) {
  // The statement selects only scalar subqueries and has no FROM of its own, so there is exactly
  // one row even when nothing matches.
  const pg::Row& r = rows[0];
  return UpperStats{r[0].as<int64_t>(), r[1].as<int64_t>(), r[2].as<int64_t>(),
                    r[3].as<int64_t>(), r[4].as<int64_t>(), r[5].as<int64_t>()};
}

std::vector<UpperSchoolStatRow> ReadBySchool(const pg::Result& rows) {
  std::vector<UpperSchoolStatRow> out;
  for (const auto& r : rows) {
    // The values fill the struct by position, so the select list, these indexes and the struct's
    // field order must all agree. Swapping two counts would still compile.
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                   r[3].as<int64_t>(), r[4].as<int64_t>(), r[5].as<int64_t>(), r[6].as<int64_t>(),
                   r[7].as<int64_t>()});
  }
  return out;
}

std::vector<UpperSchoolLessonStatRow> ReadBySchoolLesson(const pg::Result& rows) {
  std::vector<UpperSchoolLessonStatRow> out;
  for (const auto& r : rows) {
    out.push_back({r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<std::string>(),
                   r[3].as<int64_t>(), r[4].as<int64_t>()});
  }
  return out;
}

std::vector<UpperExperimentStatRow> ReadExperiments(const pg::Result& rows) {
  std::vector<UpperExperimentStatRow> out;
  for (const auto& r : rows) {
    // Column 0 is the label already replaced by the builder, so no empty name arrives here.
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

std::vector<UpperTrendRow> ReadTrend(const pg::Result& rows) {
  std::vector<UpperTrendRow> out;
  for (const auto& r : rows) {
    // The rows arrive oldest date first, and the date stays text in the form YYYY-MM-DD.
    out.push_back({r[0].as<std::string>(), r[1].as<int64_t>(), r[2].as<int64_t>()});
  }
  return out;
}

std::vector<SchoolSemesterStatRow> ReadSemesters(const pg::Result& rows) {
  std::vector<SchoolSemesterStatRow> out;
  for (const auto& r : rows) {
    out.push_back(
        {r[0].as<int64_t>(), r[1].as<std::string>(), r[2].as<int64_t>(), r[3].as<int64_t>()});
  }
  return out;
}

std::vector<SchoolTeacherStatRow> ReadTeachers(const pg::Result& rows) {
  std::vector<SchoolTeacherStatRow> out;
  for (const auto& r : rows) {
    // Sets the fields by name, so this reader does not depend on the order in which the struct
    // declares them.
    SchoolTeacherStatRow t;
    t.teacher_name = r[0].as<std::string>();
    t.session_count = r[1].as<int64_t>();
    t.submission_count = r[2].as<int64_t>();
    out.push_back(std::move(t));
  }
  return out;
}

pg::Result Run(Store& store, const Statement& st) { return store.pool.Query(st.sql, st.args); }

}  // namespace

UpperStats GetUpperStatsFiltered(Store& store, const UpperStatsFilter& f) {
  return ReadOverview(Run(store, Overview(f)));
}
std::vector<UpperSchoolStatRow> GetUpperStatsBySchool(Store& store, const UpperStatsFilter& f) {
  return ReadBySchool(Run(store, BySchool(f)));
}
std::vector<UpperSchoolLessonStatRow> GetUpperStatsBySchoolLesson(Store& store,
                                                                  const UpperStatsFilter& f) {
  return ReadBySchoolLesson(Run(store, BySchoolLesson(f)));
}
std::vector<UpperExperimentStatRow> GetUpperStatsByExperiment(Store& store,
                                                              const UpperStatsFilter& f,
                                                              int limit) {
  return ReadExperiments(Run(store, Experiments(f, limit)));
}
std::vector<UpperTrendRow> GetUpperStatsTrend(Store& store, const UpperStatsFilter& f) {
  return ReadTrend(Run(store, Trend(f)));
}
// Takes only the admitted list: the semesters set the time range themselves, so there is no day or
// child filter.
std::vector<SchoolSemesterStatRow> GetUpperStatsBySemester(Store& store,
                                                           const std::vector<int64_t>& admitted) {
  return ReadSemesters(Run(store, BySemester(admitted)));
}
std::vector<SchoolSubjectStatRow> GetUpperStatsBySubject(Store& store, const UpperStatsFilter& f) {
  // The shared row readers expect the columns Grouped produces, with the labels first, then the
  // session count and the submission sum.
  return ScanSubjectRows(Run(store, Subjects(f)));
}
std::vector<SchoolGradeStatRow> GetUpperStatsByGrade(Store& store, const UpperStatsFilter& f) {
  return ScanGradeRows(Run(store, Grades(f)));
}
std::vector<SchoolClassStatRow> GetUpperStatsByClass(Store& store, const UpperStatsFilter& f,
                                                     int limit) {
  return ScanClassRows(Run(store, Classes(f, limit)));
}
std::vector<SchoolTeacherStatRow> GetUpperStatsByTeacher(Store& store, const UpperStatsFilter& f,
                                                         int limit) {
  return ReadTeachers(Run(store, Teachers(f, limit)));
}

UpperStatsDetail GetUpperStatsDetail(Store& store, const UpperStatsFilter& f) {
  // The ten statements go out together and run one after another on one connection.
  const std::vector<Statement> statements = {Overview(f),
                                             BySchool(f),
                                             BySchoolLesson(f),
                                             Experiments(f, kExperimentRows),
                                             Trend(f),
                                             BySemester(f.admitted),
                                             Subjects(f),
                                             Grades(f),
                                             Classes(f, kClassRows),
                                             Teachers(f, kTeacherRows)};
  std::vector<pg::Pending> sent;
  sent.reserve(statements.size());
  // Everything is sent before the first Get, so the replies need not be waited for one by one. The
  // list of statements stays alive until all results are read.
  for (const Statement& st : statements) sent.push_back(store.pool.Send(st.sql, st.args));
  UpperStatsDetail d;
  d.overview = ReadOverview(sent[0].Get());
  d.by_school = ReadBySchool(sent[1].Get());
  d.by_school_lesson = ReadBySchoolLesson(sent[2].Get());
  d.by_experiment = ReadExperiments(sent[3].Get());
  d.trend = ReadTrend(sent[4].Get());
  // Follows only the admitted list, so these figures do not change with the child or days of the
  // filter, unlike the other groupings.
  d.by_semester = ReadSemesters(sent[5].Get());
  d.by_subject = ScanSubjectRows(sent[6].Get());
  d.by_grade = ScanGradeRows(sent[7].Get());
  d.by_class = ScanClassRows(sent[8].Get());
  d.by_teacher = ReadTeachers(sent[9].Get());
  // Returned as it was given, so a value below 1, meaning no time limit, also comes back
  // unchanged.
  d.days = f.days;
  return d;
}

UpperOrgScale GetUpperOrgScale(Store& store, int64_t days) {
  UpperStatsFilter f;
  // Only the days are set. The admitted list stays empty, which in the shared condition means that
  // any child counts.
  f.days = days;
  UpperCondition w = Where(f, false);
  // The day limit affects only the classes; the school count covers all active ones. A class is a
  // distinct pair of school and class name, so "1" in two schools counts twice, the same name in
  // two grades of one school counts once, and a school's sessions without a class name add one
  // class together.
  const pg::Row r = store.pool.QueryRow(
      "SELECT (SELECT COUNT(*) FROM registered_schools WHERE status = 'active'),"
      " (SELECT COUNT(*) FROM (SELECT DISTINCT ss.school_id, " +
          Label("ss.class_name", "未填写") + " FROM synced_sessions ss WHERE " + w.sql + ") c)",
      w.args);
  return UpperOrgScale{r[0].as<int64_t>(), r[1].as<int64_t>()};
}

}  // namespace orvella::repository
