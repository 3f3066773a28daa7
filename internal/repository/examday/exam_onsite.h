// On-site admission: slots opened at the draw desk (for one room group, or a venue pool over every
// room of the task), their check-in opened and closed, the continuous slot of the mode
// "continuous", the free seats of a slot and the seat pick among them, and a draw-staff user's
// posts of a task.
//
// Opening an on-site slot and making sure of the continuous slot lock the task's row (FOR UPDATE)
// for their whole transaction, the lock the session creation of the schedule confirmation takes:
// the one-open-check-in rule, the slot number and the insert are decided under it, so racing
// openings never make two open check-ins of one room group (or two open venue pools of a task).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_staff.h"  // ExamDrawPosts

namespace orvella::repository {

inline constexpr char kCheckinNotOpen[] = "签到未开放";
inline constexpr char kCheckinClosed[] = "签到已结束";
inline constexpr char kNoFreeSeat[] = "本场已无空位";

// A free seat of a slot: the room group whose room holds it and its number.
struct FreeSeat {
  int64_t group_id = 0;
  std::string seat_no;
};

// The seat chosen for a check-in and how many seats were free (the chosen one included).
struct SeatPick {
  int64_t group_id = 0;
  std::string seat_no;
  int free_count = 0;
};

// Opens a slot on site (check-in born open). NotFound for an unknown task; ExamCheckinRefused with
// the text of each rule of the admission mode, the acting draw-staff user's posts, the room group
// and the one open check-in. A "draft" or "grouping" task becomes "scheduled". One transaction
// under the task's lock.
ExamSlot OpenOnsiteSlot(Store& store, int64_t task_id, int64_t group_id, std::string_view title,
                        bool venue_pool, int64_t acting_user_id);

// Opens the slot's check-in (the first opening time kept). NotFound; ExamCheckinRefused("slot
// does not belong to task") for another task's slot, (kCheckinClosed) once it is closed.
ExamSlot OpenSlotCheckin(Store& store, int64_t task_id, int64_t slot_id);
// Closes the slot's check-in in any state. NotFound; "slot does not belong to task".
ExamSlot CloseSlotCheckin(Store& store, int64_t task_id, int64_t slot_id);

// The task's continuous slot: its oldest slot still admitting (check-in open or not yet open,
// not finished), its check-in opened when needed, else a new venue-pool slot "<task>-连续开放".
// ExamCheckinRefused("仅随到随考模式可使用连续场次") outside the mode "continuous".
ExamSlot EnsureContinuousSlot(Store& store, int64_t task_id);

// The free seats of the slot, in group order (sort order, ID) and, within a group, in byte order
// of the seat numbers: a group's seat plan when it has rows, else its room's seats, less the
// seats seated in any slot of the task for that group and the roster seats of this slot. A
// venue-pool slot spans every group with a room, another slot its own group. One statement.
std::vector<FreeSeat> ListFreeSeatsForCheckin(Store& store, const ExamSlot& slot);

// The seats of the slot still to be taken: the same seats less only those seated, so a roster
// seat whose candidate has not come yet still counts. What decides whether a check-in took the
// slot's last seat.
int CountSeatsLeftForCheckin(Store& store, const ExamSlot& slot);

// A position in [0, n): the time in nanoseconds since the epoch modulo n. Throws
// std::invalid_argument("empty") for n of 0.
std::size_t ShuffleIndex(std::size_t n, std::chrono::system_clock::time_point now);

// One of the free seats (ShuffleIndex at the current time) and their number;
// ExamCheckinRefused(kNoFreeSeat) when none is free.
SeatPick PickSeatForCheckin(Store& store, const ExamSlot& slot);

}  // namespace orvella::repository
