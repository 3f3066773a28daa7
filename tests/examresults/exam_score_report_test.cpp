// The score report of an exam task over HTTP (JSON and CSV, exact texts), and the score summaries
// worker rebuilding a marked task in the running server.
//
// Sheets, submissions with their scores and the marks of tasks waiting for a refresh are written
// by grading and by nothing in the server, so the fixture writes them, and the exam rows they
// stand on, as SQL.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Task "期末化学实验" with one room group of four seats and two slots that reuse the seat
// numbers: slot 1 (started 08:00 UTC) seats candidates 甲 乙 丙 丁 of "一班" (丁's class with
// blanks around it) answering paper A (pass score unset, total 100) with scores 1, 1, 1 and 2;
// slot 2 (started 10:00 UTC) seats 戊 of "一班" (50) and 己 of blanks only (49) on paper B
// (pass score 50, total 80), seat 03 without a candidate (unmarked) and seat 04 without a paper.
struct ScoreFixtureIDs {
  int64_t task = 0, empty_task = 0, group = 0, lab = 0, slot1 = 0, slot2 = 0, s1 = 0, s2 = 0;
  int64_t paper_a = 0, paper_b = 0;
};

class ScoreReportRows : public ServerSuite {
 protected:
  template <typename... A>
  static int64_t Id(const std::string& sql, const A&... args) {
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  static void Clear() {
    DeleteRows({"exam_task_analytics_cache", "exam_score_summary", "session_exam_answers",
                "submissions", "exam_checkins", "exam_slot_group_sessions", "exam_candidates",
                "exam_slots", "exam_groups", "exam_tasks", "sessions", "question_banks", "seats",
                "labs"});
  }
  static int64_t StartedSession(const char* started_at) {
    return Id(
        "INSERT INTO sessions (session_type, status, lab_id, title, started_at)"
        " VALUES ('exam', 'finished', $1, '化学场次', $2::timestamptz) RETURNING id",
        ids_.lab, std::string(started_at));
  }
  static void Candidate(int64_t slot, const char* name, const char* seat, const char* cls) {
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name, student_no, class_name) VALUES ($1, $2, $3, $4, $5, 'NO-' || $5, $6)",
        ids_.task, ids_.group, slot, std::string(seat), std::string(name), std::string(cls));
  }
  // The seat's handed-in sheet on the paper and its terminal's submission with the score.
  static void Sheet(int64_t session, const char* seat, std::optional<int64_t> paper,
                    std::optional<int> score) {
    const std::string device = std::string("d") + seat;
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, question_bank_id,"
        " status, submitted_at) SELECT $1, id, $3, $4, 'submitted', now() FROM seats"
        " WHERE lab_id = $2 AND seat_no = $5",
        session, ids_.lab, device, paper, std::string(seat));
    Db().Exec(
        "INSERT INTO submissions (session_id, device_id, seat_no, status, score)"
        " VALUES ($1, $2, $3, 'reviewed', $4)",
        session, device, std::string(seat), score);
  }
  static void Build() {
    ScoreFixtureIDs& f = ids_;
    f.lab = Id("INSERT INTO labs (name) VALUES ('化学一室') RETURNING id");
    Db().Exec(
        "INSERT INTO seats (lab_id, seat_no) SELECT $1, lpad(n::text, 2, '0')"
        " FROM generate_series(1, 4) n",
        f.lab);
    f.task =
        Id("INSERT INTO exam_tasks (name, status) VALUES ('期末化学实验', 'finished')"
           " RETURNING id");
    f.empty_task =
        Id("INSERT INTO exam_tasks (name, status) VALUES ('空任务', 'finished')"
           " RETURNING id");
    f.group =
        Id("INSERT INTO exam_groups (exam_task_id, name, lab_id) VALUES ($1, '一组', $2)"
           " RETURNING id",
           f.task, f.lab);
    f.s1 = StartedSession("2026-06-01T08:00:00Z");
    f.s2 = StartedSession("2026-06-01T10:00:00Z");
    f.slot1 =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
           " VALUES ($1, $2, 1, $3) RETURNING id",
           f.task, f.group, f.s1);
    f.slot2 =
        Id("INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
           " VALUES ($1, $2, 2, $3) RETURNING id",
           f.task, f.group, f.s2);
    f.paper_a =
        Id("INSERT INTO question_banks (name, paper_no, total_score)"
           " VALUES ('化学卷A', 'HX-A', 100) RETURNING id");
    f.paper_b =
        Id("INSERT INTO question_banks (name, paper_no, pass_score, total_score)"
           " VALUES ('化学卷B', 'HX-B', 50, 80) RETURNING id");
    Candidate(f.slot1, "甲", "01", "一班");
    Candidate(f.slot1, "乙", "02", "一班");
    Candidate(f.slot1, "丙", "03", "一班");
    Candidate(f.slot1, "丁", "04", " 一班 ");
    Candidate(f.slot2, "戊", "01", "一班");
    Candidate(f.slot2, "己", "02", "   ");
    Sheet(f.s1, "01", f.paper_a, 1);
    Sheet(f.s1, "02", f.paper_a, 1);
    Sheet(f.s1, "03", f.paper_a, 1);
    Sheet(f.s1, "04", f.paper_a, 2);
    Sheet(f.s2, "01", f.paper_b, 50);
    Sheet(f.s2, "02", f.paper_b, 49);
    Sheet(f.s2, "03", f.paper_b, std::nullopt);
    Sheet(f.s2, "04", std::nullopt, 99);
  }
  static std::string ReportPath(int64_t task, const std::string& rest = "") {
    return ItemPath("exam-tasks", task, "/score-report" + rest);
  }

  static inline ScoreFixtureIDs ids_;
};

