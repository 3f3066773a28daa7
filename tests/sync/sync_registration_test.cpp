// A school registering with its upper node over HTTP between two servers: the join code, the
// credentials kept (the sync token sealed at rest, never shown) over a restart, registration
// again with the held token, the settings save and the status map, and the pushes refused in
// summary mode; a school takes no children from the maker's cloud.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/crypto/crypto.h"
#include "platform/crypto/seal.h"
#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class SyncRegistration : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    upper_ = new UpperNode("J-1");
    // No upper address yet: the administrator gives it.
    StartServer({.extra_yaml = "sync:\n  host_fingerprint: \"test-host\"\n"});
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upper_;
    upper_ = nullptr;
  }

 protected:
  static std::string Setting(const std::string& key) {
    pg::Result r = Db().Query("SELECT value FROM system_config WHERE key = $1", key);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }
  // The sync token the school holds, opened with its secret.
  static std::string HeldToken() {
    return crypto::OpenWithSecret(Srv().JwtSecret(), Setting("sync_cloud_token"));
  }
  static pg::Row Child(const std::string& code) {
    return upper_->srv.Db().Pool().QueryRow(
        "SELECT api_key_hash, pull_token, node_kind, node_level, name FROM registered_schools"
        " WHERE school_code = $1",
        code);
  }

  static inline UpperNode* upper_ = nullptr;
};

TEST_F(SyncRegistration, JoinCodeTokensKeptSealedAndOverARestart) {
  HttpResult r = Post("/api/v1/sync/register-to-upper", json::object());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "upper_url not configured");

  r = Put(
      "/api/v1/sync/config",
      {{"upper_url", upper_->srv.BaseURL() + "//"}, {"join_code", " wrong "}, {"enabled", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  json st = r.Json();
  EXPECT_EQ(st["join_code"], "wrong");
  EXPECT_FALSE(st["sync_token_ready"]);
  EXPECT_FALSE(st["enabled"]);  // no token yet
  EXPECT_FALSE(st.contains("pending_templates"));
  r = Post("/api/v1/sync/register-to-upper", json::object());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), R"(school-register 403: {"error":"invalid_join_code"})");

  // The right code: registered under the node's own identifier, as a school without a level.
  ASSERT_EQ(Put("/api/v1/sync/config", {{"join_code", "J-1"}}).status, 200);
  r = Post("/api/v1/sync/register-to-upper", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  st = r.Json();
  EXPECT_TRUE(st["sync_token_ready"]);
  EXPECT_TRUE(st["cloud_token_ready"]);
  EXPECT_TRUE(st["enabled"]);
  const std::string code = st["school_code"];
  EXPECT_EQ(code, Setting("sync_node_id"));
  EXPECT_EQ(Setting("sync_school_code"), code);
  // The token is kept sealed and never shown; the upper node holds its digest.
  const std::string sealed = Setting("sync_cloud_token");
  EXPECT_EQ(sealed.rfind("gcm1:", 0), 0u);
  const std::string token = HeldToken();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(r.body.find(token), std::string::npos);
  EXPECT_EQ(Get("/api/v1/sync/status").body.find(token), std::string::npos);
  EXPECT_EQ(Srv().Log().find(token), std::string::npos);
  EXPECT_EQ(upper_->srv.Log().find(token), std::string::npos);
  pg::Row child = Child(code);
  EXPECT_EQ(child[0].as<std::string>(), crypto::Sha256Hex(token));
  EXPECT_EQ(child[2].as<std::string>(), "school");
  EXPECT_EQ(child[3].as<std::string>(), "school");
  EXPECT_EQ(child[4].as<std::string>(), code);  // no site name: the identifier
  // The pull token's digest, against which the upper node's learning pull is checked.
  const std::string pull =
      crypto::OpenWithSecret(upper_->srv.JwtSecret(), child[1].as<std::string>());
  EXPECT_EQ(Setting("gov_pull_token_hash"), crypto::Sha256Hex(pull));

  // Kept over a restart; the pending figures come from the upper node.
  ASSERT_EQ(Srv().Stop(), 0);
  Srv().Start();
  st = Get("/api/v1/sync/status").Json();
  EXPECT_TRUE(st["sync_token_ready"]);
  EXPECT_TRUE(st["enabled"]);
  EXPECT_EQ(st["school_code"], code);
  EXPECT_EQ(st["upper_url"], upper_->srv.BaseURL() + "//");
  EXPECT_EQ(st["pending_templates"], 0);
  EXPECT_EQ(st["pending_exam_tasks"], 0);

  // Registering again presents the held token and replaces it.
  r = Post("/api/v1/sync/register-to-upper", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(HeldToken(), token);
  EXPECT_EQ(Child(code)[0].as<std::string>(), crypto::Sha256Hex(HeldToken()));
  // A refused write of the credentials keeps every one held: they go in one transaction.
  const std::string held = HeldToken();
  const std::string pull_hash = Setting("gov_pull_token_hash");
  {
    FailingWrites fail(Db(), "system_config", "INSERT", "NEW.key = 'gov_pull_token_hash'");
    r = Post("/api/v1/sync/register-to-upper", json::object());
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(Err(r), "store registration failed");
  }
  EXPECT_EQ(HeldToken(), held);
  EXPECT_EQ(Setting("gov_pull_token_hash"), pull_hash);
  EXPECT_EQ(Setting("sync_school_code"), code);
  // Without it, the upper node refuses the code.
  Db().Exec("DELETE FROM system_config WHERE key = 'sync_cloud_token'");
  ASSERT_EQ(Srv().Stop(), 0);
  Srv().Start();
  r = Post("/api/v1/sync/register-to-upper", json::object());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), R"(school-register 401: {"error":"invalid school key"})");
  EXPECT_EQ(Post("/api/v1/sync/register-to-upper", json::object(), teacher_).status, 403);
}

