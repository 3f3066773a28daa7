// The endpoints of candidate schedules (schedules.cpp).
#pragma once

#include <string>

#include "internal/features/examplanning/schedules/schedules.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct ExamScheduleSummary;
}

namespace orvella::features::examplanning::schedules {

// The schedule summary's reply, written.
std::string ScheduleSummaryJSON(const repository::ExamScheduleSummary& s);

struct Handler : SchedulesDeps {
  // POST /exam-tasks/:id/candidate-schedules/auto-assign
  void AutoAssignCandidateSchedules(web::Context& c) const;
  // POST /exam-tasks/:id/candidate-schedules/by-class
  void AssignCandidateSchedulesByClass(web::Context& c) const;
  // POST /exam-tasks/:id/candidate-schedules/by-grade
  void AssignCandidateSchedulesByGrade(web::Context& c) const;
  // POST /exam-tasks/:id/candidate-schedules/batch
  void BatchAssignCandidateSchedules(web::Context& c) const;
  // DELETE /exam-tasks/:id/candidate-schedules
  void ClearCandidateSchedules(web::Context& c) const;
  // GET /exam-tasks/:id/schedule-summary
  void ScheduleSummary(web::Context& c) const;
  // GET /exam-tasks/:id/candidate-schedules/import/template
  void CandidateScheduleImportTemplate(web::Context& c) const;
  // POST /exam-tasks/:id/candidate-schedules/import
  void ImportCandidateSchedulesCSV(web::Context& c) const;
  // GET /exam-tasks/:id/candidate-schedules/export.csv
  void ExportCandidateSchedulesCSV(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::schedules
