// The report and project material endpoints (reports.cpp, projects.cpp).
#pragma once

#include "internal/features/gov/reports/reports.h"
#include "platform/web/web.h"

namespace orvella::features::gov::reports {

struct Handler : ReportsDeps {
  // GET /api/v1/gov/reports
  void ListReports(web::Context& c) const;
  // POST /api/v1/gov/reports (school nodes): a typed report, submitted.
  void CreateReport(web::Context& c) const;
  // POST /api/v1/gov/reports/scan (school nodes): a scanned draft queued for transcription.
  void UploadReportScan(web::Context& c) const;
  // POST /api/v1/gov/reports/:id/ocr-retry (school nodes)
  void RetryReportOCR(web::Context& c) const;
  // POST /api/v1/gov/reports/:id/confirm (school nodes)
  void ConfirmReport(web::Context& c) const;
  // POST /api/v1/gov/reports/:id/grade (school nodes)
  void GradeReport(web::Context& c) const;

  // GET /api/v1/gov/projects
  void ListProjects(web::Context& c) const;
  // POST /api/v1/gov/projects (school nodes)
  void CreateProject(web::Context& c) const;
};

}  // namespace orvella::features::gov::reports
