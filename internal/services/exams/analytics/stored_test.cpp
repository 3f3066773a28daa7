/*
 * Checks that a report survives being written by ToJSON and read back, and that unusable texts are
 * refused. Reports are compared through their serialized text rather than field by field, so a
 * difference shows only if ToJSON writes it.
 */
#include "internal/services/exams/analytics/stored.h"

#include <gtest/gtest.h>

namespace orvella::examanalytics {
namespace {

TEST(StoredReport, WhatToJSONWroteReadsBackWhole) {
  Report r;
  r.scope = kScopeExamTask;
  r.exam_task_id = 12;
  r.upper_exam_task_id = 3;
  r.title = "期末实验";
  r.semester_name = "2025秋";
  r.total_seats = 40;
  r.examined_count = 38;
  r.objective_correct_rate = 72.5;
  r.avg_score = 81.3;
  r.max_score = 98;
  r.pass_count = 30;
  r.fail_count = 8;
  r.score_distribution = {{"0-20", 1}, {"80-100", 20}};
  QuestionStat q;
  q.key = "5:q1";
  q.item_id = 5;
  q.question_id = "q1";
  q.tags = {"力学"};
  q.tag_ids = {7};
  q.correct_rate = 50;
  q.difficulty_preset = 0.4;
  q.option_stats = {{"A", "甲", 3, true}};
  q.common_wrong_answers = {{"B", 2}};
  PaperReport p;
  p.question_bank_id = 9;
  p.questions = {q};
  // None on purpose, as is tag_stats below, so the round trip also covers optional lists that hold
  // nothing.
  p.weak_questions = std::nullopt;
  r.papers = std::vector<PaperReport>{p};
  r.questions = std::vector<QuestionStat>{q};
  r.tag_stats = std::nullopt;
  r.scoring_points = {{"sp1", "读数", 10, 7, 3, 70}};
  r.school_breakdown = {{1, "S1", "甲校", 38, 72.5, 81.3, 78.9, "2026-03-01T00:00:00Z"}};
  r.semester_trend = {{"2025秋", 1, 38, 72.5, 81.3}};
  r.filter_school_id = 1;
  const ojson written = ToJSON(r);
  EXPECT_EQ(ToJSON(ReportFromStoredJSON(written.dump())).dump(), written.dump());
  // An empty object is a valid report. The two lists are set to none explicitly in the expected
  // value because that is how OptList reads their missing keys.
  EXPECT_EQ(ToJSON(ReportFromJSON(nlohmann::json::object())).dump(),
            ToJSON(Report{.weak_questions = std::nullopt, .tag_stats = std::nullopt}).dump());
}

TEST(StoredReport, TextsThatAreNoReportAreRefused) {
  // Each text fails at a later stage: parsing, the object check on the report, the integer check
  // on a count, the array check on papers, and the object check on a question inside a paper.
  for (const char* text : {"not json", "[1]", R"({"examined_count":"38"})", R"({"papers":{}})",
                           R"({"papers":[{"questions":[5]}]})"}) {
    EXPECT_THROW(ReportFromStoredJSON(text), std::invalid_argument) << text;
  }
}

}  // namespace
}  // namespace orvella::examanalytics
