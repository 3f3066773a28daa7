// The score report's groups, figures, order and number forms, its JSON keys and its CSV.
#include "internal/services/exams/analytics/score_report.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/json_writer.h"

namespace orvella::examanalytics {
namespace {

using repository::ExamAnalyticsAnswer;
using Time = std::chrono::system_clock::time_point;

// The paper and the score can be nullopt, for a sheet without a paper or one not yet marked. The
// device matters only when the student number is empty, so most calls leave it at its default.
ExamAnalyticsAnswer Sheet(int64_t session, std::optional<int64_t> paper, const std::string& cls,
                          const std::string& student_no, const std::string& seat,
                          std::optional<int64_t> score, const std::string& device = "dev") {
  ExamAnalyticsAnswer a;
  a.session_id = session;
  a.question_bank_id = paper;
  a.class_name = cls;
  a.student_no = student_no;
  a.seat_no = seat;
  a.score = score;
  a.device_id = device;
  return a;
}

// The paper number is derived from the ID, so paper 1 carries "P1", which the expected texts below
// rely on.
repository::QuestionBank Paper(int64_t id, const std::string& name, int pass, int64_t total) {
  repository::QuestionBank b;
  b.id = id;
  b.name = name;
  b.paper_no = "P" + std::to_string(id);
  b.pass_score = pass;
  b.total_score = total;
  return b;
}

// Papers 1 ("乙卷", pass 50, total 80) and 2 ("甲卷", pass 0, total 100); paper 3 cannot be read.
ScorePaperLookup Papers(std::vector<int64_t>* asked = nullptr) {
  // Every call is recorded, including those for a paper that cannot be read. Only the pointer is
  // captured, so the caller's vector has to outlive the lookup.
  return [asked](int64_t id) -> std::optional<repository::QuestionBank> {
    if (asked != nullptr) asked->push_back(id);
    if (id == 1) return Paper(1, "乙卷", 50, 80);
    if (id == 2) return Paper(2, "甲卷", 0, 100);
    return std::nullopt;
  };
}

// One group of sheets with the given scores (nullopt: unmarked) on paper 2 of session 7.
ScoreReportRow OneGroup(const std::vector<std::optional<int64_t>>& scores) {
  std::vector<ExamAnalyticsAnswer> sheets;
  for (size_t i = 0; i < scores.size(); ++i) {
    // Each sheet gets its own student number and seat ("S0" at "00", "S1" at "01"), so no two
    // collapse into one attempt and attempt_count equals the number of scores.
    sheets.push_back(
        Sheet(7, 2, "一班", "S" + std::to_string(i), "0" + std::to_string(i), scores[i]));
  }
  const std::vector<ScoreReportRow> rows = GroupScoreReportRows(sheets, Papers(), {});
  EXPECT_EQ(rows.size(), 1u);
  // A failed EXPECT does not end the function, and ASSERT cannot be used where a value is
  // returned, so an empty result falls back to a default row instead of being indexed.
  return rows.empty() ? ScoreReportRow{} : rows[0];
}

// All cases use paper 2, whose pass score of 0 brings in the default line of 60. For 1, 1, 1 and 2
// the sum is 5, 5/4 is 1.25 and becomes 1.3, and all four scores fail.
TEST(ScoreReportFigures, AveragesExtremesAndPassCountsOfAGroup) {
  struct Case {
    const char* name;
    std::vector<std::optional<int64_t>> scores;
    double avg;
    std::optional<int64_t> max, min;
    int examined, pass, fail;
  };
  const std::vector<Case> cases = {
      {"1.25 rounds half away from zero", {1, 1, 1, 2}, 1.3, 2, 1, 4, 0, 4},
      {"80.33 to one decimal", {80, 80, 81}, 80.3, 81, 80, 3, 3, 0},
      {"a half stays", {85, 86}, 85.5, 86, 85, 2, 2, 0},
      {"the pass line itself passes, 59 fails", {60, 59}, 59.5, 60, 59, 2, 1, 1},
      {"unmarked sheets are attempts only", {std::nullopt, 70}, 70, 70, 70, 1, 1, 0},
      {"nothing marked", {std::nullopt, std::nullopt}, 0, std::nullopt, std::nullopt, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScoreReportRow r = OneGroup(c.scores);
    EXPECT_DOUBLE_EQ(r.avg_score, c.avg);
    EXPECT_EQ(r.max_score, c.max);
    EXPECT_EQ(r.min_score, c.min);
    EXPECT_EQ(r.examined_count, c.examined);
    EXPECT_EQ(r.attempt_count, static_cast<int>(c.scores.size()));
    EXPECT_EQ(r.pass_count, c.pass);
    EXPECT_EQ(r.fail_count, c.fail);
  }
}

// Runs ten sheets through the grouping at once: two are left out for want of a paper and the other
// eight form five groups.
TEST(ScoreReportGroups, KeysPapersAttemptsAndOrder) {
  const Time early = Time(std::chrono::seconds(1'800'000'000));
  const Time late = early + std::chrono::hours(2);
  // Session 10 starts after session 11, so sorting by time and sorting by session ID give
  // different results. Session 12 is in the map but has no start.
  const SessionStarts started = {{10, late}, {11, early}, {12, std::nullopt}};
  const std::vector<ExamAnalyticsAnswer> sheets = {
      Sheet(10, 1, "二班", "S1", "01", 40),
      Sheet(10, 1, "二班", "S1", "01", 60),         // the same student and seat: one attempt
      Sheet(10, 1, "二班", "", "02", 55, "dev-9"),  // no student number: the terminal counts
      Sheet(11, 1, "二班", "S3", "01", 70),         // the same paper in an earlier session
      Sheet(12, 1, "二班", "S4", "01", 90),         // a session that never started
      Sheet(10, 2, "  ", "S5", "03", 61),           // blank class
      Sheet(10, 2, "", "S6", "04", std::nullopt),   // no candidate
      Sheet(10, 3, "二班", "S7", "05", 88),         // a paper that cannot be read
      Sheet(10, 0, "二班", "S8", "06", 99),         // no paper: left out
      Sheet(10, std::nullopt, "二班", "S9", "07", 99),
  };
  std::vector<int64_t> asked;
  const std::vector<ScoreReportRow> rows = GroupScoreReportRows(sheets, Papers(&asked), started);

  // What each group must come to. Paper 1 in session 10 has three sheets but two attempts, "S1|01"
  // and "dev-9|02"; its scores 40, 60 and 55 against the line of 50 give two passes and one fail.
  // The blank and the empty class share one group with two attempts, of which only the 61 is
  // marked, and it passes the default line of 60.
  struct Want {
    std::string cls, paper;
    int64_t bank, session;
    int attempts, examined, pass, fail, line;
    int64_t total;
    std::optional<Time> time;
  };
  // "二班" < "未分班" in bytes; within a class "" < "乙卷"; then time, none last.
  const std::vector<Want> want = {
      {"二班", "", 3, 10, 1, 1, 1, 0, 60, 0, late},
      {"二班", "乙卷", 1, 11, 1, 1, 1, 0, 50, 80, early},
      {"二班", "乙卷", 1, 10, 2, 3, 2, 1, 50, 80, late},
      {"二班", "乙卷", 1, 12, 1, 1, 1, 0, 50, 80, std::nullopt},
      {"未分班", "甲卷", 2, 10, 2, 1, 1, 0, 60, 100, late},
  };
  // Must stop the test on failure, since the loop indexes both lists with the same i.
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].class_name, want[i].cls);
    EXPECT_EQ(rows[i].paper_name, want[i].paper);
    EXPECT_EQ(rows[i].question_bank_id, want[i].bank);
    EXPECT_EQ(rows[i].session_id, want[i].session);
    EXPECT_EQ(rows[i].attempt_count, want[i].attempts);
    EXPECT_EQ(rows[i].examined_count, want[i].examined);
    EXPECT_EQ(rows[i].pass_count, want[i].pass);
    EXPECT_EQ(rows[i].fail_count, want[i].fail);
    EXPECT_EQ(rows[i].pass_line, want[i].line);
    EXPECT_EQ(rows[i].paper_total_score, want[i].total);
    EXPECT_EQ(rows[i].exam_time, want[i].time);
  }
  // The unread paper leaves its number empty, but its sheet is still reported, with a total of 0
  // and the default pass line.
  EXPECT_EQ(rows[0].paper_no, "");
  EXPECT_EQ(rows[1].paper_no, "P1");
  // the paper is asked for once per group, never for sheets without one
  EXPECT_EQ(asked.size(), want.size());
}

// Whole averages carry no decimal here, unlike in the analytics CSV, where 85 is written as 85.0.
// 1.3 and 80.3 have no exact double, so they also check that no stray digits are printed.
TEST(ScoreReportForms, AverageTexts) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"}, {85, "85"}, {85.5, "85.5"}, {1.3, "1.3"}, {80.3, "80.3"}, {100, "100"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(FormatScoreAverage(v), want) << v;
}

TEST(ScoreReportForms, JSONKeysInOrderAndNullRows) {
  // A report without rows writes null for them, not an empty list.
  ScoreReport empty{.exam_task_id = 4, .title = "期末"};
  EXPECT_EQ(web::DumpJSON(ToJSON(empty)), R"({"exam_task_id":4,"title":"期末","rows":null})");
  EXPECT_EQ(ScoreReportJSON(empty), web::DumpJSON(ToJSON(empty)));

  ScoreReport r{.exam_task_id = 4, .title = "期末"};
  r.rows.push_back(OneGroup({1, 1, 1, 2}));
  r.rows[0].exam_time = Time(std::chrono::seconds(1'800'000'000));
  r.rows.push_back(OneGroup({std::nullopt}));
  // OneGroup fills in "P2" and session 7, so both are cleared by hand. Having no time and no
  // marked sheet either, this row must lose five keys: paper_no, exam_time, session_id, max_score
  // and min_score. avg_score stays as 0.
  r.rows[1].paper_no = "";
  r.rows[1].session_id = 0;
  EXPECT_EQ(web::DumpJSON(ToJSON(r)),
            R"({"exam_task_id":4,"title":"期末","rows":[)"
            R"({"class_name":"一班","paper_name":"甲卷","paper_no":"P2","question_bank_id":2,)"
            R"("exam_time":"2027-01-15T08:00:00Z","session_id":7,"attempt_count":4,)"
            R"("paper_total_score":100,"examined_count":4,"avg_score":1.3,"max_score":2,)"
            R"("min_score":1,"pass_count":0,"fail_count":4,"pass_line":60},)"
            R"({"class_name":"一班","paper_name":"甲卷","question_bank_id":2,"attempt_count":1,)"
            R"("paper_total_score":100,"examined_count":0,"avg_score":0,"pass_count":0,)"
            R"("fail_count":0,"pass_line":60}]})");
  EXPECT_EQ(ScoreReportJSON(r), web::DumpJSON(ToJSON(r)));
}

TEST(ScoreReportForms, CSVHeadersCellsAndEmptyReport) {
  const std::string header =
      "班级,试卷名称,试卷编号,考试时间,测试人次,参考人数,试卷总分,平均分,最高分,最低分,"
      "及格线,及格人数,不及格人数\n";
  // Even an empty report has its header line, ended by a line feed.
  EXPECT_EQ(WriteScoreReportCSV(ScoreReport{}), header);

  ScoreReport r;
  r.rows.push_back(OneGroup({1, 1, 1, 2}));
  r.rows[0].exam_time = Time(std::chrono::seconds(1'800'000'000));
  r.rows.push_back(OneGroup({std::nullopt, std::nullopt}));
  // The comma forces quotes around the class name.
  r.rows[1].class_name = "三班, 实验";
  // The second row has two attempts and no marked sheet: its time and both extremes are empty
  // cells, while the average is written as 0. "P2" comes out unchanged although its column is
  // marked as text.
  EXPECT_EQ(WriteScoreReportCSV(r),
            header + "一班,甲卷,P2,2027-01-15T08:00:00Z,4,4,100,1.3,2,1,60,0,4\n" +
                "\"三班, 实验\",甲卷,P2,,2,0,100,0,,,60,0,0\n");
}

}  // namespace
}  // namespace orvella::examanalytics
