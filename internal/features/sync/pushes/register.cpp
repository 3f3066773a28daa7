/*
 * Registers the on-demand pushes for administrators in two sets, so that the school-node routes
 * can be added apart from those for both modes.
 */
#include <memory>

#include "internal/features/sync/pushes/handler.h"
#include "internal/features/sync/pushes/pushes.h"

namespace orvella::features::sync {

void RegisterPushesRows(middleware::RouteGroups& g, PushesDeps deps) {
  using H = pushes::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/sync/push-ops-summary", Bind(h, &H::PushOpsSummary), "push failed");
  g.admin.POST("/sync/push-pending", Bind(h, &H::PushPending), "push failed");
}

void RegisterSchoolPushesRows(middleware::RouteGroups& g, PushesDeps deps) {
  using H = pushes::Handler;
  using middleware::Bind;
  // A handler separate from the one in RegisterPushesRows; given the same deps, both refer to one
  // sync service.
  const auto h = std::make_shared<const H>(H{deps});
  g.admin.POST("/sync/push-recordings", Bind(h, &H::PushRecordings), "push failed");
  g.admin.POST("/sync/push-submission-files", Bind(h, &H::PushSubmissionFiles), "push failed");
  g.admin.POST("/sync/push-answer-sheets", Bind(h, &H::PushAnswerSheets), "push failed");
  // PushSession reads the :id segment as an integer, so /sync/sessions/42/push pushes session 42.
  g.admin.POST("/sync/sessions/:id/push", Bind(h, &H::PushSession), "push failed");
  g.admin.POST("/sync/exam-tasks/:id/push-analytics", Bind(h, &H::PushAnalytics), "push failed");
}

}  // namespace orvella::features::sync
