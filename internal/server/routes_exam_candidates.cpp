// Rows of an exam task's candidates and their photos: exam staff read and exam managers write in a
// school, where managers also number seats and import roster classes; an upper node prepares the
// candidates of the tasks it publishes with the same list, write and photo endpoints, for
// administrators only.
#include "internal/server/routes.h"

namespace orvella::server {
namespace {

using H = examhandler::Handler;

void RegisterCandidateWrites(web::Group& writers, const Module<H>& h) {
  writers.POST("/exam-tasks/:id/candidates", Bind(h, &H::CreateCandidate), "create failed");
  writers.PUT("/exam-candidates/:id", Bind(h, &H::UpdateCandidate), "update failed");
  writers.DELETE_("/exam-candidates/:id", Bind(h, &H::DeleteCandidate), "delete failed");
  writers.POST("/exam-tasks/:id/candidates/photo/upload/init",
               Bind(h, &H::InitCandidatePhotoUpload), "upload init failed");
  writers.POST("/exam-tasks/:id/candidates/photo/upload/complete",
               Bind(h, &H::CompleteCandidatePhotoUpload), "upload complete failed");
}

}  // namespace

void RegisterExamCandidateRows(middleware::RouteGroups& g, const Module<H>& h) {
  g.exam_staff.GET("/exam-tasks/:id/candidates", Bind(h, &H::ListCandidates), "list failed");
  RegisterCandidateWrites(g.exam_managers, h);
  g.exam_managers.GET("/org/class-options", Bind(h, &H::ListOrgClassOptions), "list failed");
  g.exam_managers.POST("/exam-tasks/:id/candidates/from-org-class",
                       Bind(h, &H::ImportCandidatesFromOrgClass), "import failed");
  g.exam_managers.POST("/exam-tasks/:id/candidates/auto-assign-seats", Bind(h, &H::AutoAssignSeats),
                       "assign seats failed");
}

void RegisterUpperExamCandidateRows(middleware::RouteGroups& g, const Module<H>& h) {
  g.admin.GET("/exam-tasks/:id/candidates", Bind(h, &H::ListCandidates), "list failed");
  RegisterCandidateWrites(g.admin, h);
}

}  // namespace orvella::server
