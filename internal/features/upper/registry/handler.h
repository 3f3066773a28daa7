// The registry's administrator endpoints (handler.cpp).
#pragma once

#include "internal/features/upper/registry/registry.h"
#include "platform/web/web.h"

namespace orvella::features::upper::registry {

struct Handler : RegistryDeps {
  // GET /api/v1/upper/sync-join-code
  void GetSyncJoinCode(web::Context& c) const;
  // PUT /api/v1/upper/sync-join-code
  void PutSyncJoinCode(web::Context& c) const;
  // POST /api/v1/upper/schools/:id/reset-key: retired, always 410.
  void ResetSchoolAPIKey(web::Context& c) const;
};

}  // namespace orvella::features::upper::registry
