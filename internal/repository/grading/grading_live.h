// Live grading: graders mark candidates in the exam room while the slot runs. Each grader of a
// room group watches the seats exam planning gave him (grading_seat_watch); his room holds the
// submissions of those seats in the group's running and finished slots, and opening it hands him
// their round-1 work. Arbitrators and chiefs see the group's escalated and finalized
// submissions instead.
//
// Building the room writes as it reads: the submission of every gradable seat is found or made
// (one per seat of a session: the seat's terminal, or its placeholder, is the row's unique key),
// and round-1 places are taken under the submission row's lock, so racing builds never take more
// places than the round has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/grading/grading_queue.h"

namespace orvella::repository {

struct ExamSlot;
struct ExamCandidateRecord;

// One seat of the group's current slot as the live room shows it.
struct LiveSeatOption {
  std::string seat_no;
  std::string student_name;   // the slot's candidate at the seat; "" when none
  std::string device_status;  // "running", "idle" or "submitted"
  bool verified = false;      // identity mode "none", or a verified candidate on the row
  bool gradable = false;      // the slot runs and a candidate of it sits here
  int64_t submission_id = 0;  // found or made for a candidate's seat of a running or finished
                              // session; 0 otherwise
  int64_t session_id = 0;
  std::optional<int64_t> seat_id;
};

struct LiveGradingRoom {
  std::vector<GradingQueueItem> items;
  std::optional<int64_t> active_session_id;
  int active_slot_no = 0;
  bool live_session_running = false;
  std::vector<std::string> watched_seats;  // ascending
  std::vector<LiveSeatOption> available_seats;
};

// The group's current slot among the task's slots (the group's own and venue-pool ones): the
// first with a running session, else the lowest pending, else the highest with check-in open,
// else closed. With it its session's ID when the slot has a session that still exists, and
// whether both the slot's listed status and the session's own are "running".
struct LiveActiveSlot {
  const ExamSlot* slot = nullptr;
  std::optional<int64_t> session_id;
  bool running = false;
};
LiveActiveSlot GetActiveSlotForLiveGrading(Store& store, const std::vector<ExamSlot>& slots,
                                           int64_t exam_group_id);

// The candidate's name at each seat of a slot: the group's candidates with a seat number whose
// slot is this one or who have none; the last of the listing's order wins; "" names count as
// nobody. Seat numbers match as exact text.
std::string SlotSeatCandidateName(const std::vector<ExamCandidateRecord>& candidates,
                                  int64_t slot_id, const std::string& seat_no);

// The live room of the task's room group for the viewer with his grading role and the task's
// identity mode. NotFound for a missing group; storage failures of the room's reads pass up.
LiveGradingRoom BuildLiveGradingRoom(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                     int64_t viewer, const std::string& viewer_role,
                                     const std::string& identity_mode);

// The viewer takes a round-1 "grader" place on the submission when its round is 1 (or not
// begun), it is not finalized, he holds no round-1 assignment and fewer than `places` are taken;
// round 1 is opened when it was not begun. One transaction under the submission row's lock.
// Whether a place was taken.
bool AssignLiveSeatRound1(Store& store, int64_t exam_task_id, int64_t submission_id,
                          int64_t user_id, int places);

// Graders' assignments on the session's submissions, in tasks graded live, that are "pending",
// or "submitted" while the submission is not finalized. One statement.
int64_t CountUnfinishedLiveGradingForSession(Store& store, int64_t session_id);

}  // namespace orvella::repository
