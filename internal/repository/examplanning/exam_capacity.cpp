/*
 * Works out how many candidates a slot of a group can take. The two database overloads run the
 * same counting query, on the pool or inside the caller's transaction, and pass the counts to the
 * overload that holds the rule.
 */
#include "internal/repository/examplanning/exam_capacity.h"

#include <string>

#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"

namespace orvella::repository {
namespace {

// With a NULL lab_id the second count is 0, because a comparison with NULL matches no row.
const std::string kCountsSQL =
    "SELECT (SELECT count(*) FROM exam_group_seat_plans WHERE exam_group_id = $1)::int,"
    " (SELECT count(*) FROM seats WHERE lab_id = $2)::int";

ExamGroupSeatCounts ReadCounts(const pg::Row& r) {
  return {.seat_plans = r[0].as<int>(), .room_seats = r[1].as<int>()};
}

}  // namespace

int GroupSchedulingCapacity(const ExamGroup& group, const ExamGroupSeatCounts& counts) {
  // Plan rows win over the room, and need no room: 20 plan rows in a room of 30 seats give 20.
  if (counts.seat_plans > 0) return counts.seat_plans;
  if (!group.lab_id) throw ExamPlanningRefusal("group has no lab assigned");
  if (counts.room_seats <= 0) {
    throw ExamPlanningRefusal("lab for group " + text::Quote(group.name) + " has no seats");
  }
  return counts.room_seats;
}

int GroupSchedulingCapacity(Store& store, const ExamGroup& group) {
  const pg::Row r = store.pool.QueryRow(kCountsSQL, group.id, group.lab_id);
  return GroupSchedulingCapacity(group, ReadCounts(r));
}

int GroupSchedulingCapacity(pg::Tx& tx, const ExamGroup& group) {
  const pg::Result res = pg::Exec(tx, kCountsSQL, group.id, group.lab_id);
  return GroupSchedulingCapacity(group, ReadCounts(res[0]));
}

}  // namespace orvella::repository
