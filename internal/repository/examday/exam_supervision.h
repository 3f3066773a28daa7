// Supervision figures of an exam task: per slot the state of the slot's own session (for a
// venue-pool slot the first room group's; the further rooms' sessions do not enter), its terminal
// rows, hand-ins and terminals online, with the task's totals; and the seat list of the slots
// that have a session.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ExamSlotSupervisionRow {
  int64_t slot_id = 0;
  int slot_no = 0;
  std::string title;
  std::string group_name;  // the slot's own group
  std::optional<int64_t> session_id;
  std::string session_status;
  int64_t seat_count = 0;       // terminal rows of the session
  int64_t submitted_count = 0;  // its submissions "submitted" or "reviewed"
  int64_t online_count = 0;     // its terminals present now
  double submit_rate = 0;       // submitted / seats, 0 without seats
};

struct ExamSupervisionStats {
  int64_t task_id = 0;
  int64_t total_candidates = 0;
  int64_t total_slots = 0;
  int64_t sessions_pending = 0;
  int64_t sessions_running = 0;
  int64_t sessions_finished = 0;
  int64_t submitted_count = 0;
  int64_t total_seat_capacity = 0;
  int64_t online_count = 0;
  double submit_rate = 0;
  std::vector<ExamSlotSupervisionRow> slots;
};

// Which of the terminals (by device ID, in order) are present; one call for the whole task.
using PresenceLookup = std::function<std::vector<bool>(const std::vector<std::string>&)>;

// The task's figures, slots by number then ID; a slot's terminals count as online when
// `presence` reports them. Two statements sent together; an unknown task has no slots.
ExamSupervisionStats GetExamTaskSupervisionStats(Store& store, int64_t task_id,
                                                 const PresenceLookup& presence);

// The task's total_seat_capacity as GetExamTaskSupervisionStats counts it (the terminal rows of
// each slot's session, summed over the slots) and nothing else; one statement.
int64_t CountExamTaskTerminalRows(Store& store, int64_t task_id);

struct ExamSupervisionSeat {
  int64_t slot_id = 0;
  int slot_no = 0;
  int64_t session_id = 0;
  std::string session_title;  // the session's title, else the slot's
  std::string seat_no;
  std::string student_name;  // the candidate of the slot on that seat; "" when unknown
  std::string device_id;
  bool submitted = false;          // the terminal row's status is "submitted"
  std::optional<int64_t> seat_id;  // the room's seat of that number in the session's room
};

// One row per terminal row of each slot's own session (one row with an empty seat while the
// session has none), by slot number, then seat number as text. One statement.
std::vector<ExamSupervisionSeat> ListExamSupervisionSeats(Store& store, int64_t task_id);

}  // namespace orvella::repository
