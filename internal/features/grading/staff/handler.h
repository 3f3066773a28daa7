// The endpoints of the grading staff (graders.cpp). Grading refusals answer with their texts as
// they stand; storage failures reach the route's 500 text.
#pragma once

#include "internal/features/grading/staff/staff.h"
#include "platform/web/web.h"

namespace orvella::features::grading::staff {

struct Handler : StaffDeps {
  // GET /exam-tasks/:id/graders
  void ListGraders(web::Context& c) const;
  // GET /exam-tasks/:id/eligible-graders (the path's ID is not read)
  void ListEligibleGraders(web::Context& c) const;
  // POST /exam-tasks/:id/graders: 201; a missing task or group 400 "task, group or user not
  // found", the other refusals 400 with their texts.
  void AssignGrader(web::Context& c) const;
  // POST /exam-tasks/:id/graders/auto-assign {"assigned": n}
  void AutoAssignGraders(web::Context& c) const;
  // PUT /exam-group-graders/:id/seats {"seat_nos": [...]}
  void UpdateGraderSeats(web::Context& c) const;
  // DELETE /exam-group-graders/:id: 204
  void DeleteGrader(web::Context& c) const;
};

}  // namespace orvella::features::grading::staff
