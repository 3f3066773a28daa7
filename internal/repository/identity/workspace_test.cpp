/*
 * Exercises the workspace storage functions against a real PostgreSQL database. The fixture
 * inserts rows with chosen ages directly in SQL, because the production inserts cannot set
 * created_at; the tests then call the functions and compare results or read the tables back.
 * Together they cover text cutting, list filters and limits, message ownership, login bookkeeping
 * and report windows. The last test runs against a database without the tables, where reports must
 * still answer and ordinary reads must throw.
 */
#include "internal/repository/identity/workspace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "internal/repository/identity/users.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using testing::TestDatabase;

// Names the tables the tests touch. Several tests read a table without a WHERE clause or expect
// exact totals, so they need these tables to start empty; a test that uses another table should
// add it here.
class Workspace : public testing::StoreSuite {
 protected:
  Workspace()
      : StoreSuite({"users", "login_events", "user_messages", "security_audit_logs",
                    "business_failure_events", "gov_approvals"}) {}

  int64_t AddUser(const std::string& name, const std::string& role, bool active = true) {
    return pool()
        .QueryRow("INSERT INTO users (username, role, is_active) VALUES ($1, $2, $3) RETURNING id",
                  name, role, active)[0]
        .as<int64_t>();
  }
  // A message created `age` ago (a PostgreSQL interval text).
  int64_t AddMessage(int64_t user, const std::string& category, const std::string& age,
                     bool read = false) {
    // The age is subtracted from the database's now(), the same clock the queries under test use,
    // so the test machine's clock plays no part.
    return pool()
        .QueryRow(
            "INSERT INTO user_messages (user_id, category, title, is_read, created_at) "
            "VALUES ($1, $2, 't', $3, now() - $4::interval) RETURNING id",
            user, category, read, age)[0]
        .as<int64_t>();
  }
  // Every event gets the username 'x', since the reports identify people by user_id. An empty user
  // stands for an attempt on an unknown name.
  void AddLogin(std::optional<int64_t> user, bool success, const std::string& age) {
    pool().Exec(
        "INSERT INTO login_events (user_id, username, success, created_at) "
        "VALUES ($1, 'x', $2, now() - $3::interval)",
        user, success, age);
  }
  // Keeps the order of the list, so a comparison checks sorting and filtering at once.
  std::vector<int64_t> Ids(const std::vector<UserMessage>& ms) {
    std::vector<int64_t> ids;
    for (const auto& m : ms) ids.push_back(m.id);
    return ids;
  }
};

