// Rows of the exam task and room group API: exam staff read and exam managers write in a school;
// an upper node plans tasks for its schools with the same endpoints, for administrators only.
#include "internal/server/routes.h"

namespace orvella::server {
namespace {

using H = examhandler::Handler;

void RegisterExamTaskWrites(web::Group& writers, const Module<H>& h) {
  writers.POST("/exam-tasks", Bind(h, &H::CreateTask), "create failed");
  writers.PUT("/exam-tasks/:id", Bind(h, &H::UpdateTask), "update failed");
  writers.DELETE_("/exam-tasks/:id", Bind(h, &H::DeleteTask), "delete failed");
  writers.POST("/exam-tasks/:id/groups", Bind(h, &H::CreateGroup), "create failed");
  writers.PUT("/exam-groups/:id", Bind(h, &H::UpdateGroup), "update failed");
  writers.DELETE_("/exam-groups/:id", Bind(h, &H::DeleteGroup), "delete failed");
}

void RegisterExamTaskReads(web::Group& readers, const Module<H>& h) {
  readers.GET("/exam-tasks", Bind(h, &H::ListTasks), "list failed");
  readers.GET("/exam-tasks/:id", Bind(h, &H::GetTask), "get failed");
}

}  // namespace

void RegisterExamTaskRows(middleware::RouteGroups& g, const Module<H>& h) {
  RegisterExamTaskReads(g.exam_staff, h);
  RegisterExamTaskWrites(g.exam_managers, h);
  g.exam_staff.GET("/my-exam-assignments", Bind(h, &H::ListMyAssignments),
                   "list assignments failed");
  g.exam_staff.GET("/exam-tasks/:id/dispatch", Bind(h, &H::GetDispatch), "dispatch lookup failed");
  g.exam_managers.POST("/exam-webhook/events", Bind(h, &H::ReceiveWebhook), "webhook failed");
  RegisterExamStaffRows(g, h);
  RegisterExamSeatPlanRows(g, h);
  RegisterExamPaperRows(g, h);
  RegisterExamScheduleRows(g, h);
  RegisterExamSlotRows(g, h);
  RegisterExamCandidateRows(g, h);
  RegisterExamCandidateCsvRows(g, h);
  RegisterExamConfirmRows(g, h);
  RegisterExamAdmissionRows(g, h);
  RegisterExamDrawRows(g, h);
  RegisterExamCheckinRows(g, h);
  RegisterExamProctorRows(g, h);
}

void RegisterUpperExamTaskRows(middleware::RouteGroups& g, const Module<H>& h) {
  RegisterExamTaskReads(g.admin, h);
  RegisterExamTaskWrites(g.admin, h);
  RegisterUpperExamPaperRows(g, h);
  RegisterUpperExamCandidateRows(g, h);
  RegisterUpperExamCandidateCsvRows(g, h);
}

}  // namespace orvella::server
