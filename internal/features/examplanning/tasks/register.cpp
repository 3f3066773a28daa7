// Rows of the exam task and room group API: exam staff read and exam managers write in a school;
// an upper node plans tasks for its schools with the same endpoints, for administrators only.
#include <memory>

#include "internal/features/examplanning/tasks/handler.h"
#include "internal/features/examplanning/tasks/tasks.h"

namespace orvella::features::examplanning {
namespace {

using H = tasks::Handler;
using middleware::Bind;

void RegisterTaskWrites(web::Group& writers, const std::shared_ptr<const H>& h) {
  writers.POST("/exam-tasks", Bind(h, &H::CreateTask), "create failed");
  writers.PUT("/exam-tasks/:id", Bind(h, &H::UpdateTask), "update failed");
  writers.DELETE_("/exam-tasks/:id", Bind(h, &H::DeleteTask), "delete failed");
  writers.POST("/exam-tasks/:id/groups", Bind(h, &H::CreateGroup), "create failed");
  writers.PUT("/exam-groups/:id", Bind(h, &H::UpdateGroup), "update failed");
  writers.DELETE_("/exam-groups/:id", Bind(h, &H::DeleteGroup), "delete failed");
}

void RegisterTaskReads(web::Group& readers, const std::shared_ptr<const H>& h) {
  readers.GET("/exam-tasks", Bind(h, &H::ListTasks), "list failed");
  readers.GET("/exam-tasks/:id", Bind(h, &H::GetTask), "get failed");
}

}  // namespace

void RegisterTasksRows(middleware::RouteGroups& g, TasksDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  RegisterTaskReads(g.exam_staff, h);
  RegisterTaskWrites(g.exam_managers, h);
  g.exam_staff.GET("/my-exam-assignments", Bind(h, &H::ListMyAssignments),
                   "list assignments failed");
  g.exam_staff.GET("/exam-tasks/:id/dispatch", Bind(h, &H::GetDispatch), "dispatch lookup failed");
  g.exam_managers.POST("/exam-webhook/events", Bind(h, &H::ReceiveWebhook), "webhook failed");
}

void RegisterUpperTasksRows(middleware::RouteGroups& g, TasksDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  RegisterTaskReads(g.admin, h);
  RegisterTaskWrites(g.admin, h);
}

}  // namespace orvella::features::examplanning