class ExamScoreReportApi : public ScoreReportRows {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    grader_ = SeedStaff("sr_grader", "grader");
  }
  void SetUp() override {
    Clear();
    Build();
  }
  static inline httpclient::Headers grader_;
};

TEST_F(ExamScoreReportApi, ReportRowsByClassPaperAndSession) {
  const HttpResult r = Get(ReportPath(ids_.task), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  // One row's text: its paper's keys, its session's, then its figures ("…,\"pass_line\":60").
  const auto row = [](const std::string& cls, const std::string& paper, int64_t bank,
                      const std::string& time, int64_t session, const std::string& figures) {
    return R"({"class_name":")" + cls + R"(","paper_name":"化学卷)" + paper +
           R"(","paper_no":"HX-)" + paper + R"(","question_bank_id":)" + std::to_string(bank) +
           R"(,"exam_time":"2026-06-01T)" + time + R"(:00:00Z","session_id":)" +
           std::to_string(session) + "," + figures + "}";
  };
  const std::string want =
      R"({"exam_task_id":)" + std::to_string(ids_.task) + R"(,"title":"期末化学实验","rows":[)" +
      row("一班", "A", ids_.paper_a, "08", ids_.s1,
          R"("attempt_count":4,"paper_total_score":100,"examined_count":4,"avg_score":1.3,)"
          R"("max_score":2,"min_score":1,"pass_count":0,"fail_count":4,"pass_line":60)") +
      "," +
      row("一班", "B", ids_.paper_b, "10", ids_.s2,
          R"("attempt_count":1,"paper_total_score":80,"examined_count":1,"avg_score":50,)"
          R"("max_score":50,"min_score":50,"pass_count":1,"fail_count":0,"pass_line":50)") +
      "," +
      row("未分班", "B", ids_.paper_b, "10", ids_.s2,
          R"("attempt_count":2,"paper_total_score":80,"examined_count":1,"avg_score":49,)"
          R"("max_score":49,"min_score":49,"pass_count":0,"fail_count":1,"pass_line":50)") +
      "]}";
  // the exact text: keys in their order, nothing left out or added
  EXPECT_EQ(r.body, want);

  const HttpResult empty = Get(ReportPath(ids_.empty_task));
  EXPECT_EQ(empty.body, R"({"exam_task_id":)" + std::to_string(ids_.empty_task) +
                            R"(,"title":"空任务","rows":null})");
}

TEST_F(ExamScoreReportApi, CSVWithChineseHeadersAndOneDecimal) {
  const std::string header =
      "班级,试卷名称,试卷编号,考试时间,测试人次,参考人数,试卷总分,平均分,最高分,最低分,"
      "及格线,及格人数,不及格人数\n";
  const HttpResult r = Get(ReportPath(ids_.task, "/export.csv"), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"exam_score_report_task_" +
                                                      std::to_string(ids_.task) + ".csv\"");
  EXPECT_EQ(r.body, header +
                        "一班,化学卷A,HX-A,2026-06-01T08:00:00Z,4,4,100,1.3,2,1,60,0,4\n"
                        "一班,化学卷B,HX-B,2026-06-01T10:00:00Z,1,1,80,50,50,50,50,1,0\n"
                        "未分班,化学卷B,HX-B,2026-06-01T10:00:00Z,2,1,80,49,49,49,50,0,1\n");
  EXPECT_EQ(Get(ReportPath(ids_.empty_task, "/export.csv")).body, header);
}

