// Rows of the candidate CSV (template, import, export), the import into a bundle's tasks and the
// exam-day candidate changes: exam staff export and exam managers write in a school; an upper node
// keeps the task's template, import and export, for administrators only.
#include "internal/server/routes.h"

namespace orvella::server {
namespace {

using H = examhandler::Handler;

void RegisterCandidateCsvWrites(web::Group& writers, const Module<H>& h) {
  writers.GET("/exam-tasks/:id/candidates/import/template", Bind(h, &H::CandidateImportTemplate),
              "template failed");
  writers.POST("/exam-tasks/:id/candidates/import", Bind(h, &H::ImportCandidates),
               "import failed");
}

}  // namespace

void RegisterExamCandidateCsvRows(middleware::RouteGroups& g, const Module<H>& h) {
  g.exam_staff.GET("/exam-tasks/:id/candidates/export.csv", Bind(h, &H::ExportCandidatesCSV),
                   "export failed");
  RegisterCandidateCsvWrites(g.exam_managers, h);
  g.exam_managers.POST("/exam-bundles/:id/candidates/import", Bind(h, &H::ImportBundleCandidates),
                       "import failed");
  g.exam_managers.POST("/exam-tasks/:id/candidates/late-add", Bind(h, &H::LateAddCandidate),
                       "late add failed");
  g.exam_managers.POST("/exam-candidates/:id/field-correct", Bind(h, &H::FieldCorrectCandidate),
                       "field correct failed");
}

void RegisterUpperExamCandidateCsvRows(middleware::RouteGroups& g, const Module<H>& h) {
  g.admin.GET("/exam-tasks/:id/candidates/export.csv", Bind(h, &H::ExportCandidatesCSV),
              "export failed");
  RegisterCandidateCsvWrites(g.admin, h);
}

}  // namespace orvella::server
