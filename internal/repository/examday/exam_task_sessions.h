// What the start of one slot's exam reads besides the confirmation: the seated candidates of a
// slot's room before a practical exam may open it.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Check-ins with status "seated" of the task and slot, in the room group `group_id` (0: every
// group). One statement.
int CountSeatedCheckinsForSlot(Store& store, int64_t exam_task_id, int64_t slot_id,
                               int64_t group_id);

}  // namespace orvella::repository
