// The login endpoint (login.cpp).
#pragma once

#include <chrono>
#include <memory>

#include "internal/features/studentportal/login/login.h"
#include "internal/runtime/ratelimit/login_guard.h"
#include "platform/web/web.h"

namespace orvella::features::studentportal::login {

inline constexpr std::chrono::hours kStudentTokenTTL{2};

// Failed logins allowed within five minutes before further attempts are refused with 429: per
// (client address, ID-card number), per client address, and per ID-card number across all
// addresses. Only failures stay counted, so a class logging in from one address never locks
// itself out by succeeding.
inline constexpr ratelimit::LoginGuard::Limits kLoginLimits{
    .per_address = 60, .per_pair = 10, .per_name = 100, .window = std::chrono::minutes(5)};

struct Handler : LoginDeps {
  // Login brute-force protection, shared by every request.
  std::shared_ptr<ratelimit::LoginGuard> login_guard =
      std::make_shared<ratelimit::LoginGuard>(kLoginLimits);

  // POST /api/v1/student-auth/login {"id_card_no", "name"}
  void Login(web::Context& c) const;
};

}  // namespace orvella::features::studentportal::login
