/*
 * Checks the teaching figures against a hand-built history in PostgreSQL. The suite setup inserts
 * teachers, experiments, sessions and submissions once and keeps the ids that tests need in static
 * members; the tests read that history through the three query functions. Expected numbers are
 * sums over those rows, so changing one inserted row can change the expectations of several tests.
 * The last test adds its own teacher and experiments to reach the list limits, which leaves the
 * shared teacher's figures as they are.
 */
#include "internal/repository/identity/teaching_stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// One teacher's history, built once for the suite:
//   Alpha: 4 lessons (45 min by times with 30 submissions; finished 20 min by duration; running;
//          finished 100 min created 10 days ago), 1 finished exam (scores 80 via final, 60, one
//          unscored), 1 running exam.
//   Beta:  2 finished lessons of 10 min each.
//   unnamed experiment: 1 pending lesson, 1 finished exam without submissions.
//   no experiment: 1 finished lesson of 5 min; 1 finished exam (never in the exam lists).
//   Delta: never taught. Another teacher teaches Alpha too.
class TeachingStats : public testing::StoreSuite {
 protected:
  static void SetUpTestSuite() {
    // The base call comes first because it provides the database that pool() reaches.
    StoreSuite::SetUpTestSuite();
    pg::Pool& p = pool();
    teacher_ =
        p.QueryRow("INSERT INTO users (username, role) VALUES ('t', 'teacher') RETURNING id")[0]
            .as<int64_t>();
    other_ =
        p.QueryRow("INSERT INTO users (username, role) VALUES ('o', 'teacher') RETURNING id")[0]
            .as<int64_t>();
    idle_ = p.QueryRow("INSERT INTO users (username, role) VALUES ('i', 'teacher') RETURNING id")[0]
                .as<int64_t>();
    auto exp = [&](const std::string& name, const std::string& subject) {
      return p
          .QueryRow("INSERT INTO experiments (name, subject) VALUES ($1, $2) RETURNING id", name,
                    subject)[0]
          .as<int64_t>();
    };
    alpha_ = exp("Alpha", "physics");
    beta_ = exp("Beta", "chemistry");
    unnamed_ = exp("", "");
    delta_ = exp("Delta", "biology");

    // (teacher, type, status, experiment or NULL, started, ended, duration, created age)
    auto session = [&](int64_t teacher, const std::string& type, const std::string& status,
                       std::optional<int64_t> experiment, std::optional<std::string> started,
                       std::optional<std::string> ended, int duration,
                       const std::string& age = "0 seconds", const std::string& title = "") {
      // Times are given as ages before now(): a start of "3 hours" and an end of "2 hours 15
      // minutes" lie exactly 45 minutes apart, since now() is constant within a statement. A
      // nullopt becomes NULL, and the subtraction keeps it NULL.
      return p
          .QueryRow(
              "INSERT INTO sessions (teacher_user_id, session_type, status, experiment_id, "
              "lab_id, title, started_at, ended_at, duration_minutes, created_at) "
              "VALUES ($1, $2, $3, $4, 1, $5, now() - $6::interval, now() - $7::interval, $8, "
              "now() - $9::interval) RETURNING id",
              teacher, type, status, experiment, title, started, ended, duration, age)[0]
          .as<int64_t>();
    };
    auto submit = [&](int64_t session, const std::string& device, std::optional<int> score,
                      std::optional<int> final_score, const std::string& status) {
      p.Exec(
          "INSERT INTO submissions (session_id, device_id, score, final_score, status) "
          "VALUES ($1, $2, $3, $4, $5)",
          session, device, score, final_score, status);
    };

    // The duration of 999 must not show up in a total, as both times are set and win.
    int64_t timed =
        session(teacher_, "lesson", "finished", alpha_, "3 hours", "2 hours 15 minutes", 999);
    // Thirty submissions on one lesson would show up a join that multiplies rows: the minutes
    // would turn from 45 into 1350.
    p.Exec(
        "INSERT INTO submissions (session_id, device_id, status) "
        "SELECT $1, 'd' || g, 'submitted' FROM generate_series(1, 30) g",
        timed);
    session(teacher_, "lesson", "finished", alpha_, std::nullopt, std::nullopt, 20);
    // Has no end and is not finished, so its 99 minutes count as 0.
    session(teacher_, "lesson", "running", alpha_, "1 hour", std::nullopt, 99);
    // Created 10 days ago: outside a window of 7 days, inside one of 11.
    session(teacher_, "lesson", "finished", alpha_, std::nullopt, std::nullopt, 100, "10 days");
    alpha_exam_ = session(teacher_, "exam", "finished", alpha_, "2 hours", "1 hour", 0, "0 seconds",
                          "Alpha exam");
    // The final score 80 replaces 70; b falls back to 60; c has no score and a status that
    // submit_count leaves out.
    submit(alpha_exam_, "a", 70, 80, "reviewed");
    submit(alpha_exam_, "b", 60, std::nullopt, "submitted");
    submit(alpha_exam_, "c", std::nullopt, std::nullopt, "uploading");
    // Counted as an exam session, but neither as finished nor among the recent exams.
    session(teacher_, "exam", "running", alpha_, "10 minutes", std::nullopt, 0);

    // Two sessions give Beta the same total as the unnamed experiment, so the order between them
    // falls to the name.
    session(teacher_, "lesson", "finished", beta_, std::nullopt, std::nullopt, 10);
    session(teacher_, "lesson", "finished", beta_, std::nullopt, std::nullopt, 10);

    session(teacher_, "lesson", "pending", unnamed_, std::nullopt, std::nullopt, 0);
    // Finished without an end time, so the exam list must sort it by its start.
    unnamed_exam_ = session(teacher_, "exam", "finished", unnamed_, "2 hours 30 minutes",
                            std::nullopt, 0, "0 seconds", "Quiz");

    // Without an experiment the lesson counts in the overview but in no experiment row.
    session(teacher_, "lesson", "finished", std::nullopt, std::nullopt, std::nullopt, 5);
    // Ended one second ago, so it would lead the recent exams if the experiment condition were
    // missing.
    session(teacher_, "exam", "finished", std::nullopt, "1 minute", "1 second", 0);

    // Another teacher's work on Alpha: its 50 minutes and its score of 1 must stay out of
    // teacher_'s figures.
    int64_t foreign = session(other_, "lesson", "finished", alpha_, std::nullopt, std::nullopt, 50);
    submit(foreign, "x", 1, 1, "submitted");
  }

