// Rows of the staff grading of exam tasks (school mode): exam staff read the grading staff, exam
// managers change it and the grading settings; graders take and mark work, open disputes, see
// alerts and keep step markers.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterGradingRows(middleware::RouteGroups& g,
                         const Module<examhandler::GradingHandler>& h) {
  using H = examhandler::GradingHandler;
  g.exam_staff.GET("/exam-tasks/:id/graders", Bind(h, &H::ListGraders), "list failed");
  g.exam_staff.GET("/exam-tasks/:id/eligible-graders", Bind(h, &H::ListEligibleGraders),
                   "list failed");

  g.exam_managers.POST("/exam-tasks/:id/graders", Bind(h, &H::AssignGrader), "assign failed");
  g.exam_managers.POST("/exam-tasks/:id/graders/auto-assign", Bind(h, &H::AutoAssignGraders),
                       "auto assign failed");
  g.exam_managers.PUT("/exam-group-graders/:id/seats", Bind(h, &H::UpdateGraderSeats),
                      "update failed");
  g.exam_managers.DELETE_("/exam-group-graders/:id", Bind(h, &H::DeleteGrader), "delete failed");
  g.exam_managers.PUT("/exam-tasks/:id/grading-config", Bind(h, &H::UpdateGradingConfig),
                      "update failed");

  g.graders.POST("/exam-tasks/:id/grading/assign-round1", Bind(h, &H::AssignGradingRound1),
                 "assign failed");
  g.graders.POST("/grading-assignments/:assignmentId/submit", Bind(h, &H::SubmitGradingScore),
                 "submit failed");
  g.graders.POST("/submissions/:id/grading-claim", Bind(h, &H::ClaimGrading), "claim failed");
  g.graders.POST("/exam-tasks/:id/grading-claim-random", Bind(h, &H::ClaimGradingRandom),
                 "claim failed");
  g.graders.POST("/grading-assignments/:assignmentId/release", Bind(h, &H::ReleaseGrading),
                 "release failed");
  g.graders.POST("/submissions/:id/grading-disputes", Bind(h, &H::CreateGradingDispute),
                 "create dispute failed");
  g.graders.GET("/exam-tasks/:id/grading-disputes", Bind(h, &H::ListTaskGradingDisputes),
                "list failed");
  g.graders.GET("/exam-tasks/:id/grading-alerts", Bind(h, &H::ListTaskGradingAlerts),
                "list failed");
  g.graders.POST("/grading-alerts/:alertId/acknowledge", Bind(h, &H::AcknowledgeGradingAlert),
                 "acknowledge failed");
  g.graders.GET("/submissions/:id/step-markers", Bind(h, &H::ListStepMarkers), "list failed");
  g.graders.PUT("/submissions/:id/step-markers", Bind(h, &H::SaveStepMarkers), "save failed");
}

}  // namespace orvella::server
