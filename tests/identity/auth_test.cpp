// Staff login and the own profile over HTTP: replies, login records, warnings to the account's
// owner, brute-force protection, the forced password change, the dashboard and its teaching
// figures in both modes.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr const char* kLogin = "/api/v1/auth/login";

// Every test runs on a node of its own: the login windows live in the server's memory, and the
// tests count login records, messages and login figures from zero.
class AuthServer : public ServerSuite {
 public:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override { StopServer(); }

  static HttpResult Login(const std::string& username, const std::string& password,
                          const httpclient::Headers& headers = {}) {
    return Post(kLogin, {{"username", username}, {"password", password}}, headers);
  }
  static int64_t CountAll(const std::string& table) {
    return Db().QueryRow("SELECT COUNT(*) FROM " + table)[0].as<int64_t>();
  }
  static int64_t Messages(int64_t user_id) {
    return Db()
        .QueryRow("SELECT COUNT(*) FROM user_messages WHERE user_id = $1", user_id)[0]
        .as<int64_t>();
  }
};

TEST_F(AuthServer, LoginSucceedsWithPaddedNameAndRecordsIt) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  const httpclient::Headers headers = {{"User-Agent", "lab-console/1.0"},
                                       {"X-Forwarded-For", "203.0.113.9"}};

  auto r = Login("  amy\t", "Secret#123", headers);
  ASSERT_EQ(r.status, 200) << r.body;
  json body = r.Json();
  // nlohmann::json sorts keys: the order on the wire is checked on the raw text.
  EXPECT_LT(r.body.find("\"token\""), r.body.find("\"expires_at\""));
  EXPECT_LT(r.body.find("\"permissions\""), r.body.find("\"must_change_password\""));
  EXPECT_EQ(body["username"], "  amy\t");
  EXPECT_EQ(body["display_name"], "amy");
  EXPECT_EQ(body["role"], "teacher");
  EXPECT_TRUE(body["permissions"].is_array());
  EXPECT_FALSE(body["permissions"].empty());
  EXPECT_EQ(body["must_change_password"], false);
  auto expires = text::TryParseRFC3339(body["expires_at"].get<std::string>());
  ASSERT_TRUE(expires.has_value());
  EXPECT_GT(*expires, std::chrono::system_clock::now() + std::chrono::hours(23));

  auth::Claims claims = auth::ParseToken(body["token"].get<std::string>(), Srv().JwtSecret());
  EXPECT_EQ(claims.user_id, amy);
  EXPECT_EQ(claims.username, "  amy\t");
  EXPECT_EQ(claims.role, "teacher");

  // The event has the trimmed name and the connection's address: a forwarded address from a peer
  // that is not a trusted proxy is not believed.
  auto ev = Db().QueryRow("SELECT user_id, username, success, ip, user_agent FROM login_events");
  EXPECT_EQ(ev[0].as<int64_t>(), amy);
  EXPECT_EQ(ev[1].as<std::string>(), "amy");
  EXPECT_TRUE(ev[2].as<bool>());
  EXPECT_EQ(ev[3].as<std::string>(), "127.0.0.1");
  EXPECT_EQ(ev[4].as<std::string>(), "lab-console/1.0");

  // The first login leaves no previous time; the second moves the first one there.
  auto u = Db().QueryRow(
      "SELECT login_count, previous_login_at IS NULL, last_login_at FROM users WHERE id = $1", amy);
  EXPECT_EQ(u[0].as<int>(), 1);
  EXPECT_TRUE(u[1].as<bool>());
  const std::string first = u[2].as<std::string>();
  ASSERT_EQ(Login("amy", "Secret#123").status, 200);
  u = Db().QueryRow("SELECT login_count, previous_login_at::text FROM users WHERE id = $1", amy);
  EXPECT_EQ(u[0].as<int>(), 2);
  EXPECT_EQ(u[1].as<std::string>(), first);
  EXPECT_EQ(Messages(amy), 0);
}

