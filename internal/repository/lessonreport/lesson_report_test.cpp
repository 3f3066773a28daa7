/*
 * Checks the arithmetic of the lesson report without a store. The small steps are tried alone
 * first, on values at their boundaries; then EnrichLessonReportAnalytics runs over hand-built seat
 * rows to show how a row's status, score and hand-in time decide which figures it enters. Times
 * are counted from a fixed instant, so no result depends on when the tests run.
 */
#include "internal/repository/lessonreport/lesson_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/sessions/session.h"

namespace orvella::repository {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// Keeps the counts in bucket order and drops the labels, so an expected list reads from the lowest
// bucket to the highest; the labels are checked apart.
std::vector<int64_t> Counts(const std::vector<LessonReportBucket>& buckets) {
  std::vector<int64_t> out;
  for (const auto& b : buckets) out.push_back(b.count);
  return out;
}

TEST(LessonReportRules, RubricFullMarks) {
  struct Case {
    std::string rubric;
    int64_t full;
  };
  // An item with no score or a null one adds 0 and leaves the sum alone, while a single 2.5, "5"
  // or bare 7 turns the whole rubric to 100, even beside a valid 10. A sum not above 0 does the
  // same: 10 and -20 make -10, so 100.
  const std::vector<Case> cases = {
      {"", 100},
      {"null", 100},
      {"[]", 100},
      {"{}", 100},
      {"not json", 100},
      {R"([{"max_score": 10}, {"max_score": 5}])", 15},
      {R"([{"max_score": 10}, {"title": "no score"}, {"max_score": null}, null])", 10},
      {R"([{"max_score": 0}, {"max_score": 0}])", 100},
      {R"([{"max_score": 10}, {"max_score": -20}])", 100},
      {R"([{"max_score": 10}, {"max_score": 2.5}])", 100},
      {R"([{"max_score": 10}, {"max_score": "5"}])", 100},
      {R"([{"max_score": 10}, 7])", 100},
      {R"([{"max_score": 40}, {"max_score": 60}, {"max_score": 900}])", 1000},
  };
  for (const Case& k : cases) EXPECT_EQ(RubricMaxScore(k.rubric), k.full) << k.rubric;
}

TEST(LessonReportRules, PassLineAndScoreBuckets) {
  struct Case {
    int64_t full;
    int64_t pass_line;
  };
  // The pass line rounds up: 60 % of 3 is 1.8, so 2, and of 1 is 0.6, so 1. The report has no seat
  // rows, so full marks alone decide both figures.
  for (const Case& k : std::vector<Case>{{100, 60}, {15, 9}, {3, 2}, {1000, 600}, {1, 1}}) {
    LessonSessionReport r;
    EnrichLessonReportAnalytics(r, std::nullopt, k.full);
    EXPECT_EQ(r.pass_line, k.pass_line) << k.full;
    EXPECT_EQ(r.max_total_score, k.full);
  }

  // Boundaries: 80 % lands in 良好, 90 % in 优秀, 599 of 1000 in 不及格; 9 of 15 is exactly 60 %.
  EXPECT_EQ(Counts(BuildScoreDistribution({59, 60, 79, 80, 89, 90, 100}, 100)),
            (std::vector<int64_t>{1, 2, 2, 2}));
  EXPECT_EQ(Counts(BuildScoreDistribution({599, 600, 800, 900}, 1000)),
            (std::vector<int64_t>{1, 1, 1, 1}));
  // Of 15, 8 is 53.3 %, 12 is 80 % and 14 is 93.3 %: one score for each bucket.
  EXPECT_EQ(Counts(BuildScoreDistribution({8, 9, 12, 14}, 15)), (std::vector<int64_t>{1, 1, 1, 1}));
  // Nothing can be a share of 0, so the scores count as shares of 100.
  EXPECT_EQ(Counts(BuildScoreDistribution({50, 95}, 0)), (std::vector<int64_t>{1, 0, 0, 1}));
  const std::vector<LessonReportBucket> empty = BuildScoreDistribution({}, 100);
  ASSERT_EQ(empty.size(), 4u);
  EXPECT_EQ(empty[0].label, "不及格 (<60%)");
  EXPECT_EQ(empty[1].label, "及格 (60-79%)");
  EXPECT_EQ(empty[2].label, "良好 (80-89%)");
  EXPECT_EQ(empty[3].label, "优秀 (≥90%)");
}

TEST(LessonReportRules, DurationBuckets) {
  // Whole minutes decide: 1199 s is 19 minutes and stays below 20, while 1200 s reaches the last
  // bucket, which has no upper end and takes 86400 s too.
  const std::vector<LessonReportBucket> b =
      BuildDurationDistribution({299, 300, 599, 600, 1199, 1200, 0, 86400});
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(Counts(b), (std::vector<int64_t>{2, 2, 1, 1, 2}));
  EXPECT_EQ(b[0].label, "<5 分钟");
  EXPECT_EQ(b[1].label, "5-10 分钟");
  EXPECT_EQ(b[2].label, "10-15 分钟");
  EXPECT_EQ(b[3].label, "15-20 分钟");
  EXPECT_EQ(b[4].label, "≥20 分钟");
}

TEST(LessonReportRules, RoundingAndTimes) {
  EXPECT_DOUBLE_EQ(RoundTenths(333, 4), 83.3);  // 83.25
  EXPECT_DOUBLE_EQ(RoundTenths(200, 3), 66.7);  // 2 passes of 3
  EXPECT_DOUBLE_EQ(RoundTenths(100, 8), 12.5);  // 1 of 8
  EXPECT_DOUBLE_EQ(RoundTenths(100, 3), 33.3);
  // The half goes away from zero, not up: -83.25 gives -83.3, not -83.2.
  EXPECT_DOUBLE_EQ(RoundTenths(-333, 4), -83.3);
  EXPECT_DOUBLE_EQ(RoundTenths(5, 0), 0);

  const Clock::time_point t0 = Clock::from_time_t(1'800'000'000);
  Session s;
  EXPECT_EQ(ComputeElapsedMinutes(s, t0), 0);  // not started
  s.started_at = t0;
  EXPECT_EQ(ComputeElapsedMinutes(s, t0 + seconds(119)), 1);  // running: to now
  EXPECT_EQ(ComputeElapsedMinutes(s, t0 - seconds(600)), 0);  // clock behind: never negative
  s.ended_at = t0 + seconds(45 * 60 + 59);
  EXPECT_EQ(ComputeElapsedMinutes(s, t0 + seconds(99999)), 45);  // ended: to the end

  EXPECT_EQ(PracticeDurationSeconds(t0, t0 + std::chrono::milliseconds(1999)), 1);
  EXPECT_EQ(PracticeDurationSeconds(t0, t0 - seconds(5)), 0);
  EXPECT_EQ(PracticeDurationSeconds(std::nullopt, t0), std::nullopt);
  EXPECT_EQ(PracticeDurationSeconds(t0, std::nullopt), std::nullopt);
}

TEST(LessonReportRules, AnalyticsOverSeatRows) {
  const Clock::time_point t0 = Clock::from_time_t(1'800'000'000);
  // `after` is the hand-in in seconds from t0; none leaves submitted_at unset, so the row gets no
  // practice duration.
  auto row = [&](const std::string& status, std::optional<int64_t> score,
                 std::optional<int64_t> after) {
    LessonReportSeatRow r;
    r.submission_status = status;
    r.score = score;
    if (after) r.submitted_at = t0 + seconds(*after);
    return r;
  };
  LessonSessionReport r;
  r.seat_rows = {row("reviewed", 60, 300),    // pass
                 row("reviewed", 59, 601),    // fail
                 row("reviewed", 90, 1200),   // pass
                 row("submitted", 100, 100),  // scored but not reviewed: no pass, no bucket
                 row("reviewed", std::nullopt, std::nullopt),  // unscored
                 row("", std::nullopt, std::nullopt)};
  EnrichLessonReportAnalytics(r, t0, 100);
  EXPECT_EQ(r.pass_count, 2);
  EXPECT_EQ(r.fail_count, 1);
  EXPECT_DOUBLE_EQ(r.correct_rate, 66.7);
  EXPECT_DOUBLE_EQ(r.error_rate, 33.3);
  // Only the reviewed scores 60, 59 and 90 count here. The durations below also take the submitted
  // row's 100 s, so three scores stand beside four durations.
  EXPECT_EQ(Counts(r.score_distribution), (std::vector<int64_t>{1, 1, 0, 1}));
  EXPECT_EQ(Counts(r.duration_distribution), (std::vector<int64_t>{1, 1, 1, 0, 1}));
  EXPECT_DOUBLE_EQ(r.avg_duration_seconds, 550.3);  // (300 + 601 + 1200 + 100) / 4 = 550.25
  EXPECT_EQ(r.seat_rows[0].practice_duration_seconds, 300);
  EXPECT_EQ(r.seat_rows[4].practice_duration_seconds, std::nullopt);

  // Not started: no durations at all; no reviewed scores: rates stay 0.
  LessonSessionReport idle;
  idle.seat_rows = {row("submitted", 80, 10)};
  EnrichLessonReportAnalytics(idle, std::nullopt, 15);
  EXPECT_EQ(idle.seat_rows[0].practice_duration_seconds, std::nullopt);
  EXPECT_EQ(idle.avg_duration_seconds, 0);
  EXPECT_EQ(idle.correct_rate, 0);
  EXPECT_EQ(idle.error_rate, 0);
  EXPECT_EQ(Counts(idle.duration_distribution), (std::vector<int64_t>{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace orvella::repository
