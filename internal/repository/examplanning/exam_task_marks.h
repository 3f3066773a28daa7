// What the work of other store folders writes on an exam task's and its slots' planning rows:
// the confirmation's marks of a slot that got its session and of the task it scheduled, and the
// results rebuild's clearing of the task's summary mark. Each runs inside the caller's
// transaction.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pg/pg.h"

namespace orvella::repository {

// Marks the slot "session_created" and gives it `session_id` unless it already has a session.
// The slot's session after the mark; none when the slot is missing.
std::optional<int64_t> MarkExamSlotSessionCreated(pg::Tx& tx, int64_t slot_id, int64_t session_id);

// Sets the task's status to "scheduled".
void MarkExamTaskScheduled(pg::Tx& tx, int64_t exam_task_id);

// Clears the task's summary_refresh_pending mark.
void ClearExamTaskSummaryRefresh(pg::Tx& tx, int64_t exam_task_id);

}  // namespace orvella::repository
