// Rows of a task's admission mode and its school participations (exam managers) and of its
// supervision figures, CSV and seat list (exam staff).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterExamAdmissionRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.exam_staff.GET("/exam-tasks/:id/supervision", Bind(h, &H::Supervision), "supervision failed");
  g.exam_staff.GET("/exam-tasks/:id/supervision-seats", Bind(h, &H::SupervisionSeats),
                   "supervision seats failed");
  g.exam_staff.GET("/exam-tasks/:id/supervision/export.csv", Bind(h, &H::ExportSupervisionCSV),
                   "export failed");
  g.exam_managers.PUT("/exam-tasks/:id/admission-mode", Bind(h, &H::UpdateAdmissionMode),
                      "update failed");
  g.exam_managers.GET("/exam-tasks/:id/school-participations",
                      Bind(h, &H::ListSchoolParticipations), "list failed");
  g.exam_managers.POST("/exam-tasks/:id/school-participations",
                       Bind(h, &H::UpsertSchoolParticipation), "upsert failed");
}

}  // namespace orvella::server
