// The roster seat a candidate takes when a seat terminal admits it (walk-in and continuous
// admission): written inside the caller's admission transaction.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pg/pg.h"

namespace orvella::repository {

// The candidate's roster row takes `seat_no` and, when it has no room group, `group_id`, but only
// while its own seat number is empty (NULL read as ""); updated_at now.
void ClaimExamCandidateRosterSeat(pg::Tx& tx, int64_t candidate_id, std::string_view seat_no,
                                  int64_t group_id);

}  // namespace orvella::repository
