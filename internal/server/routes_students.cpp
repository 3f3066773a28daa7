// Rows of the student portal (school mode): the public login and the student's own pages.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterStudentRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.students;
  using H = studentauthhandler::Handler;
  g.pub.POST("/student-auth/login", Bind(h, &H::Login), "login failed");

  s.student.GET("/student/me", Bind(h, &H::Me), "load failed");
  s.student.GET("/student/me/dashboard", Bind(h, &H::Dashboard), "dashboard failed");
  s.student.GET("/student/me/experiments", Bind(h, &H::ListExperiments), "list failed");
  s.student.GET("/student/me/experiments/:experimentId", Bind(h, &H::LearningExperimentDetail),
                "load failed");
  s.student.GET("/student/me/scores/experiments/:experimentId", Bind(h, &H::ExamExperimentDetail),
                "load failed");
  s.student.GET("/student/me/grades", Bind(h, &H::ListGrades), "list failed");
  s.student.GET("/student/me/grades/:submissionId", Bind(h, &H::GradeDetail), "load failed");
  // A failed report update answers 400 with its own text.
  s.student.PUT("/student/me/submissions/:submissionId/report",
                Bind(h, &H::UpdateSubmissionReport));
  s.student.GET("/student/me/wrong-questions", Bind(h, &H::ListWrongQuestions), "list failed");
  s.student.GET("/student/me/wrong-questions/:id", Bind(h, &H::GetWrongQuestion), "get failed");
  s.student.PUT("/student/me/wrong-questions/:id/mastered", Bind(h, &H::SetWrongQuestionMastered),
                "update failed");
  s.student.GET("/student/me/learning", Bind(h, &H::MyLearning), "load failed");
  s.student.GET("/student/me/learning/pending", Bind(h, &H::MyPendingLearning), "load failed");
}

}  // namespace orvella::server