TEST_F(ExamScoreReportApi, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::string path;
    httpclient::Headers as;
    int status;
    std::string error;
  };
  const std::string missing = std::to_string(ids_.empty_task + 1000);
  const std::vector<Case> cases = {
      {"missing task", "/api/v1/exam-tasks/" + missing + "/score-report", admin_, 404, "not found"},
      {"not a number", "/api/v1/exam-tasks/abc/score-report", admin_, 404, "not found"},
      {"missing task's CSV", "/api/v1/exam-tasks/" + missing + "/score-report/export.csv", admin_,
       500, "export failed"},
      {"a teacher is no exam staff", ReportPath(ids_.task), teacher_, 403, "permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResult r = Get(c.path, c.as);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Err(r), c.error);
  }
  {
    TableAway away(Db(), "session_exam_answers");
    EXPECT_EQ(Err(Get(ReportPath(ids_.task))), "score report failed");
    EXPECT_EQ(Err(Get(ReportPath(ids_.task, "/export.csv"))), "export failed");
  }
  {
    // the papers cannot be read: the groups stand with an empty paper and the pass line 60
    TableAway away(Db(), "question_banks");
    const HttpResult r = Get(ReportPath(ids_.task, "/export.csv"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\n一班,,,2026-06-01T10:00:00Z,1,1,0,50,50,50,60,0,1\n"),
              std::string::npos)
        << r.body;
  }
}

class ExamScoreSummaryWorkerApi : public ScoreReportRows {
 protected:
  static void SetUpTestSuite() {
    StartServer({.extra_yaml = "exam:\n  score_summary_interval_sec: 1\n"});
  }
  void SetUp() override {
    Clear();
    Build();
  }
};

TEST_F(ExamScoreSummaryWorkerApi, MarkedTaskRebuiltWithItsCachedAnalytics) {
  Db().Exec("INSERT INTO exam_score_summary (exam_task_id, class_name) VALUES ($1, '旧')",
            ids_.task);
  Db().Exec("UPDATE exam_tasks SET summary_refresh_pending = TRUE WHERE id = $1", ids_.task);
  ASSERT_TRUE(Await([] {
    return !Db().QueryRow("SELECT summary_refresh_pending FROM exam_tasks WHERE id = $1",
                          ids_.task)[0]
                .as<bool>();
  }));
  std::vector<std::string> rows;
  for (const pg::Row& r : Db().Query(
           "SELECT concat_ws('|', class_name, student_count, submitted_count, avg_score,"
           " max_score, min_score, pass_count) FROM exam_score_summary WHERE exam_task_id = $1"
           " ORDER BY class_name COLLATE \"C\"",
           ids_.task)) {
    rows.push_back(r[0].as<std::string>());
  }
  // 一班: 甲 乙 丙 of slot 1 and 戊 of slot 2, each once (not the other slot's candidate of the
  // same seat); classes are stored as the candidates give them; sheets without a candidate in a
  // session without a class go to "未填写".
  EXPECT_EQ(rows, (std::vector<std::string>{"   |1|1|49.00|49|49|0", " 一班 |1|1|2.00|2|2|0",
                                            "一班|4|4|13.25|50|1|0", "未填写|0|1|99.00|99|99|1"}));
  ASSERT_TRUE(Await([] {
    return Db().QueryRow("SELECT count(*) FROM exam_task_analytics_cache WHERE exam_task_id = $1",
                         ids_.task)[0]
               .as<int64_t>() == 1;
  }));
  const json cached = json::parse(
      Db().QueryRow(
              "SELECT report_json::text FROM exam_task_analytics_cache WHERE exam_task_id = $1",
              ids_.task)[0]
          .as<std::string>());
  EXPECT_EQ(cached["scope"], "exam_task");
  EXPECT_EQ(cached["exam_task_id"], ids_.task);
  EXPECT_EQ(cached["examined_count"], 8);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_task_analytics_cache WHERE exam_task_id = $1",
                          ids_.empty_task)[0]
                .as<int64_t>(),
            0)
      << "a task not marked is left alone";
}

}  // namespace
}  // namespace orvella::testing
