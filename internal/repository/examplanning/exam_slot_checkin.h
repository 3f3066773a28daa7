// What exam-day admission writes on the planning rows of a slot and of a candidate: an on-site
// slot born with its check-in open, a slot's check-in opened and closed, and a candidate's roster
// moved to the seat they are admitted to. Each runs inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pg/pg.h"

namespace orvella::repository {

// Marks a slot just inserted (InsertExamSlots) as opened on site: check-in "open" since the slot's
// scheduled start, and the venue-pool flag.
void MarkExamSlotOpenedOnsite(pg::Tx& tx, int64_t slot_id, bool venue_pool);

// Opens the slot's check-in unless it is closed; the first opening time is kept. False when the
// slot is missing or its check-in closed (nothing written).
bool OpenExamSlotCheckinRow(pg::Tx& tx, int64_t slot_id);

// Closes the slot's check-in now (closing again moves the closing time); with `only_if_open`
// only while it is "open". Whether the row changed.
bool CloseExamSlotCheckinRow(pg::Tx& tx, int64_t slot_id, bool only_if_open);

// Sets the candidate's roster group, slot and seat.
void MoveExamCandidateToSeat(pg::Tx& tx, int64_t candidate_id, int64_t group_id, int64_t slot_id,
                             std::string_view seat_no);

}  // namespace orvella::repository