  static int64_t teacher_, other_, idle_, alpha_, beta_, unnamed_, delta_, alpha_exam_,
      unnamed_exam_;
};
int64_t TeachingStats::teacher_, TeachingStats::other_, TeachingStats::idle_, TeachingStats::alpha_,
    TeachingStats::beta_, TeachingStats::unnamed_, TeachingStats::delta_,
    TeachingStats::alpha_exam_, TeachingStats::unnamed_exam_;

TEST_F(TeachingStats, OverviewByWindow) {
  // The 190 minutes are 45 + 20 + 0 + 100 for Alpha, 10 + 10 for Beta, 0 for the unnamed
  // experiment and 5 without one. A window of 7 days drops the old lesson of 100 minutes and
  // leaves 7 lessons, 5 finished and 90 minutes; 0 and -5 both mean no window.
  struct Case {
    int64_t days;
    int64_t lessons, finished;
    double minutes;
  };
  // 8 lessons in all, one of them created 10 days ago.
  for (const Case& c :
       std::vector<Case>{{0, 8, 6, 190}, {-5, 8, 6, 190}, {7, 7, 5, 90}, {11, 8, 6, 190}}) {
    SCOPED_TRACE(c.days);
    UserTeachingStats s = GetUserTeachingStats(store(), teacher_, c.days);
    EXPECT_EQ(s.days, c.days);
    EXPECT_EQ(s.overview.lesson_session_count, c.lessons);
    EXPECT_EQ(s.overview.finished_lesson_count, c.finished);
    EXPECT_NEAR(s.overview.total_duration_minutes, c.minutes, 1e-6);
    EXPECT_EQ(s.overview.submission_count, 30);  // lesson work only, each submission once
    EXPECT_DOUBLE_EQ(s.overview.completion_rate,
                     static_cast<double>(c.finished) / static_cast<double>(c.lessons));
  }
}

