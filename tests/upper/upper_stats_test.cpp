// The upper node's statistics over HTTP: the overview and the detail over the children's synced
// sessions with their day window and child filter, kept to the user's jurisdiction, and the
// detail as a CSV file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The suite has two active children and a disabled one. The tests share the database: the first
// needs it without sessions at its start, and the CSV test counts on the sessions the first one
// inserted, so their order matters.
class UpperStatistics : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    // The comma in this name is there for the CSV test, where the field has to be quoted.
    a_ = Child("ST-A", "甲,校", "active");
    b_ = Child("ST-B", "乙校", "active");
    c_ = Child("ST-C", "停用校", "disabled");
    // Dates are relative to today, so the tests do not age. The two semesters meet without gap or
    // overlap: a session of 1 to 3 days ago falls in the first, one of 100 days ago in the second.
    Db().Exec(
        "INSERT INTO school_semesters (name, start_date, end_date) VALUES"
        " ('本学期', CURRENT_DATE - 60, CURRENT_DATE + 30),"
        " ('上学期', CURRENT_DATE - 200, CURRENT_DATE - 61)");
  }

 protected:
  static int64_t Child(const std::string& code, const std::string& name,
                       const std::string& status) {
    return Db()
        .QueryRow(
            "INSERT INTO registered_schools (school_code, name, status) VALUES ($1, $2, $3)"
            " RETURNING id",
            code, name, status)[0]
        .as<int64_t>();
  }
  // A session of the child that ended `days` ago (none: no end time).
  static int64_t Session(int64_t child, const std::string& type, std::optional<int> days,
                         int submitted, const std::string& experiment,
                         const std::string& subject = "physics",
                         const std::string& grade = "八年级", const std::string& class_name = "1班",
                         const std::string& teacher = "王老师") {
    // Counts across all children, so no two sessions share an external id.
    static int next = 0;
    // With no `days`, make_interval gets NULL and returns NULL, so ended_at is stored as NULL.
    return Db()
        .QueryRow(
            "INSERT INTO synced_sessions (school_id, external_session_id, session_type,"
            " experiment_name, subject, grade, class_name, teacher_name, submitted, ended_at,"
            " origin_school_code) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9,"
            " now() - make_interval(days => $10::int), 'x') RETURNING id",
            child, ++next, type, experiment, subject, grade, class_name, teacher, submitted,
            days)[0]
        .as<int64_t>();
  }
  // A status other than 200 is reported with the body but does not stop the test.
  static json Detail(const std::string& query, const httpclient::Headers& as = admin_) {
    HttpResult r = Get("/api/v1/upper/stats/detail" + query, as);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }

  // Static because SetUpTestSuite fills them before any fixture object exists.
  static inline int64_t a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(UpperStatistics, AllOfItOverASingleStatementPerFigure) {
  // Nothing synced yet: the active children, and every semester with zeros.
  json d = Detail("");
  // Whole objects are compared, so a field added to the overview has to be added here too. The
  // disabled child is not in school_count.
  EXPECT_EQ(d["overview"], json({{"school_count", 2},
                                 {"session_count", 0},
                                 {"lesson_count", 0},
                                 {"exam_count", 0},
                                 {"submitted_total", 0},
                                 {"recording_count", 0}}));
  EXPECT_EQ(d["days"], 30);
  for (const char* list : {"by_school", "by_school_lesson", "by_experiment", "by_subject",
                           "by_grade", "by_class", "by_teacher", "trend"}) {
    // Lists without data are empty arrays, not null, unlike the semesters, which are listed even
    // with nothing to count.
    EXPECT_EQ(d[list], json::array()) << list;
  }
  ASSERT_EQ(d["by_semester"].size(), 2u);
  EXPECT_EQ(d["by_semester"][0]["semester_name"], "本学期");
  EXPECT_EQ(d["by_semester"][0]["session_count"], 0);

  // Five of these seven sessions lie within the default 30 days. The one of 100 days ago and the
  // one without an end time stay outside.
  const int64_t s1 = Session(a_, "lesson", 1, 30, "单摆");
  Session(a_, "lesson", 2, 20, "单摆", "", "", "", "");
  Session(a_, "exam", 3, 40, "单摆");
  Session(b_, "lesson", 1, 10, "单摆", "chemistry");
  Session(b_, "lesson", 100, 5, "老实验");
  Session(b_, "lesson", std::nullopt, 7, "");
  Session(c_, "lesson", 1, 1000, "停用");
  Db().Exec(
      "INSERT INTO synced_session_recordings (synced_session_id, external_recording_id)"
      " VALUES ($1, 1), ($1, 2)",
      s1);

  d = Detail("");
  // The total is 30 + 20 + 40 from ST-A, 10 from ST-B and 1000 from ST-C, which makes 1100.
  EXPECT_EQ(d["overview"], json({{"school_count", 2},
                                 {"session_count", 5},
                                 {"lesson_count", 4},
                                 {"exam_count", 1},
                                 {"submitted_total", 1100},
                                 {"recording_count", 2}}));
  // The disabled child's sessions count; its row comes by its figures, ties by code.
  const json by_school = d["by_school"];
  // Three rows against a school_count of 2: the disabled child is no longer counted as a school
  // but still has a row for its sessions. ST-B and ST-C have one session each here, and the 1000
  // submissions of ST-C do not move it ahead.
  ASSERT_EQ(by_school.size(), 3u);
  EXPECT_EQ(by_school[0]["school_code"], "ST-A");
  EXPECT_EQ(by_school[0]["exam_count"], 1);
  EXPECT_EQ(by_school[0]["recording_count"], 2);
  EXPECT_EQ(by_school[1]["school_code"], "ST-B");
  EXPECT_EQ(by_school[2]["school_code"], "ST-C");
  EXPECT_EQ(d["by_school_lesson"][0]["session_count"], 2);
  // Unlike the lists by subject, this one includes the exam: 30 + 20 + 40 + 10 gives 100 over four
  // sessions of both schools.
  EXPECT_EQ(d["by_experiment"][0],
            json({{"experiment_name", "单摆"}, {"session_count", 4}, {"submitted_total", 100}}));
  // The exam is in no lesson row; an empty subject is "未分类".
  int64_t subjects = 0;
  for (const json& s : d["by_subject"]) subjects += s["session_count"].get<int64_t>();
  EXPECT_EQ(subjects, 4);
  bool unclassified = false;
  for (const json& s : d["by_subject"]) unclassified |= s["subject"] == "未分类";
  EXPECT_TRUE(unclassified);
  bool unnamed = false;
  for (const json& t : d["by_teacher"]) {
    EXPECT_FALSE(t.contains("teacher_user_id"));
    EXPECT_EQ(t["reviewed_count"], 0);
    unnamed |= t["teacher_name"] == "未指定";
  }
  EXPECT_TRUE(unnamed);
  int64_t trend = 0;
  // The days add up to all five sessions, so the exam and the disabled child are in the trend.
  for (const json& t : d["trend"]) trend += t["session_count"].get<int64_t>();
  EXPECT_EQ(trend, 5);
  // The semester counts lessons that ended inside it, of any window.
  EXPECT_EQ(d["by_semester"][0]["session_count"], 4);
  EXPECT_EQ(d["by_semester"][1]["session_count"], 1);

  // All time: the old session and the one without an end count, but not in the trend.
  for (const char* q : {"?days=0", "?days=abc", "?days=-5"}) {
    json all = Detail(q);
    EXPECT_EQ(all["overview"]["session_count"], 7) << q;
    int64_t n = 0;
    for (const json& t : all["trend"]) n += t["session_count"].get<int64_t>();
    // Six of seven: the session without an end time has no day to stand under, while the one of
    // 100 days ago is included.
    EXPECT_EQ(n, 6) << q;
  }
  // Zero, negative and unreadable values all switch the window off, but the reply repeats a
  // negative number as sent and turns unreadable text into 0.
  EXPECT_EQ(Detail("?days=-5")["days"], -5);
  EXPECT_EQ(Detail("?days=abc")["days"], 0);

  // One child: the child's figures; the children and the semesters stay those of the scope.
  json one = Detail("?days=0&school_id=" + std::to_string(b_));
  // ST-B has three sessions over all time: 1 day ago, 100 days ago and without an end.
  EXPECT_EQ(one["overview"]["session_count"], 3);
  EXPECT_EQ(one["overview"]["school_count"], 2);
  EXPECT_EQ(one["by_semester"][0]["session_count"], 4);
  // The plain overview, asked without parameters, applies no 30-day window, unlike the detail.
  EXPECT_EQ(Get("/api/v1/upper/stats").Json()["session_count"], 7);

  // A viewer kept to child B.
  httpclient::Headers scoped = SeedStaff("stats_viewer", "viewer");
  // A row in this table is what limits the user to a child.
  Db().Exec(
      "INSERT INTO user_jurisdiction_scopes (user_id, child_id) SELECT id, $1 FROM users"
      " WHERE username = 'stats_viewer'",
      b_);
  json mine = Detail("?days=0", scoped);
  // Here the number of schools shrinks too, unlike with the school_id filter above, which leaves
  // it at 2.
  EXPECT_EQ(mine["overview"]["school_count"], 1);
  EXPECT_EQ(mine["overview"]["session_count"], 3);
  EXPECT_EQ(mine["by_school"].size(), 1u);
  EXPECT_EQ(Get("/api/v1/upper/stats", scoped).Json()["session_count"], 3);
  // Asking for a child outside the scope is refused outright and does not return empty figures;
  // the CSV export below applies the same rule.
  HttpResult r = Get("/api/v1/upper/stats/detail?school_id=" + std::to_string(a_), scoped);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "child out of jurisdiction scope");
  r = Get("/api/v1/upper/stats/export.csv?school_id=" + std::to_string(a_), scoped);
  EXPECT_EQ(Err(r), "child out of jurisdiction scope");
  EXPECT_EQ(Get("/api/v1/upper/stats", teacher_).status, 403);
}

