// The grading staff of an exam task: the posts, the accounts that may hold them, assigning one
// by hand or every eligible account to the whole task, a live grader's seats, and removal.
#include <string>
#include <vector>

#include "internal/features/grading/staff/handler.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/identity/user_json.h"
#include "internal/repository/identity/users.h"
#include "internal/services/exams/forms/grading_json.h"
#include "internal/services/exams/forms/request.h"
#include "platform/web/bind.h"
#include "platform/web/request.h"

namespace orvella::features::grading::staff {

using examkit::ToJSON;

// The array is created before the loop, so a task without graders answers {"items": []} and not
// null.
void Handler::ListGraders(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& g : repository::ListExamGraders(store, web::PathInt(c))) {
    items.push_back(ToJSON(g));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// The listing takes no task, so the same accounts come back whatever ID the path carries.
void Handler::ListEligibleGraders(web::Context& c) const {
  web::ojson items = web::ojson::array();
  for (const auto& u : repository::ListEligibleGraders(store))
    items.push_back(repository::ToJSON(u));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

// Only "user_id" is required. The group, the role and the seats may be left out and then reach the
// repository as 0 or empty.
void Handler::AssignGrader(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  int64_t group_id = 0;
  int64_t user_id = 0;
  std::string role;
  std::vector<std::string> seats;
  web::Binder b(c);
  b.Int("exam_group_id", group_id);
  b.Int("user_id", user_id).Required();
  b.Text("grading_role", role);
  b.Texts("seat_nos", seats);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  examkit::StaffAssign([&] {
    // Group IDs that are not positive are folded into 0, so an absent group and a value of -3 are
    // handed on alike, while 12 stays 12. The reply is written inside the callable, after the
    // assignment has returned, so a refused assignment does not send 201 first.
    c.JSON(201, ToJSON(repository::AssignExamGrader(store, task_id, group_id > 0 ? group_id : 0,
                                                    user_id, role, seats)));
  });
}

void Handler::AutoAssignGraders(web::Context& c) const {
  const int64_t task_id = web::PathInt(c);
  // The count is computed while the reply is being built; if the assignment throws, no reply has
  // been written and StaffChange sees the exception.
  examkit::StaffChange([&] {
    c.JSON(200, web::ojson{{"assigned", repository::AutoAssignExamGraders(store, task_id)}});
  });
}

// The ID in the path is that of a grader's post, not of a task, and it goes to the repository
// unchecked.
void Handler::UpdateGraderSeats(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::vector<std::string> seats;
  web::Binder b(c);
  b.Texts("seat_nos", seats);
  if (!b.Ok()) throw web::HttpError(400, b.Message());
  examkit::StaffChange(
      [&] { c.JSON(200, ToJSON(repository::UpdateExamGraderSeats(store, id, seats))); });
}

// The 204 is set only after the removal has returned; an exception from it skips the status and
// leaves the handler.
void Handler::DeleteGrader(web::Context& c) const {
  repository::DeleteExamGrader(store, web::PathInt(c));
  c.Status(204);
}

}  // namespace orvella::features::grading::staff
