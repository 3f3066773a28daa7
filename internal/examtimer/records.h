// What the exam timers read and write, as one interface: the server's StoreRecords goes to the
// store; unit tests hold the rows in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"

namespace orvella::examtimer {

class Records {
 public:
  virtual ~Records() = default;
  // The session; throws repository::NotFound.
  virtual repository::Session GetSession(int64_t session_id) = 0;
  // The session's terminal rows, ordered by seat number.
  virtual std::vector<repository::SessionDevice> ListSessionDevices(int64_t session_id) = 0;
  // The session's exam task admits candidates continuously; false for a session of no task.
  virtual bool IsContinuous(int64_t session_id) = 0;
  // Hands in one terminal's exam work (answers, its row, its submission).
  virtual void ForceFinishSeat(int64_t session_id, std::string_view device_id) = 0;
  // Ends the running session and returns it read again.
  virtual repository::Session EndSession(int64_t session_id) = 0;
  // The exam work of an ended session closed, each step best effort: a practical exam's seats
  // packaged, the submissions still uploading finished, the exam task's status refreshed.
  virtual void CloseExamWork(int64_t session_id) = 0;
  // The session's exam task; none when it serves no exam slot.
  virtual std::optional<int64_t> ExamTaskID(int64_t session_id) = 0;
  // The seats of running exams whose personal time is over at `now`.
  virtual std::vector<repository::SessionDevice> ListExpiredPersonalSeats(
      std::chrono::system_clock::time_point now) = 0;
  // The running exam sessions with a duration, ascending ID.
  virtual std::vector<int64_t> ListRunningTimedExamSessions() = 0;
};

class StoreRecords : public Records {
 public:
  explicit StoreRecords(repository::Store& store) : store_(store) {}
  repository::Session GetSession(int64_t session_id) override;
  std::vector<repository::SessionDevice> ListSessionDevices(int64_t session_id) override;
  bool IsContinuous(int64_t session_id) override;
  void ForceFinishSeat(int64_t session_id, std::string_view device_id) override;
  repository::Session EndSession(int64_t session_id) override;
  void CloseExamWork(int64_t session_id) override;
  std::optional<int64_t> ExamTaskID(int64_t session_id) override;
  std::vector<repository::SessionDevice> ListExpiredPersonalSeats(
      std::chrono::system_clock::time_point now) override;
  std::vector<int64_t> ListRunningTimedExamSessions() override;

 private:
  repository::Store& store_;
};

}  // namespace orvella::examtimer
