// The endpoints of exam tasks and room groups (tasks.cpp, groups.cpp) and the task's reply forms
// (json.cpp). They follow the exam API's conventions (internal/services/exams/forms/request.h).
#pragma once

#include "internal/features/examplanning/tasks/tasks.h"
#include "internal/repository/examplanning/exam_task_json.h"  // ToJSON(ExamTask)
#include "internal/services/exams/forms/plan_json.h"          // ToJSON(ExamGroup), …
#include "platform/web/web.h"

namespace orvella::repository {
struct ExamTaskDetail;
struct ExamTaskAssignment;
}  // namespace orvella::repository

namespace orvella::features::examplanning::tasks {

using examkit::ToJSON;

struct Handler : TasksDeps {
  // GET /exam-tasks
  void ListTasks(web::Context& c) const;
  // GET /exam-tasks/:id
  void GetTask(web::Context& c) const;
  // POST /exam-tasks
  void CreateTask(web::Context& c) const;
  // PUT /exam-tasks/:id
  void UpdateTask(web::Context& c) const;
  // DELETE /exam-tasks/:id
  void DeleteTask(web::Context& c) const;
  // POST /exam-tasks/:id/groups
  void CreateGroup(web::Context& c) const;
  // PUT /exam-groups/:id
  void UpdateGroup(web::Context& c) const;
  // DELETE /exam-groups/:id
  void DeleteGroup(web::Context& c) const;
  // GET /my-exam-assignments
  void ListMyAssignments(web::Context& c) const;
  // GET /exam-tasks/:id/dispatch
  void GetDispatch(web::Context& c) const;
  // POST /exam-webhook/events
  void ReceiveWebhook(web::Context& c) const;
};

// Reply forms, keys in the records' order.
web::ojson ToJSON(const repository::ExamTaskDetail& d);
web::ojson ToJSON(const repository::ExamTaskAssignment& a);

}  // namespace orvella::features::examplanning::tasks
