// Rows of AI scoring: a task's job counts for graders, the re-queueing of a submission for exam
// managers.
#include "internal/server/routes.h"

namespace orvella::server {

void RegisterAIGradingRows(middleware::RouteGroups& g, const Module<examhandler::Handler>& h) {
  using H = examhandler::Handler;
  g.graders.GET("/exam-tasks/:id/ai-grading/stats", Bind(h, &H::AIGradingStats), "stats failed");
  g.exam_managers.POST("/submissions/:id/ai-grading/retry", Bind(h, &H::RetryAIGrading),
                       "retry failed");
}

}  // namespace orvella::server
