// Staff login and the signed-in user's own profile, dashboard and teaching figures.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/web/web.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::authhandler {

// Counts failed logins per key in a sliding window. Unlike a plain rate limiter, checking a key
// records nothing: only failures are recorded, so successful logins never use up the budget.
class FailureWindow {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunc = Clock::time_point (*)();

  FailureWindow(int limit, Clock::duration window, NowFunc now = &Clock::now);
  FailureWindow(const FailureWindow&) = delete;
  FailureWindow& operator=(const FailureWindow&) = delete;

  // True when the key already has `limit` failures within the window.
  bool Blocked(std::string_view key);
  void RecordFailure(std::string_view key);
  // Keys that hold failures (stale keys are swept, so this stays bounded).
  std::size_t KeyCount();

 private:
  using Times = std::deque<Clock::time_point>;
  void SweepLocked(Clock::time_point cutoff);

  std::mutex mu_;
  const int limit_;
  const Clock::duration window_;
  const NowFunc now_;
  std::unordered_map<std::string, Times> failures_;
  std::size_t calls_since_sweep_ = 0;
};

// Failed logins allowed within kLoginWindow before further attempts are refused with 429.
inline constexpr int kFailuresPerName = 10;
inline constexpr int kFailuresPerAddress = 30;
inline constexpr std::chrono::minutes kLoginWindow{5};

struct Handler {
  const config::Config* cfg = nullptr;
  repository::Store* store = nullptr;
  // Brute-force protection of the login, shared by every request.
  std::shared_ptr<FailureWindow> name_failures =
      std::make_shared<FailureWindow>(kFailuresPerName, kLoginWindow);
  std::shared_ptr<FailureWindow> address_failures =
      std::make_shared<FailureWindow>(kFailuresPerAddress, kLoginWindow);

  // POST /api/v1/auth/login (public)
  void Login(web::Context& c) const;
  // GET /api/v1/auth/me
  void Me(web::Context& c) const;
  // GET /api/v1/auth/me/dashboard
  void MeDashboard(web::Context& c) const;
  // GET /api/v1/auth/me/dashboard/experiments/:experimentId
  void MeExperimentDetail(web::Context& c) const;
};

// The query value "days": a decimal integer; absent, not a number or negative gives 0.
int64_t ParseDays(std::string_view value);

}  // namespace orvella::authhandler
