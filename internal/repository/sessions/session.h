// Lessons and exams held in a laboratory room ("sessions") and the terminals taking part in them
// (session_devices): the reads that terminal endpoints make of a terminal's or a seat's running
// session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kSessionRunning[] = "running";

struct Session {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string session_type;  // "lesson" or "exam"
  std::string status;        // "pending", "running", "paused", "ended", ...
  std::string title;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;  // "" without an experiment
  int64_t lab_id = 0;
  int duration_minutes = 0;
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> paused_at;
  std::optional<int64_t> pause_remaining_seconds;
  int exam_extended_minutes = 0;
  std::optional<TimePoint> exam_explanations_published_at;
  std::string runtime_mode;      // a stored NULL reads as "experimental"
  bool recording_enabled = true;  // a stored NULL reads as true
  bool ai_assistant_enabled = true;
  std::optional<int64_t> lesson_plan_id;
  int lesson_plan_section_order = 0;
  std::optional<int64_t> question_bank_id;
  std::optional<TimePoint> classroom_practice_started_at;
};

// A terminal's row in a session.
struct SessionDevice {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  int64_t session_id = 0;
  std::string device_id;
  std::optional<int64_t> seat_id;
  std::string seat_no;
  std::string status;  // "idle", "running", "submitted"
  std::optional<int64_t> verified_candidate_id;
  std::optional<TimePoint> exam_started_at;
  bool exam_personal_timing = false;  // a stored NULL reads as false
  TimePoint updated_at;
};

struct ActiveDeviceSession {
  Session session;
  SessionDevice device;
};

// The newest running session (highest ID) that has a row for the terminal, with that row; one
// indexed read. Throws NotFound when there is none.
ActiveDeviceSession GetActiveSessionForDevice(Store& store, std::string_view device_id);

// The running session whose row on the seat was updated last; none when the seat has no row in
// a running session.
std::optional<int64_t> ActiveSessionIDForSeat(Store& store, int64_t seat_id);

}  // namespace orvella::repository