TEST_F(UpperStatistics, TheDetailDownloadsAsCSV) {
  HttpResult r = Get("/api/v1/upper/stats/export.csv?days=7");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"upper_stats_7d.csv\"");
  // Only the start is compared; the value of session_count is left open.
  EXPECT_EQ(r.body.rfind("section,key,value\noverview,school_count,2\noverview,session_count,", 0),
            0u)
      << r.body;
  // ST-A's three sessions ended 1, 2 and 3 days ago, all within the 7 days: 30 + 20 + 40 is 90.
  // Name and figures both contain commas, so both fields are quoted.
  EXPECT_NE(r.body.find("\nby_school,\"甲,校\",\"sessions=3,lessons=2,exams=1,submitted=90,"
                        "recordings=2\"\n"),
            std::string::npos)
      << r.body;
  // Grade and class are joined by a blank into one key, which needs no quotes.
  EXPECT_NE(r.body.find("\nby_class,八年级 1班,\"sessions="), std::string::npos) << r.body;
  EXPECT_LT(r.body.find("\nby_semester,"), r.body.find("\nby_school_lesson,"));
  // Rows end in a bare line feed, not CRLF.
  EXPECT_EQ(r.body.find("\r"), std::string::npos);
  // The file name says "all" for every value that switches the window off, and the number of days
  // otherwise, with 30 as the default.
  for (const char* q : {"?days=0", "?days=-1", "?days=x"}) {
    EXPECT_EQ(
        Get(std::string("/api/v1/upper/stats/export.csv") + q).headers.Get("Content-Disposition"),
        "attachment; filename=\"upper_stats_all.csv\"")
        << q;
  }
  EXPECT_EQ(Get("/api/v1/upper/stats/export.csv").headers.Get("Content-Disposition"),
            "attachment; filename=\"upper_stats_30d.csv\"");
}

}  // namespace
}  // namespace orvella::testing
