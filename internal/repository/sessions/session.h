// Lesson and exam sessions as the terminal side reads them: the session record with its four
// names, a terminal's row in a session (session_devices), the terminal's running session and the
// room of a seated terminal. This folder is the one writer of sessions, session_devices and
// session_events: the lifecycle (session_lifecycle.h), the columns other folders keep
// (session_columns.h), the terminals' rows (terminal_rows.h, hand_in.h) and the event log
// (session_event.h); this header only reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Row;
}  // namespace orvella::pg

namespace orvella::repository {

// Session types and statuses.
inline constexpr char kSessionLesson[] = "lesson";
inline constexpr char kSessionExam[] = "exam";
inline constexpr char kSessionPending[] = "pending";
inline constexpr char kSessionRunning[] = "running";
inline constexpr char kSessionFinished[] = "finished";

// Statuses of a terminal's row in a session.
inline constexpr char kSeatIdle[] = "idle";
inline constexpr char kSeatRunning[] = "running";
inline constexpr char kSeatSubmitted[] = "submitted";

struct Session {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;
  std::string session_type;
  std::string status;
  std::string title;
  std::optional<int64_t> experiment_id;
  std::string experiment_name;  // "" when none
  int64_t lab_id = 0;
  std::string lab_name;
  std::string grade;
  std::string class_name;
  std::optional<int64_t> teacher_user_id;
  std::string teacher_name;  // the teacher's display name; "" when none
  std::optional<TimePoint> started_at;
  std::optional<TimePoint> ended_at;
  int duration_minutes = 0;
  std::optional<int64_t> question_bank_id;
  std::optional<TimePoint> classroom_practice_started_at;
  std::optional<int64_t> lesson_plan_id;
  std::string lesson_plan_name;  // "" when none
  int lesson_plan_section_order = 0;
  std::optional<TimePoint> paused_at;
  std::optional<int64_t> pause_remaining_seconds;
  int exam_extended_minutes = 0;
  bool is_paused = false;  // paused_at is set
  std::optional<TimePoint> exam_explanations_published_at;
  std::string runtime_mode = "experimental";  // NULL reads as "experimental"
  bool recording_enabled = true;              // NULL reads as true
  bool ai_assistant_enabled = true;           // NULL reads as true
  TimePoint created_at;
  TimePoint updated_at;

  // Whole seconds left of a timed running session at `now`: 0 when the duration is not above 0,
  // there is no start time or the session is not running; the stored remainder while paused with
  // one; else the time until start + (duration + extension) minutes, never below 0.
  int64_t RemainingSeconds(TimePoint now = std::chrono::system_clock::now()) const;
  // The same time left, exact to the millisecond (rounded up), for timers armed to the end itself.
  std::chrono::milliseconds TimeLeft(TimePoint now = std::chrono::system_clock::now()) const;

 private:
  // The exact time left of a running timed session; none when RemainingSeconds reads 0 for
  // lack of a duration, a start or a running status.
  std::optional<std::chrono::system_clock::duration> Left(TimePoint now) const;

 public:
};

// One terminal's row in a session.
struct SessionDevice {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;  // 0 for a row that is not stored
  int64_t session_id = 0;
  std::string device_id;
  std::optional<int64_t> seat_id;
  std::string seat_no;
  std::string status;
  std::optional<int64_t> verified_candidate_id;
  std::optional<TimePoint> exam_started_at;
  bool exam_personal_timing = false;  // NULL reads as false
  TimePoint updated_at;
};

struct SessionWithDevice {
  Session session;
  SessionDevice device;
};

// The session with its experiment, room, teacher and lesson-plan names. Throws NotFound (also
// when the session's room row is gone).
Session GetSession(Store& store, int64_t id);

// The terminal's row in its running session (whatever the row's status), the highest session ID
// when it has rows in several, with that session. One statement. Throws NotFound.
SessionWithDevice GetActiveSessionForDevice(Store& store, std::string_view device_id);
// The same statement sent now and read later, so it travels with the caller's other statements.
struct SentActiveSession;
std::shared_ptr<SentActiveSession> SendActiveSessionForDevice(Store& store,
                                                              std::string_view device_id);
// Throws NotFound.
SessionWithDevice ReadActiveSessionForDevice(SentActiveSession& sent);

// The terminal's row in the last exam session (highest session ID) it took part in at the seat
// its active registry row is bound to now, with that session, whatever the session's status.
// Throws NotFound (also for a terminal bound to no seat).
SessionWithDevice GetLastExamSessionForDeviceSeat(Store& store, std::string_view device_id);

// The room of the seat the terminal's active registry row is bound to. Throws NotFound for no
// active row, a row without a seat, and any failed read.
int64_t GetLabIDByDevice(Store& store, std::string_view device_id);

// The running session of the terminal's row updated last; none without an error when the
// terminal is in no running session.
std::optional<int64_t> ActiveSessionIDForDevice(Store& store, std::string_view device_id);

// The running session whose row on the seat was updated last; none when the seat has no row in
// a running session.
std::optional<int64_t> ActiveSessionIDForSeat(Store& store, int64_t seat_id);

// ActiveSessionIDForDevice of each listed terminal, in one statement; terminals in no running
// session are left out.
std::map<std::string, int64_t> ActiveSessionIDsForDevices(Store& store,
                                                          const std::vector<std::string>& ids);

// The stored answer sheet of a seat in a session.
struct SeatExamAnswer {
  std::string status;        // "draft", "submitted", ...
  std::string answers_json;  // the stored answers, raw JSON text
};
// Throws NotFound when the seat has no answer sheet in the session.
SeatExamAnswer GetSeatExamAnswer(Store& store, int64_t session_id, int64_t seat_id);

// The select lists of the reads, for the queries of other store folders that read a session or a
// terminal's row together with their own tables.
//
// The columns shared by every read of a session, over "s" (sessions), "e" (experiments, left
// joined), "l" (labs), "u" (users, left joined) and "lp" (lesson_plans, left joined); 30 columns,
// read by ScanSession from `first`.
const std::string& SessionColumns();
Session ScanSession(const pg::Row& r, int first = 0);
inline constexpr int kSessionColumnCount = 30;
// The columns of a session_devices row over "sd"; 10 columns, read by ScanSessionDevice.
const std::string& SessionDeviceColumns();
SessionDevice ScanSessionDevice(const pg::Row& r, int first = 0);
inline constexpr int kSessionDeviceColumnCount = 10;

}  // namespace orvella::repository
