// The exam candidates' endpoints at the seat (examlogin.h): exam_login.cpp, exam_face.cpp. Wrong
// credentials and failed face attempts fill the terminal's window of seat_login_limit (429
// "rate_limited").
#pragma once

#include "internal/features/terminals/examlogin/examlogin.h"
#include "platform/web/web.h"

namespace orvella::features::terminals::examlogin {

struct Handler : ExamLoginDeps {
  // POST /api/v1/device/exam-candidate/preview
  void PreviewExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify
  void VerifyExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/logout
  void LogoutExamCandidate(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify-face (identity mode "face")
  void VerifyExamCandidateFace(web::Context& c) const;
  // POST /api/v1/device/exam-candidate/verify-face/manual (identity mode "face_assist")
  void VerifyExamCandidateFaceManual(web::Context& c) const;
};

}  // namespace orvella::features::terminals::examlogin
