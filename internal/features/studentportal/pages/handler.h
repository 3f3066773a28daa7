// The student portal's pages (pages.cpp), their reply forms in replies.h.
#pragma once

#include "internal/features/studentportal/pages/pages.h"
#include "platform/web/web.h"

namespace orvella::features::studentportal::pages {

struct Handler : PagesDeps {
  // GET /api/v1/student/me
  void Me(web::Context& c) const;
  // GET /api/v1/student/me/dashboard
  void Dashboard(web::Context& c) const;
  // GET /api/v1/student/me/experiments
  void ListExperiments(web::Context& c) const;
  // GET /api/v1/student/me/experiments/:experimentId
  void LearningExperimentDetail(web::Context& c) const;
  // GET /api/v1/student/me/scores/experiments/:experimentId
  void ExamExperimentDetail(web::Context& c) const;
  // GET /api/v1/student/me/grades
  void ListGrades(web::Context& c) const;
  // GET /api/v1/student/me/grades/:submissionId: each file with a download address
  // ("play_url") when it can be signed.
  void GradeDetail(web::Context& c) const;
  // PUT /api/v1/student/me/submissions/:submissionId/report
  void UpdateSubmissionReport(web::Context& c) const;
  // GET /api/v1/student/me/wrong-questions
  void ListWrongQuestions(web::Context& c) const;
  // GET /api/v1/student/me/wrong-questions/:id
  void GetWrongQuestion(web::Context& c) const;
  // PUT /api/v1/student/me/wrong-questions/:id/mastered
  void SetWrongQuestionMastered(web::Context& c) const;
  // GET /api/v1/student/me/learning
  void MyLearning(web::Context& c) const;
  // GET /api/v1/student/me/learning/pending
  void MyPendingLearning(web::Context& c) const;
};

}  // namespace orvella::features::studentportal::pages
