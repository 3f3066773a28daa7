#include <memory>

#include "internal/features/studentportal/pages/handler.h"
#include "internal/features/studentportal/pages/pages.h"

namespace orvella::features::studentportal {

void RegisterPagesRows(middleware::RouteGroups& g, PagesDeps deps) {
  using H = pages::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  web::Group& s = g.student;
  s.GET("/student/me", Bind(h, &H::Me), "load failed");
  s.GET("/student/me/dashboard", Bind(h, &H::Dashboard), "dashboard failed");
  s.GET("/student/me/experiments", Bind(h, &H::ListExperiments), "list failed");
  s.GET("/student/me/experiments/:experimentId", Bind(h, &H::LearningExperimentDetail),
        "load failed");
  s.GET("/student/me/scores/experiments/:experimentId", Bind(h, &H::ExamExperimentDetail),
        "load failed");
  s.GET("/student/me/grades", Bind(h, &H::ListGrades), "list failed");
  s.GET("/student/me/grades/:submissionId", Bind(h, &H::GradeDetail), "load failed");
  // A refused report update answers 400 with its own text.
  s.PUT("/student/me/submissions/:submissionId/report", Bind(h, &H::UpdateSubmissionReport),
        "update failed");
  s.GET("/student/me/wrong-questions", Bind(h, &H::ListWrongQuestions), "list failed");
  s.GET("/student/me/wrong-questions/:id", Bind(h, &H::GetWrongQuestion), "get failed");
  s.PUT("/student/me/wrong-questions/:id/mastered", Bind(h, &H::SetWrongQuestionMastered),
        "update failed");
  s.GET("/student/me/learning", Bind(h, &H::MyLearning), "load failed");
  s.GET("/student/me/learning/pending", Bind(h, &H::MyPendingLearning), "load failed");
}

}  // namespace orvella::features::studentportal
