// Exam figures read straight from the query view nl_exam_scores, for the question service's
// answers when the exam-analytics reports cannot be built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamScoreFigures {
  std::string title;           // the largest exam_title; "" when there is none
  int64_t examined_count = 0;  // rows with a score
  int64_t pass_count = 0;      // scores of 60 or more
  std::optional<double> avg_score;
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
};

// The figures of one exam task in one statement.
ExamScoreFigures GetExamScoreFigures(Store& store, int64_t exam_task_id);

struct ExamScoreClassRow {
  std::string class_label;  // class_name, else grade, else "未分班"
  int64_t examined_count = 0;
  double avg_score = 0;  // rounded by the database to two decimals
  int64_t pass_count = 0;
  int64_t fail_count = 0;
};

// Per class label, groups with at least one score, highest average first, at most 100.
std::vector<ExamScoreClassRow> ListExamScoreClassRows(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
