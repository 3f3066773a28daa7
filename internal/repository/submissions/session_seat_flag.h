// Two small per-session lists a teacher keeps on the console, each replaced whole in one
// transaction: the flagged seats (with an optional reason) and the upload-priority seats (an
// ordered list whose terminals upload first). Seat numbers are kept exactly as the client sent
// them and compared as stored ("7" and "07" are different seats). Also the two reads the upload
// policy needs: a terminal's seat number in a session and whether a set of seats still has
// uploads under way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/savepoints.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

struct SessionSeatFlagEntry {
  bool flagged = false;
  std::string reason;  // "" when none
};

// The session's flagged seats (flagged rows only; a NULL reason reads as ""); empty when none.
std::map<std::string, SessionSeatFlagEntry> ListSessionSeatFlags(Store& store, int64_t session_id);

// Replaces the session's flags in one transaction: entries with `flagged` false are not stored.
// `user_id` none (or 0 or less) stores no acting user.
void ReplaceSessionSeatFlags(Store& store, int64_t session_id,
                             const std::map<std::string, SessionSeatFlagEntry>& flags,
                             std::optional<int64_t> user_id);

// The session's priority seats ordered by position, then seat number; empty when none.
std::vector<std::string> ListSessionUploadPrioritySeats(Store& store, int64_t session_id);

// The priority seats of the running session a terminal is in (the one its running-session read
// finds: the highest session ID among its running sessions), sent ahead so that they travel in
// the round trip of that read, sharing the sync point of the fiber's next statement
// (pg::Pool::SendJoined). Reads none when the terminal is in no running session.
struct SentRunningPrioritySeats;
struct RunningPrioritySeats {
  int64_t session_id = 0;
  std::vector<std::string> seats;  // in the order of ListSessionUploadPrioritySeats
};
std::shared_ptr<SentRunningPrioritySeats> SendRunningSessionPrioritySeats(
    Store& store, std::string_view device_id);
std::optional<RunningPrioritySeats> ReadRunningSessionPrioritySeats(SentRunningPrioritySeats& sent);

// Replaces the session's priority seats in one transaction. Each non-empty entry is stored with
// its position in the list counted from 0 (an empty entry is skipped but keeps its position);
// `user_id` 0 or less stores no acting user.
void ReplaceSessionUploadPrioritySeats(Store& store, int64_t session_id,
                                       const std::vector<std::string>& seat_nos, int64_t user_id);

// The seat number of the terminal's session_devices row in the session. Throws NotFound.
std::string GetSessionDeviceSeatNo(Store& store, int64_t session_id, std::string_view device_id);

// Whether an upload task of the session in status "pending" or "uploading", whose presigned URL
// is still valid (see upload_task.h), belongs to a terminal whose session_devices row in the
// session has one of the seat numbers. An empty list is false without a query.
bool HasPendingUploadsFromPrioritySeats(Store& store, int64_t session_id,
                                        const std::vector<std::string>& seat_nos);

// For the node's re-initialisation (repository/reinit), run tolerantly in its transaction: every
// upload-priority seat lets go of the user who set it.
TolerantStatement DetachUploadPrioritySetters();

}  // namespace orvella::repository