TEST_F(Workspace, WritesCutTextsAtWholeCharacters) {
  int64_t uid = AddUser("amy", "teacher");
  // Both texts exceed their limits, 80 bytes against 64 and 600 against 512, so a missing cut
  // would show.
  const std::string long_ip(80, '1');
  const std::string long_agent(600, 'a');
  // 511 ASCII bytes then a 3-byte character: a byte cut at 512 would split it.
  const std::string split_agent = std::string(511, 'b') + "中文";
  InsertLoginEvent(store(), uid, "amy", true, long_ip, long_agent);
  InsertLoginEvent(store(), std::nullopt, "nobody", false, "10.0.0.1", split_agent);
  auto rows = pool().Query(
      "SELECT user_id, username, success, ip, user_agent FROM login_events ORDER BY id");
  // Stops the test here if a row is missing, because the checks below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].as<int64_t>(), uid);
  EXPECT_EQ(rows[0][3].as<std::string>(), long_ip.substr(0, 64));
  EXPECT_EQ(rows[0][4].as<std::string>(), long_agent.substr(0, 512));
  EXPECT_TRUE(rows[1][0].is_null());
  EXPECT_FALSE(rows[1][2].as<bool>());
  // The first Chinese character would occupy bytes 512 to 514. It does not fit within 512, so it
  // is dropped whole and 511 bytes remain.
  EXPECT_EQ(rows[1][4].as<std::string>(), std::string(511, 'b'));

  InsertSecurityAudit(store(), std::nullopt, "amy", "password_change", "详情", long_ip);
  auto audit =
      pool().QueryRow("SELECT user_id, username, action, detail, ip FROM security_audit_logs");
  EXPECT_TRUE(audit[0].is_null());
  EXPECT_EQ(audit[2].as<std::string>(), "password_change");
  EXPECT_EQ(audit[3].as<std::string>(), "详情");
  EXPECT_EQ(audit[4].as<std::string>(), long_ip.substr(0, 64));

  const std::string detail(2000, 'd');
  // 510 bytes plus a 3-byte character make 513, one over the limit, so the summary ends at 510.
  // The detail is 2000 bytes long to show that the 512 limit does not touch it.
  InsertBusinessFailure(store(), "sync_outbox", std::string(510, 'x') + "同步失败", detail);
  auto failure = pool().QueryRow("SELECT kind, summary, detail FROM business_failure_events");
  EXPECT_EQ(failure[0].as<std::string>(), "sync_outbox");
  EXPECT_EQ(failure[1].as<std::string>(), std::string(510, 'x'));
  EXPECT_EQ(failure[2].as<std::string>(), detail);

  int64_t id = CreateUserMessage(store(), uid, "security", "标题", "正文", "/workspace");
  // The limit of 0 is outside the accepted range, so the default of 100 applies.
  auto msgs = ListUserMessages(store(), uid, "", false, 0);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].id, id);
  EXPECT_EQ(msgs[0].title, "标题");
  EXPECT_FALSE(msgs[0].is_read);
  EXPECT_EQ(msgs[0].user_id, uid);
  EXPECT_EQ(msgs[0].category, "security");
  EXPECT_EQ(msgs[0].body, "正文");
  EXPECT_EQ(msgs[0].link, "/workspace");
  // The creation time is read exactly: the database's own time of the row.
  int64_t micros =
      pool()
          .QueryRow(
              "SELECT (EXTRACT(EPOCH FROM created_at) * 1000000)::bigint FROM user_messages")[0]
          .as<int64_t>();
  // PostgreSQL stores times in microseconds, so both sides are compared in that unit and no
  // rounding tolerance is needed.
  EXPECT_EQ(
      std::chrono::duration_cast<std::chrono::microseconds>(msgs[0].created_at.time_since_epoch())
          .count(),
      micros);
}

TEST_F(Workspace, ListFiltersOrdersAndLimits) {
  int64_t amy = AddUser("amy", "teacher");
  int64_t bob = AddUser("bob", "teacher");
  int64_t old_sec = AddMessage(amy, "security", "3 hours");
  int64_t new_sec = AddMessage(amy, "security", "1 hour");
  AddMessage(amy, "security", "2 hours", /*read=*/true);
  int64_t notice = AddMessage(amy, "notice", "30 minutes");
  // Newer than all of amy's messages, so it would head her lists if the owner filter were lost.
  AddMessage(bob, "security", "1 minute");

  // The read message from 2 hours ago lies between these two in time; the unread filter must
  // remove it and leave the 1-hour and 3-hour messages in that order.
  EXPECT_EQ(Ids(ListUserMessages(store(), amy, "security", true, 100)),
            (std::vector<int64_t>{new_sec, old_sec}));
  EXPECT_EQ(ListUserMessages(store(), amy, "", false, 100).front().id, notice);
  // Without filters the read message counts too: three in security and one notice.
  EXPECT_EQ(ListUserMessages(store(), amy, "", false, 100).size(), 4u);
  EXPECT_TRUE(ListUserMessages(store(), amy, "no-such", false, 100).empty());
  EXPECT_EQ(CountUnreadMessages(store(), amy), 3);
  EXPECT_EQ(CountUnreadMessages(store(), 999), 0);

  // 250 rows exceed the largest accepted limit, so every size below is set by the limit and not by
  // the data. The separate category keeps bob's earlier message out.
  pool().Exec(
      "INSERT INTO user_messages (user_id, category, created_at) "
      "SELECT $1, 'bulk', now() - g * interval '1 second' FROM generate_series(1, 250) g",
      bob);
  struct Case {
    int limit;
    size_t want;
  };
  // 200 and 201 straddle the upper bound: the first is honoured, the second falls back to 100 and
  // is not reduced to 200.
  for (const Case& c :
       std::vector<Case>{{0, 100}, {-3, 100}, {500, 100}, {201, 100}, {200, 200}, {1, 1}, {7, 7}}) {
    EXPECT_EQ(ListUserMessages(store(), bob, "bulk", false, c.limit).size(), c.want)
        << "limit " << c.limit;
  }
}

