// The endpoint of the public read of a shared courseware (shares.cpp); the forms of the share and
// the courseware are repository/curriculum/science_courseware_json.h.
#pragma once

#include "internal/features/science/shares/shares.h"
#include "platform/web/web.h"

namespace orvella::features::science::shares {

struct Handler : SharesDeps {
  // GET /public/courseware-shares/:token: {"share","courseware"}, the courseware's media blocks
  // with fresh play addresses; 400 "token required", 404 "not found", 410 "expired".
  void PublicShare(web::Context& c) const;
};

}  // namespace orvella::features::science::shares
