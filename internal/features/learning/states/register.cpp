/*
 * Mounts the learning state endpoints for teaching staff, with one shared handler behind the
 * general class paths and the paths for a teacher's own classes. Setting states is offered under
 * the general paths only; the second set repeats just the two reads.
 */
#include <memory>

#include "internal/features/learning/states/handler.h"
#include "internal/features/learning/states/states.h"

namespace orvella::features::learning {

void RegisterStatesRows(middleware::RouteGroups& g, StatesDeps deps) {
  using H = states::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  // A reference, so the rows are added to the caller's group itself.
  web::Group& t = g.teaching_staff;
  t.GET("/org/classes/:id/learning-overview", Bind(h, &H::GetClassLearningOverview),
        "overview failed");
  t.POST("/org/classes/:id/learning-states/batch", Bind(h, &H::BatchUpsertLearningStates),
         "batch failed");
  t.GET("/org/classes/:id/students/:studentId/learning-states",
        Bind(h, &H::ListStudentLearningStates), "list failed");
  // Shares its path with the read above; the HTTP method alone tells them apart.
  t.PUT("/org/classes/:id/students/:studentId/learning-states",
        Bind(h, &H::UpsertStudentLearningState), "upsert failed");
  // A teacher's own classes: the same checks and replies.
  t.GET("/org/my/classes/:id/learning-overview", Bind(h, &H::GetClassLearningOverview),
        "overview failed");
  t.GET("/org/my/classes/:id/students/:studentId/learning-states",
        Bind(h, &H::ListStudentLearningStates), "list failed");
}

}  // namespace orvella::features::learning
