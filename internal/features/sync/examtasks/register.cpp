/*
 * Binds the two exam-task endpoints to the public route group, where the handlers verify the
 * calling school themselves.
 */
#include <memory>

#include "internal/features/sync/examtasks/examtasks.h"
#include "internal/features/sync/examtasks/handler.h"
#include "internal/services/sync/downlink/synckit.h"

namespace orvella::features::sync {

void RegisterExamTasksRows(middleware::RouteGroups& g, ExamTasksDeps deps) {
  using H = examtasks::Handler;
  using middleware::Bind;
  const auto h = std::make_shared<const H>(H{deps});
  g.pub.GET("/sync/exam-tasks/pending", Bind(h, &H::ListPendingExamTasks), "list failed");
  g.pub.POST("/sync/exam-tasks/ack", Bind(h, &H::AckExamTasks), "ack failed");
  // The body rule belongs to the POST alone; its method and path match the row above.
  g.pub.Body("POST", "/sync/exam-tasks/ack", synckit::kSyncBodyRule);
}

}  // namespace orvella::features::sync