TEST_F(TeachingStats, PerExperimentRowsAndOrder) {
  UserTeachingStats s = GetUserTeachingStats(store(), teacher_, 0);
  // Delta has no sessions and gets no row; sessions without an experiment form no row either.
  ASSERT_EQ(s.by_experiment.size(), 3u);
  const auto& a = s.by_experiment[0];
  EXPECT_EQ(a.experiment_id, alpha_);
  EXPECT_EQ(a.experiment_name, "Alpha");
  EXPECT_EQ(a.subject, "physics");
  EXPECT_EQ(a.session_count, 4);
  EXPECT_EQ(a.finished_count, 3);
  // 45 + 20 + 0 + 100; the hour of the finished exam is not part of it.
  EXPECT_NEAR(a.duration_minutes, 165, 1e-6);
  EXPECT_EQ(a.submission_count, 30);
  EXPECT_EQ(a.exam_session_count, 2);
  EXPECT_EQ(a.exam_finished_count, 1);
  EXPECT_DOUBLE_EQ(a.exam_avg_score, 70);  // (80 final over 70, and 60) / 2
  EXPECT_EQ(a.exam_scored_count, 2);

  // Two sessions each: ordered by the stored name, the empty one first.
  EXPECT_EQ(s.by_experiment[1].experiment_id, unnamed_);
  EXPECT_EQ(s.by_experiment[1].experiment_name, kUnnamedExperiment);
  EXPECT_EQ(s.by_experiment[1].exam_session_count, 1);
  EXPECT_EQ(s.by_experiment[1].exam_avg_score, 0);
  EXPECT_EQ(s.by_experiment[2].experiment_id, beta_);
  EXPECT_EQ(s.by_experiment[2].session_count, 2);
  EXPECT_NEAR(s.by_experiment[2].duration_minutes, 20, 1e-6);

  // Within 7 days Alpha loses its old lesson.
  EXPECT_EQ(GetUserTeachingStats(store(), teacher_, 7).by_experiment[0].session_count, 3);
}

TEST_F(TeachingStats, RecentExamScores) {
  // A limit of 0 falls back to 10, more than the two matching exams.
  auto rows = GetUserRecentExamScores(store(), teacher_, 0, 0);
  ASSERT_EQ(rows.size(), 2u);                  // finished exams with an experiment only
  EXPECT_EQ(rows[0].session_id, alpha_exam_);  // ended 1 hour ago
  EXPECT_EQ(rows[0].title, "Alpha exam");
  EXPECT_TRUE(rows[0].ended_at.has_value());
  // (80 + 60) / 2: the unscored submission is left out and not counted as 0.
  EXPECT_DOUBLE_EQ(rows[0].avg_score, 70);
  EXPECT_EQ(rows[0].max_score, 80);
  EXPECT_EQ(rows[0].min_score, 60);
  EXPECT_EQ(rows[0].scored_count, 2);
  // a is reviewed and b submitted; c is still uploading.
  EXPECT_EQ(rows[0].submit_count, 2);
  EXPECT_EQ(rows[1].session_id, unnamed_exam_);  // no end: started 2.5 hours ago
  EXPECT_EQ(rows[1].experiment_name, kUnnamedExperiment);
  EXPECT_FALSE(rows[1].ended_at.has_value());
  EXPECT_EQ(rows[1].avg_score, 0);
  EXPECT_FALSE(rows[1].max_score.has_value());
  EXPECT_FALSE(rows[1].min_score.has_value());
  EXPECT_EQ(GetUserRecentExamScores(store(), teacher_, 0, 1).size(), 1u);

  // The end time is read exactly.
  int64_t ended = pool()
                      .QueryRow(
                          "SELECT (EXTRACT(EPOCH FROM ended_at) * 1000000)::bigint "
                          "FROM sessions WHERE id = $1",
                          alpha_exam_)[0]
                      .as<int64_t>();
  // Compared in whole microseconds, because the clock's own unit depends on the platform.
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::microseconds>(rows[0].ended_at->time_since_epoch())
          .count(),
      ended);
}

