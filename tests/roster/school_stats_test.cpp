// School statistics over HTTP: the query's scope, the JSON report and the CSV file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One server for the suite and a viewer; each test starts from a school without sessions or
// semesters.
class SchoolStatsAPI : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("viewer1", "viewer");
  }

 protected:
  void SetUp() override {
    Db().Exec("TRUNCATE submissions, sessions, school_semesters RESTART IDENTITY CASCADE");
  }

  // A read as the viewer.
  static HttpResult View(const std::string& path) { return Get(path, viewer_); }
  static int64_t Semester(const std::string& name, const std::string& start,
                          const std::string& end) {
    HttpResult r =
        Post("/api/v1/semesters", {{"name", name}, {"start_date", start}, {"end_date", end}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // A lesson created at `created` (SQL text) with `submissions` submissions: a backdated row
  // (in a room that is not there), which only SQL writes.
  static void Lesson(const std::string& created, int submissions) {
    int64_t id = Db().QueryRow(
                         "INSERT INTO sessions (session_type, lab_id, grade, created_at)"
                         " VALUES ('lesson', 1, 'G7', " +
                         created + ") RETURNING id")[0]
                     .as<int64_t>();
    Db().Exec(
        "INSERT INTO submissions (session_id, device_id)"
        " SELECT $1, 'd' || g FROM generate_series(1, $2) g",
        id, submissions);
  }

  static inline httpclient::Headers viewer_;
};

TEST_F(SchoolStatsAPI, EmptySchool) {
  HttpResult exam_staff = Get("/api/v1/stats/detail", SeedStaff("e1", "exam_staff"));
  EXPECT_EQ(exam_staff.status, 403);

  HttpResult r = View("/api/v1/stats/detail");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            R"({"overview":{"lesson_count":0,"exam_count":0,"session_count":0,)"
            R"("submission_count":0,"finished_sessions":0},"by_experiment":[],"by_subject":[],)"
            R"("by_grade":[],"by_class":[],"by_teacher":[],"by_lab":[],"by_month":[],)"
            R"("by_semester":[],"trend":[],"days":30})");

  int64_t s = Semester("S,1", "2025-09-01", "2026-01-31");
  HttpResult csv = View("/api/v1/stats/export.csv");
  ASSERT_EQ(csv.status, 200) << csv.body;
  EXPECT_EQ(csv.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(csv.headers.Get("Content-Disposition"),
            "attachment; filename=\"school_stats_30d.csv\"");
  EXPECT_EQ(csv.body,
            "section,key,value,extra\n"
            "overview,lesson_count,0,\n"
            "overview,exam_count,0,\n"
            "overview,session_count,0,\n"
            "overview,submission_count,0,\n"
            "overview,finished_sessions,0,\n"
            "by_semester,\"S,1\",0,0\n");
  EXPECT_EQ(View("/api/v1/stats/detail?semester_id=" + std::to_string(s)).Json()["by_semester"],
            json::parse(R"([{"semester_id":)" + std::to_string(s) +
                        R"(,"semester_name":"S,1","session_count":0,"submission_count":0}])"));
}

// "days" defaults to 30 and is 0 (every session) when it is not a number; "semester_id" is 0
// when it is not a number, and an existing semester replaces the day window.
TEST_F(SchoolStatsAPI, QueryChoosesTheScope) {
  int64_t june = Semester("2024 夏", "2024-06-01", "2024-06-30");
  Lesson("now() - interval '10 days'", 2);
  Lesson("'2024-06-30 12:00:00+00'", 3);
  Lesson("'2024-07-01 12:00:00+00'", 0);
  struct Case {
    std::string query;
    int64_t days;
    int64_t lessons;
    int64_t submissions;
    const char* file;
  } cases[] = {
      {"", 30, 1, 2, "school_stats_30d.csv"},
      {"?days=7", 7, 0, 0, "school_stats_7d.csv"},
      {"?days=abc", 0, 3, 5, "school_stats_all.csv"},
      {"?days=", 0, 3, 5, "school_stats_all.csv"},
      {"?days=-1", -1, 3, 5, "school_stats_all.csv"},
      {"?days=7&semester_id=" + std::to_string(june), 7, 1, 3, "school_stats_7d.csv"},
      {"?days=365&semester_id=x", 365, 1, 2, "school_stats_365d.csv"},
  };
  for (const auto& c : cases) {
    HttpResult r = View("/api/v1/stats/detail" + c.query);
    ASSERT_EQ(r.status, 200) << c.query << ": " << r.body;
    json d = r.Json();
    EXPECT_EQ(d["days"], c.days) << c.query;
    EXPECT_EQ(d["overview"]["lesson_count"], c.lessons) << c.query;
    EXPECT_EQ(d["overview"]["submission_count"], c.submissions) << c.query;

    HttpResult csv = View("/api/v1/stats/export.csv" + c.query);
    ASSERT_EQ(csv.status, 200) << c.query;
    EXPECT_EQ(csv.headers.Get("Content-Disposition"),
              std::string("attachment; filename=\"") + c.file + "\"")
        << c.query;
    EXPECT_NE(csv.body.find("overview,lesson_count," + std::to_string(c.lessons) + ",\n"),
              std::string::npos)
        << c.query << ": " << csv.body;
  }
  // The semester rows ignore the scope.
  HttpResult csv = View("/api/v1/stats/export.csv?days=1");
  EXPECT_NE(csv.body.find("by_semester,2024 夏,1,3\n"), std::string::npos) << csv.body;
}

// The report of a semester that is not there is not found; the file of one fails.
TEST_F(SchoolStatsAPI, UnknownSemester) {
  HttpResult detail = View("/api/v1/stats/detail?semester_id=987654");
  EXPECT_EQ(detail.status, 404);
  EXPECT_EQ(detail.body, R"({"error":"not found"})");
  HttpResult csv = View("/api/v1/stats/export.csv?semester_id=987654");
  EXPECT_EQ(csv.status, 500);
  EXPECT_EQ(csv.body, R"({"error":"export failed"})");
  EXPECT_FALSE(csv.headers.Has("Content-Disposition"));
}

}  // namespace
}  // namespace orvella::testing
