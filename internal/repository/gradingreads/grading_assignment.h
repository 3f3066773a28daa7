// Grading assignments as the grading views read them: one staff member's work on one
// submission in one round (grading_assignments, written by submissions/), with the reviewer's
// name.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct GradingAssignment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t exam_task_id = 0;
  int64_t submission_id = 0;
  int round_no = 0;
  std::string role;
  int64_t user_id = 0;  // 0 when the account is gone
  std::string status;   // "pending", "submitted" or "cancelled"
  std::optional<int64_t> score;
  std::string rubric_scores;  // raw JSON text
  std::string review_comment;
  std::optional<TimePoint> submitted_at;
  TimePoint created_at;
  std::string reviewer_name;  // display name, else user name, else ""
};

// Every assignment of the submission, by round, then ID. One statement.
std::vector<GradingAssignment> ListAllGradingAssignments(Store& store, int64_t submission_id);

// The same for several submissions at once, keyed by submission; one statement (none for an
// empty list).
std::map<int64_t, std::vector<GradingAssignment>> ListGradingAssignmentsBySubmissions(
    Store& store, const std::vector<int64_t>& submission_ids);

// The assignments a viewer may see, in the given order: a manager, or anyone once the
// submission is finalized, sees all; an arbitrator or chief their own and every submitted one;
// anyone else their own.
std::vector<GradingAssignment> FilterAssignmentsForViewer(
    const std::vector<GradingAssignment>& assignments, int64_t viewer,
    const std::string& grading_role, bool manager, const std::string& grading_status);

}  // namespace orvella::repository
