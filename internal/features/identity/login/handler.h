// The login and own-profile endpoints (handler.cpp), and the reply forms of the teaching figures.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "internal/features/identity/login/login.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct UserTeachingOverview;
struct UserTeachingExperimentRow;
struct UserRecentExamScoreRow;
struct UserTeachingExperimentDetail;
struct UserTeachingStats;
}  // namespace orvella::repository

namespace orvella::features::identity::login {

struct Handler : LoginDeps {
  // POST /api/v1/auth/login (public)
  void Login(web::Context& c) const;
  // GET /api/v1/auth/me
  void Me(web::Context& c) const;
  // Me's look-ahead: sends its role-group read with the caller's account read.
  void MeAhead(web::Context& c) const;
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

}  // namespace orvella::features::identity::login
