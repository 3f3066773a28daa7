// The timing controls of a running exam: pause, resume and extra time. The session row carries
// the start time, the planned duration, the extra minutes and, while paused, the pause time and
// the frozen remainder; Session::RemainingSeconds reads the remaining time from them.
//
// Each operation reads the session once to check its state and then writes with one guarded
// statement, outside a transaction: the guard repeats the state check, so of two overlapping
// pauses (or resumes) only one changes the row, and the start time is never shifted twice.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

// An extension of 0 minutes or less; reads "extra_minutes must be positive".
class InvalidExamExtension : public Refusal {
 public:
  InvalidExamExtension() : Refusal(kInvalid, "extra_minutes must be positive") {}
};

// Pauses a running exam: NotFound for a missing session, InvalidSessionStatus unless it is an
// exam in status "running". An exam already paused is returned as it is, nothing written.
// Otherwise paused_at becomes the database's now and pause_remaining_seconds the remaining
// seconds of the row just read. Returns the session read again.
Session PauseExamSession(Store& store, int64_t session_id);

// Resumes a paused exam: NotFound; InvalidSessionStatus unless it is a running exam with
// paused_at set. started_at moves forward by the time since paused_at (database clock), and the
// pause columns are cleared, only while paused_at is still set: a resume that lost the race
// changes nothing. Returns the session read again.
Session ResumeExamSession(Store& store, int64_t session_id);

// Adds extra minutes to a running exam, paused or not: InvalidExamExtension for 0 or less
// (before any read), NotFound, InvalidSessionStatus unless it is a running exam. The minutes are
// added in the statement, so concurrent extensions add up. Returns the session read again.
Session ExtendExamSession(Store& store, int64_t session_id, int extra_minutes);

}  // namespace orvella::repository
