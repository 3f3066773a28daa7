// Rows of AI scoring: a task's job counts for graders, the re-queueing of a submission for exam
// managers.
#include <memory>

#include "internal/features/grading/aiscoring/aiscoring.h"
#include "internal/features/grading/aiscoring/handler.h"

namespace orvella::features::grading {

void RegisterAIScoringRows(middleware::RouteGroups& g, AIScoringDeps deps) {
  using H = aiscoring::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.graders.GET("/exam-tasks/:id/ai-grading/stats", Bind(h, &H::AIGradingStats), "stats failed");
  g.exam_managers.POST("/submissions/:id/ai-grading/retry", Bind(h, &H::RetryAIGrading),
                       "retry failed");
}

}  // namespace orvella::features::grading
