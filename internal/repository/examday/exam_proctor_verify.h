// A proctor's confirmation of the candidate at a seat of an exam session: the seat's row in the
// session, the candidate named or planned there, and the log row of the act. The binding itself
// is sessions/terminal_rows.h's (SetSessionDeviceVerifiedCandidate).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The identity modes in which a seat's candidate is verified: "face", "face_assist", "account".
bool ExamIdentityModeVerifies(std::string_view mode);

// The ID of the session's first session_devices row (lowest ID) with that seat number. NotFound.
int64_t SessionDeviceIDBySeat(Store& store, int64_t session_id, std::string_view seat_no);

struct SeatCandidate {
  int64_t id = 0;
  std::string student_no;
  std::string name;
};

// The candidate of the task and room group a proctor confirms at a seat (every text trimmed):
// with both a student number and a name, the candidate with exactly those, wherever planned;
// otherwise the candidate planned on the seat (the lowest ID). NotFound. One statement.
SeatCandidate FindSeatCandidate(Store& store, int64_t exam_task_id, int64_t exam_group_id,
                                std::string_view seat_no, std::string_view student_no,
                                std::string_view name);

// Logs a proctor's confirmation in face_verify_logs: mode and verified_by "proctor", passed,
// without similarity, threshold, probe or failure.
void InsertProctorVerifyLog(Store& store, int64_t session_id, int64_t session_device_id,
                            int64_t exam_candidate_id);

}  // namespace orvella::repository