TEST_F(Workspace, MarkAndDeleteOnlyTheOwnersMessages) {
  int64_t amy = AddUser("amy", "teacher");
  int64_t bob = AddUser("bob", "teacher");
  int64_t m1 = AddMessage(amy, "security", "1 hour");
  int64_t m2 = AddMessage(amy, "security", "2 hours");

  // bob names a message that exists but belongs to amy, and gets the same error as for an ID that
  // does not exist.
  EXPECT_THROW(MarkMessageRead(store(), bob, m1), UserNotFound);
  EXPECT_THROW(DeleteUserMessage(store(), bob, m1), UserNotFound);
  EXPECT_THROW(MarkMessageRead(store(), amy, 0), UserNotFound);
  // The refused calls must leave no trace: both messages are still there and still unread.
  EXPECT_EQ(CountUnreadMessages(store(), amy), 2);
  EXPECT_EQ(ListUserMessages(store(), amy, "", false, 0).size(), 2u);

  MarkMessageRead(store(), amy, m1);
  MarkMessageRead(store(), amy, m1);  // already read: still succeeds
  EXPECT_EQ(CountUnreadMessages(store(), amy), 1);

  MarkAllMessagesRead(store(), amy);
  MarkAllMessagesRead(store(), amy);  // nothing unread left
  EXPECT_EQ(CountUnreadMessages(store(), amy), 0);

  DeleteUserMessage(store(), amy, m2);
  // The first delete removed the row, so repeating it matches nothing. Unlike marking as read,
  // deleting is not repeatable.
  EXPECT_THROW(DeleteUserMessage(store(), amy, m2), UserNotFound);
  EXPECT_EQ(Ids(ListUserMessages(store(), amy, "", false, 0)), std::vector<int64_t>{m1});
}

TEST_F(Workspace, RecordSuccessfulLoginShiftsTheLastTime) {
  int64_t amy = AddUser("amy", "teacher");
  RecordSuccessfulLogin(store(), amy);
  auto r = pool().QueryRow(
      "SELECT login_count, previous_login_at IS NULL, last_login_at IS NOT NULL FROM users");
  EXPECT_EQ(r[0].as<int>(), 1);
  // On a first login there is no earlier time to shift, so previous_login_at stays NULL.
  EXPECT_TRUE(r[1].as<bool>());
  EXPECT_TRUE(r[2].as<bool>());
  // A fixed time in the past replaces the one just written, so the next login must move exactly
  // this value and cannot pass with the current time.
  pool().Exec("UPDATE users SET last_login_at = '2020-01-02T03:04:05Z'");
  RecordSuccessfulLogin(store(), amy);
  r = pool().QueryRow("SELECT login_count, previous_login_at = '2020-01-02T03:04:05Z' FROM users");
  EXPECT_EQ(r[0].as<int>(), 2);
  EXPECT_TRUE(r[1].as<bool>());
  // amy is the only user, so an ID 100 above hers matches no row.
  EXPECT_THROW(RecordSuccessfulLogin(store(), amy + 100), UserNotFound);
}

