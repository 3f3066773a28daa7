// The sync token a school holds goes only to the upper address that issued it, over the desktop
// shell's local API: a school registered with a real upper node is pointed at another address
// (a recording fake), which is sent no token, neither by the status nor by the registration
// there; the token serves again at its own address until the registration elsewhere succeeds,
// and is dropped then.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto/seal.h"
#include "platform/pg/pg.h"
#include "tests/fakes/json_service.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kJoinCode[] = "J-TOKEN-ADDR";

class SyncTokenAddress : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    upper_ = new UpperNode(kJoinCode);
    StartServer({.extra_yaml = "sync:\n  host_fingerprint: \"test-host\"\n"});
    HttpResult r = Link(upper_->srv.BaseURL());
    ASSERT_EQ(r.status, 200) << r.body;
    r = Post("/api/v1/local/upper-link/register", json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(r.Json()["sync_token_ready"]);
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upper_;
    upper_ = nullptr;
  }

 protected:
  static HttpResult Link(const std::string& url) {
    return Put("/api/v1/local/upper-link", {{"upper_url", url}, {"join_code", kJoinCode}});
  }
  static std::string HeldToken() {
    return crypto::OpenWithSecret(
        Srv().JwtSecret(),
        Db().QueryRow("SELECT value FROM system_config WHERE key = 'sync_cloud_token'")[0]
            .as<std::string>());
  }

  static inline UpperNode* upper_ = nullptr;
};

TEST_F(SyncTokenAddress, ATokenKeptWithoutItsAddressBelongsToTheAddressOfNow) {
  // As a node registered before the address was kept beside the token.
  Db().Exec("DELETE FROM system_config WHERE key = 'sync_token_upper_url'");
  ASSERT_EQ(Srv().Stop(), 0);
  Srv().Start();
  EXPECT_TRUE(Get("/api/v1/local/upper-link").Json()["sync_token_ready"]);
  EXPECT_EQ(Db().QueryRow("SELECT value FROM system_config WHERE key = 'sync_token_upper_url'")[0]
                .as<std::string>(),
            upper_->srv.BaseURL());
}

TEST_F(SyncTokenAddress, AnotherAddressIsSentNoTokenAndTheOldOneIsDroppedOnceRegisteredThere) {
  const std::string token = HeldToken();
  struct Seen {
    std::string target;
    std::string authorization;
  };
  std::mutex mu;
  std::vector<Seen> seen;
  ScriptedJSONService other([&](const ScriptedJSONService::Received& r) {
    Seen s{.target = r.target};
    for (const auto& [name, value] : r.headers) {
      if (name == "Authorization" || name == "authorization") s.authorization = value;
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(s);
    }
    if (r.target == "/api/v1/sync/school-register") {
      return std::pair<int, std::string>{200, json{{"message", "registered"},
                                                   {"school_code", "OTHER-CODE"},
                                                   {"name", "别处"},
                                                   {"sync_token", std::string(64, 'a')},
                                                   {"pull_token", std::string(64, 'b')}}
                                                  .dump()};
    }
    return std::pair<int, std::string>{200, R"({"items":[]})"};
  });

  // Pointed elsewhere, the school holds no token for that address.
  HttpResult r = Link(other.BaseURL());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json()["sync_token_ready"]);
  EXPECT_FALSE(Get("/api/v1/local/upper-link").Json()["sync_token_ready"]);
  EXPECT_EQ(Post("/api/v1/sync/push-ops-summary", json::object()).status, 400);
  // Back at the address that issued it, the token serves again.
  r = Link(upper_->srv.BaseURL() + "/");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json()["sync_token_ready"]);
  r = Post("/api/v1/sync/push-ops-summary", json::object());
  EXPECT_EQ(r.status, 200) << r.body;

  // Registering elsewhere sends no token there.
  ASSERT_EQ(Link(other.BaseURL()).status, 200);
  r = Post("/api/v1/local/upper-link/register", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.Json()["sync_token_ready"]);
  EXPECT_EQ(r.Json()["school_code"], "OTHER-CODE");
  {
    std::lock_guard<std::mutex> lock(mu);
    bool registered = false;
    for (const Seen& s : seen) {
      EXPECT_EQ(s.authorization.find(token), std::string::npos) << s.target;
      if (s.target == "/api/v1/sync/school-register") {
        registered = true;
        EXPECT_EQ(s.authorization, "") << "registration at a new address carries no token";
      }
    }
    EXPECT_TRUE(registered);
  }

  // The first upper node's token is gone with that registration: back there the school comes
  // without it, and the upper node keeps the code for the node that holds it.
  EXPECT_EQ(HeldToken(), std::string(64, 'a'));
  ASSERT_EQ(Link(upper_->srv.BaseURL()).status, 200);
  r = Post("/api/v1/local/upper-link/register", json::object());
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), R"(school-register 401: {"error":"invalid school key"})");
}

}  // namespace
}  // namespace orvella::testing
