/*
 * Runs slot opening and seat picking for on-site admission. Both ways of creating a slot first
 * lock the task's row and then go through OpenOnsiteSlotLocked, which applies the mode, post,
 * group and clash rules before it inserts. Opening or closing an existing slot checks only that
 * the slot belongs to the task and then updates its row in a transaction of its own. The public
 * slot functions read the slot again after the commit, so callers get the stored state. Seat
 * functions only read, and share one query that derives free seats from plans, rooms, check-ins
 * and the roster.
 */
#include "internal/repository/examday/exam_onsite.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/examplanning/exam_policy.h"
#include "internal/repository/examplanning/exam_slot_checkin.h"
#include "internal/repository/examplanning/exam_task.h"
#include "pkg/text/text.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

struct OnsiteTask {
  ExamSlotTaskLock lock;
  std::string mode;  // normalised
};

// The task's row locked for the rest of the transaction. NotFound.
OnsiteTask LockTaskForOnsite(pg::Tx& tx, int64_t task_id) {
  // A second opening of the same task waits here until the first transaction ends, so what is read
  // afterwards about its slots cannot be changed by a competing opening.
  const pg::Result r = pg::Exec(tx,
                                "SELECT name, status, duration_minutes, admission_mode"
                                " FROM exam_tasks WHERE id = $1 FOR UPDATE",
                                task_id);
  if (r.empty()) throw NotFound();
  return {.lock = {.id = task_id,
                   .name = pg::Text(r[0][0]),
                   .status = pg::Text(r[0][1]),
                   .duration_minutes = static_cast<int>(pg::Int(r[0][2]))},
          .mode = NormalizeAdmissionMode(pg::Text(r[0][3]))};
}

// The acting user's draw posts allow the opening: only users whose role is "draw_staff" are
// checked.
void CheckOnsiteDrawPosts(Store& store, int64_t task_id, int64_t user_id, int64_t group_id,
                          bool venue_pool) {
  // An ID of 0 or less means no acting user, as EnsureContinuousSlot passes, and skips the post
  // check.
  if (user_id <= 0) return;
  const pg::Result role = store.pool.Query("SELECT role FROM users WHERE id = $1", user_id);
  if (role.empty()) throw NotFound();
  if (pg::Text(role[0][0]) != "draw_staff") return;
  const ExamDrawPosts posts = GetExamDrawPosts(store, task_id, user_id);
  if (!posts.task_level && posts.group_ids.empty()) throw ExamCheckinRefused("未分配抽签岗位");
  // A pool belongs to no single group, so any post in the task is enough for it; a group slot
  // needs a post that covers that group.
  if (!venue_pool && !posts.Covers(group_id)) throw ExamCheckinRefused("只能为本组临场建场");
}

// Steps of an on-site opening under the task's lock; the new slot's ID.
int64_t OpenOnsiteSlotLocked(Store& store, pg::Tx& tx, OnsiteTask& task, int64_t group_id,
                             const std::string& title, bool venue_pool, int64_t acting_user_id) {
  if (task.mode != "onsite_room" && task.mode != "onsite_central" && task.mode != "continuous" &&
      task.mode != "walkin_start") {
    throw ExamCheckinRefused("当前入场模式不支持临场建场");
  }
  if (venue_pool && task.mode == "onsite_room") {
    throw ExamCheckinRefused("单室模式不能开跨考场签到池");
  }
  // This check and the group list read through the store, not through tx, so they would not see
  // rows written by this transaction; they come before the insert.
  CheckOnsiteDrawPosts(store, task.lock.id, acting_user_id, group_id, venue_pool);
  const std::vector<ExamGroup> groups = ListExamGroups(store, task.lock.id);
  if (groups.empty()) throw ExamCheckinRefused("请先配置考场分组");
  const ExamGroup* group = nullptr;
  if (group_id > 0) {
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [&](const ExamGroup& g) { return g.id == group_id; });
    if (it == groups.end()) throw ExamCheckinRefused("group does not belong to task");
    if (!it->lab_id) throw ExamCheckinRefused("分组未绑定实验室");
    group = &*it;
  } else if (venue_pool || task.mode == "onsite_central") {
    // A pool slot still stores a group in its row, so the first listed group with a room stands in
    // when the caller names none.
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [](const ExamGroup& g) { return g.lab_id.has_value(); });
    if (it == groups.end()) throw ExamCheckinRefused("没有可用考场");
    group = &*it;
    venue_pool = true;
  } else {
    throw ExamCheckinRefused("请选择考场分组");
  }
  // A new pool clashes only with an open pool, while a group slot clashes with an open pool or an
  // open slot of its own group. The next number is the highest plus one, so slots 1, 2 and 5 give
  // 6, and a task without slots gives 1. Both answers hold until the insert only because the task
  // is locked.
  const pg::Result state = pg::Exec(
      tx,
      "SELECT (SELECT title FROM exam_slots WHERE exam_task_id = $1 AND checkin_status = 'open'"
      "   AND (COALESCE(venue_pool, false) OR (NOT $3::boolean AND exam_group_id = $2))"
      "   ORDER BY id DESC LIMIT 1),"
      " (SELECT COALESCE(max(slot_no), 0) + 1 FROM exam_slots WHERE exam_task_id = $1)",
      task.lock.id, group->id, venue_pool);
  if (!state[0][0].is_null()) {
    throw ExamCheckinRefused("已有签到中的场次「" + pg::Text(state[0][0]) +
                             "」，请先继续扫码或关签到后再新建");
  }
  const int slot_no = static_cast<int>(pg::Int(state[0][1]));
  std::string name = text::TrimSpace(title);
  // A title of blanks counts as empty. For task "T", group "A" and number 3 the name becomes
  // "T-A-第3场", or "T-总抽签第3场" for a pool.
  if (name.empty()) {
    name = venue_pool ? task.lock.name + "-总抽签第" + std::to_string(slot_no) + "场"
                      : task.lock.name + "-" + group->name + "-第" + std::to_string(slot_no) + "场";
  }
  const int64_t id = InsertExamSlots(tx, task.lock,
                                     {{.exam_group_id = group->id,
                                       .slot_no = slot_no,
                                       .title = name,
                                       .scheduled_start_at = std::chrono::system_clock::now()}})[0];
  // Runs in the same transaction as the insert, so no other connection sees the slot before it is
  // marked as opened.
  MarkExamSlotOpenedOnsite(tx, id, venue_pool);
  return id;
}

