// The proctor's door to an exam session: which exam task and room group a session serves, and
// whether the signed-in user may act on it as its proctor; and whether a session was voided by a
// reopen of its slot, after which no proctor may act on it any more.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct ProctorSessionScope {
  int64_t task_id = 0;
  int64_t group_id = 0;  // the session's room group
  int64_t session_id = 0;
};

// The session's exam task and room group: the exam session mapping row of the session, else the
// exam slot whose own session it is; neither (a lesson, an exam made outside exam planning) is
// NotFound. The roles "admin" and "exam_staff" are granted. Any other user is granted when they
// proctor the session's room group (UserProctorsExamGroup), whatever other groups of the task
// they proctor too; else PermissionDenied. One statement.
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

// Whether a reopen voided the session: an "exam_voided_reopen" event in its log or the marker
// "[已作废重开]" in its title. Throws NotFound for a missing session. One statement.
bool IsVoidedExamSession(Store& store, int64_t session_id);

}  // namespace orvella::repository