TEST_F(TeachingStats, ExperimentDetail) {
  UserTeachingExperimentDetail d = GetUserTeachingExperimentDetail(store(), teacher_, alpha_, 0);
  EXPECT_EQ(d.experiment_name, "Alpha");
  EXPECT_EQ(d.lesson_session_count, 4);
  EXPECT_EQ(d.finished_lesson_count, 3);
  EXPECT_NEAR(d.duration_minutes, 165, 1e-6);
  EXPECT_EQ(d.submission_count, 30);
  EXPECT_EQ(d.exam_session_count, 2);
  EXPECT_EQ(d.exam_finished_count, 1);
  EXPECT_DOUBLE_EQ(d.exam_avg_score, 70);
  EXPECT_EQ(d.exam_scored_count, 2);
  // The running exam is in exam_session_count but not in this list.
  ASSERT_EQ(d.recent_exam_scores.size(), 1u);
  EXPECT_EQ(d.recent_exam_scores[0].session_id, alpha_exam_);

  // An existing but untaught experiment gives its name and zeros, not NotFound.
  UserTeachingExperimentDetail never =
      GetUserTeachingExperimentDetail(store(), teacher_, delta_, 0);
  EXPECT_EQ(never.experiment_name, "Delta");
  EXPECT_EQ(never.subject, "biology");
  EXPECT_EQ(never.lesson_session_count + never.exam_session_count + never.submission_count, 0);
  EXPECT_EQ(never.duration_minutes, 0);
  EXPECT_EQ(never.experiment_id, delta_);
  EXPECT_TRUE(never.recent_exam_scores.empty());

  // The suite creates far fewer than 1000 experiments, so this id belongs to none.
  EXPECT_THROW(GetUserTeachingExperimentDetail(store(), teacher_, delta_ + 1000, 0), NotFound);
}

TEST_F(TeachingStats, TeacherWithoutSessions) {
  UserTeachingStats s = GetUserTeachingStats(store(), idle_, -5);
  EXPECT_EQ(s.days, -5);
  EXPECT_EQ(s.overview.lesson_session_count, 0);
  EXPECT_EQ(s.overview.finished_lesson_count, 0);
  EXPECT_EQ(s.overview.total_duration_minutes, 0);
  EXPECT_EQ(s.overview.submission_count, 0);
  // No lessons must give 0 and not the NaN of 0 / 0.
  EXPECT_EQ(s.overview.completion_rate, 0);
  EXPECT_TRUE(s.by_experiment.empty());
  EXPECT_TRUE(s.recent_exam_scores.empty());
}

TEST_F(TeachingStats, ListsAreCapped) {
  pg::Pool& p = pool();
  int64_t busy =
      p.QueryRow("INSERT INTO users (username, role) VALUES ('busy', 'teacher') RETURNING id")[0]
          .as<int64_t>();
  // One exam per experiment, ended as many minutes ago as its id, so a lower id is more recent.
  // The padded names sort like numbers: E02 comes before E10, which E2 would not.
  p.Exec(
      "WITH e AS (INSERT INTO experiments (name) SELECT 'E' || lpad(g::text, 2, '0') "
      "FROM generate_series(1, 35) g RETURNING id) "
      "INSERT INTO sessions (teacher_user_id, session_type, status, experiment_id, lab_id, "
      "ended_at) "
      "SELECT $1, 'exam', 'finished', e.id, 1, now() - e.id * interval '1 minute' FROM e",
      busy);
  UserTeachingStats s = GetUserTeachingStats(store(), busy, 0);
  EXPECT_EQ(s.by_experiment.size(), 30u);
  EXPECT_EQ(s.by_experiment.front().experiment_name, "E01");  // all tie: by name
  EXPECT_EQ(s.recent_exam_scores.size(), 10u);
  // An explicit limit above the default of 10 is honoured.
  EXPECT_EQ(GetUserRecentExamScores(store(), busy, 0, 25).size(), 25u);
  // The detail keeps only its own experiment among the 20 most recent exams.
  int64_t newest = s.recent_exam_scores.front().experiment_id;
  // Relies on ids rising with the names: E35 then ended longest ago, beyond the 20 exams the
  // detail looks through.
  int64_t oldest = p.QueryRow("SELECT id FROM experiments WHERE name = 'E35'")[0].as<int64_t>();
  EXPECT_EQ(GetUserTeachingExperimentDetail(store(), busy, newest, 0).recent_exam_scores.size(),
            1u);
  EXPECT_TRUE(GetUserTeachingExperimentDetail(store(), busy, oldest, 0).recent_exam_scores.empty());
}

}  // namespace
}  // namespace orvella::repository
