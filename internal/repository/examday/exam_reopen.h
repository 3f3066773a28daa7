// The reopen of one room's exam for a slot: the room's exam session is voided (what it collected
// thrown away, finished with a marker in its title, unmapped from the slot and room group) and a
// fresh pending session is created in its place through the confirmation's creation step. The
// candidates' check-ins and seats stay. Also the voided sessions of a slot and room group.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"

namespace orvella::repository {

// The marker a voided session's title carries.
inline constexpr char kVoidedTitleMarker[] = "[已作废重开]";

// One voided session of a slot and room group, with the counts its void event recorded.
struct VoidedExamSession {
  int64_t session_id = 0;
  std::string title;   // "" when missing
  std::string status;  // "" when missing
  std::optional<std::chrono::system_clock::time_point> voided_at;
  int64_t voided_subs = 0;
  int64_t voided_answers = 0;
};

// One entry per "exam_voided_reopen" event whose payload names the slot and group, with its
// session, newest event first (time, then ID, descending). One statement.
std::vector<VoidedExamSession> ListVoidedSessionsForSlotGroup(Store& store, int64_t slot_id,
                                                              int64_t group_id);
// The same for several (slot, group) pairs at once, keyed by the pair (pairs without voided
// sessions absent); one statement, none for an empty list.
std::map<std::pair<int64_t, int64_t>, std::vector<VoidedExamSession>>
ListVoidedSessionsForSlotGroups(Store& store,
                                const std::vector<std::pair<int64_t, int64_t>>& slot_groups);

struct ReopenSlotExamResult {
  int64_t old_session_id = 0;
  int64_t new_session_id = 0;
  int64_t slot_id = 0;
  int64_t exam_group_id = 0;
  int64_t voided_subs = 0;
  int64_t voided_ans = 0;
};

// A reopen refused, its text as the proctor reads it.
class ReopenRefused : public Refusal {
 public:
  explicit ReopenRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// Reopens the room's exam of the slot and group. The checks come first and change nothing:
// the task (NotFound; "考务已结束，不能重开场次" when finished), the slot (NotFound;
// "场次与考务不匹配" for another task's), the group ("场次不属于该考场" unless the slot's own or
// the slot is a venue pool; "考场未绑定实验室" when not a group of the task with a room), the
// room's session (ResolveSessionForProctorSlot; "本场尚无课次，无需重开；请直接开始本场考试" for
// none), that session (NotFound; "当前课次不是考试课次", "考试进行中，请先结束本场再重开",
// "当前课次状态为 <status>，不能重开" unless "finished" or "pending";
// "当前课次已作废，请刷新后对新课次操作" when voided).
//
// Then one transaction under the task's row lock, in which the voided check runs again (a racing
// reopen is refused by it): the old session's answer sheets and submissions voided and their
// grading cancelled (a failure fails the reopen), its terminal rows back to "idle";
// the session finished and its title marked; the event "exam_voided_reopen"; the mapping row of
// the slot and group deleted; the slot's own session cleared (and the slot "planned") when it was
// the old one; the new session made by the confirmation's creation step (teacher: the group's
// primary proctor, else `acting_user_id`) or, when that made none, the one the mapping names
// ("重开后未能创建新课次" when neither); the event "exam_reopened" on it. The terminal rows, the
// title and the events are best effort: each under a savepoint, its failure passed over. Any
// other failure rolls the whole transaction back.
ReopenSlotExamResult ReopenSlotExamForGroup(Store& store, int64_t exam_task_id, int64_t slot_id,
                                            int64_t group_id, int64_t acting_user_id,
                                            int64_t admin_user_id);

}  // namespace orvella::repository
