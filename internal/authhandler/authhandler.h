// Staff login and the signed-in user's own profile, dashboard and teaching figures.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "internal/ratelimit/ratelimit.h"
#include "platform/web/web.h"

namespace orvella::config {
struct Config;
}
namespace orvella::repository {
struct Store;
struct UserTeachingOverview;
struct UserTeachingExperimentRow;
struct UserRecentExamScoreRow;
struct UserTeachingExperimentDetail;
struct UserTeachingStats;
}  // namespace orvella::repository

namespace orvella::authhandler {

// Failed logins allowed within kLoginWindow before further attempts are refused with 429.
inline constexpr int kFailuresPerName = 10;
inline constexpr int kFailuresPerAddress = 30;
inline constexpr std::chrono::minutes kLoginWindow{5};

struct Handler {
  const config::Config* cfg = nullptr;
  repository::Store* store = nullptr;
  // Brute-force protection of the login, shared by every request.
  // Only failures are recorded (Peek checks, Record counts), so successful logins never use up
  // the budget.
  std::shared_ptr<ratelimit::WindowLimiter> name_failures =
      std::make_shared<ratelimit::WindowLimiter>(kFailuresPerName, kLoginWindow);
  std::shared_ptr<ratelimit::WindowLimiter> address_failures =
      std::make_shared<ratelimit::WindowLimiter>(kFailuresPerAddress, kLoginWindow);

  // POST /api/v1/auth/login (public)
  void Login(web::Context& c) const;
  // GET /api/v1/auth/me
  void Me(web::Context& c) const;
  // GET /api/v1/auth/me/dashboard
  void MeDashboard(web::Context& c) const;
  // GET /api/v1/auth/me/dashboard/experiments/:experimentId
  void MeExperimentDetail(web::Context& c) const;
};

// The window of the teaching figures, the query value "days": a decimal integer; absent, not a
// number or negative gives 0 (every session).
int64_t Days(const web::Context& c);

// Reply forms of the teaching figures: keys in the records' order.
web::ojson ToJSON(const repository::UserTeachingOverview& o);
web::ojson ToJSON(const repository::UserTeachingExperimentRow& r);
// "ended_at" (whole seconds), "max_score" and "min_score" are left out when absent.
web::ojson ToJSON(const repository::UserRecentExamScoreRow& r);
web::ojson ToJSON(const repository::UserTeachingExperimentDetail& d);
web::ojson ToJSON(const repository::UserTeachingStats& s);

}  // namespace orvella::authhandler
