// Writes of a terminal's rows in sessions (session_devices) that the terminal endpoints, the
// terminal's session resolution (devicesession/), the exam day (examday/), the classroom practice
// (answersheets/) and the hand-in (hand_in.h) make. Reads are in session.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"

namespace orvella::pg {
class Tx;
}  // namespace orvella::pg

namespace orvella::repository {

// Enrols a terminal in a session: inserts its row (status "idle"), or, when it has one, replaces
// the seat ID only when one is given and the seat number only when the given one (trimmed) is not
// empty, and renews updated_at; the status and everything else stay. Returns the row as stored.
SessionDevice EnsureSessionDeviceForExam(Store& store, int64_t session_id,
                                         std::string_view device_id, std::optional<int64_t> seat_id,
                                         std::string_view seat_no);

// Starts a seat's personal exam time on its session_devices row: exam_started_at becomes now when
// it is empty, "idle" becomes "running" (other statuses stay), updated_at now. Returns the start
// time. Throws NotFound when there is no row.
std::chrono::system_clock::time_point EnsureSessionDeviceExamStarted(Store& store, int64_t row_id);

// Binds a verified candidate to a seat's session_devices row: verified_candidate_id becomes the
// candidate, and the seat's exam time starts as EnsureSessionDeviceExamStarted starts it (a start
// already stamped stays). Throws NotFound when there is no row.
void SetSessionDeviceVerifiedCandidate(Store& store, int64_t row_id, int64_t candidate_id);

// A seat's forced hand-in: the terminal's rows in the session not yet "submitted" become
// "submitted". One statement.
void SubmitSessionDevice(Store& store, int64_t session_id, std::string_view device_id);

// Every terminal row of the session marked "submitted" goes back to "running" (a cleared
// classroom practice). One statement.
void ReopenSubmittedSessionDevices(Store& store, int64_t session_id);

// A seat's retake inside the caller's transaction: the row loses its verified candidate and its
// exam start, takes personal timing and goes back to "idle". Returns whether the row changed.
bool ResetSessionDeviceForRetake(pg::Tx& tx, int64_t row_id);

// A room's reopen inside the caller's transaction: every row of the session goes back to "idle"
// with no exam start.
void ResetSessionDevicesForReopen(pg::Tx& tx, int64_t session_id);

// The terminal's rows in the session become "submitted" (whatever their status).
void MarkSessionDeviceSubmitted(Store& store, int64_t session_id, std::string_view device_id);
// Every row of the sessions not yet "submitted" becomes "submitted", in one statement; on the
// pool or inside the caller's transaction.
void MarkSessionDevicesSubmitted(Store& store, const std::vector<int64_t>& session_ids);
void MarkSessionDevicesSubmitted(pg::Tx& tx, const std::vector<int64_t>& session_ids);

}  // namespace orvella::repository
