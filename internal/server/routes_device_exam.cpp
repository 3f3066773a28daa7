// Rows of the exam candidates at the seat terminals under /api/v1/device: preview, login and
// logout by student number and name, and face verification (school mode).
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterDeviceExamRows(middleware::RouteGroups& g, const Module<devicehandler::Handler>& h) {
  using H = devicehandler::Handler;
  web::Group& t = g.terminal;
  t.POST("/device/exam-candidate/preview", Bind(h, &H::PreviewExamCandidate),
         "preview exam candidate failed");
  t.POST("/device/exam-candidate/verify", Bind(h, &H::VerifyExamCandidate),
         "verify exam candidate failed");
  t.POST("/device/exam-candidate/logout", Bind(h, &H::LogoutExamCandidate),
         "logout exam candidate failed");
  t.POST("/device/exam-candidate/verify-face", Bind(h, &H::VerifyExamCandidateFace),
         "face verify failed");
  t.POST("/device/exam-candidate/verify-face/manual", Bind(h, &H::VerifyExamCandidateFaceManual),
         "face verify failed");
}

}  // namespace orvella::server
