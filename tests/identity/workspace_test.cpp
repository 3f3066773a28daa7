// The workspace over HTTP: the messages of the signed-in user and the change of their own
// password, also while a forced password change is pending.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/runtime/auth/auth.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr const char* kMessages = "/api/v1/workspace/messages";
constexpr const char* kPassword = "/api/v1/workspace/password";

// Every test runs on a node of its own: the tests seed their own accounts and count messages,
// approvals and audit records from zero.
class WorkspaceServer : public ServerSuite {
 public:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override { StopServer(); }

  int64_t AddMessage(int64_t user, const std::string& category, const std::string& age,
                     bool read = false) {
    return Db()
        .QueryRow(
            "INSERT INTO user_messages (user_id, category, title, body, link, is_read, created_at) "
            "VALUES ($1, $2, 'T', 'B', '/workspace', $3, now() - $4::interval) RETURNING id",
            user, category, read, age)[0]
        .as<int64_t>();
  }
  std::vector<int64_t> ListIDs(const std::string& query, const httpclient::Headers& auth) {
    auto r = Get(std::string(kMessages) + query, auth);
    EXPECT_EQ(r.status, 200) << query << r.body;
    std::vector<int64_t> ids;
    const json body = r.Json();
    for (const auto& m : body["items"]) ids.push_back(m["id"].get<int64_t>());
    return ids;
  }
  bool IsRead(int64_t id) {
    return Db().QueryRow("SELECT is_read FROM user_messages WHERE id = $1", id)[0].as<bool>();
  }
  int64_t Rows(const std::string& sql, int64_t user) {
    return Db().QueryRow(sql, user)[0].as<int64_t>();
  }
};

TEST_F(WorkspaceServer, Messages) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  int64_t bob = Srv().SeedUser("bob", "Secret#123", "teacher");
  auto auth = TestServer::Bearer(Srv().TokenFor(amy, "amy", "teacher"));

  auto empty = Get(kMessages, auth);
  ASSERT_EQ(empty.status, 200) << empty.body;
  EXPECT_EQ(empty.body, R"({"items":[],"pending_approvals":0})");

  int64_t old_sec = AddMessage(amy, "security", "2 hours");
  int64_t read_sec = AddMessage(amy, "security", "1 hour", /*read=*/true);
  int64_t notice = AddMessage(amy, "notice", "1 minute");
  int64_t bobs = AddMessage(bob, "security", "1 second");
  Db().Exec("INSERT INTO gov_approvals (status) VALUES ('pending'), ('rejected')");

  auto all = Get(kMessages, auth);
  json aj = all.Json();
  EXPECT_EQ(aj["pending_approvals"], 1);
  ASSERT_EQ(aj["items"].size(), 3u);
  json first = aj["items"][0];
  EXPECT_EQ(first["id"], notice);
  EXPECT_EQ(first["user_id"], amy);
  EXPECT_EQ(first["category"], "notice");
  EXPECT_EQ(first["link"], "/workspace");
  EXPECT_EQ(first["is_read"], false);
  EXPECT_TRUE(first["created_at"].is_string());

  struct Case {
    std::string query;
    std::vector<int64_t> want;
  };
  for (const Case& c : std::vector<Case>{
           {"?unread=true", {notice, read_sec, old_sec}},  // only "1" filters
           {"?unread=1", {notice, old_sec}},
           {"?category=%20security%20", {read_sec, old_sec}},
           {"?category=security&unread=1", {old_sec}},
           {"?category=none", {}},
       }) {
    EXPECT_EQ(ListIDs(c.query, auth), c.want) << c.query;
  }
  EXPECT_EQ(Get(std::string(kMessages) + "/unread-count", auth).Json(), json({{"unread", 2}}));

  // Another user's message, a missing one and an ID that is not a number are all "not found".
  const json not_found = {{"error", "not found"}};
  for (const std::string& id : {std::to_string(bobs), std::string("999999"), std::string("abc")}) {
    auto mr = Srv().Do("POST", std::string(kMessages) + "/" + id + "/read", "", auth);
    EXPECT_EQ(mr.status, 404) << id;
    EXPECT_EQ(mr.Json(), not_found) << id;
    auto del = Delete(std::string(kMessages) + "/" + id, auth);
    EXPECT_EQ(del.status, 404) << id;
  }
  EXPECT_FALSE(IsRead(bobs));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM user_messages WHERE user_id = $1", bob), 1);

  auto mr =
      Srv().Do("POST", std::string(kMessages) + "/" + std::to_string(old_sec) + "/read", "", auth);
  EXPECT_EQ(mr.status, 200);
  EXPECT_EQ(mr.Json(), json({{"ok", true}}));
  EXPECT_TRUE(IsRead(old_sec));
  // Marking a read message again succeeds.
  EXPECT_EQ(
      Srv()
          .Do("POST", std::string(kMessages) + "/" + std::to_string(read_sec) + "/read", "", auth)
          .status,
      200);

  for (int i = 0; i < 2; i++) {  // the second time nothing is unread
    auto ra = Srv().Do("POST", std::string(kMessages) + "/read-all", "", auth);
    EXPECT_EQ(ra.status, 200);
    EXPECT_EQ(ra.Json(), json({{"ok", true}}));
  }
  EXPECT_TRUE(IsRead(notice));
  EXPECT_FALSE(IsRead(bobs));
  EXPECT_EQ(Get(std::string(kMessages) + "/unread-count", auth).Json()["unread"], 0);

  auto del = Delete(std::string(kMessages) + "/" + std::to_string(notice), auth);
  EXPECT_EQ(del.status, 204);
  EXPECT_TRUE(del.body.empty());
  EXPECT_EQ(ListIDs("", auth), (std::vector<int64_t>{read_sec, old_sec}));

  // A student token has no messages.
  auto student = TestServer::Bearer(
      auth::IssueStudentToken(3, "小红", Srv().JwtSecret(), std::chrono::hours(1)).token);
  EXPECT_EQ(Get(kMessages, student).Json()["items"], json::array());
  EXPECT_EQ(Get(std::string(kMessages) + "/unread-count", student).Json()["unread"], 0);
}

