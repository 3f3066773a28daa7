// A teacher's own teaching figures: lessons taught, minutes, student work, experiments taught
// most and the recent exams, all over the sessions whose teacher is the user.
//
// Window: days > 0 counts only sessions created at or after now minus that many days (rolling);
// days <= 0 counts every session. The window applies to the session's creation time, also for
// its submissions. A session's minutes are ended_at - started_at when both are set, else its
// duration_minutes when it is finished, else 0. A submission's score is final_score when set,
// else score.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Shown for an experiment whose name is empty.
inline constexpr const char* kUnnamedExperiment = "未命名实验";

struct UserTeachingOverview {
  int64_t lesson_session_count = 0;
  int64_t finished_lesson_count = 0;
  double total_duration_minutes = 0;
  int64_t submission_count = 0;
  double completion_rate = 0;  // finished / lessons, 0 without lessons
};

struct UserTeachingExperimentRow {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  int64_t session_count = 0;  // lessons
  int64_t finished_count = 0;
  double duration_minutes = 0;
  int64_t submission_count = 0;
  int64_t exam_session_count = 0;
  int64_t exam_finished_count = 0;
  double exam_avg_score = 0;
  int64_t exam_scored_count = 0;
};

// One finished exam session.
struct UserRecentExamScoreRow {
  int64_t session_id = 0;
  std::string title;
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::optional<std::chrono::system_clock::time_point> ended_at;
  double avg_score = 0;
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
  int64_t scored_count = 0;
  int64_t submit_count = 0;  // status "submitted" or "reviewed"
};

struct UserTeachingExperimentDetail {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  int64_t lesson_session_count = 0;
  int64_t finished_lesson_count = 0;
  double duration_minutes = 0;
  int64_t submission_count = 0;
  int64_t exam_session_count = 0;
  int64_t exam_finished_count = 0;
  double exam_avg_score = 0;
  int64_t exam_scored_count = 0;
  std::vector<UserRecentExamScoreRow> recent_exam_scores;
};

struct UserTeachingStats {
  UserTeachingOverview overview;
  std::vector<UserTeachingExperimentRow> by_experiment;    // at most 30
  std::vector<UserRecentExamScoreRow> recent_exam_scores;  // at most 10
  int64_t days = 0;                                        // the window as given
};

// The dashboard figures of the teacher `user_id`.
UserTeachingStats GetUserTeachingStats(Store& store, int64_t user_id, int64_t days);

// The figures of one experiment, with its exams among the teacher's 20 most recent finished
// exams. Throws NotFound when the experiment does not exist; all figures are 0 when the teacher
// never used it.
UserTeachingExperimentDetail GetUserTeachingExperimentDetail(Store& store, int64_t user_id,
                                                             int64_t experiment_id, int64_t days);

// The teacher's finished exam sessions with an experiment, newest first (by end, else start, else
// creation time); a limit of 0 or below means 10.
std::vector<UserRecentExamScoreRow> GetUserRecentExamScores(Store& store, int64_t user_id,
                                                            int64_t days, int limit);

}  // namespace orvella::repository
