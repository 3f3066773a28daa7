// The node-facing oversight endpoints (children.cpp, upper.cpp).
#pragma once

#include <chrono>
#include <memory>

#include "internal/features/gov/syncapi/syncapi.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "platform/web/web.h"

namespace orvella::features::gov::syncapi {

struct Handler : SyncAPIDeps {
  // Replacements of the pull token per client address: 10 a minute.
  std::shared_ptr<ratelimit::WindowLimiter> pull_token_limit =
      std::make_shared<ratelimit::WindowLimiter>(10, std::chrono::seconds(60));

  // GET /api/v1/sync/gov/publications (a child's sync token)
  void SyncPublications(web::Context& c) const;
  // GET /api/v1/sync/gov/decisions (a child's sync token): the child's decided approvals.
  void SyncDecisions(web::Context& c) const;
  // GET /api/v1/sync/gov/detail (the pull token as bearer)
  void SyncDetail(web::Context& c) const;
  // GET /api/v1/sync/learning/dashboard (the pull token as bearer or "X-Pull-Token")
  void SyncLearningDashboard(web::Context& c) const;
  // POST /api/v1/sync/learning/pull-token (the join code, and the current pull token while
  // this node holds one)
  void SyncSetLearningPullToken(web::Context& c) const;
};

}  // namespace orvella::features::gov::syncapi
