// An exam session seen from its seats: the exam context of a session (its slot, room group and
// exam task), the candidates of a seat and the personal seat timer's remaining time. Reads only:
// the exam planning and exam-day tables; the timer's start is written on the terminal's
// session_devices row by sessions/terminal_rows.h (EnsureSessionDeviceExamStarted).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_task.h"

namespace orvella::repository {

// The exam context of a session by the session rule (examplanning/exam_session_rule.h): its slot,
// room group (the mapping row's, else the slot's own) and exam task.
struct ExamSessionContext {
  int64_t slot_id = 0;
  int slot_no = 0;
  int64_t group_id = 0;
  ExamTask task;
};

// Throws NotFound when the session has no exam context.
ExamSessionContext GetExamSessionContext(Store& store, int64_t session_id);
// The task of GetExamSessionContext. Throws NotFound.
ExamTask GetExamTaskForSession(Store& store, int64_t session_id);
// The session's exam task admits candidates continuously ("continuous" once trimmed and
// lower-cased); false without an error when the session has no exam task.
bool IsContinuousExamSession(Store& store, int64_t session_id);

struct ExamCandidate {
  int64_t id = 0;
  std::string name;
  std::string student_no;
  int exam_slot_no = 0;  // the number of the candidate's slot; 0 when none
  std::string grade;
  std::string class_name;
  std::string gender;
  std::string photo_object_key;
  std::optional<int64_t> question_bank_id;
};

// Throws NotFound.
ExamCandidate GetExamCandidate(Store& store, int64_t id);

// The student number and name of a verified candidate, read from its own row alone (for when
// the full record cannot be read). Throws NotFound when the candidate is gone.
struct CandidateSummary {
  std::string student_no;
  std::string name;
};
CandidateSummary GetVerifiedCandidateSummary(Store& store, int64_t candidate_id);
// The candidate at a seat number (trimmed) of a session: through the session's exam context,
// the candidate of the newest seated check-in at that slot, room group and seat number; else the
// candidate of the task and room group with that seat number whose slot is the session's (first)
// or none. One statement. Throws NotFound.
ExamCandidate GetExamCandidateBySessionSeat(Store& store, int64_t session_id,
                                            std::string_view seat_no);

// Whole seconds left of a seat's personal exam time at `now`: 0 when the duration is not above 0;
// else the time until start + (duration + extension) minutes, never below 0.
int64_t SeatExamRemainingSeconds(
    int duration_minutes, int extended_minutes, std::chrono::system_clock::time_point start,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace orvella::repository
