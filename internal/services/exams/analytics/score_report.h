// The score report of an exam task: one row per class, paper and exam session of the task's
// submitted answer sheets, with attempts, marked sheets, the paper's total, the average, highest
// and lowest score and the pass and fail counts against the paper's pass line; as JSON and as the
// exam office's CSV with Chinese headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examresults/analytics_answers.h"
#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::examanalytics {

// The class of sheets whose candidate has none (or only white space).
inline constexpr char kNoClass[] = "未分班";
// The pass line of a paper without a pass score above 0.
inline constexpr int kDefaultPassLine = 60;

struct ScoreReportRow {
  std::string class_name;  // trimmed; kNoClass when empty
  std::string paper_name;  // "" when the paper cannot be read
  std::string paper_no;
  int64_t question_bank_id = 0;
  std::optional<std::chrono::system_clock::time_point> exam_time;  // the session's start
  int64_t session_id = 0;
  int attempt_count = 0;  // distinct student number (else terminal) and seat pairs
  int64_t paper_total_score = 0;
  int examined_count = 0;  // sheets with a score
  double avg_score = 0;    // one decimal, halves away from zero; 0 without scores
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
  int pass_count = 0;
  int fail_count = 0;
  int pass_line = kDefaultPassLine;
};

struct ScoreReport {
  int64_t exam_task_id = 0;
  std::string title;
  std::vector<ScoreReportRow> rows;  // null in JSON when empty
};

// The paper of a question bank ID, or none when it cannot be read.
using ScorePaperLookup = std::function<std::optional<repository::QuestionBank>(int64_t)>;
using SessionStarts = std::map<int64_t, std::optional<std::chrono::system_clock::time_point>>;

// The rows of the given sheets (in their order): sheets without a paper above 0 are left out;
// one group per trimmed class name, paper and session; sorted by class name, paper name (bytes),
// exam time (earlier first, none last) and session ID. `paper` is asked once per group.
std::vector<ScoreReportRow> GroupScoreReportRows(
    const std::vector<repository::ExamAnalyticsAnswer>& answers, const ScorePaperLookup& paper,
    const SessionStarts& started);

// The report of an exam task. Throws repository::NotFound for a missing task and the errors of
// the reads of its sessions and sheets; the start times and the papers are read best effort (a
// failure leaves the rows without exam time, or with an empty paper). A fixed number of
// statements whatever the number of sheets and papers.
ScoreReport BuildScoreReport(repository::Store& store, int64_t exam_task_id);

nlohmann::ordered_json ToJSON(const ScoreReport& r);
// The same, written.
std::string ScoreReportJSON(const ScoreReport& r);

// The CSV: the 13 headers, then one line per row; each line ends in a line feed.
std::string WriteScoreReportCSV(const ScoreReport& r);

// An average as the CSV writes it: "0", a whole number without decimals ("85"), else exactly one
// decimal ("85.5").
std::string FormatScoreAverage(double v);

}  // namespace orvella::examanalytics