TEST_F(AuthServer, LoginRefusals) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  int64_t old = Srv().SeedUser("old", "Secret#123", "teacher");
  int64_t blank = Srv().SeedUser("blank", " pass word ", "viewer");
  Db().Exec("UPDATE users SET is_active = FALSE WHERE id = $1", old);

  // Bodies that do not bind.
  for (const std::string& bad :
       {std::string("not json"), std::string("{}"), std::string(R"({"username":"amy"})"),
        std::string(R"({"username":"","password":"x"})"), std::string(R"({"password":"x"})")}) {
    auto r = SendRaw("POST", kLogin, bad, "application/json", {});
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_FALSE(r.Json().value("error", "").empty()) << bad;
  }
  EXPECT_EQ(CountAll("login_events"), 0);

  const json refused = {{"error", "invalid credentials"}};
  struct Case {
    std::string name, password;
    std::optional<int64_t> event_user;  // user_id of the failed event
    int64_t owner;                      // account warned by a message, 0 for none
    std::string message_body;
  };
  const std::vector<Case> cases = {
      {"amy", "wrong", amy, amy, "检测到针对您账号的失败登录尝试，请确认是否本人操作。"},
      {"Amy", "Secret#123", std::nullopt, 0, ""},  // names are case-sensitive
      {"ghost", "Secret#123", std::nullopt, 0, ""},
      {"old", "Secret#123", old, old, "检测到针对您账号的失败登录尝试（账号已停用或不允许登录）。"},
      {"blank", "pass word", blank, blank, "检测到针对您账号的失败登录尝试，请确认是否本人操作。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.password);
    int64_t before = c.owner ? Messages(c.owner) : 0;
    auto r = Login(c.name, c.password);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Json(), refused);
    auto ev = Db().QueryRow(
        "SELECT user_id, username, success FROM login_events ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(ev[0].is_null(), !c.event_user.has_value());
    if (c.event_user) {
      EXPECT_EQ(ev[0].as<int64_t>(), *c.event_user);
    }
    EXPECT_EQ(ev[1].as<std::string>(), c.name);
    EXPECT_FALSE(ev[2].as<bool>());
    if (c.owner) {
      EXPECT_EQ(Messages(c.owner), before + 1);
      auto m = Db().QueryRow(
          "SELECT category, title, body, link, is_read FROM user_messages WHERE user_id = $1 "
          "ORDER BY id DESC LIMIT 1",
          c.owner);
      EXPECT_EQ(m[0].as<std::string>(), "security");
      EXPECT_EQ(m[1].as<std::string>(), "异常登录尝试");
      EXPECT_EQ(m[2].as<std::string>(), c.message_body);
      EXPECT_EQ(m[3].as<std::string>(), "/workspace");
      EXPECT_FALSE(m[4].as<bool>());
    }
  }
  EXPECT_EQ(CountAll("user_messages"), 3);
  // The password is compared exactly as sent, blanks included.
  EXPECT_EQ(Login("blank", " pass word ").status, 200);
}

TEST_F(AuthServer, FailedLoginsAreRateLimited) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  std::vector<std::string> others = {"u1", "u2", "u3"};
  for (const auto& n : others) Srv().SeedUser(n, "Secret#123", "teacher");

  // Successes never use up the budget.
  for (int i = 0; i < 12; i++) ASSERT_EQ(Login("amy", "Secret#123").status, 200) << i;

  // Ten failures for one name; the eleventh attempt is refused before the password is checked,
  // also with the right password and with the name padded, and leaves no further records.
  for (int i = 0; i < 10; i++) ASSERT_EQ(Login("amy", "nope").status, 401) << i;
  int64_t events = CountAll("login_events");
  for (const char* name : {"amy", " amy "}) {
    auto r = Login(name, "Secret#123");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.Json(), json({{"error", "rate_limited"}}));
  }
  EXPECT_EQ(CountAll("login_events"), events);
  EXPECT_EQ(Messages(amy), 10);

  // Another name from the same address still logs in.
  EXPECT_EQ(Login("u1", "Secret#123").status, 200);

  // Twenty more failures over two names reach the address's limit of thirty; a forwarded address
  // from an untrusted peer does not open a new window.
  for (const char* n : {"u1", "u2"}) {
    for (int i = 0; i < 10; i++) ASSERT_EQ(Login(n, "nope").status, 401) << n << i;
  }
  auto r = Login("u3", "Secret#123", {{"X-Forwarded-For", "198.51.100.7"}});
  EXPECT_EQ(r.status, 429);
}

