/*
 * Claims a roster seat in one conditional UPDATE, so check and write are a single step; a
 * candidate already seated matches no row and the call returns without saying so.
 */
#include "internal/repository/examplanning/exam_terminal_seat.h"

#include <string>

namespace orvella::repository {

void ClaimExamCandidateRosterSeat(pg::Tx& tx, int64_t candidate_id, std::string_view seat_no,
                                  int64_t group_id) {
  // NULLIF turns a group_id of 0 into NULL, so a candidate without a group stays without one
  // instead of pointing at group 0.
  pg::Exec(tx,
           "UPDATE exam_candidates SET seat_no = $2,"
           " exam_group_id = COALESCE(exam_group_id, NULLIF($3::bigint, 0)), updated_at = now()"
           " WHERE id = $1 AND COALESCE(seat_no, '') = ''",
           candidate_id, std::string(seat_no), group_id);
}

}  // namespace orvella::repository
