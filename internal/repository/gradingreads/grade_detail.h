// What the grade detail of a submission reads besides the submission: its integrity alerts, its AI
// scoring result, the seat it was made at and its exam scope. Reads only; the writers are the
// grading and scoring work of the owners.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/grading/grading_disputes.h"  // GradingAlert, ListGradingAlertsBySubmission

namespace orvella::repository {

// The alerts not yet acknowledged.
int CountOpenGradingAlerts(const std::vector<GradingAlert>& alerts);

// Where a submission was made: its exam scope by the session rule (task 0 for a submission of
// a session that serves no exam slot), the seat (the session terminal row of its own terminal,
// else a terminal row of the session at its seat number with a seat, else the seat of that
// number in the session's room; none when nothing answers), and its task's grading mode.
struct SubmissionGradingPlace {
  int64_t exam_task_id = 0;
  int64_t exam_group_id = 0;
  std::optional<int64_t> seat_id;
  std::string grading_mode;  // "post_exam" when unset; "" outside exam tasks
};

// One statement. Throws NotFound for a missing submission.
SubmissionGradingPlace GetSubmissionGradingPlace(Store& store, int64_t submission_id);

}  // namespace orvella::repository
