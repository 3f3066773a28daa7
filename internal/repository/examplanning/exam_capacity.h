// The scheduling capacity of a room group: how many candidates one slot of the group takes. It is
// the number of the group's seat-plan rows when it has any, else the number of seats of its room;
// computed on every use, never stored.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"

namespace orvella::repository {

struct ExamGroup;

// Seat-plan rows and room seats of one group, as the capacity reads them.
struct ExamGroupSeatCounts {
  int seat_plans = 0;
  int room_seats = 0;
};

// At least 1. ExamPlanningRefusal "group has no lab assigned" (no plan, no room) or
// "lab for group %q has no seats" (no plan, a room without seats; the group's name quoted).
int GroupSchedulingCapacity(Store& store, const ExamGroup& group);
int GroupSchedulingCapacity(pg::Tx& tx, const ExamGroup& group);

// The same rule over counts already read.
int GroupSchedulingCapacity(const ExamGroup& group, const ExamGroupSeatCounts& counts);

}  // namespace orvella::repository
