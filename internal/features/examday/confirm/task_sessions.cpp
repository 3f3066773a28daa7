// Starting and ending an exam task's sessions, and the start of one slot's exam for a room: the
// room's session made sure of (created through the confirmation when missing), never set running
// here. The task-wide start starts each room as every exam start does (its timer, streams,
// recordings, "session.start" to its terminals, the task's progress); the task-wide end closes
// each room's work as every exam end does (every seat holding a sheet handed in with its
// submission). Administrators and exam staff act on the whole task; a proctor only on the rooms
// of the groups he holds a post in.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/examday/confirm/handler.h"
#include "internal/features/examday/confirm/milestones.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_checkin.h"
#include "internal/repository/examday/exam_confirmation.h"
#include "internal/repository/examday/proctor_scope.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/exams/sessionlifecycle/start.h"
#include "pkg/subjects/subjects.h"
#include "platform/web/request.h"

namespace orvella::features::examday::confirm {
namespace {

constexpr char kNotOwnGroup[] = "只能开考本监考分组场次";

web::ojson ActionResultJSON(const repository::ExamTaskActionResult& r) {
  web::ojson j;
  j["started"] = r.started;
  j["ended"] = r.ended;
  j["skipped"] = r.skipped;
  if (!r.errors.empty()) {
    web::ojson errors = web::ojson::array();
    for (const std::string& e : r.errors) errors.push_back(e);
    j["errors"] = std::move(errors);
  }
  return j;
}

// Runs the task-wide action, reports it upward (`report` with the task ID) and answers.
template <typename F, typename R>
void AnswerTaskAction(web::Context& c, F&& act, R&& report) {
  const int64_t task_id = web::PathInt(c);
  repository::ExamTaskActionResult result;
  try {
    result = act(task_id);
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
  report(task_id);
  c.JSON(200, ActionResultJSON(result));
}

// The session's status; none when it cannot be read.
std::optional<std::string> SessionStatus(repository::Store& store, int64_t session_id) {
  try {
    return repository::GetSession(store, session_id).status;
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

// The room's session is finished: only a reopen of the room lets it sit the exam again.
[[noreturn]] void NeedReopen(int64_t session_id) {
  throw web::HttpError::WithBody(
      409, web::ojson{{"error", "本场课次已结束，请使用「重开本场」作废旧成绩后再考"},
                      {"session_id", session_id},
                      {"session_status", "finished"},
                      {"need_reopen", true}});
}

// The room groups a task-wide start or end by the caller acts on: none (the whole task) for
// administrators and exam staff; a proctor's own groups, 403 when he holds no post in the task
// (a task that does not exist answers 404 first).
std::optional<std::vector<int64_t>> CallerRoomGroups(web::Context& c, repository::Store& store,
                                                     int64_t task_id) {
  const auth::Claims& me = middleware::Caller(c);
  if (me.role == "admin" || me.role == "exam_staff") return std::nullopt;
  std::vector<int64_t> groups = repository::ListProctorGroupIDs(store, me.user_id, task_id);
  if (groups.empty()) {
    repository::GetExamTask(store, task_id);
    throw web::HttpError(403, kNotOwnGroup);
  }
  return groups;
}

void ReplySlot(web::Context& c, repository::ExamSlot slot, std::optional<int64_t> session_id) {
  slot.session_id = session_id;
  c.JSON(200, ToJSON(slot));
}

}  // namespace

void Handler::StartTask(web::Context& c) const {
  const sessionlifecycle::SessionStart start = sessionlifecycle::SessionStartOf(*this);
  AnswerTaskAction(
      c,
      [&](int64_t id) {
        return repository::StartExamTaskSessions(store, id, CallerRoomGroups(c, store, id),
                                                 [&](int64_t room) { start.StartPending(room); });
      },
      [&](int64_t id) { ReportExamining(sync, id); });
}

void Handler::EndTask(web::Context& c) const {
  AnswerTaskAction(
      c,
      [&](int64_t id) {
        return repository::EndExamTaskSessions(
            store, id, CallerRoomGroups(c, store, id),
            [&](int64_t room) { hand_ins.CloseEndedExam(room); });
      },
      [&](int64_t id) { ReportFinished(sync, store, id); });
}

void Handler::StartSlotExam(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const int64_t slot_id = web::PathInt(c, "slotId");
  const auth::Claims& me = middleware::Caller(c);
  const repository::ExamSlot slot = repository::GetExamSlot(store, slot_id);
  if (slot.exam_task_id != task_id) throw web::HttpError(400, "slot mismatch");
  const repository::ExamTask task = repository::GetExamTask(store, task_id);

  const std::string route_fail_text = c.FailText();
  int64_t group_id = 0;  // 0: every group of the slot
  if (me.role == "proctor") {
    // The slot's own room when the proctor holds it (whichever of his groups comes first), else,
    // for a venue pool, his first group's room.
    c.SetFailText("resolve proctor group failed");
    if (repository::UserProctorsExamGroup(store, me.user_id, task_id, slot.exam_group_id)) {
      group_id = slot.exam_group_id;
    } else {
      try {
        group_id = repository::ResolveProctorGroupID(store, me.user_id, task_id);
      } catch (const repository::PermissionDenied&) {
        throw web::HttpError(403, "未分配监考分组");
      }
      if (!slot.venue_pool) throw web::HttpError(403, kNotOwnGroup);
    }
    c.SetFailText(route_fail_text);
    if (const auto mine = repository::GetExamSlotGroupSessionID(store, slot.id, group_id)) {
      const std::optional<std::string> status = SessionStatus(store, *mine);
      if (!status || *status == "finished") NeedReopen(*mine);
      return ReplySlot(c, slot, mine);
    }
  } else if (slot.session_id && !slot.venue_pool) {
    if (SessionStatus(store, *slot.session_id) == "finished") NeedReopen(*slot.session_id);
    return ReplySlot(c, slot, slot.session_id);
  }

  if (subjects::NormalizeRuntimeMode(task.runtime_mode) == "practical") {
    c.SetFailText("check seated failed");
    if (repository::CountSeatedCheckinsForSlot(store, task_id, slot.id, group_id) < 1) {
      throw web::HttpError::WithBody(
          409, web::ojson{{"error", "纯实操开考前请先在「我的抽签」完成至少一名考生确认就位"},
                          {"code", "practical_no_seated"}});
    }
    c.SetFailText(route_fail_text);
  }

  // A refused creation still answers with the room's session when the mapping holds one now (a
  // start that raced this one made it).
  const auto refused = [&](const std::exception& e) {
    if (group_id > 0) {
      if (const auto mine = repository::GetExamSlotGroupSessionID(store, slot.id, group_id)) {
        return ReplySlot(c, slot, mine);
      }
    }
    throw web::HttpError(400, e.what());
  };
  repository::ExamConfirmResult created;
  try {
    created = repository::ConfirmExamScheduleForSlotsScoped(store, task_id, me.user_id, {slot.id},
                                                            group_id);
  } catch (const repository::ExamTaskNotEditable& e) {
    return refused(e);
  } catch (const repository::ExamPlanningRefusal& e) {
    return refused(e);
  } catch (const repository::InvalidSessionInput& e) {
    return refused(e);
  }
  const repository::ExamSlot again = repository::GetExamSlot(store, slot.id);
  std::optional<int64_t> session = again.session_id;
  if (group_id > 0) {
    session = repository::GetExamSlotGroupSessionID(store, slot.id, group_id);
    if (!session) session = created.sessions.front().session_id;
  } else if (!session) {
    session = created.sessions.front().session_id;
  }
  ReplySlot(c, again, session);
}

}  // namespace orvella::features::examday::confirm
