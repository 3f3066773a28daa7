// The seats of a running exam session that hold a candidate: who is checked in where, the
// terminal of each such seat. Read by the recorder (which seats to record) and by the practical
// exam's packaging; the students' names by seat number are examplanning/session_roster.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// The practical seat gate of a session as the media side applies it: none when the session is
// not gated (or the gate cannot be read); else seat ID to the seated candidate's ID, empty when
// nobody is seated or the seating cannot be read, so that nothing is pulled or recorded then.
std::optional<std::map<int64_t, int64_t>> PracticalSeatGate(Store& store, int64_t session_id);

struct PracticalExamSeatTarget {
  int64_t seat_id = 0;
  std::string seat_no;
  std::string device_id;  // the session's terminal row on that seat number, else "live-seat:<no>"
  int64_t candidate_id = 0;
  std::string student_name;
  std::string student_no;
};

// One target per entry of ListSeatedOccupancyForExamSession, in its order.
std::vector<PracticalExamSeatTarget> ListPracticalExamSeatTargets(Store& store, int64_t session_id);

}  // namespace orvella::repository
