// Rows of the student portal (school mode): the public login and the student's own pages.
#include "internal/server/routes.h"

namespace orvella::server {

// Binds the student portal's addresses to one handler module, the login on the public group and
// the rest on the student group. The own-page paths start at /student/me and carry no student id,
// so the handler has to learn who is asking from the request and not from the address.
void RegisterStudentRows(middleware::RouteGroups& g,
                         const Module<studentauthhandler::Handler>& h) {
  using H = studentauthhandler::Handler;
  // Public because the caller has no student session yet; on the student group the login would sit
  // behind the guard it exists to satisfy.
  g.pub.POST("/student-auth/login", Bind(h, &H::Login), "login failed");

  g.student.GET("/student/me", Bind(h, &H::Me), "load failed");
  g.student.GET("/student/me/dashboard", Bind(h, &H::Dashboard), "dashboard failed");
  g.student.GET("/student/me/experiments", Bind(h, &H::ListExperiments), "list failed");
  g.student.GET("/student/me/experiments/:experimentId", Bind(h, &H::LearningExperimentDetail),
                "load failed");
  // Takes the same experimentId as the row above but goes to the exam detail, not the learning
  // one.
  g.student.GET("/student/me/scores/experiments/:experimentId", Bind(h, &H::ExamExperimentDetail),
                "load failed");
  g.student.GET("/student/me/grades", Bind(h, &H::ListGrades), "list failed");
  g.student.GET("/student/me/grades/:submissionId", Bind(h, &H::GradeDetail), "load failed");
  // A refused report update answers 400 with its own text.
  g.student.PUT("/student/me/submissions/:submissionId/report",
                Bind(h, &H::UpdateSubmissionReport), "update failed");
  g.student.GET("/student/me/wrong-questions", Bind(h, &H::ListWrongQuestions), "list failed");
  g.student.GET("/student/me/wrong-questions/:id", Bind(h, &H::GetWrongQuestion), "get failed");
  g.student.PUT("/student/me/wrong-questions/:id/mastered", Bind(h, &H::SetWrongQuestionMastered),
                "update failed");
  g.student.GET("/student/me/learning", Bind(h, &H::MyLearning), "load failed");
  g.student.GET("/student/me/learning/pending", Bind(h, &H::MyPendingLearning), "load failed");
}

}  // namespace orvella::server