TEST_F(SyncRegistration, SettingsSaveAndSummaryMode) {
  // Only the mode: the switches and the address stay, the join code is cleared.
  HttpResult r = Put("/api/v1/sync/config", {{"upload_mode", "FULL"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json st = r.Json();
  EXPECT_EQ(st["upload_mode"], "full");
  EXPECT_EQ(st["upper_url"], upper_->srv.BaseURL() + "//");
  EXPECT_EQ(st["join_code"], "");
  EXPECT_EQ(Setting("sync_enabled"), "true");
  EXPECT_EQ(Setting("sync_upload_mode"), "full");

  struct Case {
    json body;
    std::string key, stored;
  };
  const Case cases[] = {
      {{{"default_upload_scope", "photos"}}, "sync_default_upload_scope", "all"},
      {{{"default_upload_scope", " videos "}}, "sync_default_upload_scope", "videos"},
      {{{"ops_summary_interval_sec", 30}}, "sync_ops_summary_interval_sec", "60"},
      {{{"ops_summary_interval_sec", 0}}, "sync_ops_summary_interval_sec", "300"},
      {{{"cascade_scope", " Uppers "}}, "sync_cascade_scope", "uppers"},
      {{{"cascade_scope", "school"}}, "sync_cascade_scope", "all"},
      {{{"cascade_auto", false}}, "sync_cascade_auto", "false"},
      {{{"upload_mode", "partial"}}, "sync_upload_mode", "summary"},
  };
  for (const Case& c : cases) {
    r = Put("/api/v1/sync/config", c.body);
    EXPECT_EQ(r.status, 200) << c.body.dump();
    EXPECT_EQ(Setting(c.key), c.stored) << c.body.dump();
  }
  st = Get("/api/v1/sync/status").Json();
  EXPECT_EQ(st["default_upload_scope"], "videos");
  EXPECT_EQ(st["ops_summary_interval_sec"], 300);
  EXPECT_FALSE(st["cascade_auto"]);  // a school never cascades
  EXPECT_EQ(st["cascade_scope"], "all");
  EXPECT_FALSE(st.contains("pending_count"));  // summary mode

  // Summary mode sends no session.
  r = Post("/api/v1/sync/push-pending", json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "sync not enabled or not in full mode");
  r = Post("/api/v1/sync/sessions/5/push", json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "sync not enabled");
  r = Post("/api/v1/sync/exam-tasks/5/push-analytics", json::object());
  EXPECT_EQ(Err(r), "sync not enabled");

  // Only an upper node takes its children from the maker's cloud.
  r = Post("/api/v1/sync/pull-org-from-cloud", json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "only upper mode can pull org tree");

  r = SendRaw("PUT", "/api/v1/sync/config", "{not json", "application/json");
  EXPECT_EQ(r.status, 400);
  r = SendRaw("PUT", "/api/v1/sync/config", R"({"enabled":"yes"})", "application/json");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Put("/api/v1/sync/config", json::object(), teacher_).status, 403);
  EXPECT_EQ(Get("/api/v1/sync/status", teacher_).status, 403);
}

}  // namespace
}  // namespace orvella::testing
