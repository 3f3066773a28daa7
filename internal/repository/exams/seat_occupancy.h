// The seats of a running exam session that hold a candidate: who is checked in where, the
// terminal of each such seat, and the students' names by seat number. Read by the recorder
// (which seats to record and how to name their files) and by the practical exam's packaging.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Whether the session is an exam whose runtime mode normalises to "practical": only the seats
// that hold a candidate take part. Throws NotFound for a missing session.
bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id);

struct SeatOccupancy {
  int64_t seat_id = 0;
  std::string seat_no;  // trimmed, as checked in (equal to the seat's stored number)
  int64_t candidate_id = 0;
  std::string student_name;
  std::string student_no;
};

// The seats of the session's room with a candidate of the session's exam slot seated at them:
// the seated check-ins of the slot's task and slot (and of its room group, or of none), earliest
// first, keeping for each seat number the first whose number is a seat of the room. Throws
// NotFound when the session has no exam context. Empty: nobody is seated.
std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id);

struct PracticalExamSeatTarget {
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;  // the session's terminal row on that seat number, else "live-seat:<no>"
  int64_t candidate_id = 0;
  std::string student_name;
  std::string student_no;
};

// One target per entry of ListSeatedOccupancyForExamSession, in its order.
std::vector<PracticalExamSeatTarget> ListPracticalExamSeatTargets(Store& store,
                                                                  int64_t session_id);

// Seat number to student name. A lesson: from the session's answer sheets by their seat's number,
// the trimmed student name, else the trimmed student number (sheets with neither are skipped).
// An exam: the candidates of the session's exam task and room group with both a seat number and
// a name. Any other type, a missing session or an exam without slot: empty.
std::map<std::string, std::string> StudentNamesBySessionID(Store& store, int64_t session_id);

}  // namespace orvella::repository
