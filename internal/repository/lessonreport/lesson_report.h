// The lesson report of one session: who took part, what was handed in and scored, how long the
// seats worked, and how the class interacted (hand raises, flowers, review broadcasts, peer
// review, file dispatch). Nothing is stored: each call computes the report afresh, in a fixed
// number of statements whatever the size of the session.
//
// Figures "to one decimal" are multiplied by 10 (a percentage of a ratio by 1000), rounded half
// away from zero and divided by 10: a mean of 83.25 gives 83.3, 2 of 3 give 66.7.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct Session;

struct LessonReportBucket {
  std::string label;
  int64_t count = 0;
};

// One per terminal row (session_devices) of the session, with that terminal's submission.
struct LessonReportSeatRow {
  using TimePoint = std::chrono::system_clock::time_point;
  std::string seat_no;
  std::string device_id;          // "" when none
  std::string device_status;      // the terminal row's status
  std::string submission_status;  // "" when the terminal has no submission
  std::optional<int64_t> score;
  std::optional<TimePoint> submitted_at;
  std::optional<TimePoint> reviewed_at;
  int64_t file_count = 0;
  std::optional<int64_t> practice_duration_seconds;  // hand-in time less the session's start
  int64_t hand_raise_count = 0;
  int64_t hand_raise_handled_count = 0;
  int64_t flower_count = 0;
};

struct LessonSessionReport {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t session_id = 0;
  std::string title;
  std::string session_type;
  std::string status;
  std::string experiment_name;  // "" when none
  std::string lab_name;
  std::string grade;
  std::string class_name;
  std::string teacher_name;  // "" when none
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  int64_t duration_minutes = 0;
  int64_t elapsed_minutes = 0;
  int64_t seats_total = 0;
  int64_t seats_online = 0;  // left 0 here; the handler fills it from presence
  int64_t submissions_total = 0;
  int64_t submissions_submitted = 0;  // "submitted" or "reviewed"
  int64_t submissions_reviewed = 0;
  double avg_score = 0;  // over every scored submission, to one decimal
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
  int64_t max_total_score = 100;    // full marks
  int64_t pass_line = 60;           // 60 % of full marks, rounded up
  double avg_duration_seconds = 0;  // to one decimal
  double correct_rate = 0;          // passes among the reviewed scored seat rows, percent
  double error_rate = 0;            // fails among them, percent
  int64_t pass_count = 0;
  int64_t fail_count = 0;
  std::vector<LessonReportBucket> score_distribution;     // always four buckets
  std::vector<LessonReportBucket> duration_distribution;  // always five buckets
  int64_t recordings_total = 0;
  int64_t recordings_ready = 0;  // "completed"
  int64_t broadcasts_count = 0;
  int64_t hand_raises_total = 0;
  int64_t hand_raises_handled = 0;
  int64_t flowers_total = 0;
  int64_t students_with_flowers = 0;
  int64_t peer_review_assignments_total = 0;
  int64_t peer_review_assignments_submitted = 0;
  double peer_review_participation_rate = 0;
  double peer_review_avg_score = 0;
  int64_t file_dispatch_tasks_total = 0;
  int64_t file_dispatch_deliveries_total = 0;
  double file_dispatch_success_rate = 0;       // deliveries "downloaded" or "opened", percent
  std::vector<LessonReportSeatRow> seat_rows;  // ordered by seat number (byte order)
};

// The report of the session at `now`. Throws NotFound for a missing session; any failed query
// throws its error (no partial report). A failed read of the session's experiment only makes
// full marks 100.
LessonSessionReport GetLessonSessionReport(
    Store& store, int64_t session_id,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// ---- The pure steps of the report

// num / den to one decimal (rounded half away from zero); 0 when den is not above 0.
double RoundTenths(int64_t num, int64_t den);

// Whole minutes from the start to the end (or to `now` while there is no end), cut toward zero;
// 0 without a start or when negative.
int64_t ComputeElapsedMinutes(const Session& s, std::chrono::system_clock::time_point now);

// Full marks of a rubric: the sum of the items' integer "max_score" (a missing one counts 0) when
// that is above 0; 100 for empty text, JSON null, anything that is not an array of such items
// (an item whose "max_score" is not an integer included) and an empty array.
int64_t RubricMaxScore(std::string_view rubric_json);

// Whole seconds from the start to the hand-in, cut toward zero, 0 when negative; none when either
// time is missing.
std::optional<int64_t> PracticeDurationSeconds(
    const std::optional<std::chrono::system_clock::time_point>& started_at,
    const std::optional<std::chrono::system_clock::time_point>& submitted_at);

// Scores as a share of full marks (of 100 when full marks are not above 0): "不及格 (<60%)",
// "及格 (60-79%)", "良好 (80-89%)", "优秀 (≥90%)", always the four, in this order.
std::vector<LessonReportBucket> BuildScoreDistribution(const std::vector<int64_t>& scores,
                                                       int64_t full_marks);

// Durations by whole minutes: "<5 分钟", "5-10 分钟", "10-15 分钟", "15-20 分钟", "≥20 分钟",
// always the five, in this order.
std::vector<LessonReportBucket> BuildDurationDistribution(const std::vector<int64_t>& seconds);

// Full marks, pass line, each seat row's practice duration, the pass and fail counts and rates
// (over seat rows whose submission is exactly "reviewed" and scored), the mean duration and both
// distributions.
void EnrichLessonReportAnalytics(LessonSessionReport& report,
                                 const std::optional<std::chrono::system_clock::time_point>& start,
                                 int64_t full_marks);

}  // namespace orvella::repository
