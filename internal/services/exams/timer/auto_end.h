// AutoEnd: the exam timer service. A timed exam session (type "exam", a duration above 0) whose
// task does not admit continuously has one session timer for its remaining time; when it runs
// out the session's row is read again, since another server may have extended or paused the exam
// meanwhile: a paused exam keeps no timer (its resume arms one), an exam with time left is armed
// again for it. Otherwise every seat is handed in except the seats whose personal timer is still
// active (not started yet, or with time left), and the session ends once no such seat is left, by
// an end conditional on the row's time, so exactly one of two racing ends wins. Every seat of a
// continuous exam, and every seat with personal timing (a retake), has a personal timer: the
// session's duration and extension counted from the seat's own start; when it runs out the seat
// alone is handed in. A sweep every sweep interval hands in, from the database, the personal
// seats whose time is over (also those whose timer was lost with a restart).
//
// One lock guards the two timer maps and is held for map work only: no database call, push or
// service call runs under it. Timer actions run on the clock's thread; their failures end the
// action at that step and are reported to nobody.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/repository/sessions/session.h"
#include "internal/runtime/jobticker/clock.h"
#include "internal/runtime/jobticker/ticker.h"
#include "internal/services/exams/timer/examtimer.h"
#include "internal/services/exams/timer/records.h"
#include "internal/services/exams/timer/reports.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/media/recorder/recorder.h"

namespace orvella::examtimer {

// The services an end and a hand-in tell.
struct AutoEndServices {
  push::Pusher& push;              // "session.sync" and "session.end" to the room
  media::Streams& media;           // the ended session's streams released
  recorder::Recordings& recorder;  // the ended session's recordings finalized
  nodesync::Reports& sync;         // the end and the hand-ins reported upwards
};

inline constexpr std::chrono::seconds kDefaultSweepInterval{15};
// While personal seats still work after the session's own time, the session is checked again
// this long after the largest personal remainder, or after kRecheckWithoutRemainder when no
// started personal seat has time left.
inline constexpr std::chrono::seconds kRecheckMargin{2};
inline constexpr std::chrono::seconds kRecheckWithoutRemainder{30};

// What the seats of a session say at one moment, for a session whose own time is over.
struct SeatTally {
  std::vector<std::string> finish;     // terminals to hand in now
  int64_t active_personal = 0;         // personal timers still running (or not started)
  int64_t max_personal_remaining = 0;  // seconds, over started personal seats; 0 when none
};
SeatTally TallySeats(const repository::Session& s,
                     const std::vector<repository::SessionDevice>& rows,
                     jobticker::Clock::TimePoint now);

class AutoEnd : public Timer {
 public:
  // Starts the sweep, its first run one interval after now (0 or less: kDefaultSweepInterval).
  // The clock must outlive the timer.
  AutoEnd(std::unique_ptr<Records> records, jobticker::Clock& clock, AutoEndServices services,
          std::chrono::seconds sweep_interval);

  void Schedule(const repository::Session& s) override;
  void Cancel(int64_t session_id) override;
  void ScheduleSeat(const repository::Session& session,
                    const repository::SessionDevice& row) override;
  void CancelSeat(int64_t session_id, std::string_view device_id) override;
  void OnSeatSubmitted(int64_t session_id, std::string_view device_id) override;

  // At start-up: arms every running timed exam session that is not paused (a continuous one
  // arms nothing); a session whose time is already over is dealt with at once, as when its timer
  // runs out. Failures are logged and leave the other sessions to arm.
  void ArmRunningSessions();

  bool HasSessionTimer(int64_t session_id) const;
  bool HasSeatTimer(int64_t session_id, int64_t row_id) const;

 private:
  struct SeatEntry {
    uint64_t timer = 0;
    int64_t session_id = 0;
    std::string device_id;
  };

  void Sweep();
  // Arms the session's timer to run Fire after `delay`, replacing the one it has. Takes the lock.
  void ArmFire(int64_t session_id, std::chrono::milliseconds delay);
  void ScheduleSessionCheck(int64_t session_id, std::chrono::seconds delay);
  // Whether the running session's own row says its time is not over at `now`: paused (its timer
  // is dropped; the resume arms it) or with time left (its timer armed again for that time).
  bool StillCounting(const repository::Session& s, jobticker::Clock::TimePoint now);
  void Fire(int64_t session_id);
  void FireSeat(int64_t session_id, const std::string& device_id, int64_t row_id);
  void CancelSeatRow(int64_t session_id, int64_t row_id);
  void MaybeFinalizeAfterPersonalSeat(int64_t session_id);
  // Hands in the listed terminals; false at the first failure.
  bool FinishSeats(int64_t session_id, const std::vector<std::string>& devices);
  // The end sequence of a session whose time and personal timers are all over. The end itself
  // is conditional on the session's row (EndSessionIfTimeUp), so of two ends racing for one
  // session (two servers' timers) one runs the sequence; a row that moved meanwhile leaves the
  // session running with the timer it now calls for.
  void EndSession(int64_t session_id);
  // The seat's hand-in reported upwards as the exam task's progress.
  void ReportSubmission(int64_t session_id);
  bool Continuous(int64_t session_id);

  const std::unique_ptr<Records> records_;
  jobticker::Clock& clock_;
  const AutoEndServices services_;

  mutable std::mutex mu_;
  std::unordered_map<int64_t, uint64_t> timers_;
  std::unordered_map<std::string, SeatEntry> seat_timers_;
  // Last: its ticks read the members above.
  jobticker::Ticker sweep_;
};

}  // namespace orvella::examtimer
