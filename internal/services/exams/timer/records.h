// What the exam timers read and write, as one interface: the server's StoreRecords goes to the
// store and hands seats and ended exams in through the exam day's hand-ins; unit tests hold the
// rows in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/exams/handin/hand_ins.h"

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
  // Hands in one terminal's exam work (answers, its row, its submission) and records its sheet.
  virtual void ForceFinishSeat(int64_t session_id, std::string_view device_id) = 0;
  // Ends the session when its own row says its time is up at `now` (running, not paused, its
  // start plus duration and extra minutes reached), in one conditional statement, and returns it
  // read again; none when the row says the exam goes on or another end came first.
  virtual std::optional<repository::Session> EndSessionIfTimeUp(
      int64_t session_id, std::chrono::system_clock::time_point now) = 0;
  // The exam work of an ended session closed as every end of an exam closes it
  // (examhandin::HandIns::CloseEndedExam); never throws.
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
  StoreRecords(repository::Store& store, examhandin::HandIns& hand_ins)
      : store_(store), hand_ins_(hand_ins) {}
  repository::Session GetSession(int64_t session_id) override;
  std::vector<repository::SessionDevice> ListSessionDevices(int64_t session_id) override;
  bool IsContinuous(int64_t session_id) override;
  void ForceFinishSeat(int64_t session_id, std::string_view device_id) override;
  std::optional<repository::Session> EndSessionIfTimeUp(
      int64_t session_id, std::chrono::system_clock::time_point now) override;
  void CloseExamWork(int64_t session_id) override;
  std::optional<int64_t> ExamTaskID(int64_t session_id) override;
  std::vector<repository::SessionDevice> ListExpiredPersonalSeats(
      std::chrono::system_clock::time_point now) override;
  std::vector<int64_t> ListRunningTimedExamSessions() override;

 private:
  repository::Store& store_;
  examhandin::HandIns& hand_ins_;
};

}  // namespace orvella::examtimer