// The task and slot IDs arrive separately from the caller, so the pairing is checked before
// anything is written.
ExamSlot SlotOfTask(Store& store, int64_t task_id, int64_t slot_id) {
  ExamSlot slot = GetExamSlot(store, slot_id);
  if (slot.exam_task_id != task_id) throw ExamCheckinRefused("slot does not belong to task");
  return slot;
}

}  // namespace

ExamSlot OpenOnsiteSlot(Store& store, int64_t task_id, int64_t group_id, std::string_view title,
                        bool venue_pool, int64_t acting_user_id) {
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    OnsiteTask task = LockTaskForOnsite(tx, task_id);
    // These two modes force a pool whatever the caller asked, so a missing group is refused only
    // in "onsite_room" and "walkin_start".
    const bool pool = venue_pool || task.mode == "onsite_central" || task.mode == "continuous";
    return OpenOnsiteSlotLocked(store, tx, task, group_id, std::string(title), pool,
                                acting_user_id);
  });
  return GetExamSlot(store, id);
}

ExamSlot OpenSlotCheckin(Store& store, int64_t task_id, int64_t slot_id) {
  const ExamSlot slot = SlotOfTask(store, task_id, slot_id);
  if (slot.checkin_status == "closed") throw ExamCheckinRefused(kCheckinClosed, Refusal::kConflict);
  // The status read above was not under a lock, so the update reports whether it still applied,
  // and false is answered like a slot already closed.
  const bool opened =
      store.pool.WithTx([&](pg::Work& tx) { return OpenExamSlotCheckinRow(tx, slot_id); });
  if (!opened) throw ExamCheckinRefused(kCheckinClosed, Refusal::kConflict);  // closed meanwhile
  return GetExamSlot(store, slot_id);
}

ExamSlot CloseSlotCheckin(Store& store, int64_t task_id, int64_t slot_id) {
  // Called only for its exceptions; the slot it returns is not needed.
  SlotOfTask(store, task_id, slot_id);
  store.pool.WithTx([&](pg::Work& tx) { CloseExamSlotCheckinRow(tx, slot_id, false); });
  return GetExamSlot(store, slot_id);
}

ExamSlot EnsureContinuousSlot(Store& store, int64_t task_id) {
  const int64_t id = store.pool.WithTx([&](pg::Work& tx) {
    OnsiteTask task = LockTaskForOnsite(tx, task_id);
    if (task.mode != "continuous") throw ExamCheckinRefused("仅随到随考模式可使用连续场次");
    // The lowest ID wins even when a later slot is already open: with 4 closed, 7 not open and 9
    // open, slot 7 is chosen and opened. A null check-in status counts as not open.
    const pg::Result found = pg::Exec(
        tx,
        "SELECT id, COALESCE(checkin_status, 'not_open') FROM exam_slots"
        " WHERE exam_task_id = $1 AND COALESCE(checkin_status, 'not_open') IN ('open', 'not_open')"
        " AND status IN ('planned', 'session_created', 'running') ORDER BY id LIMIT 1",
        task_id);
    if (found.empty()) {
      // Reuses the lock already held. Group 0 with the pool flag selects the first group with a
      // room. A racing caller waits for the lock and then finds this slot instead of making
      // another.
      return OpenOnsiteSlotLocked(store, tx, task, 0, task.lock.name + "-连续开放", true, 0);
    }
    const int64_t slot_id = pg::Int(found[0][0]);
    if (pg::Text(found[0][1]) != "open") OpenExamSlotCheckinRow(tx, slot_id);
    return slot_id;
  });
  return GetExamSlot(store, id);
}

