// What the teacher console's session start, end and seat grid read of an exam session: the
// practical seat gate (candidates confirmed seated), the exam task of the session's slot and its
// grading mode, the release of pending grading claims, and the student names by seat.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The ID of the exam task of the (first) exam slot whose session this is; none when no slot
// records the session.
std::optional<int64_t> GetExamTaskIDBySessionID(Store& store, int64_t session_id);

// The session is an exam whose runtime mode is "practical". Throws NotFound for a missing
// session.
bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id);

// A seat of the session's room with a candidate of the session's exam scope checked in at it.
struct SeatOccupancy {
  int64_t seat_id = 0;
  std::string seat_no;  // trimmed, as checked in
  int64_t candidate_id = 0;
  std::string student_name;
  std::string student_no;
};

// The seated check-ins of the session's exam task and slot (from the slot-group link, else the
// slot that records the session), earliest first, keeping per distinct seat number the first
// whose seat number is a seat of the session's room. Throws NotFound when the session has no
// exam scope. One statement.
std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id);

// The grading mode of an exam task ("" when NULL). Throws NotFound for a missing task.
std::string GetExamTaskGradingMode(Store& store, int64_t exam_task_id);

// Deletes the "pending" grading assignments of the session's submissions; how many went.
int64_t ReleasePendingGradingAssignmentsForSession(Store& store, int64_t session_id);

// Student names by seat number: for a lesson, the answer sheets' trimmed student name (else the
// trimmed student number), sheets without seat or name skipped; for an exam, the candidates of
// the task and room group of the slot that names the session, each with a seat number and a
// name. Any other session, a missing one or an exam without slot: empty. One statement.
std::map<std::string, std::string> StudentNamesBySessionID(Store& store, int64_t session_id);

}  // namespace orvella::repository
