// The registration endpoint (handler.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/features/sync/registration/registration.h"
#include "internal/runtime/ratelimit/ratelimit.h"
#include "platform/web/web.h"

namespace orvella::features::sync::registration {

// The two registration limits of the process, per client address: 10 attempts a minute and 40
// an hour, refused attempts not counted.
struct Limits {
  ratelimit::WindowLimiter per_minute{10, std::chrono::seconds(60)};
  ratelimit::WindowLimiter per_hour{40, std::chrono::seconds(3600)};
};

struct Handler : RegistrationDeps {
  std::shared_ptr<Limits> limits = std::make_shared<Limits>();

  // POST /api/v1/sync/school-register
  void RegisterSchool(web::Context& c) const;
};

// Whether a child's code, as sent, can name its row and its folders once trimmed: not empty,
// "." or "..", no "/", "\", blank or control character inside, and no control or blank beyond
// ASCII anywhere (U+0085, U+00A0, U+3000 among them).
bool UsableSchoolCode(std::string_view sent);

// A child's node kind: "school" or "upper" once trimmed and lower-cased, "school" for none;
// none for anything else.
std::optional<std::string> NodeKind(std::string_view sent);

}  // namespace orvella::features::sync::registration
