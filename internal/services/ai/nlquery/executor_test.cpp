#include "internal/services/ai/nlquery/executor.h"

#include <gtest/gtest.h>

#include "platform/pg/pg.h"
#include "tests/harness/testdb.h"

namespace orvella::nlquery {
namespace {

std::string ExecFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

TEST(IntentExecution, TablesClarificationsAndRefusals) {
  testing::TestDatabase db;
  db.Pool().Exec(
      "INSERT INTO school_semesters (name, start_date, end_date, is_current) VALUES "
      "('2024 秋', '2024-09-01', '2025-01-20', true), ('2024 春', '2024-02-20', '2024-07-10', "
      "false)");
  repository::Store store{db.Pool()};
  const IntentExecutor school{.store = store, .mode = "school"};
  const IntentExecutor upper{.store = store, .mode = "upper"};
  const QueryInput caller{.user_id = 1, .role = "admin"};

  IntentParams p{.intent = "list_semesters"};
  Result r = school.Execute(&p, caller);
  EXPECT_EQ(ToJSON(r).dump().substr(0, 176),
            R"({"columns":["id","name","start_date","end_date","is_current"],"rows":[[1,"2024 秋",)"
            R"("2024-09-01","2025-01-20",true],[2,"2024 春","2024-02-20","2024-07-10",false]],)"
            R"("intent":"li)");
  p.intent = "school_org_scale";
  r = school.Execute(&p, caller);
  EXPECT_EQ((*r.rows)[0][0], "班级数");
  EXPECT_EQ(r.row_count, 4);

  p.intent = "stats_overview";
  r = school.Execute(&p, caller);
  EXPECT_EQ(r.row_count, 5);
  EXPECT_EQ((*r.rows)[4][0], "finished_sessions");

  for (const std::string intent :
       {"exam_analytics_summary", "exam_score_report", "exam_grading_stats"}) {
    p = {.intent = intent};
    r = school.Execute(&p, caller);
    EXPECT_EQ(
        ToJSON(r).dump(),
        R"({"columns":null,"rows":null,"intent":")" + intent +
            R"(","row_count":0,"truncated":false,"execution_ms":0,"clarification":"您问的是哪场考试？请点击选择："})");
  }
  p = {.intent = "exam_grading_stats", .exam_task_id = 999};
  r = school.Execute(&p, caller);
  EXPECT_EQ(ToJSON(r)["rows"].dump(), "[[0,0,0]]");
  p = {.intent = "exam_analytics_summary", .exam_task_id = 999};
  EXPECT_EQ(ExecFailure([&] { school.Execute(&p, caller); }), "not found");

  p = {.intent = "org_grade_summary"};
  r = school.Execute(&p, caller);
  EXPECT_EQ(r.columns->size(), 6u);
  EXPECT_EQ(r.row_count, 0);

  const std::vector<std::tuple<const IntentExecutor*, std::string, std::string>> refusals = {
      {&school, "unknown", "unknown intent \"unknown\""},
      {&school, "x\"y", "unknown intent \"x\\\"y\""},
      {&school, "upper_stats_by_subject", "upper stats only in upper mode"},
      {&upper, "stats_by_subject", "school stats not available in upper mode"},
      {&upper, "school_org_scale", "school org scale only in school mode"},
  };
  for (const auto& [ex, intent, want] : refusals) {
    p = {.intent = intent};
    EXPECT_EQ(ExecFailure([&] { ex->Execute(&p, caller); }), want);
  }
  EXPECT_EQ(ExecFailure([&] { school.Execute(nullptr, caller); }), "empty intent");

  // The upper node's figures.
  p = {.intent = "upper_org_scale"};
  EXPECT_EQ(
      ToJSON(upper.Execute(&p, caller))["rows"].dump(),
      R"([["school_count",0],["synced_class_count",0],["enrolled_student_count","需在学校管理端查询"]])");
  p = {.intent = "upper_stats_overview"};
  EXPECT_EQ(upper.Execute(&p, caller).row_count, 3);
  for (const std::string intent : {"upper_stats_by_school", "upper_stats_by_class",
                                   "upper_stats_by_grade", "upper_stats_by_subject"}) {
    p = {.intent = intent};
    r = upper.Execute(&p, caller);
    EXPECT_EQ(r.intent, intent);
    EXPECT_TRUE(r.columns.has_value());
  }
  EXPECT_DOUBLE_EQ(Round2(2.345), 2.35);
  EXPECT_DOUBLE_EQ(Round2(71.0 / 3), 23.67);
}

}  // namespace
}  // namespace orvella::nlquery
