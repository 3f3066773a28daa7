// The health and info endpoints (handler.cpp).
#pragma once

#include <map>
#include <string>

#include "internal/features/core/health/health.h"
#include "internal/services/ops/health/checks.h"
#include "platform/web/web.h"

namespace orvella::features::core::health {

using CheckMap = healthkit::CheckMap;

// Inherits its dependencies, so it is built as H{deps}; the const methods let one shared instance
// serve each row.
struct Handler : HealthDeps {
  CheckMap Checks() const;
  void Health(web::Context& c) const;
  void Info(web::Context& c) const;
};

}  // namespace orvella::features::core::health
