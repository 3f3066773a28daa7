// Rows of the student portal (school mode): the public login and the student's own pages.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterStudentRows(CommonGroups& g, SchoolGroups& s, const Routes& r) {
  const auto& h = r.handlers.students;
  using H = studentauthhandler::Handler;
  g.pub.POST("/student-auth/login", Bind(h, &H::Login));

  s.student.GET("/student/me", Bind(h, &H::Me));
  s.student.GET("/student/me/dashboard", Bind(h, &H::Dashboard));
  s.student.GET("/student/me/experiments", Bind(h, &H::ListExperiments));
  s.student.GET("/student/me/experiments/:experimentId", Bind(h, &H::LearningExperimentDetail));
  s.student.GET("/student/me/scores/experiments/:experimentId", Bind(h, &H::ExamExperimentDetail));
  s.student.GET("/student/me/grades", Bind(h, &H::ListGrades));
  s.student.GET("/student/me/grades/:submissionId", Bind(h, &H::GradeDetail));
  s.student.PUT("/student/me/submissions/:submissionId/report",
                Bind(h, &H::UpdateSubmissionReport));
  s.student.GET("/student/me/wrong-questions", Bind(h, &H::ListWrongQuestions));
  s.student.GET("/student/me/wrong-questions/:id", Bind(h, &H::GetWrongQuestion));
  s.student.PUT("/student/me/wrong-questions/:id/mastered", Bind(h, &H::SetWrongQuestionMastered));
  s.student.GET("/student/me/learning", Bind(h, &H::MyLearning));
  s.student.GET("/student/me/learning/pending", Bind(h, &H::MyPendingLearning));
}

}  // namespace orvella::server
