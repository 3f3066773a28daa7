// Rows of grading disputes, integrity alerts and step markers (school mode), for graders.
#include <memory>

#include "internal/features/grading/disputes/disputes.h"
#include "internal/features/grading/disputes/handler.h"

namespace orvella::features::grading {

// Binds each dispute, alert and step marker endpoint to the graders group. The text beside a row
// is its reply for failures that the handler does not turn into an HttpError.
void RegisterDisputesRows(middleware::RouteGroups& g, DisputesDeps deps) {
  using H = disputes::Handler;
  using middleware::Bind;
  // All rows share this one const Handler. It holds a reference to the store, not a copy, so the
  // store must outlive the routes.
  const auto h = std::make_shared<const H>(H{deps});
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

}  // namespace orvella::features::grading
