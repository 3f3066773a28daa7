// A student's exam scores: the scored submissions of exam sessions that belong to an exam slot,
// credited to a student identity through the submission's exam candidate, or, for a submission
// without one, through the candidate seated at the submission's seat in the same slot. Lesson
// work never counts here.
//
// Score of a submission: its final score when set, else its score. Activity time: review time,
// else submission time, else the session's end, else the submission's creation.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/roster/student_identities.h"

namespace orvella::repository {

struct StudentScoreRow {
  int64_t submission_id = 0;
  int64_t session_id = 0;
  int64_t exam_task_id = 0;
  std::string exam_task_name;
  int64_t experiment_id = 0;
  std::string experiment_name;  // "未命名实验" when empty
  std::string subject;
  std::optional<int64_t> score;
  std::optional<int64_t> ai_score;
  std::optional<std::chrono::system_clock::time_point> reviewed_at;
  std::optional<std::chrono::system_clock::time_point> submitted_at;
  std::optional<std::chrono::system_clock::time_point> ended_at;
  int slot_no = 0;
  std::string seat_no;
};

struct StudentExperimentScoreRow {
  int64_t experiment_id = 0;
  std::string experiment_name;
  std::string subject;
  int64_t exam_count = 0;
  int64_t scored_count = 0;
  double avg_score = 0;
  std::optional<int64_t> max_score;
  std::optional<int64_t> min_score;
};

struct StudentExperimentDetail : StudentExperimentScoreRow {
  std::vector<StudentScoreRow> recent_scores;
};

struct StudentDashboard {
  StudentIdentity identity;
  std::vector<StudentScoreRow> recent_scores;
  std::vector<StudentExperimentScoreRow> by_experiment;
};

// Newest first by activity time; a limit of 0 or below means 10.
std::vector<StudentScoreRow> ListStudentRecentScores(Store& store, int64_t student_identity_id,
                                                     int limit);
// One row per experiment, the most recently active first, experiments without any time last.
std::vector<StudentExperimentScoreRow> ListStudentScoresByExperiment(Store& store,
                                                                     int64_t student_identity_id);
// The figures of one experiment and its 20 most recent results; throws NotFound when the student
// has no scored result in it.
StudentExperimentDetail GetStudentExperimentDetail(Store& store, int64_t student_identity_id,
                                                   int64_t experiment_id);
// The identity (NotFound when unknown), its 10 most recent results and the per-experiment rows.
StudentDashboard GetStudentDashboard(Store& store, int64_t student_identity_id);

}  // namespace orvella::repository
