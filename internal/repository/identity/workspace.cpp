/*
 * Runs the SQL behind login events, user messages, security audit rows, business failures and the
 * monitor's reports. Writes and message functions let a database error reach the caller, and the
 * ones that address a single row turn an affected-row count of zero into UserNotFound. Report
 * functions are noexcept: each figure has its own query and its own error handling, so one failure
 * leaves the others intact. The login figures are computed from the login_events rows written
 * here. Caller values travel as bound parameters, and rows are read by column position, so a
 * SELECT list and its reader must change together.
 */
#include "internal/repository/identity/workspace.h"

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/identity/users.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// Runs f and logs any failure: the reports never fail as a whole.
template <typename F>
void Tolerant(F&& f) noexcept {
  // Calls can be nested: a report wraps its query in one call and each row in another, so a bad
  // row costs that row and a bad query costs the list. Both handlers are needed, because an
  // exception escaping a noexcept function ends the process.
  try {
    f();
  } catch (const std::exception& e) {
    // The figure keeps its zero: a dashboard shows what it can read.
    SkipStep("read dashboard figure", e);
  } catch (...) {
    log::Warn("step skipped", {{"step", "read dashboard figure"}, {"error", "unknown error"}});
  }
}

int64_t CountOrZero(Store& store, const char* sql) noexcept {
  int64_t n = 0;
  // The assignment happens last, so a throw from the query or the conversion leaves n at 0. There
  // is no way to pass parameters here, so callers give complete, fixed SQL texts.
  Tolerant([&] { n = store.pool.QueryRow(sql)[0].as<int64_t>(0); });
  return n;
}

// The order here is the contract with ReadLoginEvent, which reads positions 0 to 6. A column added
// in the middle shifts every index after it.
const std::string kLoginEventColumns =
    "id, user_id, username, success, ip, user_agent, " + pg::Micros("created_at");

LoginEvent ReadLoginEvent(const pg::Row& r) {
  LoginEvent e;
  e.id = r[0].as<int64_t>();
  e.user_id = pg::OptInt(r[1]);
  e.username = pg::Text(r[2]);
  e.success = pg::Bool(r[3]);
  e.ip = pg::Text(r[4]);
  e.user_agent = pg::Text(r[5]);
  e.created_at = pg::Time(r[6]);
  return e;
}

// One point per calendar day, oldest first, ending with the database's current date; nothing when
// the query or one of its rows fails.
std::optional<std::vector<TrendPoint>> DailyActiveTrend(Store& store, int days) noexcept {
  try {
    // With days = 7 the series runs g = 6 down to 0, giving CURRENT_DATE - 6 up to CURRENT_DATE.
    // The count is a subquery per day, so a day without logins still yields a point with 0. Each
    // day is half-open, so a login at midnight belongs to the new day only.
    pg::Result rows = store.pool.Query(
        "SELECT to_char(d.day, 'YYYY-MM-DD'), "
        "  (SELECT COUNT(DISTINCT e.user_id) FROM login_events e "
        "    WHERE e.success AND e.user_id IS NOT NULL "
        "      AND e.created_at >= d.day AND e.created_at < d.day + 1) "
        "FROM (SELECT CURRENT_DATE - g AS day FROM generate_series($1::int - 1, 0, -1) AS g) d "
        "ORDER BY d.day",
        days);
    std::vector<TrendPoint> points;
    points.reserve(rows.size());
    // A row that throws discards the points gathered so far: a trend with a gap would look like a
    // real one, so the result is complete or absent.
    for (const auto& r : rows) points.push_back({pg::Text(r[0]), pg::Int(r[1])});
    return points;
  } catch (const std::exception& e) {
    SkipStep("read daily active trend", e);
    return std::nullopt;
  } catch (...) {
    log::Warn("step skipped", {{"step", "read daily active trend"}, {"error", "unknown error"}});
    return std::nullopt;
  }
}

}  // namespace

// ---- writes ----

void InsertLoginEvent(Store& store, std::optional<int64_t> user_id, const std::string& username,
                      bool success, const std::string& ip, const std::string& user_agent) {
  // Only the address and the user agent are cut; the username goes in at full length. An empty
  // user_id is stored as NULL, which the active-user queries skip.
  store.pool.Exec(
      "INSERT INTO login_events (user_id, username, success, ip, user_agent) "
      "VALUES ($1, $2, $3, $4, $5)",
      user_id, username, success, text::TruncateBytesAtRune(ip, kLoginIPMaxBytes),
      text::TruncateBytesAtRune(user_agent, kUserAgentMaxBytes));
}

int64_t CreateUserMessage(Store& store, int64_t user_id, const std::string& category,
                          const std::string& title, const std::string& body,
                          const std::string& link) {
  // RETURNING hands back the new ID in the same statement. is_read and created_at are not listed,
  // so the table's defaults fill them.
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
  store.pool.Exec("INSERT INTO business_failure_events (kind, summary, detail) VALUES ($1, $2, $3)",
                  kind, text::TruncateBytesAtRune(summary, kFailureSummaryMaxBytes), detail);
}

