#pragma once

#include <chrono>
#include <memory>

#include "internal/features/ops/clientinstall/clientinstall.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "platform/web/web.h"

namespace orvella::features::ops::clientinstall {

// Reports a client address may send: 60 a minute.
inline constexpr int kReportsPerMinute = 60;

struct Handler : ClientInstallDeps {
  std::shared_ptr<ratelimit::WindowLimiter> per_address =
      std::make_shared<ratelimit::WindowLimiter>(kReportsPerMinute, std::chrono::seconds(60));

  // POST /api/v1/client/install {"install_id", "platform", "app_version", "kind"}: 200
  // {"ok": true}; 400 with the binding failure; 429 "rate_limited"; 500 "save install failed".
  void Install(web::Context& c) const;
};

}  // namespace orvella::features::ops::clientinstall
