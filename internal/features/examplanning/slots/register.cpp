// Rows of the exam slot API of a school: exam staff read the readiness report and the slot
// export, exam managers write slots.
#include <memory>

#include "internal/features/examplanning/slots/handler.h"
#include "internal/features/examplanning/slots/slots.h"

namespace orvella::features::examplanning {

// Binds the slot endpoints to one shared handler and sorts them by who may call them. The
// readiness report and the export go to exam staff, and the remaining routes to exam managers.
// Each row also carries the failure text of its route, which matters because the handlers let
// errors they do not translate pass through.
void RegisterSlotsRows(middleware::RouteGroups& g, SlotsDeps deps) {
  using H = slots::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/schedule-readiness", Bind(h, &H::ScheduleReadiness),
                   "readiness failed");
  g.exam_staff.GET("/exam-tasks/:id/slots/export.csv", Bind(h, &H::ExportSlotsCSV),
                   "export failed");
  g.exam_managers.POST("/exam-tasks/:id/slots", Bind(h, &H::CreateSlot), "create failed");
  g.exam_managers.POST("/exam-tasks/:id/slots/generate", Bind(h, &H::GenerateSlots),
                       "generate failed");
  // A GET among the managers' rows: the template is only of use for the import, which is theirs
  // too.
  g.exam_managers.GET("/exam-tasks/:id/slots/import/template", Bind(h, &H::SlotImportTemplate),
                      "template failed");
  g.exam_managers.POST("/exam-tasks/:id/slots/import", Bind(h, &H::ImportSlotsCSV),
                       "import failed");
  g.exam_managers.DELETE_("/exam-tasks/:id/slots", Bind(h, &H::DeleteAllSlots), "delete failed");
  g.exam_managers.PUT("/exam-slots/:id", Bind(h, &H::UpdateSlot), "update failed");
  g.exam_managers.DELETE_("/exam-slots/:id", Bind(h, &H::DeleteSlot), "delete failed");
}

}  // namespace orvella::features::examplanning