namespace {

// The seats of the slot not seated in the task for their group, in pick order; with
// `roster_free` false also less the roster seats of the slot.
std::vector<FreeSeat> SlotSeatsNotSeated(Store& store, const ExamSlot& slot, bool roster_free) {
  // A group with any plan rows offers only those: a plan of 20 seats in a room of 30 yields 20.
  // Check-ins and roster entries with an empty seat number block nothing. Byte order puts "A10"
  // before "A2".
  static const std::string kSql =
      "WITH grp AS (SELECT g.id, g.lab_id, g.sort_order FROM exam_groups g"
      "   WHERE g.exam_task_id = $1 AND CASE WHEN $4::boolean THEN g.lab_id IS NOT NULL"
      "   ELSE g.id = $3 END),"
      " seat AS ("
      "   SELECT grp.id AS gid, grp.sort_order AS ord, p.seat_no FROM grp"
      "     JOIN exam_group_seat_plans p ON p.exam_group_id = grp.id"
      "   UNION"
      "   SELECT grp.id, grp.sort_order, s.seat_no FROM grp JOIN seats s ON s.lab_id = grp.lab_id"
      "    WHERE NOT EXISTS (SELECT 1 FROM exam_group_seat_plans p WHERE p.exam_group_id = grp.id))"
      " SELECT seat.gid, seat.seat_no FROM seat"
      " WHERE NOT EXISTS (SELECT 1 FROM exam_checkins ci WHERE ci.exam_task_id = $1"
      "     AND ci.exam_group_id = seat.gid AND ci.status = 'seated' AND ci.seat_no <> ''"
      "     AND ci.seat_no = seat.seat_no)"
      "   AND ($5::boolean OR NOT EXISTS (SELECT 1 FROM exam_candidates c"
      "     WHERE c.exam_task_id = $1 AND c.exam_group_id = seat.gid AND c.exam_slot_id = $2"
      "     AND c.seat_no <> '' AND c.seat_no = seat.seat_no))"
      " ORDER BY seat.ord, seat.gid, seat.seat_no COLLATE \"C\"";
  std::vector<FreeSeat> out;
  for (const pg::Row& r : store.pool.Query(kSql, slot.exam_task_id, slot.id, slot.exam_group_id,
                                           slot.venue_pool, roster_free)) {
    out.push_back({.group_id = pg::Int(r[0]), .seat_no = pg::Text(r[1])});
  }
  return out;
}

}  // namespace

std::vector<FreeSeat> ListFreeSeatsForCheckin(Store& store, const ExamSlot& slot) {
  return SlotSeatsNotSeated(store, slot, false);
}

// With 30 seats, 12 of them seated and 5 others held by this slot's roster, this gives 18 while
// the free list has 13.
int CountSeatsLeftForCheckin(Store& store, const ExamSlot& slot) {
  return static_cast<int>(SlotSeatsNotSeated(store, slot, true).size());
}

std::size_t ShuffleIndex(std::size_t n, std::chrono::system_clock::time_point now) {
  if (n == 0) throw std::invalid_argument("empty");
  if (n == 1) return 0;
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // The cast to unsigned comes before the modulo, so a time before the epoch cannot give a
  // negative index. For example, 1000000000 ns with n of 7 gives 6.
  return static_cast<std::size_t>(static_cast<uint64_t>(ns) % n);
}

SeatPick PickSeatForCheckin(Store& store, const ExamSlot& slot) {
  const std::vector<FreeSeat> free = ListFreeSeatsForCheckin(store, slot);
  if (free.empty()) throw ExamCheckinRefused(kNoFreeSeat, Refusal::kConflict);
  // The index is in range because an empty list was refused above. The pick reserves nothing: the
  // seat leaves the free list once a seated check-in or a roster entry of the slot names it.
  const FreeSeat& chosen = free[ShuffleIndex(free.size(), std::chrono::system_clock::now())];
  return {.group_id = chosen.group_id,
          .seat_no = chosen.seat_no,
          .free_count = static_cast<int>(free.size())};
}

}  // namespace orvella::repository