TEST_F(AuthServer, ANameLockedFromOneAddressStaysOpenFromAnotherAndParallelGuessesStopAtTheLimit) {
  StopServer();
  StartServer({.server_yaml = "  trusted_proxies: [\"127.0.0.1\"]\n"});
  Srv().SeedUser("amy", "Secret#123", "teacher");
  Srv().SeedUser("bob", "Secret#123", "teacher");
  auto from = [](const char* ip) { return httpclient::Headers{{"X-Forwarded-For", ip}}; };

  for (int i = 0; i < 10; i++) ASSERT_EQ(Login("amy", "nope", from("203.0.113.1")).status, 401);
  EXPECT_EQ(Login("amy", "Secret#123", from("203.0.113.1")).status, 429);
  // The owner, elsewhere, is not locked out.
  EXPECT_EQ(Login("amy", "Secret#123", from("203.0.113.2")).status, 200);

  // Parallel wrong passwords: exactly ten are checked, the rest refused before any check.
  std::vector<std::future<int>> tries;
  for (int i = 0; i < 48; i++) {
    tries.push_back(std::async(std::launch::async,
                               [&] { return Login("bob", "nope", from("203.0.113.3")).status; }));
  }
  int checked = 0, refused = 0;
  for (auto& t : tries) {
    int status = t.get();
    checked += status == 401;
    refused += status == 429;
  }
  EXPECT_EQ(checked, 10);
  EXPECT_EQ(refused, 38);
}

TEST_F(AuthServer, ForcedPasswordChangeStillReadsTheProfile) {
  int64_t id = Srv().SeedUser("fresh", "Secret#123", "admin", /*must_change_password=*/true);
  auto r = Login("fresh", "Secret#123");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["must_change_password"], true);
  auto auth = TestServer::Bearer(r.Json()["token"].get<std::string>());

  for (const char* path : {"/api/v1/auth/me", "/api/v1/auth/me/dashboard"}) {
    EXPECT_EQ(Get(path, auth).status, 200) << path;
  }
  auto users = Get("/api/v1/users", auth);
  EXPECT_EQ(users.status, 403);
  EXPECT_EQ(users.Json()["error"], "must_change_password");
  EXPECT_EQ(Get("/api/v1/auth/me", auth).Json()["user_id"], id);
}

