#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "internal/features/examplanning/tasks/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/services/exams/forms/request.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::tasks {

namespace {

// Binds and checks a room group's body, then parses its times; refusals answer 400.
repository::ExamGroupInput BindGroup(web::Context& c) {
  repository::ExamGroupInput in;
  std::optional<std::string> start;
  std::optional<std::string> end;
  web::Binder b(c);
  b.Text("name", in.name).Required().MaxLen(256);
  b.Text("grade", in.grade).MaxLen(32);
  b.Text("class_name", in.class_name).MaxLen(128);
  b.Int("lab_id", in.lab_id);
  b.Text("paper_subject", in.paper_subject).MaxLen(32);
  b.Text("plan_start_at", start);
  b.Text("plan_end_at", end);
  b.Int("student_count", in.student_count);
  b.Int("sort_order", in.sort_order);
  b.Text("remark", in.remark);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  in.plan_start_at = examkit::ParseTimePtr(start, "plan_start_at");
  in.plan_end_at = examkit::ParseTimePtr(end, "plan_end_at");
  return in;
}

// Runs a group write and answers the planning store's refusals: the guard 409, a missing record
// `not_found` (404 when null), a planning rule 400 with its text. A storage failure is the
// route's failure.
template <typename F>
void GroupWrite(F&& write, const char* not_found) {
  try {
    write();
  } catch (const repository::ExamTaskNotEditable& e) {
    throw web::HttpError(409, e.what());
  } catch (const repository::NotFound&) {
    if (not_found == nullptr) throw;
    throw web::HttpError(400, not_found);
  } catch (const repository::ExamPlanningRefusal& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace

void Handler::CreateGroup(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  repository::ExamGroupInput in = BindGroup(c);
  GroupWrite([&] { c.JSON(201, ToJSON(repository::CreateExamGroup(store, task_id, in))); },
             "task or lab not found");
}

void Handler::UpdateGroup(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  repository::ExamGroupInput in = BindGroup(c);
  GroupWrite([&] { c.JSON(200, ToJSON(repository::UpdateExamGroup(store, id, in))); }, nullptr);
}

void Handler::DeleteGroup(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  GroupWrite([&] { repository::DeleteExamGroup(store, id); }, nullptr);
  c.Status(204);
}

}  // namespace orvella::features::examplanning::tasks
