// Rows of candidate schedules: exam staff read the summary and the schedule file, exam managers
// place candidates into slots, clear them and import the file.
#include <memory>

#include "internal/features/examplanning/schedules/handler.h"
#include "internal/features/examplanning/schedules/schedules.h"

namespace orvella::features::examplanning {

// Ties each schedule endpoint to the group of callers who may use it and to the text its
// unexpected failures answer with.
void RegisterSchedulesRows(middleware::RouteGroups& g, SchedulesDeps deps) {
  using H = schedules::Handler;
  using middleware::Bind;
  // One handler serves all the rows. It is held as const, so an endpoint bound here must be a
  // const method, and it keeps no state between requests.
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/schedule-summary", Bind(h, &H::ScheduleSummary),
                   "summary failed");
  g.exam_staff.GET("/exam-tasks/:id/candidate-schedules/export.csv",
                   Bind(h, &H::ExportCandidateSchedulesCSV), "export failed");

  // The four ways of placing candidates share one failure text, since they differ in how
  // candidates are chosen and not in what is done.
  g.exam_managers.POST("/exam-tasks/:id/candidate-schedules/auto-assign",
                       Bind(h, &H::AutoAssignCandidateSchedules), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/candidate-schedules/by-class",
                       Bind(h, &H::AssignCandidateSchedulesByClass), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/candidate-schedules/by-grade",
                       Bind(h, &H::AssignCandidateSchedulesByGrade), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/candidate-schedules/batch",
                       Bind(h, &H::BatchAssignCandidateSchedules), "assign failed");
  g.exam_managers.DELETE_("/exam-tasks/:id/candidate-schedules",
                          Bind(h, &H::ClearCandidateSchedules), "clear failed");
  // The template is a read, yet it stands with the managers because it serves the import, which is
  // theirs.
  g.exam_managers.GET("/exam-tasks/:id/candidate-schedules/import/template",
                      Bind(h, &H::CandidateScheduleImportTemplate), "template failed");
  g.exam_managers.POST("/exam-tasks/:id/candidate-schedules/import",
                       Bind(h, &H::ImportCandidateSchedulesCSV), "import failed");
}

}  // namespace orvella::features::examplanning
