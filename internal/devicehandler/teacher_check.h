// Limits on teacher credentials typed in at terminals (teacher desktop publishing, recordings):
// wrong attempts are counted per user name and per terminal in sliding windows; a full window
// refuses further attempts with 429 {"error": "rate_limited"} before the password is looked at.
#pragma once

#include <chrono>

#include "internal/ratelimit/ratelimit.h"

namespace orvella::devicehandler {

struct TeacherCheckLimits {
  // Wrong attempts for one user name, from any terminal.
  static constexpr int kPerName = 20;
  // Wrong attempts from one terminal, for any user name.
  static constexpr int kPerDevice = 10;
  static constexpr std::chrono::minutes kWindow{5};

  ratelimit::WindowLimiter by_name{kPerName, kWindow};
  ratelimit::WindowLimiter by_device{kPerDevice, kWindow};
};

}  // namespace orvella::devicehandler
