// The exam analytics of an upper exam task over HTTP: the children push their reports, the
// upper node merges them with a line per child and a semester trend, or shows one child's
// report beside the lines, as JSON or CSV, within the user's jurisdiction.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Used in the publications, the pushed payloads and the request path. The CSV test spells 12 out
// in its file names, and the 404 cases need 999 to be another task.
constexpr int64_t kTask = 12;

// The suite's setup registers four children and pushes four reports through the sync route; the
// tests read the merged result back. There is no setup per test, so both tests see the same rows:
// the second one spoils AN-C's stored report and has to run after the first, which counts on all
// four.
class UpperExamAnalytics : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    for (const char* code : {"AN-A", "AN-B", "AN-C", "AN-D"}) {
      // ids_ follows the order of the codes: ids_[0] is AN-A and ids_[3] is AN-D. AN-D has the
      // task published to it but never pushes a report.
      ids_.push_back(
          Db().QueryRow("INSERT INTO registered_schools (school_code, name, api_key_hash)"
                        " VALUES ($1, $1, $2) RETURNING id",
                        std::string(code), crypto::Sha256Hex(std::string("tok-") + code))[0]
              .as<int64_t>());
      // The task was published to each child.
      Db().Exec("INSERT INTO exam_task_publications (exam_task_id, school_id) VALUES ($1, $2)",
                kTask, ids_.back());
    }
    // Pushed in this order: the last one is the newest.
    Report("AN-A", 1, "2025秋",
           {{"examined_count", 10},
            {"objective_correct_rate", 80},
            {"avg_score", 70},
            {"pass_count", 8},
            {"fail_count", 2}});
    // The rate of 0 is deliberate: it must count as a value in the semester's mean and not as
    // missing.
    Report("AN-B", 1, "2025秋",
           {{"examined_count", 30},
            {"objective_correct_rate", 0},
            {"avg_score", 90},
            {"pass_count", 30},
            {"submissions_reviewed", 30}});
    // The empty semester ends up in the trend under "未指定学期".
    Report("AN-C", 1, "", {{"examined_count", 5}, {"title", "区统考"}});
    Report("AN-A", 2, "2026春", {{"examined_count", 20}, {"objective_correct_rate", 50}});
  }

 protected:
  // Pushes one report as the child itself. The event id joins code and task number, such as
  // "AN-A-2", so the pushes are separate events even where two children use the same task number.
  // An ASSERT here leaves only this function, not the caller.
  static void Report(const std::string& code, int64_t external_task, const std::string& semester,
                     json report) {
    // The report carries the child's own task number, while the payload around it also names the
    // upper task it belongs to.
    report["scope"] = "exam_task";
    report["exam_task_id"] = external_task;
    HttpResult r = Post("/api/v1/sync/push",
                        {{"event_id", code + "-" + std::to_string(external_task)},
                         {"event_type", "exam.analytics.report"},
                         {"payload",
                          {{"external_exam_task_id", external_task},
                           {"upper_exam_task_id", kTask},
                           {"task_name", "统考任务"},
                           {"semester_name", semester},
                           {"report", report}}}},
                        {{"Authorization", "Bearer tok-" + code}, {"X-School-Code", code}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  static std::string Path(const std::string& rest = "") {
    return "/api/v1/upper/exam-tasks/" + std::to_string(kTask) + "/analytics" + rest;
  }

  static inline std::vector<int64_t> ids_;
};

TEST_F(UpperExamAnalytics, TheChildrensReportsMergeWithLinesAndASemesterTrend) {
  HttpResult r = Get(Path());
  ASSERT_EQ(r.status, 200) << r.body;
  const json m = r.Json();
  EXPECT_EQ(m["scope"], "upper_exam_task");
  EXPECT_EQ(m["upper_exam_task_id"], kTask);
  // All four reports add up, both of AN-A's included: 10 + 30 + 5 + 20 = 65.
  EXPECT_EQ(m["examined_count"], 65);
  // The newest report had no title: the task's name.
  EXPECT_EQ(m["title"], "统考任务");
  const json lines = m["school_breakdown"];
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> order;
  for (const json& l : lines) order.push_back(l["school_code"]);
  // One line per report, newest first, so AN-A appears twice; lines[2] is therefore AN-B, with 30
  // passes out of 30 examined.
  EXPECT_EQ(order, (std::vector<std::string>{"AN-A", "AN-C", "AN-B", "AN-A"}));
  EXPECT_EQ(lines[2]["pass_rate"], 100);
  json trend = m["semester_trend"];
  ASSERT_EQ(trend.size(), 3u);
  // Looked up by name, so the test does not depend on the order of the trend.
  std::map<std::string, json> by_name;
  for (const json& p : trend) by_name[p["semester_name"]] = p;
  // Reports are counted, not task numbers: AN-A and AN-B both pushed their task 1.
  EXPECT_EQ(by_name["2025秋"]["exam_task_count"], 2);
  EXPECT_EQ(by_name["2025秋"]["examined_count"], 40);
  EXPECT_EQ(by_name["2025秋"]["objective_correct_rate"], 40);  // 80 and 0 over two reports
  // A plain mean over the reports, (70 + 90) / 2 = 80. Weighting by the 10 and 30 examined would
  // give 85.
  EXPECT_EQ(by_name["2025秋"]["avg_score"], 80);
  EXPECT_EQ(by_name["未指定学期"]["exam_task_count"], 1);

  // One child: its newest report, the lines of every child beside it, no trend of its own.
  r = Get(Path("?school_id=" + std::to_string(ids_[0])));
  ASSERT_EQ(r.status, 200) << r.body;
  const json one = r.Json();
  EXPECT_EQ(one["scope"], "upper_school");
  EXPECT_EQ(one["filter_school_id"], ids_[0]);
  // The newest report alone, not the sum of AN-A's two, which would be 30.
  EXPECT_EQ(one["examined_count"], 20);
  EXPECT_EQ(one["exam_task_id"], 2);
  EXPECT_EQ(one["school_breakdown"].size(), 4u);
  EXPECT_FALSE(one.contains("semester_trend"));

  struct Case {
    std::string path;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Path("?school_id=" + std::to_string(ids_[3])), 404, "no analytics data"},
      {"/api/v1/upper/exam-tasks/abc/analytics", 404, "no analytics data"},
      {"/api/v1/upper/exam-tasks/999/analytics", 404, "no analytics data"},
      {"/api/v1/upper/exam-tasks/999/analytics/export.csv", 404, "no data"},
      {Path("?school_id=424242"), 403, "child out of jurisdiction scope"},
  };
  for (const Case& c : cases) {
    HttpResult res = Get(c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(Err(res), c.error) << c.path;
  }
  EXPECT_EQ(Get(Path(), teacher_).status, 403);
}

TEST_F(UpperExamAnalytics, ReportsThatDoNotReadAreLeftOutAndTheCSVIsNamedByTaskAndChild) {
  // A child whose stored report does not read: out of the merge, 404 for its own view.
  Db().Exec(
      "UPDATE synced_exam_analytics SET report_json = '{\"examined_count\":\"many\"}'"
      " WHERE school_id = $1",
      ids_[2]);
  // AN-C's 5 examined and its line drop out: 65 - 5 = 60, and three lines remain.
  json m = Get(Path()).Json();
  EXPECT_EQ(m["examined_count"], 60);
  EXPECT_EQ(m["school_breakdown"].size(), 3u);
  EXPECT_EQ(Get(Path("?school_id=" + std::to_string(ids_[2]))).status, 404);

  HttpResult r = Get(Path("/export.csv"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=upper_exam_analytics_12.csv");
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  // rfind from position 0 can match only at the start, so this checks that the header is the first
  // line.
  EXPECT_EQ(r.body.rfind("section,key,value\n", 0), 0u);
  // The leading line break ties the match to the start of a row.
  EXPECT_NE(r.body.find("\nschool,AN-A,"), std::string::npos) << r.body;
  // The file name carries the child's row id, not its school code.
  r = Get(Path("/export.csv?school_id=" + std::to_string(ids_[1])));
  EXPECT_EQ(r.headers.Get("Content-Disposition"),
            "attachment; filename=upper_exam_analytics_12_school_" + std::to_string(ids_[1]) +
                ".csv");

  // A viewer kept to one child merges that child's reports only.
  httpclient::Headers scoped = SeedStaff("analytics_viewer", "viewer");
  // The scope row is what narrows the view: the same request without school_id now covers only
  // AN-B, with its 30 examined and single line.
  Db().Exec(
      "INSERT INTO user_jurisdiction_scopes (user_id, child_id) SELECT id, $1 FROM users"
      " WHERE username = 'analytics_viewer'",
      ids_[1]);
  json mine = Get(Path(), scoped).Json();
  EXPECT_EQ(mine["examined_count"], 30);
  EXPECT_EQ(mine["school_breakdown"].size(), 1u);
}

}  // namespace
}  // namespace orvella::testing
