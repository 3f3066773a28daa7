/*
 * Checks the scope condition as plain text, then the whole report against a database filled with a
 * small, fixed history. SchoolStats inserts its rows once for the suite and its tests only read
 * them, so their expected numbers all derive from the same sessions; changing one row there shifts
 * totals in several tests. SchoolStatsLimits uses separate bulk data to reach the row caps. The
 * printers at the top let a failed comparison show field values.
 */
#include "internal/repository/roster/school_stats.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "internal/repository/roster/semesters.h"
#include "tests/harness/suites.h"

namespace orvella::repository {

// Records printed as their fields when an expectation fails.
void PrintTo(const SchoolStatsOverview& o, std::ostream* os) {
  *os << "{lessons " << o.lesson_count << ", exams " << o.exam_count << ", sessions "
      << o.session_count << ", submissions " << o.submission_count << ", finished "
      << o.finished_sessions << "}";
}
// These overloads sit in the records' own namespace, outside the unnamed one, because GoogleTest
// finds PrintTo through argument-dependent lookup.
void PrintTo(const SchoolExperimentStatRow& r, std::ostream* os) {
  *os << "{" << r.experiment_name << ", " << r.session_count << ", " << r.submission_count << "}";
}
void PrintTo(const SchoolSubjectStatRow& r, std::ostream* os) {
  *os << "{" << r.subject << ", " << r.session_count << ", " << r.submission_count << "}";
}
void PrintTo(const SchoolGradeStatRow& r, std::ostream* os) {
  *os << "{" << r.grade << ", " << r.session_count << ", " << r.submission_count << "}";
}
void PrintTo(const SchoolClassStatRow& r, std::ostream* os) {
  *os << "{" << r.grade << ", " << r.class_name << ", " << r.session_count << ", "
      << r.submission_count << "}";
}
// An absent ID prints as "none", so it cannot be mistaken for a number.
void PrintTo(const SchoolTeacherStatRow& r, std::ostream* os) {
  *os << "{" << (r.teacher_user_id ? std::to_string(*r.teacher_user_id) : "none") << ", "
      << r.teacher_name << ", " << r.session_count << ", " << r.submission_count << ", "
      << r.reviewed_count << "}";
}
void PrintTo(const SchoolLabStatRow& r, std::ostream* os) {
  *os << "{" << r.lab_name << ", " << r.session_count << "}";
}
void PrintTo(const SchoolMonthStatRow& r, std::ostream* os) {
  *os << "{" << r.month << ", " << r.session_count << ", " << r.submission_count << "}";
}
void PrintTo(const SchoolSemesterStatRow& r, std::ostream* os) {
  *os << "{" << r.semester_id << ", " << r.semester_name << ", " << r.session_count << ", "
      << r.submission_count << "}";
}
void PrintTo(const SchoolTrendRow& r, std::ostream* os) {
  *os << "{" << r.date << ", " << r.session_count << ", " << r.submission_count << "}";
}
// PrintToString on a vector prints its elements through the overloads above. One section per line
// makes the differing one easy to spot in a long failure message.
void PrintTo(const SchoolStatsDetail& d, std::ostream* os) {
  using ::testing::PrintToString;
  *os << "\n overview " << PrintToString(d.overview) << "\n by_experiment "
      << PrintToString(d.by_experiment) << "\n by_subject " << PrintToString(d.by_subject)
      << "\n by_grade " << PrintToString(d.by_grade) << "\n by_class " << PrintToString(d.by_class)
      << "\n by_teacher " << PrintToString(d.by_teacher) << "\n by_lab " << PrintToString(d.by_lab)
      << "\n by_month " << PrintToString(d.by_month) << "\n by_semester "
      << PrintToString(d.by_semester) << "\n trend " << PrintToString(d.trend) << "\n days "
      << d.days << "\n";
}

namespace {

using testing::StoreSuite;

// Needs no database: it compares the SQL text, the values and the next free placeholder for each
// kind of scope, with and without the lesson filter.
TEST(SessionWhereTest, BuildsTheScopeCondition) {
  SchoolStatsScope days{7, std::nullopt, std::nullopt};
  SchoolStatsScope semester{0, ParseCalendarDay("2025-01-01"), ParseCalendarDay("2025-01-31")};
  SchoolStatsScope all{0, std::nullopt, std::nullopt};
  // A negative count is neither a range nor a window, so it must behave like "every session".
  SchoolStatsScope negative{-3, std::nullopt, std::nullopt};
  struct Case {
    SchoolStatsScope scope;
    int first;
    bool lesson_only;
    std::string sql;
    std::vector<std::string> args;
    int next;
  } cases[] = {
      {semester, 1, false, "s.created_at::date BETWEEN $1 AND $2", {"2025-01-01", "2025-01-31"}, 3},
      {semester,
       4,
       true,
       "x.created_at::date BETWEEN $4 AND $5 AND x.session_type = 'lesson'",
       {"2025-01-01", "2025-01-31"},
       6},
      {days, 2, false, "s.created_at >= NOW() - make_interval(days => $2)", {"7"}, 3},
      {days,
       1,
       true,
       "s.created_at >= NOW() - make_interval(days => $1) AND s.session_type = 'lesson'",
       {"7"},
       2},
      {all, 3, false, "TRUE", {}, 3},
      {negative, 1, true, "s.session_type = 'lesson'", {}, 1},
  };
  for (const auto& c : cases) {
    // The alias is taken from the first letter of the expected text, "s" or "x". "TRUE" names no
    // table, so its "T" is replaced by "s".
    std::string alias = c.sql.substr(0, 1);
    SessionCondition w = SessionWhere(c.scope, alias == "T" ? "s" : alias, c.first, c.lesson_only);
    EXPECT_EQ(w.sql, c.sql);
    std::vector<std::string> args;
    for (const auto& v : w.args.values()) args.push_back(v.value_or("NULL"));
    EXPECT_EQ(args, c.args) << c.sql;
    EXPECT_EQ(w.next, c.next) << c.sql;
  }
}

// One school's history, in a database whose connections run at UTC+8, so that the semester
// ranges (local calendar days) and the month and day rows (UTC) differ near midnight.
//
//   a1  lesson Optics/physics  Lab A   张老师  G7 C1  finished 2025-01-20 12:00Z  30 submissions
//   a2  lesson Optics/physics  Lab A   张老师  G7 C1  finished 2025-01-21 12:00Z   1
//   a3  lesson Optics/chemistry Lab A' 张老师  G7 C2  finished 2025-01-10 12:00Z   0
//   b   lesson (none)          ""      (none)  "" ""  running  2025-01-31 23:30+08  2
//   c   lesson ""/""           (none)  t2      G8 C1  pending  2025-02-01 00:30+08  1 reviewed
//   d   exam   Optics          Lab A   张老师  G7 C1  finished 2025-01-20 12:00Z   5
//   old lesson Optics/physics  Lab A   t2      G8 C1  finished 2024-06-01 12:00Z   0
//   r1  lesson ""/""           Lab A   t2      G8 C1  running  now - 2 days       3
//   r2  lesson ""/""           Lab A   t2      G8 C1  finished now - 10 days      0
//   r3  exam   (none)          Lab A   (none)         finished now - 1 day        4
// Semesters: S1 2025-01-01..31, S2 2025-01-15..02-15 (overlapping), S3 2024-09 (no lessons).
class SchoolStats : public StoreSuite {
 public:
  // The store's pool connects on first use, so every connection it makes runs at UTC+8.
  static void SetUpTestSuite() {
    // Comes first because db() is used right below.
    StoreSuite::SetUpTestSuite();
    {
      // A database-level time zone applies only to connections opened afterwards. The setting is
      // therefore made through a pool of its own, closed at the end of this block, before the
      // store's pool is first used.
      pg::Pool setup(db().Url(), 1);
      setup.Exec(
          "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET TimeZone TO ''Asia/Shanghai''',"
          " current_database()); END $$");
    }
    pg::Pool& p = pool();
    // Runs an INSERT and returns the new row's ID; the statement must not carry a RETURNING clause
    // of its own.
    auto id = [&](const std::string& sql, auto... args) {
      return p.QueryRow(sql + " RETURNING id", args...)[0].template as<int64_t>();
    };
    int64_t lab_a = id("INSERT INTO labs (name) VALUES ('Lab A')");
    int64_t lab_blank = id("INSERT INTO labs (name) VALUES ('')");
    // A second room with the same name: both must appear as one "Lab A" row.
    int64_t lab_a2 = id("INSERT INTO labs (name) VALUES ('Lab A')");
    int64_t optics = id("INSERT INTO experiments (name, subject) VALUES ('Optics', 'physics')");
    int64_t blank = id("INSERT INTO experiments (name, subject) VALUES ('', '')");
    // Same name but another subject, so the two merge by experiment and stay apart by subject.
    int64_t optics2 = id("INSERT INTO experiments (name, subject) VALUES ('Optics', 'chemistry')");
    t1_ = id("INSERT INTO users (username, display_name, role) VALUES ('t1', '张老师', 'teacher')");
    // The empty display name makes the report fall back to the username "t2".
    t2_ = id("INSERT INTO users (username, display_name, role) VALUES ('t2', '', 'teacher')");
    auto day = [](const char* s) { return *ParseCalendarDay(s); };
    s1_ = CreateSchoolSemester(store(), "S1", day("2025-01-01"), day("2025-01-31"), true).id;
    s2_ = CreateSchoolSemester(store(), "S2", day("2025-01-15"), day("2025-02-15"), false).id;
    s3_ = CreateSchoolSemester(store(), "S3", day("2024-09-01"), day("2024-09-30"), false).id;

    // Inserts a session with the given number of submissions, all in one status. An empty optional
    // is stored as NULL, which gives sessions without an experiment or teacher.
    auto session = [&](const std::string& type, const std::string& status,
                       std::optional<int64_t> exp, int64_t lab, std::optional<int64_t> teacher,
                       const std::string& grade, const std::string& cls, const std::string& created,
                       int submissions, const std::string& sub_status = "submitted") {
      int64_t sid =
          id("INSERT INTO sessions (session_type, status, experiment_id, lab_id, teacher_user_id,"
             " grade, class_name, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8::timestamptz)",
             type, status, exp, lab, teacher, grade, cls, created);
      // generate_series(1, 0) yields no rows, so a count of 0 inserts no submission.
      p.Exec(
          "INSERT INTO submissions (session_id, device_id, status)"
          " SELECT $1, 'd' || g, $3 FROM generate_series(1, $2) g",
          sid, submissions, sub_status);
      return sid;
    };
    // Computed from the database's clock, the same one that NOW() in the day window uses.
    auto ago = [&](int days) {
      return p.QueryRow("SELECT (now() - make_interval(days => $1))::text", days)[0]
          .as<std::string>();
    };
    int64_t a1 =
        session("lesson", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-20 12:00:00+00", 20);
    // Ten reviewed submissions on top of the 20 submitted ones make the 30 of a1 and give its
    // teacher a reviewed count of 10.
    p.Exec(
        "INSERT INTO submissions (session_id, device_id, status)"
        " SELECT $1, 'r' || g, 'reviewed' FROM generate_series(1, 10) g",
        a1);
    session("lesson", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-21 12:00:00+00", 1);
    session("lesson", "finished", optics2, lab_a2, t1_, "G7", "C2", "2025-01-10 12:00:00+00", 0);
    // 23:30 at UTC+8 is 15:30 UTC, so this lesson is on 31 January by both clocks and belongs to
    // S1.
    session("lesson", "running", std::nullopt, lab_blank, std::nullopt, "", "",
            "2025-01-31 23:30:00+08", 2, "uploading");
    // 00:30 on 1 February at UTC+8 is 16:30 UTC on 31 January: outside S1 and inside S2 by local
    // date, yet in January in the month and day rows. Its lab ID matches no room.
    session("lesson", "pending", blank, 999999, t2_, "G8", "C1", "2025-02-01 00:30:00+08", 1,
            "reviewed");
    // Same time, room and class as a1, but an exam: it may change the overview and no other
    // section.
    session("exam", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-20 12:00:00+00", 5);
    session("lesson", "finished", optics, lab_a, t2_, "G8", "C1", "2024-06-01 12:00:00+00", 0);
    session("lesson", "running", blank, lab_a, t2_, "G8", "C1", ago(2), 3);
    session("lesson", "finished", blank, lab_a, t2_, "G8", "C1", ago(10), 0);
    session("exam", "finished", std::nullopt, lab_a, std::nullopt, "", "", ago(1), 4);
  }

 protected:
  static SchoolStatsDetail Report(int64_t days, int64_t semester_id) {
    return GetSchoolStatsDetail(store(), days, semester_id);
  }
  // S2 holds a1, a2, b and c: 30 + 1 + 2 + 1 = 34 submissions. S1 holds a1, a2, a3 and b: 30 + 1 +
  // 0 + 2 = 33. The order is by latest start, and S3 keeps a row of zeros.
  static std::vector<SchoolSemesterStatRow> BySemester() {
    return {{s2_, "S2", 4, 34}, {s1_, "S1", 4, 33}, {s3_, "S3", 0, 0}};
  }

  // Static because SetUpTestSuite fills them before any test object exists.
  static inline int64_t t1_ = 0, t2_ = 0, s1_ = 0, s2_ = 0, s3_ = 0;
};

// A semester takes its local calendar days (b on the last day in, c on the next day out), the
// day window is not applied and "days" still echoes it.
TEST_F(SchoolStats, SemesterScope) {
  SchoolStatsDetail want;
  // Four lessons and exam d: 30 + 1 + 0 + 2 + 5 = 38 submissions. Finished are a1, a2, a3 and d; b
  // is still running.
  want.overview = {4, 1, 5, 38, 4};
  // Lesson b has no experiment, so only three of the four lessons appear here and by subject.
  want.by_experiment = {{"Optics", 3, 31}};
  want.by_subject = {{"physics", 2, 31}, {"chemistry", 1, 0}};
  want.by_grade = {{"G7", 3, 31}, {"未填写", 1, 2}};
  want.by_class = {{"G7", "C1", 2, 31}, {"G7", "C2", 1, 0}, {"未填写", "未填写", 1, 2}};
  want.by_teacher = {{t1_, "张老师", 3, 31, 10}, {std::nullopt, "未指定", 1, 2, 0}};
  want.by_lab = {{"Lab A", 3}, {"未命名", 1}};
  // One less than the January row of the all-time report in both counts, because c is outside the
  // semester.
  want.by_month = {{"2025-01", 4, 33}};
  want.by_semester = BySemester();
  want.trend = {
      {"2025-01-10", 1, 0}, {"2025-01-20", 1, 30}, {"2025-01-21", 1, 1}, {"2025-01-31", 1, 2}};
  want.days = 7;
  EXPECT_EQ(Report(7, s1_), want);
}

TEST_F(SchoolStats, AllTime) {
  SchoolStatsDetail got = Report(0, 0);
  // The submissions are 30 + 1 + 0 + 2 + 1 + 5 + 0 + 3 + 0 + 4 = 46. Of the ten sessions, b, c and
  // r1 are not finished, which leaves 7.
  EXPECT_EQ(got.overview, (SchoolStatsOverview{8, 2, 10, 46, 7}));
  EXPECT_EQ(got.by_experiment,
            (std::vector<SchoolExperimentStatRow>{{"Optics", 4, 31}, {"未命名实验", 3, 4}}));
  // Equal session counts are ordered by the label.
  EXPECT_EQ(got.by_subject, (std::vector<SchoolSubjectStatRow>{
                                {"physics", 3, 31}, {"未分类", 3, 4}, {"chemistry", 1, 0}}));
  EXPECT_EQ(got.by_grade,
            (std::vector<SchoolGradeStatRow>{{"G8", 4, 4}, {"G7", 3, 31}, {"未填写", 1, 2}}));
  // The one reviewed submission of t2 is the one on c.
  EXPECT_EQ(got.by_teacher, (std::vector<SchoolTeacherStatRow>{{t2_, "t2", 4, 4, 1},
                                                               {t1_, "张老师", 3, 31, 10},
                                                               {std::nullopt, "未指定", 1, 2, 0}}));
  // c has no room: missing here only.
  EXPECT_EQ(got.by_lab, (std::vector<SchoolLabStatRow>{{"Lab A", 6}, {"未命名", 1}}));
  EXPECT_EQ(got.by_semester, BySemester());

  // Months and days are UTC: c (00:30 on 1 February at UTC+8) falls on 31 January.
  ASSERT_GE(got.by_month.size(), 2u);
  // Only the leading rows are compared, since r1 and r2 add months and days that depend on when
  // the test runs.
  EXPECT_EQ(got.by_month[0], (SchoolMonthStatRow{"2024-06", 1, 0}));
  EXPECT_EQ(got.by_month[1], (SchoolMonthStatRow{"2025-01", 5, 34}));
  ASSERT_GE(got.trend.size(), 5u);
  EXPECT_EQ(got.trend[0], (SchoolTrendRow{"2024-06-01", 1, 0}));
  // Both b and c fall on this UTC day, with 2 + 1 submissions.
  EXPECT_EQ(got.trend[4], (SchoolTrendRow{"2025-01-31", 2, 3}));
  // Each lesson is created on exactly one day, so the daily counts must add up to the lesson
  // total.
  int64_t lessons = 0;
  for (const auto& r : got.trend) lessons += r.session_count;
  EXPECT_EQ(lessons, 8);
  EXPECT_EQ(got.days, 0);
}

// Seven days reach r1 and r3, with 3 + 4 = 7 submissions; thirty days add r2, a finished lesson
// without submissions. Grade rows see only G8, because r3, whose grade is blank, is an exam. The
// last check goes far beyond the day cap and must still find all ten sessions.
TEST_F(SchoolStats, RollingDayWindow) {
  struct Case {
    int64_t days;
    SchoolStatsOverview overview;
    int64_t grade_sessions;
  } cases[] = {
      {7, {1, 1, 2, 7, 1}, 1},
      {30, {2, 1, 3, 7, 2}, 2},
  };
  for (const auto& c : cases) {
    SchoolStatsDetail got = Report(c.days, 0);
    EXPECT_EQ(got.overview, c.overview) << c.days;
    ASSERT_EQ(got.by_grade.size(), 1u) << c.days;
    EXPECT_EQ(got.by_grade[0].grade, "G8");
    EXPECT_EQ(got.by_grade[0].session_count, c.grade_sessions);
    EXPECT_EQ(got.by_semester, BySemester());  // never scoped
    EXPECT_EQ(got.days, c.days);
  }
  // An absurd window is a window over everything, not a failure.
  EXPECT_EQ(Report(int64_t{1} << 40, 0).overview.session_count, 10);
}

TEST_F(SchoolStats, UnknownSemesterFailsTheReport) {
  // The sum of three positive IDs is larger than each of them, so it matches none of the
  // semesters.
  EXPECT_THROW(GetSchoolStatsDetail(store(), 30, s1_ + s2_ + s3_), NotFound);
  EXPECT_THROW(ResolveSchoolStatsScope(store(), 30, 999999), NotFound);
  // The 30 days passed along with a valid semester must not survive in the scope.
  SchoolStatsScope scope = ResolveSchoolStatsScope(store(), 30, s2_);
  EXPECT_EQ(scope.days, 0);
  EXPECT_EQ(FormatCalendarDay(*scope.start_date), "2025-01-15");
  EXPECT_EQ(FormatCalendarDay(*scope.end_date), "2025-02-15");
}

// A suite of its own, because the expected counts leave no room for the sessions of SchoolStats.
class SchoolStatsLimits : public StoreSuite {};

// The long sections keep their first 20, 50 and 30 rows, most sessions first, then by label.
TEST_F(SchoolStatsLimits, LongSectionsAreCut) {
  pg::Pool& p = pool();
  p.Exec(
      "INSERT INTO experiments (name) SELECT 'e' || lpad(g::text, 2, '0')"
      " FROM generate_series(1, 25) g");
  p.Exec(
      "INSERT INTO users (username, role) SELECT 'u' || lpad(g::text, 2, '0'), 'teacher'"
      " FROM generate_series(1, 35) g");
  // Lesson g: class kgg, teacher ugg up to 35, experiment egg up to 25; two more of e01/k01/u01.
  p.Exec(
      "INSERT INTO sessions (session_type, lab_id, grade, class_name, experiment_id,"
      " teacher_user_id)"
      " SELECT 'lesson', 1, 'G', 'k' || lpad(g::text, 2, '0'),"
      "  (SELECT id FROM experiments WHERE name = 'e' || lpad(g::text, 2, '0')),"
      "  (SELECT id FROM users WHERE username = 'u' || lpad(g::text, 2, '0'))"
      " FROM generate_series(1, 55) g, generate_series(1, CASE WHEN g = 1 THEN 3 ELSE 1 END)");
  // 57 lessons exist: 55 classes with one each, plus two more for the first. No day count and no
  // semester, so all are in scope.
  SchoolStatsDetail d = GetSchoolStatsDetail(store(), 0, 0);
  ASSERT_EQ(d.by_experiment.size(), 20u);
  EXPECT_EQ(d.by_experiment[0].experiment_name, "e01");
  EXPECT_EQ(d.by_experiment[0].session_count, 3);
  // After e01 with 3 lessons the rest tie at one, so the label decides and e02 to e20 fill the
  // other 19 places.
  EXPECT_EQ(d.by_experiment[19].experiment_name, "e20");
  ASSERT_EQ(d.by_class.size(), 50u);
  EXPECT_EQ(d.by_class[0].class_name, "k01");
  EXPECT_EQ(d.by_class[49].class_name, "k50");
  ASSERT_EQ(d.by_teacher.size(), 30u);
  // 35 teachers and the group without one make 36 rows, cut to 30. The group of 20 lessons comes
  // first, u01 second, which leaves u02 to u29 for the remaining 28 places.
  EXPECT_FALSE(d.by_teacher[0].teacher_user_id.has_value());  // lessons 36 to 55
  EXPECT_EQ(d.by_teacher[0].session_count, 20);
  EXPECT_EQ(d.by_teacher[1].teacher_name, "u01");
  EXPECT_EQ(d.by_teacher[1].session_count, 3);
  EXPECT_EQ(d.by_teacher[29].teacher_name, "u29");
  EXPECT_EQ(d.by_subject.size(), 1u);  // every experiment unclassified
  // Only lessons with an experiment count: 25 plus the two extra ones of e01.
  EXPECT_EQ(d.by_subject[0].session_count, 27);
}

}  // namespace
}  // namespace orvella::repository
