// The session endpoints (sessions.cpp, resync.cpp).
#pragma once

#include "internal/features/lessons/sessions/sessions.h"
#include "platform/web/web.h"

namespace orvella::features::lessons::sessions {

struct Handler : SessionsDeps {
  // ---- Sessions (sessions.cpp)
  // GET /api/v1/lessons?status=&session_type=&page=&page_size=
  void List(web::Context& c) const;
  // POST /api/v1/lessons
  void Create(web::Context& c) const;
  // GET /api/v1/lessons/:id
  void Get(web::Context& c) const;
  // POST /api/v1/lessons/:id/start?force=
  void Start(web::Context& c) const;
  // POST /api/v1/lessons/:id/end
  void End(web::Context& c) const;

  // ---- Terminal resync (resync.cpp)
  // POST /api/v1/lessons/:id/resync-devices {"device_ids"}
  void ResyncDevices(web::Context& c) const;
};

}  // namespace orvella::features::lessons::sessions