TEST_F(Workspace, AccessStatsWithoutEvents) {
  AccessStats s = GetAccessStats(store());
  EXPECT_EQ(s.active_users_7d, 0);
  EXPECT_EQ(s.active_users_30d, 0);
  EXPECT_EQ(s.logins_today, 0);
  EXPECT_TRUE(s.role_active_share.empty());
  // Both trends must be present before they are dereferenced below. Without events they are full
  // lists of zeros, not absent ones.
  ASSERT_TRUE(s.daily_active_trend_7d && s.daily_active_trend_30d);
  ASSERT_EQ(s.daily_active_trend_7d->size(), 7u);
  ASSERT_EQ(s.daily_active_trend_30d->size(), 30u);
  // The expected dates come from the database, because the trend uses its CURRENT_DATE and the
  // test process may be in another time zone. Seven days including today start at CURRENT_DATE -
  // 6.
  std::string today =
      pool().QueryRow("SELECT to_char(CURRENT_DATE, 'YYYY-MM-DD')")[0].as<std::string>();
  std::string week_start =
      pool().QueryRow("SELECT to_char(CURRENT_DATE - 6, 'YYYY-MM-DD')")[0].as<std::string>();
  EXPECT_EQ(s.daily_active_trend_7d->front().date, week_start);
  EXPECT_EQ(s.daily_active_trend_7d->back().date, today);
  EXPECT_EQ(s.daily_active_trend_30d->back().date, today);
  for (const auto& p : *s.daily_active_trend_30d) EXPECT_EQ(p.count, 0) << p.date;
}

TEST_F(Workspace, AccessStatsCountUsersDaysAndRoles) {
  int64_t amy = AddUser("amy", "teacher");
  int64_t root = AddUser("root", "admin");
  // Three logins by one user separate the two ways of counting: 3 for logins_today, but 1 for
  // active users and for the day's trend point.
  for (int i = 0; i < 3; i++) AddLogin(amy, true, "1 second");
  AddLogin(root, true, "10 days");   // in the 30-day figures only
  AddLogin(amy, false, "1 second");  // failures count nowhere here
  AddLogin(std::nullopt, false, "1 second");
  // No user row has this ID, so the role query finds no match and files the login under "unknown".
  AddLogin(4242, true, "2 days");   // an account deleted since
  AddLogin(root, true, "40 days");  // outside every window

  AccessStats s = GetAccessStats(store());
  EXPECT_EQ(s.active_users_7d, 2);  // amy and the deleted account
  // amy, the deleted account and root, whose login 10 days ago falls within this window but not
  // within the 7-day one.
  EXPECT_EQ(s.active_users_30d, 3);
  std::map<std::string, int64_t> want_roles{{"teacher", 1}, {"admin", 1}, {"unknown", 1}};
  EXPECT_EQ(s.role_active_share, want_roles);
  ASSERT_TRUE(s.daily_active_trend_7d && s.daily_active_trend_30d);
  // Today's logins: every successful row, whatever the time zone offset of "now - 1 second".
  int64_t today_rows =
      pool()
          .QueryRow(
              "SELECT COUNT(*) FROM login_events WHERE success AND created_at::date = CURRENT_DATE")
              [0]
          .as<int64_t>();
  EXPECT_EQ(s.logins_today, today_rows);
  EXPECT_GE(s.logins_today, 3);
  EXPECT_EQ(s.daily_active_trend_7d->back().count, 1);
  EXPECT_EQ(s.daily_active_trend_30d->back().count, 1);
  int64_t sum30 = 0;
  for (const auto& p : *s.daily_active_trend_30d) sum30 += p.count;
  // Daily points count distinct users per day, so the sum matches the 30-day figure only because
  // each of the three was active on a single day.
  EXPECT_EQ(sum30, 3);  // amy today, the deleted account 2 days ago, root 10 days ago
}

