// The practical seat gate of exam sessions: a practical exam records and pulls only the cameras
// of the seats where a candidate of the session has checked in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// True when the session is an exam whose runtime mode normalises to "practical". Throws NotFound
// for a missing session and the database's errors as they come; callers then treat the gate as
// absent.
bool SessionUsesPracticalSeatGate(Store& store, int64_t session_id);

// A seat of the session's room with the candidate checked in at it.
struct SeatOccupancy {
  int64_t seat_id = 0;
  std::string seat_no;  // trimmed, as checked in
  int64_t candidate_id = 0;
  std::string student_name;
  std::string student_no;
};

// The seats of the session's room that have a candidate of the session's exam slot checked in
// ("seated") at them: for each seat number the earliest check-in, earliest first. Throws
// NotFound when the session has no exam context (a lesson has none); an empty list means no
// candidate has been placed at a seat of the room. Two statements.
std::vector<SeatOccupancy> ListSeatedOccupancyForExamSession(Store& store, int64_t session_id);

}  // namespace orvella::repository
