// Rows of an exam task's wrong-question reports for exam staff (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamWrongBookRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions", Bind(h, &H::WrongQuestionBook),
                   "wrong question book failed");
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions/detail", Bind(h, &H::WrongQuestionDetail),
                   "wrong question detail failed");
  g.exam_staff.GET("/exam-tasks/:id/wrong-questions/export.csv",
                   Bind(h, &H::ExportWrongQuestionBookCSV), "export failed");
}

}  // namespace orvella::server
