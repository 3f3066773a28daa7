/*
 * Forwards each request of the timers to one call, adding no checks or error handling of its own,
 * so exceptions pass through to the caller. Reads and the conditional end of a session go to
 * repository functions with the held store; handing in a seat and closing an ended exam's work go
 * to the hand-ins. Both are held by reference and must outlive this object.
 */
#include "internal/services/exams/timer/records.h"

#include "internal/repository/examday/exam_timers.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/exams/exam_session.h"
#include "internal/repository/sessions/session_lifecycle.h"

namespace orvella::examtimer {

repository::Session StoreRecords::GetSession(int64_t session_id) {
  // The qualifier is needed: inside the class a bare GetSession would find this member, not the
  // repository function.
  return repository::GetSession(store_, session_id);
}

std::vector<repository::SessionDevice> StoreRecords::ListSessionDevices(int64_t session_id) {
  return repository::ListSessionDevices(store_, session_id);
}

bool StoreRecords::IsContinuous(int64_t session_id) {
  return repository::IsContinuousExamSession(store_, session_id);
}

void StoreRecords::ForceFinishSeat(int64_t session_id, std::string_view device_id) {
  hand_ins_.HandInSeat(session_id, device_id);
}

std::optional<repository::Session> StoreRecords::EndSessionIfTimeUp(
    int64_t session_id, std::chrono::system_clock::time_point now) {
  // Reaches only the store, not the hand-ins; the exam work is closed by the separate
  // CloseExamWork.
  return repository::EndSessionIfTimeUp(store_, session_id, now);
}

void StoreRecords::CloseExamWork(int64_t session_id) { hand_ins_.CloseEndedExam(session_id); }

std::optional<int64_t> StoreRecords::ExamTaskID(int64_t session_id) {
  return repository::GetExamTaskIDBySessionID(store_, session_id);
}

std::vector<repository::SessionDevice> StoreRecords::ListExpiredPersonalSeats(
    std::chrono::system_clock::time_point now) {
  return repository::ListExpiredContinuousSeats(store_, now);
}

std::vector<int64_t> StoreRecords::ListRunningTimedExamSessions() {
  return repository::ListRunningTimedExamSessionIDs(store_);
}

}  // namespace orvella::examtimer