void RecordSuccessfulLogin(Store& store, int64_t user_id) {
  // PostgreSQL evaluates the right-hand sides against the old row, so previous_login_at receives
  // the earlier last_login_at although that column is overwritten in the same SET. Splitting this
  // into two statements could lose the old time. Incrementing in SQL also keeps simultaneous
  // logins from overwriting each other's count.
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
  // Each Add returns the placeholder number for the value it stores, so text and arguments grow
  // together. The limit becomes $3 with a category and $2 without one.
  std::string sql = "SELECT id, user_id, category, title, body, link, is_read, " +
                    pg::Micros("created_at") + " FROM user_messages WHERE user_id = $" +
                    std::to_string(args.Add(user_id));
  if (!category.empty()) sql += " AND category = $" + std::to_string(args.Add(category));
  if (unread_only) sql += " AND is_read = FALSE";
  // An out-of-range limit is replaced, not clamped: 201 gives 100 rows, while 200 is still
  // accepted.
  if (limit < 1 || limit > kMaxMessageLimit) limit = kDefaultMessageLimit;
  sql += " ORDER BY created_at DESC LIMIT $" + std::to_string(args.Add(limit));

  pg::Result rows = store.pool.Query(sql, args);
  std::vector<UserMessage> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    UserMessage m;
    m.id = r[0].as<int64_t>();
    m.user_id = r[1].as<int64_t>();
    m.category = pg::Text(r[2]);
    m.title = pg::Text(r[3]);
    m.body = pg::Text(r[4]);
    m.link = pg::Text(r[5]);
    m.is_read = pg::Bool(r[6]);
    m.created_at = pg::Time(r[7]);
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
  // PostgreSQL counts matched rows, not changed ones, so marking a read message again still gives
  // 1. Matching on user_id as well makes another user's message indistinguishable from one that
  // does not exist.
  uint64_t n =
      store.pool.Exec("UPDATE user_messages SET is_read = TRUE WHERE id = $1 AND user_id = $2",
                      message_id, user_id);
  if (n == 0) throw UserNotFound();
}

void MarkAllMessagesRead(Store& store, int64_t user_id) {
  // The is_read condition spares rows that are already read from a needless rewrite. The row count
  // is ignored because zero is a normal outcome.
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
  // These windows roll back from the current moment, while the trends cover calendar days. At
  // 10:00, a login from 6 days and 20 hours ago counts here but lies before the first day of the
  // 7-day trend.
  s.active_users_7d = CountOrZero(
      store,
      "SELECT COUNT(DISTINCT user_id) FROM login_events "
      "WHERE success AND user_id IS NOT NULL AND created_at >= now() - interval '7 days'");
  s.active_users_30d = CountOrZero(
      store,
      "SELECT COUNT(DISTINCT user_id) FROM login_events "
      "WHERE success AND user_id IS NOT NULL AND created_at >= now() - interval '30 days'");
  // Counts logins, not users: three logins by one person today add 3.
  s.logins_today =
      CountOrZero(store,
                  "SELECT COUNT(*) FROM login_events "
                  "WHERE success AND created_at >= CURRENT_DATE AND created_at < CURRENT_DATE + 1");
  // The LEFT JOIN keeps logins whose user row is gone; their NULL role becomes 'unknown'. The
  // values are numbers of distinct users, not fractions.
  Tolerant([&] {
    pg::Result rows = store.pool.Query(
        "SELECT COALESCE(u.role, 'unknown'), COUNT(DISTINCT e.user_id) FROM login_events e "
        "LEFT JOIN users u ON u.id = e.user_id "
        "WHERE e.success AND e.user_id IS NOT NULL AND e.created_at >= now() - interval '30 days' "
        "GROUP BY 1");
    for (const auto& r : rows) {
      Tolerant([&] { s.role_active_share[pg::Text(r[0])] = r[1].as<int64_t>(); });
    }
  });
  s.daily_active_trend_7d = DailyActiveTrend(store, 7);
  s.daily_active_trend_30d = DailyActiveTrend(store, 30);
  return s;
}

ExceptionReport GetExceptionReport(Store& store) noexcept {
  ExceptionReport r;
  r.failed_logins_7d = CountOrZero(store,
                                   "SELECT COUNT(*) FROM login_events "
                                   "WHERE NOT success AND created_at >= now() - interval '7 days'");
  r.failed_logins_today = CountOrZero(
      store,
      "SELECT COUNT(*) FROM login_events "
      "WHERE NOT success AND created_at >= CURRENT_DATE AND created_at < CURRENT_DATE + 1");
  r.disabled_users = CountOrZero(store, "SELECT COUNT(*) FROM users WHERE is_active = FALSE");
  // Two bounds apply: seven days and 50 rows. The ID breaks ties between equal times, so the order
  // is stable.
  Tolerant([&] {
    pg::Result rows = store.pool.Query(
        "SELECT id, kind, summary, detail, " + pg::Micros("created_at") +
        " FROM business_failure_events WHERE created_at >= now() - interval '7 days' "
        "ORDER BY created_at DESC, id DESC LIMIT 50");
    for (const auto& row : rows) {
      Tolerant([&] {
        BusinessFailureRow b;
        b.id = row[0].as<int64_t>();
        b.kind = pg::Text(row[1]);
        b.summary = pg::Text(row[2]);
        b.detail = pg::Text(row[3]);
        b.created_at = pg::Time(row[4]);
        // Appending comes last, so a row that fails halfway never enters the list.
        r.business_failures_7d.push_back(std::move(b));
      });
    }
  });
  // There is no time window here, so the list can show 20 old failures while failed_logins_7d is
  // lower.
  Tolerant([&] {
    pg::Result rows = store.pool.Query("SELECT " + kLoginEventColumns +
                                       " FROM login_events WHERE NOT success "
                                       "ORDER BY created_at DESC, id DESC LIMIT 20");
    for (const auto& row : rows) {
      Tolerant([&] { r.recent_failed_logins.push_back(ReadLoginEvent(row)); });
    }
  });
  return r;
}

int64_t PendingApprovalCount(Store& store) noexcept {
  // A result of 0 means either nothing pending or a failed query; only the log tells them apart.
  return CountOrZero(store, "SELECT COUNT(*) FROM gov_approvals WHERE status = 'pending'");
}

}  // namespace orvella::repository
