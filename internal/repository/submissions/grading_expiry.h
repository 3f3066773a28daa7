// The lazy expiry of unsubmitted grading work: nothing runs on a timer; the grading views that
// show a task's open work delete its claims that have been held too long first.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Deletes the task's "pending" grading assignments created more than the task's claim time-out
// (grading_claim_timeout_minutes; 30 when unset or below 1) before the database's current time,
// whether claimed or handed out; nothing in live grading ("live"). Returns how many went. One
// statement; an unknown task deletes nothing.
int64_t ReleaseExpiredGradingClaims(Store& store, int64_t exam_task_id);

}  // namespace orvella::repository
