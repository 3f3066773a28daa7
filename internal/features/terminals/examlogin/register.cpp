/*
 * Adds the five candidate endpoints to the terminal route group, all served by one shared handler.
 */
#include <memory>

#include "internal/features/terminals/examlogin/examlogin.h"
#include "internal/features/terminals/examlogin/handler.h"

namespace orvella::features::terminals {

void RegisterExamLoginRows(middleware::RouteGroups& g, ExamLoginDeps deps) {
  using H = examlogin::Handler;
  using middleware::Bind;
  // The handler takes over only references from `deps`, so the store, timer, limiter, clients and
  // settings behind them must live as long as the routes serve requests. It is const and shared by
  // all requests, so it holds no state of a single one.
  const auto h = std::make_shared<const H>(H{deps});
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

}  // namespace orvella::features::terminals
