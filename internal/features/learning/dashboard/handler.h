// The learning dashboard's endpoints (dashboard.cpp).
#pragma once

#include "internal/features/learning/dashboard/dashboard.h"
#include "platform/web/web.h"

namespace orvella::features::learning::dashboard {

struct Handler : DashboardDeps {
  // GET /api/v1/org/learning/semesters
  void ListLearningSemesters(web::Context& c) const;
  // GET /api/v1/org/learning/dashboard
  void GetLearningDashboard(web::Context& c) const;
  // GET /api/v1/org/learning/suggestions
  void GetLearningSuggestions(web::Context& c) const;
  // GET /api/v1/org/learning/analytics
  void GetLearningAnalytics(web::Context& c) const;
  // GET /api/v1/org/learning/node-experiments
  void ListNodeExperiments(web::Context& c) const;
  // GET /api/v1/org/classes/:id/learning-mastery-overlay
  void GetTextbookMasteryOverlay(web::Context& c) const;
  // GET /api/v1/org/classes/:id/learning-evidence/export.csv
  void ExportClassLearningEvidenceCSV(web::Context& c) const;
  // GET /api/v1/org/classes/:id/students/:studentId/learning-report.html (and under
  // /org/my/classes)
  void StudentLearningReportHTML(web::Context& c) const;
};

}  // namespace orvella::features::learning::dashboard
