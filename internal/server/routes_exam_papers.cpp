// Rows of a task's papers, the paper draw and the task copy: exam managers in a school; on an
// upper node administrators copy tasks.
#include "internal/server/routes.h"

namespace orvella::server {

using ExamH = examhandler::Handler;

void RegisterExamPaperRows(middleware::RouteGroups& g, const Module<ExamH>& h) {
  g.exam_managers.POST("/exam-tasks/:id/clone", Bind(h, &ExamH::CloneTask), "clone failed");
  g.exam_managers.GET("/exam-tasks/:id/papers", Bind(h, &ExamH::ListPapers), "list failed");
  g.exam_managers.PUT("/exam-tasks/:id/papers", Bind(h, &ExamH::ReplacePapers), "update failed");
  g.exam_managers.POST("/exam-tasks/:id/draw-papers", Bind(h, &ExamH::DrawPapers),
                       "draw failed");
}

void RegisterUpperExamPaperRows(middleware::RouteGroups& g, const Module<ExamH>& h) {
  g.admin.POST("/exam-tasks/:id/clone", Bind(h, &ExamH::CloneTask), "clone failed");
}

}  // namespace orvella::server
