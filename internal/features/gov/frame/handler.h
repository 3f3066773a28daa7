// The profile and dashboard endpoints (handler.cpp).
#pragma once

#include "internal/features/gov/frame/frame.h"
#include "platform/web/web.h"

namespace orvella::features::gov::frame {

struct Handler : FrameDeps {
  // GET /api/v1/gov/profile
  void Profile(web::Context& c) const;
  // PUT /api/v1/gov/profile
  void SaveProfile(web::Context& c) const;
  // GET /api/v1/gov/dashboard: five counts of open business and the three-openings rates.
  void Dashboard(web::Context& c) const;
};

}  // namespace orvella::features::gov::frame
