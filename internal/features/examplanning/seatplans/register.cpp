// Rows of the seat plans of room groups and the task's seat-plan CSV (school mode): exam staff
// read the plans and the export, exam managers change plans and import.
#include <memory>

#include "internal/features/examplanning/seatplans/handler.h"
#include "internal/features/examplanning/seatplans/seatplans.h"

namespace orvella::features::examplanning {

void RegisterSeatPlansRows(middleware::RouteGroups& g, SeatPlansDeps deps) {
  using H = seatplans::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-groups/:id/seat-plans", Bind(h, &H::ListSeatPlans), "list failed");
  g.exam_staff.GET("/exam-tasks/:id/seat-plans/export.csv", Bind(h, &H::ExportSeatPlansCSV),
                   "export failed");
  g.exam_managers.PUT("/exam-groups/:id/seat-plans", Bind(h, &H::ReplaceSeatPlans),
                      "update failed");
  g.exam_managers.POST("/exam-groups/:id/seat-plans/generate", Bind(h, &H::GenerateSeatPlans),
                       "generate failed");
  g.exam_managers.DELETE_("/exam-group-seat-plans/:id", Bind(h, &H::DeleteSeatPlan),
                          "delete failed");
  g.exam_managers.GET("/exam-tasks/:id/seat-plans/import/template",
                      Bind(h, &H::SeatPlanImportTemplate), "template failed");
  g.exam_managers.POST("/exam-tasks/:id/seat-plans/import", Bind(h, &H::ImportSeatPlansCSV),
                       "import failed");
}

}  // namespace orvella::features::examplanning
