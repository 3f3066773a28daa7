// Rows of an exam task's candidates, their photos and CSV, and the exam-day candidate changes:
// exam staff read and export and exam managers write in a school, where managers also number
// seats and import roster classes and bundle files; an upper node prepares the candidates of the
// tasks it publishes with the same list, write, photo and task CSV endpoints, for administrators
// only.
#include <memory>

#include "internal/features/examplanning/candidates/candidates.h"
#include "internal/features/examplanning/candidates/handler.h"

namespace orvella::features::examplanning {
namespace {

using H = candidates::Handler;
using middleware::Bind;

void RegisterCandidateWrites(web::Group& writers, const std::shared_ptr<const H>& h) {
  writers.POST("/exam-tasks/:id/candidates", Bind(h, &H::CreateCandidate), "create failed");
  writers.PUT("/exam-candidates/:id", Bind(h, &H::UpdateCandidate), "update failed");
  writers.DELETE_("/exam-candidates/:id", Bind(h, &H::DeleteCandidate), "delete failed");
  writers.POST("/exam-tasks/:id/candidates/photo/upload/init",
               Bind(h, &H::InitCandidatePhotoUpload), "upload init failed");
  writers.POST("/exam-tasks/:id/candidates/photo/upload/complete",
               Bind(h, &H::CompleteCandidatePhotoUpload), "upload complete failed");
}

void RegisterCandidateCsvWrites(web::Group& writers, const std::shared_ptr<const H>& h) {
  writers.GET("/exam-tasks/:id/candidates/import/template", Bind(h, &H::CandidateImportTemplate),
              "template failed");
  writers.POST("/exam-tasks/:id/candidates/import", Bind(h, &H::ImportCandidates), "import failed");
}

}  // namespace

void RegisterCandidatesRows(middleware::RouteGroups& g, CandidatesDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  g.exam_staff.GET("/exam-tasks/:id/candidates", Bind(h, &H::ListCandidates), "list failed");
  RegisterCandidateWrites(g.exam_managers, h);
  g.exam_managers.GET("/org/class-options", Bind(h, &H::ListOrgClassOptions), "list failed");
  g.exam_managers.POST("/exam-tasks/:id/candidates/from-org-class",
                       Bind(h, &H::ImportCandidatesFromOrgClass), "import failed");
  g.exam_managers.POST("/exam-tasks/:id/candidates/auto-assign-seats", Bind(h, &H::AutoAssignSeats),
                       "assign seats failed");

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

void RegisterUpperCandidatesRows(middleware::RouteGroups& g, CandidatesDeps deps) {
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.GET("/exam-tasks/:id/candidates", Bind(h, &H::ListCandidates), "list failed");
  RegisterCandidateWrites(g.admin, h);
  g.admin.GET("/exam-tasks/:id/candidates/export.csv", Bind(h, &H::ExportCandidatesCSV),
              "export failed");
  RegisterCandidateCsvWrites(g.admin, h);
}

}  // namespace orvella::features::examplanning
