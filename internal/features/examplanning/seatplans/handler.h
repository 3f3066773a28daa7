// The endpoints of seat plans (seat_plans.cpp).
#pragma once

#include "internal/features/examplanning/seatplans/seatplans.h"
#include "platform/web/web.h"

namespace orvella::features::examplanning::seatplans {

struct Handler : SeatPlansDeps {
  // GET /exam-groups/:id/seat-plans
  void ListSeatPlans(web::Context& c) const;
  // PUT /exam-groups/:id/seat-plans
  void ReplaceSeatPlans(web::Context& c) const;
  // POST /exam-groups/:id/seat-plans/generate
  void GenerateSeatPlans(web::Context& c) const;
  // DELETE /exam-group-seat-plans/:id
  void DeleteSeatPlan(web::Context& c) const;
  // GET /exam-tasks/:id/seat-plans/import/template
  void SeatPlanImportTemplate(web::Context& c) const;
  // POST /exam-tasks/:id/seat-plans/import
  void ImportSeatPlansCSV(web::Context& c) const;
  // GET /exam-tasks/:id/seat-plans/export.csv
  void ExportSeatPlansCSV(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::seatplans
