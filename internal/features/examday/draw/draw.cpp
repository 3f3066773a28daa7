// The draw desk: the pre-planned seat draw of a task, the caller's own draw posts and the slots
// of a task as the desk sees them. Draw staff act only within their posts; administrators and
// exam staff pass without a post.
#include <string>
#include <vector>

#include "internal/features/examday/draw/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examday/exam_draw_desk.h"
#include "internal/repository/examplanning/exam_seat_draw.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/request.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::examday::draw {

web::ojson ToJSON(const repository::MyDrawTaskRow& r);

namespace {

constexpr char kDrawStaffRole[] = "draw_staff";

// The groups a draw is restricted to: for draw staff their own group posts of the task (all of
// them, or the one named), for everyone else the group named (none: every group).
std::vector<int64_t> DrawGroups(repository::Store& store, web::Context& c, int64_t task_id,
                                int64_t group_id) {
  const auth::Claims& me = middleware::Caller(c);
  if (me.role != kDrawStaffRole) {
    if (group_id > 0) return {group_id};
    return {};
  }
  c.SetFailText("resolve draw groups failed");
  const std::vector<int64_t> mine =
      repository::GetExamDrawPosts(store, task_id, me.user_id).group_ids;
  if (mine.empty()) throw web::HttpError(403, "未分配抽签分组");
  if (group_id <= 0) return mine;
  for (int64_t g : mine) {
    if (g == group_id) return {group_id};
  }
  throw web::HttpError(403, "只能对本组执行抽签");
}

}  // namespace

// A draw post's row of the caller's list (only this handler shows it).
web::ojson ToJSON(const repository::MyDrawTaskRow& r) {
  web::ojson j;
  j["exam_task_id"] = r.exam_task_id;
  j["task_name"] = r.task_name;
  j["exam_group_id"] = r.exam_group_id;
  j["group_name"] = r.group_name;
  web::PutNonEmpty(j, "lab_name", r.lab_name);
  j["task_status"] = r.task_status;
  j["admission_mode"] = r.admission_mode;
  web::PutNonEmpty(j, "runtime_mode", r.runtime_mode);
  j["candidate_count"] = r.candidate_count;
  j["seated_count"] = r.seated_count;
  j["closed_slot_count"] = r.closed_slot_count;
  j["open_slot_count"] = r.open_slot_count;
  j["slot_count"] = r.slot_count;
  web::PutOpt(j, "open_slot_id", r.open_slot_id);
  if (r.open_slot_id) j["open_slot_title"] = r.open_slot_title;
  return j;
}

void Handler::DrawSeats(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const std::string reshuffle_text = c.Query("reshuffle");
  const bool reshuffle = reshuffle_text == "1" || reshuffle_text == "true";
  const std::string route_text = c.FailText();
  const std::vector<int64_t> groups =
      DrawGroups(store, c, task_id, web::QueryInt(c, "group_id").value_or(0));
  c.SetFailText(route_text);
  const int assigned = examkit::AnswerPlanningChange(
      [&] { return repository::DrawExamCandidateSeats(store, task_id, reshuffle, groups); });
  c.JSON(200, web::ojson{{"assigned", assigned}});
}

void Handler::ListMyDrawTasks(web::Context& c) const {
  const auth::Claims& me = middleware::Caller(c);
  const auto page = repository::ListMyDrawTasksPaged(store, me.user_id, middleware::Page(c));
  web::ojson items = web::ojson::array();
  for (const auto& r : page.items) items.push_back(ToJSON(r));
  c.JSON(200, web::ojson{{"items", std::move(items)},
                         {"total", page.total},
                         {"page", page.page},
                         {"page_size", page.page_size}});
}

void Handler::ListSlotsForDraw(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  const auth::Claims& me = middleware::Caller(c);
  if (me.role == kDrawStaffRole) {
    const std::string route_text = c.FailText();
    c.SetFailText("access check failed");
    const repository::ExamDrawPosts posts =
        repository::GetExamDrawPosts(store, task_id, me.user_id);
    if (!posts.task_level && posts.group_ids.empty()) {
      throw web::HttpError(403, "未分配该考务抽签岗位");
    }
    c.SetFailText(route_text);
  }
  web::ojson items = web::ojson::array();
  for (const auto& s : repository::ListExamSlots(store, task_id)) items.push_back(ToJSON(s));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::features::examday::draw
