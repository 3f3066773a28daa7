#include "internal/repository/roster/school_stats.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/roster/semesters.h"
#include "tests/harness/testdb.h"

namespace orvella::repository {
namespace {

using testing::TestDatabase;
using ojson = nlohmann::ordered_json;

ojson J(const std::string& text) { return ojson::parse(text); }

TEST(SessionWhereTest, BuildsTheScopeCondition) {
  SchoolStatsScope days{7, std::nullopt, std::nullopt};
  SchoolStatsScope semester{0, ParseCalendarDay("2025-01-01"), ParseCalendarDay("2025-01-31")};
  SchoolStatsScope all{0, std::nullopt, std::nullopt};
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
class SchoolStats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new TestDatabase();
    {
      pg::Pool setup(db_->Url(), 1);
      setup.Exec(
          "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET TimeZone TO ''Asia/Shanghai''',"
          " current_database()); END $$");
    }
    store_ = new Store{db_->Pool()};
    pg::Pool& p = db_->Pool();
    auto id = [&](const std::string& sql, auto... args) {
      return p.QueryRow(sql + " RETURNING id", args...)[0].template as<int64_t>();
    };
    int64_t lab_a = id("INSERT INTO labs (name) VALUES ('Lab A')");
    int64_t lab_blank = id("INSERT INTO labs (name) VALUES ('')");
    int64_t lab_a2 = id("INSERT INTO labs (name) VALUES ('Lab A')");
    int64_t optics = id("INSERT INTO experiments (name, subject) VALUES ('Optics', 'physics')");
    int64_t blank = id("INSERT INTO experiments (name, subject) VALUES ('', '')");
    int64_t optics2 = id("INSERT INTO experiments (name, subject) VALUES ('Optics', 'chemistry')");
    t1_ = id("INSERT INTO users (username, display_name, role) VALUES ('t1', '张老师', 'teacher')");
    t2_ = id("INSERT INTO users (username, display_name, role) VALUES ('t2', '', 'teacher')");
    auto day = [](const char* s) { return *ParseCalendarDay(s); };
    s1_ = CreateSchoolSemester(*store_, "S1", day("2025-01-01"), day("2025-01-31"), true).id;
    s2_ = CreateSchoolSemester(*store_, "S2", day("2025-01-15"), day("2025-02-15"), false).id;
    s3_ = CreateSchoolSemester(*store_, "S3", day("2024-09-01"), day("2024-09-30"), false).id;

    auto session = [&](const std::string& type, const std::string& status,
                       std::optional<int64_t> exp, int64_t lab, std::optional<int64_t> teacher,
                       const std::string& grade, const std::string& cls, const std::string& created,
                       int submissions, const std::string& sub_status = "submitted") {
      int64_t sid =
          id("INSERT INTO sessions (session_type, status, experiment_id, lab_id, teacher_user_id,"
             " grade, class_name, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8::timestamptz)",
             type, status, exp, lab, teacher, grade, cls, created);
      p.Exec(
          "INSERT INTO submissions (session_id, device_id, status)"
          " SELECT $1, 'd' || g, $3 FROM generate_series(1, $2) g",
          sid, submissions, sub_status);
      return sid;
    };
    auto ago = [&](int days) {
      return p.QueryRow("SELECT (now() - make_interval(days => $1))::text", days)[0]
          .as<std::string>();
    };
    int64_t a1 =
        session("lesson", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-20 12:00:00+00", 20);
    p.Exec(
        "INSERT INTO submissions (session_id, device_id, status)"
        " SELECT $1, 'r' || g, 'reviewed' FROM generate_series(1, 10) g",
        a1);
    session("lesson", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-21 12:00:00+00", 1);
    session("lesson", "finished", optics2, lab_a2, t1_, "G7", "C2", "2025-01-10 12:00:00+00", 0);
    session("lesson", "running", std::nullopt, lab_blank, std::nullopt, "", "",
            "2025-01-31 23:30:00+08", 2, "uploading");
    session("lesson", "pending", blank, 999999, t2_, "G8", "C1", "2025-02-01 00:30:00+08", 1,
            "reviewed");
    session("exam", "finished", optics, lab_a, t1_, "G7", "C1", "2025-01-20 12:00:00+00", 5);
    session("lesson", "finished", optics, lab_a, t2_, "G8", "C1", "2024-06-01 12:00:00+00", 0);
    session("lesson", "running", blank, lab_a, t2_, "G8", "C1", ago(2), 3);
    session("lesson", "finished", blank, lab_a, t2_, "G8", "C1", ago(10), 0);
    session("exam", "finished", std::nullopt, lab_a, std::nullopt, "", "", ago(1), 4);
  }
  static void TearDownTestSuite() {
    delete store_;
    delete db_;
  }

  static ojson Report(int64_t days, int64_t semester_id) {
    return ojson(GetSchoolStatsDetail(*store_, days, semester_id));
  }
  static ojson BySemester() {
    return J(R"([{"semester_id":)" + std::to_string(s2_) +
             R"(,"semester_name":"S2","session_count":4,"submission_count":34},)"
             R"({"semester_id":)" +
             std::to_string(s1_) +
             R"(,"semester_name":"S1","session_count":4,"submission_count":33},)"
             R"({"semester_id":)" +
             std::to_string(s3_) +
             R"(,"semester_name":"S3","session_count":0,"submission_count":0}])");
  }

  static TestDatabase* db_;
  static Store* store_;
  static int64_t t1_, t2_, s1_, s2_, s3_;
};

TestDatabase* SchoolStats::db_ = nullptr;
Store* SchoolStats::store_ = nullptr;
int64_t SchoolStats::t1_ = 0, SchoolStats::t2_ = 0;
int64_t SchoolStats::s1_ = 0, SchoolStats::s2_ = 0, SchoolStats::s3_ = 0;

// A semester takes its local calendar days (b on the last day in, c on the next day out), the
// day window is not applied and "days" still echoes it.
TEST_F(SchoolStats, SemesterScope) {
  ojson want = J(R"({
    "overview": {"lesson_count":4,"exam_count":1,"session_count":5,"submission_count":38,
                 "finished_sessions":4},
    "by_experiment": [{"experiment_name":"Optics","session_count":3,"submission_count":31}],
    "by_subject": [{"subject":"physics","session_count":2,"submission_count":31},
                   {"subject":"chemistry","session_count":1,"submission_count":0}],
    "by_grade": [{"grade":"G7","session_count":3,"submission_count":31},
                 {"grade":"未填写","session_count":1,"submission_count":2}],
    "by_class": [{"grade":"G7","class_name":"C1","session_count":2,"submission_count":31},
                 {"grade":"G7","class_name":"C2","session_count":1,"submission_count":0},
                 {"grade":"未填写","class_name":"未填写","session_count":1,"submission_count":2}],
    "by_teacher": [{"teacher_user_id":0,"teacher_name":"张老师","session_count":3,
                    "submission_count":31,"reviewed_count":10},
                   {"teacher_name":"未指定","session_count":1,"submission_count":2,
                    "reviewed_count":0}],
    "by_lab": [{"lab_name":"Lab A","session_count":3},{"lab_name":"未命名","session_count":1}],
    "by_month": [{"month":"2025-01","session_count":4,"submission_count":33}],
    "by_semester": [],
    "trend": [{"date":"2025-01-10","session_count":1,"submission_count":0},
              {"date":"2025-01-20","session_count":1,"submission_count":30},
              {"date":"2025-01-21","session_count":1,"submission_count":1},
              {"date":"2025-01-31","session_count":1,"submission_count":2}],
    "days": 7
  })");
  want["by_teacher"][0]["teacher_user_id"] = t1_;
  want["by_semester"] = BySemester();
  EXPECT_EQ(Report(7, s1_).dump(1), want.dump(1));
}

TEST_F(SchoolStats, AllTime) {
  ojson got = Report(0, 0);
  EXPECT_EQ(got["overview"].dump(),
            R"({"lesson_count":8,"exam_count":2,"session_count":10,"submission_count":46,)"
            R"("finished_sessions":7})");
  EXPECT_EQ(got["by_experiment"],
            J(R"([{"experiment_name":"Optics","session_count":4,"submission_count":31},
                  {"experiment_name":"未命名实验","session_count":3,"submission_count":4}])"));
  // Equal session counts are ordered by the label.
  EXPECT_EQ(got["by_subject"], J(R"([{"subject":"physics","session_count":3,"submission_count":31},
                  {"subject":"未分类","session_count":3,"submission_count":4},
                  {"subject":"chemistry","session_count":1,"submission_count":0}])"));
  EXPECT_EQ(got["by_grade"], J(R"([{"grade":"G8","session_count":4,"submission_count":4},
                                   {"grade":"G7","session_count":3,"submission_count":31},
                                   {"grade":"未填写","session_count":1,"submission_count":2}])"));
  ojson teachers = J(R"([{"teacher_user_id":0,"teacher_name":"t2","session_count":4,
                          "submission_count":4,"reviewed_count":1},
                         {"teacher_user_id":0,"teacher_name":"张老师","session_count":3,
                          "submission_count":31,"reviewed_count":10},
                         {"teacher_name":"未指定","session_count":1,"submission_count":2,
                          "reviewed_count":0}])");
  teachers[0]["teacher_user_id"] = t2_;
  teachers[1]["teacher_user_id"] = t1_;
  EXPECT_EQ(got["by_teacher"], teachers);
  // c has no room: missing here only.
  EXPECT_EQ(got["by_lab"], J(R"([{"lab_name":"Lab A","session_count":6},
                                 {"lab_name":"未命名","session_count":1}])"));
  EXPECT_EQ(got["by_semester"], BySemester());

