// Peer review tasks of a lesson session and their assignments (session_peer_review_tasks,
// session_peer_review_assignments). A task is created "active" and closed once; at most one task
// of a session is active (a start takes the session's lock, and the database refuses a second
// active row). An assignment asks one reviewing terminal to score one target submission; it is
// created "pending" and submitted once, by its own reviewer, whatever the task's status.
// Assignments go with their task when a task row is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "pkg/peerreview/peerreview.h"

namespace orvella::repository {

struct PeerReviewTask {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string status;
  std::string assignment_mode;
  bool anonymous = true;
  std::string display_mode;
  int assignments_per_reviewer = 1;
  std::string rubric_snapshot;  // JSON text
  std::optional<int64_t> created_by;
  TimePoint created_at;
  std::optional<TimePoint> closed_at;
};

struct PeerReviewAssignment {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t task_id = 0;
  int64_t session_id = 0;
  std::string reviewer_device_id;
  std::string reviewer_seat_no;
  int64_t target_submission_id = 0;
  std::string target_seat_no;
  std::string display_target_label;
  std::string status;
  std::string rubric_scores;  // JSON text as stored; "" while NULL
  std::string comment;
  std::optional<int64_t> total_score;
  std::optional<TimePoint> submitted_at;
  TimePoint created_at;
};

// A pair the teacher names in the manual mode.
struct PeerReviewManualPair {
  std::string reviewer_seat_no;
  std::string target_seat_no;
};

// What a new task is made of.
struct NewPeerReviewTask {
  int64_t session_id = 0;
  std::string assignment_mode;
  bool anonymous = true;
  std::string display_mode;
  int64_t assignments_per_reviewer = 0;  // 0 or less is stored as 1
  std::string rubric_snapshot;           // "" is stored as "[]"
  std::optional<int64_t> created_by;
};

// Inserts an "active" task and returns it read back.
PeerReviewTask CreatePeerReviewTask(Store& store, const NewPeerReviewTask& t);
// Throws NotFound.
PeerReviewTask GetPeerReviewTask(Store& store, int64_t id);
// The session's "active" task with the highest ID; none without an error.
std::optional<PeerReviewTask> GetActivePeerReviewTask(Store& store, int64_t session_id);
// The session's task with the highest ID, whatever its status. Throws NotFound.
PeerReviewTask GetLatestPeerReviewTaskForSession(Store& store, int64_t session_id);
// Closes the session's active task (closed_at now) and returns it; none without an error when
// there is no active task; NotFound when it was closed by someone else in between.
std::optional<PeerReviewTask> CloseActivePeerReviewTask(Store& store, int64_t session_id);

// Inserts the assignments "pending", in list order, in one statement (all or none).
void InsertPeerReviewAssignments(Store& store, const std::vector<PeerReviewAssignment>& list);

// The session already has an active task: a start refused.
class PeerReviewAlreadyActive : public Refusal {
 public:
  explicit PeerReviewAlreadyActive(int64_t task_id)
      : Refusal(kConflict, "peer review already active"), task_id(task_id) {}
  int64_t task_id;
};
// Which step of a start failed.
enum class PeerReviewStartStep { kCreateTask, kSaveAssignments };
// A start as one transaction under the lock of the session's row, so starts of one session run
// one after the other: PeerReviewAlreadyActive when the session has an active task by then;
// otherwise the task and its assignments (their task ID set here) are stored together, or
// nothing is. A failure of the task's insert or the assignments' insert is rethrown with `*step`
// telling which. Returns the new task.
PeerReviewTask StartPeerReviewTask(Store& store, const NewPeerReviewTask& t,
                                   std::vector<PeerReviewAssignment> assignments,
                                   PeerReviewStartStep* step);

// The task's assignments by reviewer seat number (byte order), then ID.
std::vector<PeerReviewAssignment> ListPeerReviewAssignments(Store& store, int64_t task_id);
// The terminal's assignments in the task by ID.
std::vector<PeerReviewAssignment> ListPeerReviewAssignmentsForReviewer(Store& store,
                                                                       int64_t task_id,
                                                                       std::string_view device_id);
// Throws NotFound.
PeerReviewAssignment GetPeerReviewAssignment(Store& store, int64_t id);
// The assignments of the task, in any status, whose target seat is exactly `seat_no`.
int64_t CountPeerReviewAssignmentsForTargetSeat(Store& store, int64_t task_id,
                                                std::string_view seat_no);
// Submits a pending assignment of the terminal (empty scores stored as "{}", submitted_at now)
// and returns it read back; NotFound when no row is still pending with that reviewer.
PeerReviewAssignment SubmitPeerReviewAssignment(Store& store, int64_t id,
                                                std::string_view device_id,
                                                const std::string& scores_json,
                                                const std::string& comment, int64_t total_score);

// The teacher's summary of a task (its task and assignments, and the student names of the
// session: when those cannot be read the names are left out). Throws NotFound for no task.
peerreview::Summary PeerReviewSummary(Store& store, int64_t task_id);
// The summary from records already read; `names` maps seat numbers to student names.
peerreview::Summary BuildPeerReviewSummary(const PeerReviewTask& task,
                                           const std::vector<PeerReviewAssignment>& list,
                                           const std::map<std::string, std::string>* names);

// The stored files of target submissions that the peer review shows (answer cards, camera
// videos), by submission ID, in file ID order. One statement.
struct PeerReviewTargetFile {
  std::string file_role;
  std::string bucket;
  std::string object_key;
};
std::map<int64_t, std::vector<PeerReviewTargetFile>> ListPeerReviewTargetFiles(
    Store& store, const std::vector<int64_t>& submission_ids);

// Reply forms.
peerreview::Task ToPeerReviewTaskDTO(const PeerReviewTask& t);
// The terminal's form: no reviewer terminal or seat, no target seat, no media.
peerreview::Assignment ToPeerReviewAssignmentDTO(const PeerReviewAssignment& a);

}  // namespace orvella::repository
