// Score disputes (grading_disputes) and integrity alerts (grading_alerts) of exam submissions,
// and who may act on a submission's grading.
//
// A pending dispute holds its submission in round 2 or later until the final score is written;
// at most one dispute of a submission is pending (a partial unique index, and the submission row
// locked while one is opened). An alert is raised once per file and type of a submission and is
// never raised again, acknowledged or not.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct GradingDispute {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t submission_id = 0;
  int64_t requested_by = 0;
  std::string reason_type;
  std::string reason_text;
  std::string status;  // "pending" or "resolved"
  std::optional<int64_t> resolved_by;
  std::optional<TimePoint> resolved_at;
  std::string resolution_note;
  TimePoint created_at;
};

// A dispute with its submission's place in the exam, for the task's list.
struct GradingDisputeRow {
  GradingDispute dispute;
  std::string seat_no;
  std::string student_name;
  int slot_no = 0;
  std::string grading_status;  // "pending" when none
  int grading_round = 0;
  std::string requested_by_name;  // display name, else user name
  bool mine = false;
};

struct GradingAlert {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t submission_id = 0;
  std::string alert_type;
  std::string severity;
  std::string message;
  bool acknowledged = false;
  TimePoint created_at;
};

struct GradingAlertRow {
  GradingAlert alert;
  std::string seat_no;
  std::string student_name;
};

// ---- Disputes

// Opens or updates the submission's pending dispute (requester and reason) and moves the
// submission to round 2 ("round2"), whatever its state, in one transaction under the submission
// row's lock. Throws NotFound for a missing submission.
GradingDispute CreateGradingDispute(Store& store, int64_t submission_id, int64_t requested_by,
                                    const std::string& reason_type, const std::string& reason_text);
// Throws NotFound.
GradingDispute GetGradingDispute(Store& store, int64_t id);
// The disputes of the task's submissions (of the group when above 0): pending first, then the
// others, newest first; only those `caller` opened when `own_only`. One statement.
std::vector<GradingDisputeRow> ListGradingDisputesByTask(Store& store, int64_t exam_task_id,
                                                         int64_t exam_group_id, int64_t caller,
                                                         bool own_only);
// The submissions of the task (and group) holding a pending dispute that are not finalized and
// below round 2 move to round 2; how many.
int64_t EnsurePendingDisputesOpenRound2(Store& store, int64_t exam_task_id, int64_t exam_group_id);
// The same for one submission.
int64_t EnsureSubmissionDisputeRound2(Store& store, int64_t submission_id);
// The submission's pending disputes become "resolved" by the user, now, with the note.
void ResolvePendingDisputes(Store& store, int64_t submission_id, int64_t resolved_by,
                            const std::string& note);
// The submission's pending disputes get the note and stay pending.
void NotePendingDisputes(Store& store, int64_t submission_id, const std::string& note);

// ---- Alerts

// Raises one "md5_mismatch" alert ("critical") for each file of the submissions whose declared
// digest did not verify, unless that file already has one; one statement. Returns how many were
// raised.
int64_t ScanSubmissionIntegrity(Store& store, const std::vector<int64_t>& submission_ids);
int CountOpenGradingAlerts(Store& store, int64_t submission_id);
// True when no file of the submission has a declared digest that did not verify.
bool SubmissionFilesMD5OK(Store& store, int64_t submission_id);
// The task's alerts (of the group when above 0), newest first; open ones only when `open_only`.
std::vector<GradingAlertRow> ListGradingAlertsByTask(Store& store, int64_t exam_task_id,
                                                     int64_t exam_group_id, bool open_only);
std::vector<GradingAlert> ListGradingAlertsBySubmission(Store& store, int64_t submission_id);
// The submission of an alert; none when no alert has the ID.
std::optional<int64_t> GradingAlertSubmission(Store& store, int64_t alert_id);
void AcknowledgeGradingAlert(Store& store, int64_t alert_id);

// ---- Access

// Whether the user holds a grading post of the submission's exam task that covers the
// submission's room group (a whole-task post or that group's). One statement; false for a
// submission outside exam planning.
bool UserGradesSubmission(Store& store, int64_t submission_id, int64_t user_id);

}  // namespace orvella::repository
