// The reads of the exam timers: the personal seats whose time is over, and the exam sessions
// whose slot has reached its planned start.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/sessions/session.h"

namespace orvella::repository {

// The seat rows of running exam sessions timed on their own whose time is over at `now`: rows of
// a session whose exam task (by the session rule; "preplanned" without one) admits continuously,
// or rows with personal timing; started, neither "submitted" nor "idle", and started at least
// the greater of (duration + extension) and 1 minutes before `now`. No order. One statement.
std::vector<SessionDevice> ListExpiredContinuousSeats(Store& store,
                                                      std::chrono::system_clock::time_point now);

// The pending exam sessions held in a slot's own session column whose slot is "planned" or
// "session_created" with a planned start at or before the database's time, earliest planned
// start first, at most `limit`. A session whose room runs a session is left out, so rooms still
// busy never hold back the others. One statement.
std::vector<int64_t> ListExamSessionsDueForAutoStart(Store& store, int limit);

}  // namespace orvella::repository