  // Months and days are UTC: c (00:30 on 1 February at UTC+8) falls on 31 January.
  ASSERT_GE(got["by_month"].size(), 2u);
  EXPECT_EQ(got["by_month"][0], J(R"({"month":"2024-06","session_count":1,"submission_count":0})"));
  EXPECT_EQ(got["by_month"][1],
            J(R"({"month":"2025-01","session_count":5,"submission_count":34})"));
  ASSERT_GE(got["trend"].size(), 5u);
  EXPECT_EQ(got["trend"][0], J(R"({"date":"2024-06-01","session_count":1,"submission_count":0})"));
  EXPECT_EQ(got["trend"][4], J(R"({"date":"2025-01-31","session_count":2,"submission_count":3})"));
  int64_t lessons = 0;
  for (const auto& r : got["trend"]) lessons += r["session_count"].get<int64_t>();
  EXPECT_EQ(lessons, 8);
  EXPECT_EQ(got["days"], 0);
}

TEST_F(SchoolStats, RollingDayWindow) {
  struct Case {
    int64_t days;
    const char* overview;
    int64_t grade_sessions;
  } cases[] = {
      {7,
       R"({"lesson_count":1,"exam_count":1,"session_count":2,"submission_count":7,)"
       R"("finished_sessions":1})",
       1},
      {30,
       R"({"lesson_count":2,"exam_count":1,"session_count":3,"submission_count":7,)"
       R"("finished_sessions":2})",
       2},
  };
  for (const auto& c : cases) {
    ojson got = Report(c.days, 0);
    EXPECT_EQ(got["overview"].dump(), c.overview) << c.days;
    ASSERT_EQ(got["by_grade"].size(), 1u) << c.days;
    EXPECT_EQ(got["by_grade"][0]["grade"], "G8");
    EXPECT_EQ(got["by_grade"][0]["session_count"], c.grade_sessions);
    EXPECT_EQ(got["by_semester"], BySemester());  // never scoped
    EXPECT_EQ(got["days"], c.days);
  }
  // An absurd window is a window over everything, not a failure.
  EXPECT_EQ(Report(int64_t{1} << 40, 0)["overview"]["session_count"], 10);
}