TEST_F(AuthServer, MeAndDashboard) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  Db().Exec("UPDATE users SET display_name = 'Amy Li', subject = 'physics' WHERE id = $1", amy);
  ASSERT_EQ(Login("amy", "Secret#123").status, 200);
  auto auth = TestServer::Bearer(Srv().TokenFor(amy, "amy", "teacher"));

  auto me = Get("/api/v1/auth/me", auth);
  ASSERT_EQ(me.status, 200) << me.body;
  json m = me.Json();
  EXPECT_EQ(m["user_id"], amy);
  EXPECT_EQ(m["username"], "amy");
  EXPECT_EQ(m["display_name"], "Amy Li");
  EXPECT_EQ(m["role"], "teacher");
  EXPECT_EQ(m["subject"], "physics");
  EXPECT_EQ(m["login_count"], 1);
  EXPECT_TRUE(text::TryParseRFC3339(m["last_login_at"].get<std::string>()).has_value());
  EXPECT_EQ(m["must_change_password"], false);
  EXPECT_FALSE(m["permissions"].empty());
  ASSERT_TRUE(m["role_groups"].is_array());
  for (const char* key : {"\"user_id\"", "\"username\"", "\"display_name\"", "\"role\"",
                          "\"subject\"", "\"login_count\"", "\"last_login_at\"",
                          "\"must_change_password\"", "\"permissions\"", "\"role_groups\""}) {
    EXPECT_NE(me.body.find(key), std::string::npos) << key;
  }
  EXPECT_LT(me.body.find("\"permissions\""), me.body.find("\"role_groups\""));

  // A student token reads the reduced profile and cannot load a dashboard.
  auto student = TestServer::Bearer(
      auth::IssueStudentToken(7, "小明", Srv().JwtSecret(), std::chrono::hours(1)).token);
  auto sm = Get("/api/v1/auth/me", student);
  ASSERT_EQ(sm.status, 200);
  EXPECT_EQ(sm.Json(), json({{"user_id", 0}, {"username", "小明"}, {"role", "student"}}));
  auto sd = Get("/api/v1/auth/me/dashboard", student);
  EXPECT_EQ(sd.status, 500);
  EXPECT_EQ(sd.Json(), json({{"error", "load user"}}));

  // Dashboard: one finished lesson of 45 minutes, one finished exam.
  auto& db = Db();
  const int64_t exp = SeedExperiment(Store(), {.name = "Pendulum", .status = "draft"});
  // Sessions with a set length (45 minutes) and a room that is not there: rows only SQL writes.
  db.Exec(
      "INSERT INTO sessions (teacher_user_id, session_type, status, experiment_id, lab_id, "
      "started_at, ended_at) VALUES ($1, 'lesson', 'finished', $2, 1, now() - interval '1 hour', "
      "now() - interval '15 minutes'), ($1, 'exam', 'finished', $2, 1, NULL, now())",
      amy, exp);
  for (const char* days : {"", "?days=-3", "?days=abc", "?days=0"}) {
    auto d = Get(std::string("/api/v1/auth/me/dashboard") + days, auth);
    ASSERT_EQ(d.status, 200) << days << d.body;
    json dj = d.Json();
    EXPECT_EQ(dj["days"], 0) << days;
    EXPECT_EQ(dj["user_id"], amy);
    EXPECT_TRUE(dj["previous_login_at"].is_null());
    EXPECT_EQ(dj["teaching"]["days"], 0);
    EXPECT_EQ(dj["teaching"]["overview"]["lesson_session_count"], 1);
    EXPECT_NEAR(dj["teaching"]["overview"]["total_duration_minutes"].get<double>(), 45, 1e-6);
    EXPECT_EQ(dj["teaching"]["by_experiment"][0]["experiment_name"], "Pendulum");
    EXPECT_EQ(dj["teaching"]["recent_exam_scores"].size(), 1u);
  }
  EXPECT_EQ(Get("/api/v1/auth/me/dashboard?days=7", auth).Json()["days"], 7);

  // Experiment detail.
  const std::string detail = "/api/v1/auth/me/dashboard/experiments/";
  for (const char* bad : {"abc", "0", "-4", "1x"}) {
    auto b = Get(detail + bad, auth);
    EXPECT_EQ(b.status, 400) << bad;
    EXPECT_EQ(b.Json(), json({{"error", "invalid experiment id"}})) << bad;
  }
  auto missing = Get(detail + std::to_string(exp + 100), auth);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.Json(), json({{"error", "not found"}}));
  auto d = Get(detail + std::to_string(exp), auth);
  ASSERT_EQ(d.status, 200) << d.body;
  json dj = d.Json();
  EXPECT_EQ(dj["experiment_id"], exp);
  EXPECT_EQ(dj["lesson_session_count"], 1);
  EXPECT_EQ(dj["exam_session_count"], 1);
  ASSERT_EQ(dj["recent_exam_scores"].size(), 1u);
  EXPECT_FALSE(dj["recent_exam_scores"][0].contains("max_score"));
}

class AuthUpperMode : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(AuthUpperMode, DashboardWithoutTeaching) {
  auto d = Get("/api/v1/auth/me/dashboard?days=5");
  ASSERT_EQ(d.status, 200) << d.body;
  EXPECT_TRUE(d.Json()["teaching"].is_null());
  EXPECT_EQ(d.Json()["days"], 5);
  auto e = Get("/api/v1/auth/me/dashboard/experiments/1");
  EXPECT_EQ(e.status, 404);
  EXPECT_EQ(e.Json(), json({{"error", "not available"}}));
}

}  // namespace
}  // namespace orvella::testing
