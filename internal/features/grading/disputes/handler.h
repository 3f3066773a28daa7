// The endpoints of disputes, alerts and step markers (disputes.cpp). Grading refusals answer with
// their texts as they stand; storage failures reach the route's 500 text.
#pragma once

#include "internal/features/grading/disputes/disputes.h"
#include "platform/web/web.h"

namespace orvella::features::grading::disputes {

struct Handler : DisputesDeps {
  // POST /submissions/:id/grading-disputes: 201 with the dispute.
  void CreateGradingDispute(web::Context& c) const;
  // GET /exam-tasks/:id/grading-disputes?mine=true
  void ListTaskGradingDisputes(web::Context& c) const;
  // GET /exam-tasks/:id/grading-alerts?open=false
  void ListTaskGradingAlerts(web::Context& c) const;
  // POST /grading-alerts/:alertId/acknowledge {"ok": true}
  void AcknowledgeGradingAlert(web::Context& c) const;
  // GET /submissions/:id/step-markers
  void ListStepMarkers(web::Context& c) const;
  // PUT /submissions/:id/step-markers {"items": [...]} -> {"ok": true}
  void SaveStepMarkers(web::Context& c) const;
};

}  // namespace orvella::features::grading::disputes
