// The proctor room: the live view of one room group of an exam task at its current (or a chosen)
// slot, rebuilt from the database on every request: the group's exam session, every seat with its
// terminal row, candidate, check-in, verification, answer progress, clock and recordings, the
// summary and the room's phase. Also the rooms a proctor may open for a slot.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/examday/exam_reopen.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

struct ProctorRoomSeat {
  using TimePoint = std::chrono::system_clock::time_point;
  SessionDevice row;      // the session's row for the seat; id 0 and status "idle" without one
  bool has_seat = false;  // the room has this seat (row.seat_id set)
  bool online = false;
  std::string student_name;
  std::string student_no;
  bool verified = false;
  std::string verified_candidate_name;
  std::optional<int64_t> exam_candidate_id;
  std::string photo_object_key;  // of the seat's candidate; "" for none
  std::optional<int64_t> checkin_id;
  bool submitted = false;
  std::optional<int> layout_row;
  std::optional<int> layout_col;
  bool checked_in = false;
  std::optional<TimePoint> checked_in_at;
  int answered_count = 0;
  int total_count = 0;
  int64_t exam_elapsed_seconds = 0;
  int64_t remaining_seconds = 0;
  std::string occupancy = "empty";
  std::string recording_status;              // "" without recordings
  std::vector<std::string> recording_roles;  // in no fixed order
};

struct ProctorRoomSummary {
  int64_t session_id = 0;
  std::string status;
  int duration_minutes = 0;
  int64_t remaining_seconds = 0;
  int total_seats = 0;
  int online = 0;
  int submitted = 0;
  int verified = 0;
  int checked_in = 0;
  int testing = 0;
  int waiting = 0;
  int empty = 0;
  std::string phase;
  int64_t unfinished_grading = 0;
  int recording_active = 0;
  int recording_failed = 0;
};

struct ProctorRoomContext {
  ExamTask task;
  ExamGroup group;
  std::optional<ExamSlot> slot;  // with the room's session ID and status when it has one
  std::optional<ExamSlot> next_slot;
  std::optional<Session> session;
  ProctorRoomSummary summary;
  std::vector<ProctorRoomSeat> seats;
  std::string identity_auth_mode;
  int layout_rows = 0;
  int layout_cols = 0;
  std::string phase = "idle";
  std::string phase_label;
  bool session_voided = false;
  std::vector<VoidedExamSession> voided_sessions;
  bool practical = false;  // the task's runtime mode is practical
};

// ---- The rules of the view (plain functions)

// The group's slot to show (over the task's slots in their listed order, the group's own and
// venue-pool slots only): the first with a running session; else the pending one with the lowest
// number; else the open check-in with the highest number; else the closed one with the highest.
const ExamSlot* PickActiveSlotForGroup(const std::vector<ExamSlot>& slots, int64_t group_id);
// The slot of a request: `mapped_slot_id` (the mapping's slot of the given session, 0 for none)
// when it is one of the group's; else the given slot ID's; else without a session the active
// slot; else the slot whose listed session is the given session.
const ExamSlot* PickSlotForGroup(const std::vector<ExamSlot>& slots, int64_t group_id,
                                 int64_t session_id, int64_t slot_id, int64_t mapped_slot_id);
// The room's phase from the session's status and the slot's check-in status, and its label.
std::string ProctorPhase(const ExamSlot* slot, const Session* session);
std::string ProctorPhaseLabel(std::string_view phase);
// Answered and total questions of a seat's answer sheet.
struct AnswerProgress {
  int answered = 0;
  int total = 0;
};
AnswerProgress SeatAnswerProgress(std::string_view answers_json, std::string_view delivered_json);
// The seat's occupancy.
std::string DeriveProctorOccupancy(bool checked_in, bool online, bool submitted,
                                   std::string_view session_status, std::string_view seat_status,
                                   bool practical);
// The seat's recording status and roles from each camera role's status; "none" without any.
struct SeatRecordingStatus {
  std::string status;
  std::vector<std::string> roles;
};
SeatRecordingStatus DeriveSeatRecordingStatus(const std::map<std::string, std::string>& by_role);
// The summary's seat counters from the seats as they now stand (online, submitted, testing,
// waiting, empty, checked in).
void CountProctorRoomSeats(ProctorRoomContext& room);

// ---- Reads

// Builds the room of the task's group. NotFound for the task or group, PermissionDenied for a
// group of another task; the session's and its seat list's failures and those of the voided reads
// are thrown; the secondary reads (candidates, check-ins, submissions, recordings, answer sheets,
// the room's grid) leave their part out when they fail. Seats are built offline.
ProctorRoomContext BuildProctorRoomContext(Store& store, int64_t exam_task_id, int64_t group_id,
                                           int64_t session_id, int64_t slot_id);

// One room a proctor may open for a slot.
struct ProctorVenueOption {
  int64_t exam_group_id = 0;
  std::string group_name;
  std::optional<int64_t> lab_id;
  std::string lab_name;
  bool allowed = false;
  std::string proctor_role;  // the user's role in the group; "" for admin and exam_staff
  std::optional<int64_t> session_id;
  std::string session_status;
  int64_t checkin_count = 0;
};

// The refusal of a slot of another task.
class ProctorVenueRefused : public Refusal {
 public:
  explicit ProctorVenueRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// The task's groups with a room (for a slot: its own group, or every group of a venue pool) in
// group order, allowed for "admin" and "exam_staff" and for the groups the user proctors, with
// the room's session and seated check-ins of the slot. ProctorVenueRefused("slot mismatch") for
// another task's slot; NotFound for an unknown slot.
std::vector<ProctorVenueOption> ListProctorVenuesForSlot(Store& store, int64_t exam_task_id,
                                                         int64_t slot_id, int64_t user_id,
                                                         std::string_view role);

}  // namespace orvella::repository
