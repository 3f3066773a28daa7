// The exam timer: the automatic end of timed exams and the personal timers of seats. The server's
// one implementation is AutoEnd (auto_end.h); UnavailableTimer stands in where no timer runs
// (other packages' unit tests).
#pragma once

#include <cstdint>
#include <string_view>

namespace orvella::repository {
struct Session;
struct SessionDevice;
}  // namespace orvella::repository

namespace orvella::examtimer {

class Timer {
 public:
  virtual ~Timer() = default;
  // Arms (or re-arms) the session's automatic end for its remaining time.
  virtual void Schedule(const repository::Session& s) = 0;
  // Stops the session's timers.
  virtual void Cancel(int64_t session_id) = 0;
  // Arms (or re-arms) the seat's personal timer from the row's start time and the session's
  // duration.
  virtual void ScheduleSeat(const repository::Session& session,
                            const repository::SessionDevice& row) = 0;
  // Stops the personal timer of the terminal's seat in the session; nothing when the terminal
  // has no row in the session.
  virtual void CancelSeat(int64_t session_id, std::string_view device_id) = 0;
  // The terminal's seat was handed in: its personal timer stops, and an exam whose common time is
  // up ends once no seat with a personal timer is still working. Nothing when the terminal has
  // no row in the session.
  virtual void OnSeatSubmitted(int64_t session_id, std::string_view device_id) = 0;
};

// The timer while the subsystem is off: nothing is armed, nothing ends by itself (as a server
// without a timer). Logs "feature off" once when made.
class UnavailableTimer : public Timer {
 public:
  UnavailableTimer();
  void Schedule(const repository::Session&) override {}
  void Cancel(int64_t) override {}
  void ScheduleSeat(const repository::Session&, const repository::SessionDevice&) override {}
  void CancelSeat(int64_t, std::string_view) override {}
  void OnSeatSubmitted(int64_t, std::string_view) override {}
};

}  // namespace orvella::examtimer
