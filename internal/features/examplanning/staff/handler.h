// The endpoints of proctors and draw staff (staff.cpp).
#pragma once

#include "internal/features/examplanning/staff/staff.h"
#include "platform/web/web.h"

namespace orvella::features::examplanning::staff {

struct Handler : StaffDeps {
  // GET /exam-tasks/:id/proctors
  void ListProctors(web::Context& c) const;
  // GET /exam-tasks/:id/eligible-proctors (the path's ID is not read)
  void ListEligibleProctors(web::Context& c) const;
  // POST /exam-tasks/:id/proctors
  void AssignProctor(web::Context& c) const;
  // POST /exam-tasks/:id/proctors/auto-assign
  void AutoAssignProctors(web::Context& c) const;
  // DELETE /exam-group-proctors/:id
  void DeleteProctor(web::Context& c) const;
  // GET /exam-tasks/:id/draw-staff
  void ListDrawStaff(web::Context& c) const;
  // GET /exam-tasks/:id/eligible-draw-staff (the path's ID is not read)
  void ListEligibleDrawStaff(web::Context& c) const;
  // POST /exam-tasks/:id/draw-staff
  void AssignDrawStaff(web::Context& c) const;
  // POST /exam-tasks/:id/draw-staff/auto-assign
  void AutoAssignDrawStaff(web::Context& c) const;
  // DELETE /exam-group-draw-staff/:id
  void DeleteDrawStaff(web::Context& c) const;
};

}  // namespace orvella::features::examplanning::staff