TEST_F(Workspace, ExceptionReport) {
  ExceptionReport empty = GetExceptionReport(store());
  EXPECT_TRUE(empty.business_failures_7d.empty());
  EXPECT_TRUE(empty.recent_failed_logins.empty());
  EXPECT_EQ(empty.failed_logins_7d, 0);

  AddUser("gone", "teacher", /*active=*/false);
  int64_t amy = AddUser("amy", "teacher");
  AddLogin(std::nullopt, false, "1 minute");
  AddLogin(amy, false, "2 minutes");
  // Too old for the 7-day count, yet still eligible for the recent list, which has no time window.
  AddLogin(amy, false, "9 days");
  AddLogin(amy, true, "1 minute");
  // These 25 attempts bring the failures to 28, enough to reach the list's cap of 20. At 20 days
  // old they leave the 7-day count at 2.
  pool().Exec(
      "INSERT INTO login_events (user_id, username, success, created_at) "
      "SELECT NULL, 'spray', FALSE, now() - interval '20 days' - g * interval '1 minute' "
      "FROM generate_series(1, 25) g");
  // Row g is g minutes old, so n1 is the newest. With 60 rows and a cap of 50, the list must end
  // at n50.
  pool().Exec(
      "INSERT INTO business_failure_events (kind, summary, created_at) "
      "SELECT 'sync_outbox', 'n' || g, now() - g * interval '1 minute' "
      "FROM generate_series(1, 60) g");
  pool().Exec(
      "INSERT INTO business_failure_events (kind, summary, created_at) "
      "VALUES ('sync_outbox', 'old', now() - interval '8 days')");

  ExceptionReport r = GetExceptionReport(store());
  EXPECT_EQ(r.failed_logins_7d, 2);
  EXPECT_EQ(r.disabled_users, 1);
  ASSERT_EQ(r.business_failures_7d.size(), 50u);
  EXPECT_EQ(r.business_failures_7d.front().summary, "n1");
  EXPECT_EQ(r.business_failures_7d.back().summary, "n50");
  ASSERT_EQ(r.recent_failed_logins.size(), 20u);
  // The newest failure is the one from 1 minute ago without an account, followed by amy's from 2
  // minutes ago. Her successful login of the same age must not appear.
  EXPECT_FALSE(r.recent_failed_logins[0].user_id.has_value());
  EXPECT_EQ(r.recent_failed_logins[1].user_id, amy);
  for (const auto& e : r.recent_failed_logins) EXPECT_FALSE(e.success);
}

TEST_F(Workspace, PendingApprovalsAndMissingTables) {
  EXPECT_EQ(PendingApprovalCount(store()), 0);
  // The approved row shows that the status filter works: three rows, but a count of 2.
  pool().Exec("INSERT INTO gov_approvals (status) VALUES ('pending'), ('pending'), ('approved')");
  EXPECT_EQ(PendingApprovalCount(store()), 2);

  // The reports and the approval count stand even when their tables are missing.
  TestDatabase bare(TestDatabase::Source::kEmpty);
  // Points the same functions at a database where the tables they query do not exist, so their SQL
  // fails.
  Store bare_store{bare.Pool()};
  EXPECT_EQ(PendingApprovalCount(bare_store), 0);
  AccessStats s = GetAccessStats(bare_store);
  EXPECT_EQ(s.active_users_7d, 0);
  // An absent trend tells a failed read from a quiet week, which the plain counts, being 0 either
  // way, cannot do.
  EXPECT_FALSE(s.daily_active_trend_7d.has_value());
  ExceptionReport r = GetExceptionReport(bare_store);
  EXPECT_TRUE(r.recent_failed_logins.empty());
  // Message functions are not tolerant: the same missing table reaches the caller as an exception
  // instead of a misleading 0.
  EXPECT_THROW(CountUnreadMessages(bare_store, 1), std::exception);
}

}  // namespace
}  // namespace orvella::repository
