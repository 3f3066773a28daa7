// The exam analytics report: how a practical exam went, over the submitted answer sheets of one
// exam session or of a whole exam task, or merged on the upper node over its schools' reports.
// Built by Builder (builder.h), merged by MergeUpperReports (merge.h), written as JSON by ToJSON
// and as CSV rows of section, key and value by WriteCSV. ToJSON, WriteCSV and the merge read
// nothing but the report, so the upper node uses them as they are.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvella::examanalytics {

using ojson = nlohmann::ordered_json;

inline constexpr char kScopeSession[] = "session";
inline constexpr char kScopeExamTask[] = "exam_task";
inline constexpr char kScopeUpperExamTask[] = "upper_exam_task";
inline constexpr char kScopeUpperSchool[] = "upper_school";
// How many weak questions a list holds at most.
inline constexpr size_t kWeakQuestionLimit = 10;
// The home school of candidates without one.
inline constexpr char kNoHomeSchool[] = "未填写";

struct ScoreBucket {
  std::string label;
  int count = 0;
};

struct OptionStat {
  std::string option_key;
  std::string label;
  int selected_count = 0;
  bool is_correct = false;
};

struct WrongAnswerStat {
  std::string answer;
  int count = 0;
};

struct QuestionStat {
  std::string key;  // item ID and question ID joined by a colon
  int64_t item_id = 0;
  std::string question_id;
  std::string type;
  std::string title;
  std::string scoring_point_id;
  std::vector<std::string> tags;
  std::vector<int64_t> tag_ids;
  int answered_count = 0;
  int correct_count = 0;
  int wrong_count = 0;
  int skipped_count = 0;
  double correct_rate = 0;
  double error_rate = 0;
  std::optional<double> difficulty_preset;
  std::string difficulty_level;
  std::optional<double> difficulty_auto;
  int64_t difficulty_answered_count = 0;
  std::vector<OptionStat> option_stats;
  std::vector<WrongAnswerStat> common_wrong_answers;
};

struct PaperReport {
  int64_t question_bank_id = 0;
  std::string paper_no;
  std::string name;
  std::string subject;
  int examined_count = 0;
  int objective_total = 0;
  int objective_correct = 0;
  double objective_correct_rate = 0;
  std::vector<QuestionStat> questions;  // null in JSON when empty
  // A list from the builder; none (null) in the papers of a merged report.
  std::optional<std::vector<QuestionStat>> weak_questions = std::vector<QuestionStat>{};
};

struct TagStat {
  int64_t tag_id = 0;
  std::string tag_name;
  int question_count = 0;
  int answered_count = 0;
  int correct_count = 0;
  int wrong_count = 0;
  double correct_rate = 0;
};

struct ScoringPointStat {
  std::string scoring_point_id;
  std::string title;
  int objective_total = 0;
  int correct_count = 0;
  int wrong_count = 0;
  double correct_rate = 0;
};

struct HomeSchoolReportSummary {
  std::string home_school_name;
  int examined_count = 0;
  double objective_correct_rate = 0;
  double avg_score = 0;
  double pass_rate = 0;
};

// One child school's line on the upper node.
struct SchoolReportSummary {
  int64_t school_id = 0;
  std::string school_code;
  std::string school_name;
  int examined_count = 0;
  double objective_correct_rate = 0;
  double avg_score = 0;
  double pass_rate = 0;
  std::string synced_at;  // RFC 3339 to whole seconds; left out when empty
};

// One semester of an upper exam task's reports (filled on the upper node only).
struct SemesterTrendPoint {
  std::string semester_name;
  int exam_task_count = 0;
  int examined_count = 0;
  double objective_correct_rate = 0;
  double avg_score = 0;
};

// The lists written as null when absent and as [] when present but empty are optionals; the
// other lists are null when empty (score_distribution, scoring_points, a paper's questions) or
// left out when empty (the breakdowns and the semester trend).
struct Report {
  std::string scope;
  std::optional<int64_t> session_id;
  std::optional<int64_t> exam_task_id;
  std::optional<int64_t> upper_exam_task_id;
  std::string title;
  std::string subject;
  std::string grade_level;
  std::string semester_name;
  int total_seats = 0;
  int examined_count = 0;
  int absent_count = 0;
  int objective_total = 0;
  int objective_correct = 0;
  double objective_correct_rate = 0;
  int submissions_reviewed = 0;
  double avg_score = 0;
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
  int max_total_score = 0;
  int pass_line = 0;
  int pass_count = 0;
  int fail_count = 0;
  std::vector<ScoreBucket> score_distribution;  // null in JSON when empty
  // The builder leaves it none when no paper could be read.
  std::optional<std::vector<PaperReport>> papers;
  // The builder leaves it none when no question got a verdict and no tag filter was applied.
  std::optional<std::vector<QuestionStat>> questions;
  // A list from the builder and every merge but that of no report.
  std::optional<std::vector<QuestionStat>> weak_questions = std::vector<QuestionStat>{};
  // A list from the builder; none in a merged report.
  std::optional<std::vector<TagStat>> tag_stats = std::vector<TagStat>{};
  std::vector<ScoringPointStat> scoring_points;                // null in JSON when empty
  std::vector<SchoolReportSummary> school_breakdown;           // left out when empty
  std::vector<HomeSchoolReportSummary> home_school_breakdown;  // left out when empty
  std::vector<SemesterTrendPoint> semester_trend;              // left out when empty
  std::string filter_home_school_name;                         // left out when empty
  std::optional<int64_t> filter_school_id;
};

// A rate in percent with one decimal: part / whole × 1000, rounded half away from zero, / 10;
// 0 for a whole of 0. An average with one decimal likewise (mean × 10, rounded, / 10).
double Rate(int64_t part, int64_t whole);
double Average(int64_t sum, int64_t count);
// The same for a sum that is not whole (weighted averages).
double AverageOf(double sum, int64_t count);

// The weakest answered questions: correct rate ascending, then wrong count descending; at most
// `limit`; a list even when empty.
std::vector<QuestionStat> PickWeakQuestions(const std::vector<QuestionStat>& questions,
                                            size_t limit);
// Five buckets of width max/5 (max 100 when not above 0).
std::vector<ScoreBucket> BuildScoreDistribution(const std::vector<int64_t>& scores, int max_total);

ojson ToJSON(const Report& r);
ojson ToJSON(const PaperReport& p);
ojson ToJSON(const QuestionStat& q);
// The report's reply, written (the text of DumpJSON(ToJSON(r))).
std::string ReportJSON(const Report& r);

// The report as CSV rows of "section", "key", "value", each line ending in a line feed, for
// whatever scope the report has; rates and averages with one decimal.
std::string WriteCSV(const Report& r);

}  // namespace orvella::examanalytics
