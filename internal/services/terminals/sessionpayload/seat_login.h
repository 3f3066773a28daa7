// The window of failed exam-candidate logins and face attempts at one terminal: a full window
// answers 429 {"error": "rate_limited"} before anything is looked up. The composition root builds
// the window (ratelimit::WindowLimiter) with these figures.
#pragma once

#include <chrono>

namespace orvella::terminalkit {

inline constexpr int kSeatLoginFailuresPerTerminal = 10;
inline constexpr std::chrono::minutes kSeatLoginFailureWindow{5};

}  // namespace orvella::terminalkit
