// The endpoints of an exam task's supervision (supervision.cpp).
#pragma once

#include "internal/features/examday/supervision/supervision.h"
#include "platform/web/web.h"

namespace orvella::features::examday::supervision {

struct Handler : SupervisionDeps {
  // GET /exam-tasks/:id/supervision
  void Supervision(web::Context& c) const;
  // GET /exam-tasks/:id/supervision/export.csv (an unknown task: the header row only)
  void ExportSupervisionCSV(web::Context& c) const;
  // GET /exam-tasks/:id/supervision-seats: 400 "invalid id" for an ID that is not a number.
  void SupervisionSeats(web::Context& c) const;
};

}  // namespace orvella::features::examday::supervision
