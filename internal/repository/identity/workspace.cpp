#include "internal/repository/identity/workspace.h"

#include <nlohmann/json.hpp>

#include "internal/repository/identity/users.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"

namespace orvella::repository {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// A timestamptz column as microseconds since the Unix epoch (exact, no text parsing).
std::string Micros(const std::string& column) {
  return "(EXTRACT(EPOCH FROM " + column + ") * 1000000)::bigint";
}

TimePoint FromMicros(const pqxx::field& f) {
  if (f.is_null()) return TimePoint{};
  return TimePoint{std::chrono::microseconds(f.as<int64_t>())};
}

std::string Text(const pqxx::field& f) { return f.as<std::string>(std::string()); }

std::string FormatTime(TimePoint t) { return text::FormatRFC3339Nano(t); }

// Runs f and swallows any failure: the reports never fail as a whole.
template <typename F>
void Tolerant(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

int64_t CountOrZero(Store& store, const char* sql) noexcept {
  int64_t n = 0;
  Tolerant([&] { n = store.pool.QueryRow(sql)[0].as<int64_t>(0); });
  return n;
}

const std::string kLoginEventColumns = "id, user_id, username, success, ip, user_agent, " +
                                       Micros("created_at");

LoginEvent ReadLoginEvent(const pqxx::row& r) {
  LoginEvent e;
  e.id = r[0].as<int64_t>();
  if (!r[1].is_null()) e.user_id = r[1].as<int64_t>();
  e.username = Text(r[2]);
  e.success = r[3].as<bool>(false);
  e.ip = Text(r[4]);
  e.user_agent = Text(r[5]);
  e.created_at = FromMicros(r[6]);
  return e;
}

// One point per calendar day, oldest first, ending with the database's current date; nothing when
// the query or one of its rows fails.
std::optional<std::vector<TrendPoint>> DailyActiveTrend(Store& store, int days) noexcept {
  try {
    pqxx::result rows = store.pool.Query(
        "SELECT to_char(d.day, 'YYYY-MM-DD'), "
        "  (SELECT COUNT(DISTINCT e.user_id) FROM login_events e "
        "    WHERE e.success AND e.user_id IS NOT NULL "
        "      AND e.created_at >= d.day AND e.created_at < d.day + 1) "
        "FROM (SELECT CURRENT_DATE - g AS day FROM generate_series($1::int - 1, 0, -1) AS g) d "
        "ORDER BY d.day",
        days);
    std::vector<TrendPoint> points;
    points.reserve(rows.size());
    for (const auto& r : rows) points.push_back({Text(r[0]), r[1].as<int64_t>(0)});
    return points;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// ---- writes ----

void InsertLoginEvent(Store& store, std::optional<int64_t> user_id, const std::string& username,
                      bool success, const std::string& ip, const std::string& user_agent) {
  store.pool.Exec(
      "INSERT INTO login_events (user_id, username, success, ip, user_agent) "
      "VALUES ($1, $2, $3, $4, $5)",
      user_id, username, success, text::TruncateBytesAtRune(ip, kLoginIPMaxBytes),
      text::TruncateBytesAtRune(user_agent, kUserAgentMaxBytes));
}

int64_t CreateUserMessage(Store& store, int64_t user_id, const std::string& category,
                          const std::string& title, const std::string& body,
                          const std::string& link) {
  return store.pool
      .QueryRow(
          "INSERT INTO user_messages (user_id, category, title, body, link) "
          "VALUES ($1, $2, $3, $4, $5) RETURNING id",
          user_id, category, title, body, link)[0]
      .as<int64_t>();
}

void InsertSecurityAudit(Store& store, std::optional<int64_t> user_id, const std::string& username,
                         const std::string& action, const std::string& detail,
                         const std::string& ip) {
  store.pool.Exec(
      "INSERT INTO security_audit_logs (user_id, username, action, detail, ip) "
      "VALUES ($1, $2, $3, $4, $5)",
      user_id, username, action, detail, text::TruncateBytesAtRune(ip, kLoginIPMaxBytes));
}

void InsertBusinessFailure(Store& store, const std::string& kind, const std::string& summary,
                           const std::string& detail) {
  store.pool.Exec(
      "INSERT INTO business_failure_events (kind, summary, detail) VALUES ($1, $2, $3)", kind,
      text::TruncateBytesAtRune(summary, kFailureSummaryMaxBytes), detail);
}

void RecordSuccessfulLogin(Store& store, int64_t user_id) {
  uint64_t n = store.pool.Exec(
      "UPDATE users SET login_count = login_count + 1, previous_login_at = last_login_at, "
      "last_login_at = now(), updated_at = now() WHERE id = $1",
      user_id);
  if (n == 0) throw UserNotFound();
}

// ---- messages ----

std::vector<UserMessage> ListUserMessages(Store& store, int64_t user_id,
                                          const std::string& category, bool unread_only,
                                          int limit) {
  pg::Args args;
  std::string sql = "SELECT id, user_id, category, title, body, link, is_read, " +
                    Micros("created_at") + " FROM user_messages WHERE user_id = $" +
                    std::to_string(args.Add(user_id));
  if (!category.empty()) sql += " AND category = $" + std::to_string(args.Add(category));
  if (unread_only) sql += " AND is_read = FALSE";
  if (limit < 1 || limit > kMaxMessageLimit) limit = kDefaultMessageLimit;
  sql += " ORDER BY created_at DESC LIMIT $" + std::to_string(args.Add(limit));

  pqxx::result rows = store.pool.Query(sql, args);
  std::vector<UserMessage> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    UserMessage m;
    m.id = r[0].as<int64_t>();
    m.user_id = r[1].as<int64_t>();
    m.category = Text(r[2]);
    m.title = Text(r[3]);
    m.body = Text(r[4]);
    m.link = Text(r[5]);
    m.is_read = r[6].as<bool>(false);
    m.created_at = FromMicros(r[7]);
    out.push_back(std::move(m));
  }
  return out;
}

int64_t CountUnreadMessages(Store& store, int64_t user_id) {
  return store.pool
      .QueryRow("SELECT COUNT(*) FROM user_messages WHERE user_id = $1 AND is_read = FALSE",
                user_id)[0]
      .as<int64_t>();
}

void MarkMessageRead(Store& store, int64_t user_id, int64_t message_id) {
  uint64_t n = store.pool.Exec(
      "UPDATE user_messages SET is_read = TRUE WHERE id = $1 AND user_id = $2", message_id,
      user_id);
  if (n == 0) throw UserNotFound();
}

void MarkAllMessagesRead(Store& store, int64_t user_id) {
  store.pool.Exec("UPDATE user_messages SET is_read = TRUE WHERE user_id = $1 AND is_read = FALSE",
                  user_id);
}

void DeleteUserMessage(Store& store, int64_t user_id, int64_t message_id) {
  uint64_t n = store.pool.Exec("DELETE FROM user_messages WHERE id = $1 AND user_id = $2",
                               message_id, user_id);
  if (n == 0) throw UserNotFound();
}

// ---- reports ----

AccessStats GetAccessStats(Store& store) noexcept {
  AccessStats s;
  s.active_users_7d = CountOrZero(
      store,
      "SELECT COUNT(DISTINCT user_id) FROM login_events "
      "WHERE success AND user_id IS NOT NULL AND created_at >= now() - interval '7 days'");
  s.active_users_30d = CountOrZero(
      store,
      "SELECT COUNT(DISTINCT user_id) FROM login_events "
      "WHERE success AND user_id IS NOT NULL AND created_at >= now() - interval '30 days'");
  s.logins_today = CountOrZero(
      store,
      "SELECT COUNT(*) FROM login_events "
      "WHERE success AND created_at >= CURRENT_DATE AND created_at < CURRENT_DATE + 1");
  Tolerant([&] {
    pqxx::result rows = store.pool.Query(
        "SELECT COALESCE(u.role, 'unknown'), COUNT(DISTINCT e.user_id) FROM login_events e "
        "LEFT JOIN users u ON u.id = e.user_id "
        "WHERE e.success AND e.user_id IS NOT NULL AND e.created_at >= now() - interval '30 days' "
        "GROUP BY 1");
    for (const auto& r : rows) {
      Tolerant([&] { s.role_active_share[Text(r[0])] = r[1].as<int64_t>(); });
    }
  });
  s.daily_active_trend_7d = DailyActiveTrend(store, 7);
  s.daily_active_trend_30d = DailyActiveTrend(store, 30);
  return s;
}

ExceptionReport GetExceptionReport(Store& store) noexcept {
  ExceptionReport r;
  r.failed_logins_7d = CountOrZero(
      store,
      "SELECT COUNT(*) FROM login_events "
      "WHERE NOT success AND created_at >= now() - interval '7 days'");
  r.failed_logins_today = CountOrZero(
      store,
      "SELECT COUNT(*) FROM login_events "
      "WHERE NOT success AND created_at >= CURRENT_DATE AND created_at < CURRENT_DATE + 1");
  r.disabled_users = CountOrZero(store, "SELECT COUNT(*) FROM users WHERE is_active = FALSE");
  Tolerant([&] {
    pqxx::result rows = store.pool.Query(
        "SELECT id, kind, summary, detail, " + Micros("created_at") +
        " FROM business_failure_events WHERE created_at >= now() - interval '7 days' "
        "ORDER BY created_at DESC, id DESC LIMIT 50");
    for (const auto& row : rows) {
      Tolerant([&] {
        BusinessFailureRow b;
        b.id = row[0].as<int64_t>();
        b.kind = Text(row[1]);
        b.summary = Text(row[2]);
        b.detail = Text(row[3]);
        b.created_at = FromMicros(row[4]);
        r.business_failures_7d.push_back(std::move(b));
      });
    }
  });
  Tolerant([&] {
    pqxx::result rows =
        store.pool.Query("SELECT " + kLoginEventColumns +
                         " FROM login_events WHERE NOT success "
                         "ORDER BY created_at DESC, id DESC LIMIT 20");
    for (const auto& row : rows) {
      Tolerant([&] { r.recent_failed_logins.push_back(ReadLoginEvent(row)); });
    }
  });
  return r;
}

int64_t PendingApprovalCount(Store& store) noexcept {
  return CountOrZero(store, "SELECT COUNT(*) FROM gov_approvals WHERE status = 'pending'");
}

// ---- JSON ----

void to_json(nlohmann::ordered_json& j, const UserMessage& m) {
  j = nlohmann::ordered_json{{"id", m.id},       {"user_id", m.user_id}, {"category", m.category},
                             {"title", m.title}, {"body", m.body},       {"link", m.link},
                             {"is_read", m.is_read},
                             {"created_at", FormatTime(m.created_at)}};
}

void to_json(nlohmann::ordered_json& j, const LoginEvent& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  if (e.user_id) j["user_id"] = *e.user_id;
  j["username"] = e.username;
  j["success"] = e.success;
  j["ip"] = e.ip;
  j["user_agent"] = e.user_agent;
  j["created_at"] = FormatTime(e.created_at);
}

void to_json(nlohmann::ordered_json& j, const TrendPoint& p) {
  j = nlohmann::ordered_json{{"date", p.date}, {"count", p.count}};
}

void to_json(nlohmann::ordered_json& j, const AccessStats& s) {
  auto trend = [](const std::optional<std::vector<TrendPoint>>& t) {
    nlohmann::ordered_json out = nullptr;
    if (t) {
      out = nlohmann::ordered_json::array();
      for (const auto& p : *t) out.push_back(p);
    }
    return out;
  };
  nlohmann::ordered_json share = nlohmann::ordered_json::object();
  for (const auto& [role, n] : s.role_active_share) share[role] = n;
  j = nlohmann::ordered_json::object();
  j["active_users_7d"] = s.active_users_7d;
  j["active_users_30d"] = s.active_users_30d;
  j["logins_today"] = s.logins_today;
  j["role_active_share"] = std::move(share);
  j["daily_active_trend_7d"] = trend(s.daily_active_trend_7d);
  j["daily_active_trend_30d"] = trend(s.daily_active_trend_30d);
}

void to_json(nlohmann::ordered_json& j, const BusinessFailureRow& r) {
  j = nlohmann::ordered_json{{"id", r.id},
                             {"kind", r.kind},
                             {"summary", r.summary},
                             {"detail", r.detail},
                             {"created_at", FormatTime(r.created_at)}};
}

void to_json(nlohmann::ordered_json& j, const ExceptionReport& r) {
  auto list = [](const auto& items) {
    nlohmann::ordered_json out = nullptr;  // the report writes empty lists as null
    for (const auto& item : items) out.push_back(item);
    return out;
  };
  j = nlohmann::ordered_json::object();
  j["failed_logins_7d"] = r.failed_logins_7d;
  j["failed_logins_today"] = r.failed_logins_today;
  j["disabled_users"] = r.disabled_users;
  j["business_failures_7d"] = list(r.business_failures_7d);
  j["recent_failed_logins"] = list(r.recent_failed_logins);
}

}  // namespace orvella::repository
