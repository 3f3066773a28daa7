// The signed-in user's own grading posts.
#include "internal/repository/gradingreads/my_tasks.h"
#include "internal/features/grading/grades/handler.h"
#include "internal/middleware/caller.h"
#include "internal/services/exams/forms/personal_page.h"
#include "platform/web/request.h"

namespace orvella::features::grading::grades {

namespace {

using repository::MyGradingTaskRow;

// Shapes one post for the list reply. The policy is read from review_policy but sent as
// "grading_review_policy", the key the grading room reply uses as well.
web::ojson GradingTaskJSON(const MyGradingTaskRow& r) {
  return web::ojson{{"exam_task_id", r.exam_task_id},
                    {"task_name", r.task_name},
                    {"exam_group_id", r.exam_group_id},
                    {"group_name", r.group_name},
                    {"grading_role", r.grading_role},
                    {"grading_mode", r.grading_mode},
                    {"task_status", r.task_status},
                    {"grading_review_policy", r.review_policy},
                    {"my_pending_grader", r.my_pending_grader},
                    {"my_pending_arbitrator", r.my_pending_arbitrator},
                    {"my_pending_chief", r.my_pending_chief}};
}

}  // namespace

void Handler::ListMyGradingTasks(web::Context& c) const {
  const auth::Claims& me = middleware::StaffCaller(c);
  // The user ID comes from the caller's claims and not from the query, so the request cannot ask
  // for another user's posts. "mode" and "role" are handed on as received, without a check here.
  // GradingTaskJSON is passed as a function, which leaves PageJSON to apply it to the rows of the
  // page.
  c.JSON(200, examkit::PageJSON(repository::ListMyGradingTasksFilteredPaged(
                                    store, me.user_id, c.Query("mode"), c.Query("role"),
                                    examkit::PersonalPage(c, 20)),
                                GradingTaskJSON));
}

}  // namespace orvella::features::grading::grades
