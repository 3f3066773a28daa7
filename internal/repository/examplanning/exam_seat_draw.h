// The pre-planned seat draw: the candidates of each room group drawn by lot onto the group's
// seats, then their papers; and the room groups a user holds a draw post for.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Permutes the IDs uniformly (Fisher-Yates from the last position down, each index drawn from the
// cryptographic random source); a failure of the source throws std::runtime_error.
void ShuffleExamCandidates(std::vector<int64_t>& candidate_ids);

// Draws seats for the task's room groups in group order (sort order, ID); `group_ids` above 0
// restrict the draw to those groups. A group without a room, or whose room has no seats, is
// passed over. Its seats are its seat plan's when it has one, else its room's, in byte order;
// without reshuffle the seats its candidates hold are left out and only candidates without a
// seat are drawn. The k-th shuffled candidate gets the k-th seat and draw order k + 1, while
// seats last; a reshuffle leaves the candidates beyond the seats without one (so no seat is held
// twice). Then the paper draw runs over the drawn groups with the same reshuffle flag; that
// it finds nobody without a paper is no failure. One transaction under the task row's lock:
// seats and papers are written together or not at all. Returns the number of candidates seated.
// NotFound; ExamTaskNotEditable for an "active" or "finished" task; ExamPlanningRefusal
// "没有可抽签的考生（请确认名册与考位已准备）" when nobody was seated, and the paper draw's
// refusals.
int DrawExamCandidateSeats(Store& store, int64_t exam_task_id, bool reshuffle,
                           const std::vector<int64_t>& group_ids);

}  // namespace orvella::repository