TEST_F(WorkspaceServer, ChangePasswordRefusals) {
  int64_t amy = Srv().SeedUser("amy", "Secret#123", "teacher");
  auto auth = TestServer::Bearer(Srv().TokenFor(amy, "amy", "teacher"));
  struct Case {
    std::string body;
    int status;
    std::string error;  // empty: any binding message
  };
  const std::vector<Case> cases = {
      {"not json", 400, ""},
      {R"({"old_password":"Secret#123"})", 400, ""},
      {R"({"old_password":"","new_password":"Better#456"})", 400, ""},
      {R"({"old_password":"Secret#123","new_password":"Sh#1a"})", 400, "密码长度至少 8 位"},
      {R"({"old_password":"Secret#123","new_password":"alllowercase1#"})", 400,
       "密码须同时包含大写、小写、数字和特殊字符"},
      // Equality is checked before the old password, so a wrong old one still gets this answer.
      {R"({"old_password":"Wrong#999","new_password":"Wrong#999"})", 400, "新密码不能与旧密码相同"},
      {R"({"old_password":"Wrong#999","new_password":"Better#456"})", 401, "旧密码不正确"},
  };
  for (const Case& c : cases) {
    auto r = SendRaw("POST", kPassword, c.body, "application/json", auth);
    EXPECT_EQ(r.status, c.status) << c.body;
    std::string error = r.Json().value("error", "");
    if (c.error.empty()) {
      EXPECT_FALSE(error.empty()) << c.body;
    } else {
      EXPECT_EQ(error, c.error) << c.body;
    }
  }
  // Nothing changed, nothing recorded.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM security_audit_logs WHERE user_id = $1", amy), 0);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM user_messages WHERE user_id = $1", amy), 0);
  EXPECT_EQ(
      Post("/api/v1/auth/login", {{"username", "amy"}, {"password", "Secret#123"}}, {}).status,
      200);

  // A student token passes the body checks but has no account.
  auto student = TestServer::Bearer(
      auth::IssueStudentToken(3, "小红", Srv().JwtSecret(), std::chrono::hours(1)).token);
  auto s =
      Post(kPassword, {{"old_password", "Secret#123"}, {"new_password", "Better#456"}}, student);
  EXPECT_EQ(s.status, 404);
  EXPECT_EQ(s.Json(), json({{"error", "user not found"}}));
}

TEST_F(WorkspaceServer, ForcedChangeUserManagesMessagesAndChangesPassword) {
  int64_t root = Srv().SeedUser("root", "Initial#123", "admin", /*must_change_password=*/true);
  auto auth = TestServer::Bearer(Srv().TokenFor(root, "root", "admin"));
  int64_t m1 = AddMessage(root, "security", "1 hour");
  int64_t m2 = AddMessage(root, "security", "2 hours");

  EXPECT_EQ(Get("/api/v1/users", auth).status, 403);
  EXPECT_EQ(Get(kMessages, auth).status, 200);
  EXPECT_EQ(Get(std::string(kMessages) + "/unread-count", auth).Json()["unread"], 2);
  EXPECT_EQ(Srv()
                .Do("POST", std::string(kMessages) + "/" + std::to_string(m1) + "/read", "", auth)
                .status,
            200);
  EXPECT_EQ(Srv().Do("POST", std::string(kMessages) + "/read-all", "", auth).status, 200);
  EXPECT_EQ(Delete(std::string(kMessages) + "/" + std::to_string(m2), auth).status, 204);

  auto r = Post(kPassword, {{"old_password", "Initial#123"}, {"new_password", "Better#456"}},
                {auth[0], {"X-Forwarded-For", "203.0.113.9"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"message":"密码已更新，立即生效"})");

  auto audit =
      Db().QueryRow("SELECT user_id, username, action, detail, ip FROM security_audit_logs");
  EXPECT_EQ(audit[0].as<int64_t>(), root);
  EXPECT_EQ(audit[1].as<std::string>(), "root");
  EXPECT_EQ(audit[2].as<std::string>(), "password_change");
  EXPECT_EQ(audit[3].as<std::string>(), "用户自行修改密码");
  EXPECT_EQ(audit[4].as<std::string>(), "127.0.0.1");  // the peer is no trusted proxy

  auto unread = Get(kMessages + std::string("?unread=1"), auth).Json()["items"];
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0]["category"], "security");
  EXPECT_EQ(unread[0]["title"], "密码已修改");
  EXPECT_EQ(unread[0]["body"], "您的登录密码已成功修改，立即生效。如非本人操作请联系管理员。");
  EXPECT_EQ(unread[0]["link"], "/workspace");

  // The forced change is over; the same token goes on working, the new password logs in.
  EXPECT_EQ(Get("/api/v1/users", auth).status, 200);
  auto login = [&](const std::string& pw) {
    return Post("/api/v1/auth/login", {{"username", "root"}, {"password", pw}}, {});
  };
  EXPECT_EQ(login("Initial#123").status, 401);
  auto ok = login("Better#456");
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(ok.Json()["must_change_password"], false);
}

}  // namespace
}  // namespace orvella::testing
