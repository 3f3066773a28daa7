/*
 * Turns the report records into JSON objects for the monitor. The two report overloads build their
 * nested lists through the overloads for single records. Keys appear in the order they are
 * assigned, so moving a line changes the reply.
 */
#include "internal/repository/identity/workspace_json.h"

#include <optional>
#include <utility>
#include <vector>

#include "internal/repository/identity/workspace.h"
#include "pkg/text/text.h"
#include "platform/web/reply.h"

namespace orvella::repository {

using web::ojson;

ojson ToJSON(const LoginEvent& e) {
  ojson j = ojson::object();
  j["id"] = e.id;
  // Called between id and username so that the key, when present, takes second place.
  web::PutOpt(j, "user_id", e.user_id);
  j["username"] = e.username;
  j["success"] = e.success;
  j["ip"] = e.ip;
  j["user_agent"] = e.user_agent;
  j["created_at"] = text::FormatRFC3339Nano(e.created_at);
  return j;
}

ojson ToJSON(const TrendPoint& p) { return ojson{{"date", p.date}, {"count", p.count}}; }

ojson ToJSON(const AccessStats& s) {
  auto trend = [](const std::optional<std::vector<TrendPoint>>& t) {
    ojson out = nullptr;
    if (t) {
      // Starting an explicit array keeps an empty trend as [] and leaves null for one that is
      // absent.
      out = ojson::array();
      for (const auto& p : *t) out.push_back(ToJSON(p));
    }
    return out;
  };
  // Created as an object up front, so a report without roles gives {} and not null.
  ojson share = ojson::object();
  for (const auto& [role, n] : s.role_active_share) share[role] = n;
  ojson j = ojson::object();
  j["active_users_7d"] = s.active_users_7d;
  j["active_users_30d"] = s.active_users_30d;
  j["logins_today"] = s.logins_today;
  j["role_active_share"] = std::move(share);
  j["daily_active_trend_7d"] = trend(s.daily_active_trend_7d);
  j["daily_active_trend_30d"] = trend(s.daily_active_trend_30d);
  return j;
}

ojson ToJSON(const BusinessFailureRow& r) {
  return ojson{{"id", r.id},
               {"kind", r.kind},
               {"summary", r.summary},
               {"detail", r.detail},
               {"created_at", text::FormatRFC3339Nano(r.created_at)}};
}

ojson ToJSON(const ExceptionReport& r) {
  auto list = [](const auto& items) {
    ojson out = nullptr;  // the report writes empty lists as null
    // The first push_back turns the null into an array; with no items the loop never runs and null
    // remains.
    for (const auto& item : items) out.push_back(ToJSON(item));
    return out;
  };
  ojson j = ojson::object();
  j["failed_logins_7d"] = r.failed_logins_7d;
  j["failed_logins_today"] = r.failed_logins_today;
  j["disabled_users"] = r.disabled_users;
  j["business_failures_7d"] = list(r.business_failures_7d);
  j["recent_failed_logins"] = list(r.recent_failed_logins);
  return j;
}

}  // namespace orvella::repository