TEST_F(SchoolStats, UnknownSemesterFailsTheReport) {
  EXPECT_THROW(GetSchoolStatsDetail(*store_, 30, s1_ + s2_ + s3_), NotFound);
  EXPECT_THROW(ResolveSchoolStatsScope(*store_, 30, 999999), NotFound);
  SchoolStatsScope scope = ResolveSchoolStatsScope(*store_, 30, s2_);
  EXPECT_EQ(scope.days, 0);
  EXPECT_EQ(FormatCalendarDay(*scope.start_date), "2025-01-15");
  EXPECT_EQ(FormatCalendarDay(*scope.end_date), "2025-02-15");
}

// The long sections keep their first 20, 50 and 30 rows, most sessions first, then by label.
TEST(SchoolStatsLimits, LongSectionsAreCut) {
  TestDatabase db;
  Store store{db.Pool()};
  pg::Pool& p = db.Pool();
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
  SchoolStatsDetail d = GetSchoolStatsDetail(store, 0, 0);
  ASSERT_EQ(d.by_experiment.size(), 20u);
  EXPECT_EQ(d.by_experiment[0].experiment_name, "e01");
  EXPECT_EQ(d.by_experiment[0].session_count, 3);
  EXPECT_EQ(d.by_experiment[19].experiment_name, "e20");
  ASSERT_EQ(d.by_class.size(), 50u);
  EXPECT_EQ(d.by_class[0].class_name, "k01");
  EXPECT_EQ(d.by_class[49].class_name, "k50");
  ASSERT_EQ(d.by_teacher.size(), 30u);
  EXPECT_FALSE(d.by_teacher[0].teacher_user_id.has_value());  // lessons 36 to 55
  EXPECT_EQ(d.by_teacher[0].session_count, 20);
  EXPECT_EQ(d.by_teacher[1].teacher_name, "u01");
  EXPECT_EQ(d.by_teacher[1].session_count, 3);
  EXPECT_EQ(d.by_teacher[29].teacher_name, "u29");
  EXPECT_EQ(d.by_subject.size(), 1u);  // every experiment unclassified
  EXPECT_EQ(d.by_subject[0].session_count, 27);
}

}  // namespace
}  // namespace orvella::repository
