// The proctor's door to an exam session: which exam task and room group a session serves, and
// whether the signed-in user may act on it as its proctor; and whether a session was voided by a
// reopen of its slot, after which no proctor may act on it any more.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::pg {
class Tx;
}

namespace orvella::repository {

struct ExamSlot;

struct ProctorSessionScope {
  int64_t task_id = 0;
  int64_t group_id = 0;  // the session's room group
  int64_t session_id = 0;
};

// The session's exam task and room group: the exam session mapping row of the session, else the
// exam slot whose own session it is; neither (a lesson, an exam made outside exam planning) is
// NotFound. The roles "admin" and "exam_staff" are granted. Any other user is granted when they
// belong to the session's room group as its proctor (see UserMayProctorGroup), whichever other
// groups of the task they proctor too; else PermissionDenied. One statement.
ProctorSessionScope GetProctorSessionScope(Store& store, int64_t user_id, std::string_view role,
                                           int64_t session_id);

// Whether the user proctors the room group of the task: a proctor dispatch of the task for that
// group, or a row among the group's proctors. One statement.
bool UserProctorsExamGroup(Store& store, int64_t user_id, int64_t exam_task_id,
                           int64_t exam_group_id);

// The room group the user proctors in the task: the group of their proctor dispatch of the task,
// else of their row among the task's group proctors (the lowest ID each); PermissionDenied when
// neither names one. One statement.
int64_t ResolveProctorGroupID(Store& store, int64_t user_id, int64_t exam_task_id);

// Every room group the user proctors in the task (a proctor dispatch of the task for the group,
// or a row among its proctors), ascending; empty when none. One statement.
std::vector<int64_t> ListProctorGroupIDs(Store& store, int64_t user_id, int64_t exam_task_id);

// Whether the user may act as proctor of the task's room group: always for the roles "admin" and
// "exam_staff"; anyone else only as a member of that group's proctors: a proctor dispatch of the
// task to the group, or a row among the group's proctors. One statement.
bool UserMayProctorGroup(Store& store, int64_t user_id, std::string_view role, int64_t exam_task_id,
                         int64_t group_id);

// The room's session of a slot for a proctor: the exam session mapping row of the slot and group,
// else the slot's own session when the slot is not a venue pool or the group is the slot's own
// (a venue pool's own session never stands in for another room). None without a slot.
std::optional<int64_t> ResolveSessionForProctorSlot(Store& store, const ExamSlot* slot,
                                                    int64_t group_id);

// Whether a reopen voided the session: an "exam_voided_reopen" event in its log or the marker
// "[已作废重开]" in its title. Throws NotFound for a missing session. One statement.
bool IsVoidedExamSession(Store& store, int64_t session_id);
// The same read inside the caller's transaction (a reopen's check under the task's lock).
bool IsVoidedExamSession(pg::Tx& tx, int64_t session_id);

}  // namespace orvella::repository
