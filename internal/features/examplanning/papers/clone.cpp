/*
 * Copies the task named in the path on behalf of the caller, with a name and planned times taken
 * from the body, and answers 201 with the copy.
 */
#include <optional>
#include <string>

#include "internal/features/examplanning/papers/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/examplanning/exam_task_clone.h"
#include "internal/services/exams/forms/request.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::examplanning::papers {

void Handler::CloneTask(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // The body is optional: what cannot be bound is passed over.
  std::string name;
  std::optional<std::string> start, end;
  web::Binder b(c);
  b.Text("name", name).MaxLen(256);
  b.Text("plan_start_at", start);
  b.Text("plan_end_at", end);
  // The times are bound as optional text and parsed apart from the binder, each with its field
  // name; the binder's verdict is not consulted.
  const std::optional<examkit::TimePoint> plan_start =
      examkit::ParseTimePtr(start, "plan_start_at");
  const std::optional<examkit::TimePoint> plan_end = examkit::ParseTimePtr(end, "plan_end_at");
  const repository::ExamTask copy =
      repository::CloneExamTask(store, id, middleware::CallerID(c), name, plan_start, plan_end);
  c.JSON(201, ToJSON(copy));
}

}  // namespace orvella::features::examplanning::papers
