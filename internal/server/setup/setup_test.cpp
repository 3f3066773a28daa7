/*
 * Runs the setup routes in process, through a router and a real database, with no network socket.
 * The fixture gives each test a fresh migrated database, a setup state and a handler that refers
 * to the fixture's config, so a test can change a setting between two requests. Tests send
 * requests through Call or Post, then compare the answer and read the database to see what was or
 * was not changed. Accounts needed beforehand are inserted directly, since the completion route
 * makes only one administrator.
 */
#include "internal/server/setup/setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/identity/setup.h"
#include "internal/runtime/config/config.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::setup {
namespace {

using nlohmann::json;

// The parts of a response that the tests compare. Json throws on a body that is not JSON, which
// fails the test.
struct Reply {
  int status = 0;
  std::string body;
  web::Headers headers;
  json Json() const { return json::parse(body); }
};

// The setup rows on a router of their own, over a fresh migrated database for every test.
class SetupHandler : public testing::StoreSuite {
 public:
  // These empty hooks hide the ones of StoreSuite, which would otherwise run once for the whole
  // suite; SetUp and TearDown call them around each test instead.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  SetupHandler() { cfg_.mode = "school"; }
  // A fresh database for every test, and the rows over it.
  void SetUp() override {
    // Must come first: the lines below use store(), which needs the database made here.
    StoreSuite::SetUpTestSuite();
    // Held in an optional because the state needs the store, which is not ready when the fixture
    // is constructed.
    setup_state_.emplace(store());
    web::Group root = router_.Root();
    RegisterStatic(root, false);
    web::Group pub = root.Sub("/api/v1");
    // The Handler keeps references to cfg_ and the setup state, so later changes to cfg_ reach the
    // registered routes.
    Register(pub, std::make_shared<const Handler>(
                      Handler{.cfg = cfg_, .store = store(), .setup_state = *setup_state_}));
  }
  void TearDown() override { StoreSuite::TearDownTestSuite(); }

  // Builds a request by hand and serves it directly. The default peer is loopback, so the
  // local-only routes accept a call unless the test names another address or adds forwarding
  // headers.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& peer = "127.0.0.1",
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    web::Request req;
    req.method = method;
    // The paths used here have no query and no escapes, so the three forms are the same.
    req.target = req.path = req.raw_path = path;
    req.body = body;
    req.peer_ip = req.client_ip = peer;
    req.headers.Set("Content-Type", "application/json");
    for (auto& [k, v] : headers) req.headers.Add(k, v);
    web::Response res;
    router_.Serve(req, res);
    return {res.status, res.body, res.headers};
  }
  Reply Post(const std::string& path, const json& body, const std::string& peer = "127.0.0.1") {
    return Call("POST", path, body.dump(), peer);
  }

  // Inserts the row directly, which allows inactive accounts and other roles. The cost of 4 is the
  // lowest bcrypt takes and keeps the tests quick; the check reads the cost from the hash itself.
  int64_t AddUser(const std::string& username, const std::string& password, const std::string& role,
                  bool active = true) {
    return pool()
        .QueryRow(
            "INSERT INTO users (username, password_hash, role, is_active) "
            "VALUES ($1, $2, $3, $4) RETURNING id",
            username, crypto::HashPassword(password, 4), role, active)[0]
        .as<int64_t>();
  }
  static int64_t Users() { return Count("users"); }

  config::Config cfg_;
  std::optional<repository::SetupState> setup_state_;
  // Declared last and so destroyed first, before the config and the setup state its routes refer
  // to.
  web::Router router_;
};

TEST_F(SetupHandler, StatusReportsStateModeProfileAndFlags) {
  cfg_.mode = "upper";
  cfg_.teach_buddy.enabled = true;
  // The blanks and the tab must be gone from the answer, while those around the site name set next
  // must stay.
  pool().Exec("UPDATE gov_profile SET level = ' city ', node_name = '\tNorth ' WHERE id = 1");
  repository::SetConfig(store(), "site_name", " Lab ");

  Reply r = Call("GET", "/api/v1/setup/status");
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text, so the order of the members is tested as well.
  EXPECT_EQ(r.body,
            R"({"setup_completed":false,"mode":"upper","site_name":" Lab ","upper_level":"city",)"
            R"("node_name":"North","reinit_allowed":true,"factory_wipe_allowed":true,)"
            R"("teach_buddy_enabled":true,"report_ocr_enabled":false})");

  // Missing profile and site name read as empty; only the setup flag itself is required.
  pool().Exec("DELETE FROM gov_profile");
  pool().Exec("DELETE FROM system_config WHERE key = 'site_name'");
  repository::SetConfig(store(), "setup_completed", "true");
  json j = Call("GET", "/api/v1/setup/status").Json();
  EXPECT_EQ(j["setup_completed"], true);
  EXPECT_EQ(j["site_name"], "");
  EXPECT_EQ(j["upper_level"], "");

  // A missing flag is not taken as "not completed": the answer is a 500 that names the step.
  pool().Exec("DELETE FROM system_config WHERE key = 'setup_completed'");
  r = Call("GET", "/api/v1/setup/status");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.Json(), json({{"error", "read setup status"}}));
}

TEST_F(SetupHandler, CompleteRejectsBadBodies) {
  const std::string long65(65, 'a');
  struct Case {
    const char* name;
    json body;
    const char* key;  // the key the binder's message names
  };
  // Each case breaks one rule and keeps the other fields valid, so the key in the message points
  // to that rule. The values lie just past the limits: 65 characters against 64, 5 against 6, 257
  // against 256.
  const std::vector<Case> cases = {
      {"no username", {{"password", "secret1"}, {"display_name", "A"}}, "username"},
      {"short username",
       {{"username", "ab"}, {"password", "secret1"}, {"display_name", "A"}},
       "username"},
      {"long username",
       {{"username", long65}, {"password", "secret1"}, {"display_name", "A"}},
       "username"},
      {"short password",
       {{"username", "root"}, {"password", "12345"}, {"display_name", "A"}},
       "password"},
      {"no display name", {{"username", "root"}, {"password", "secret1"}}, "display_name"},
      {"long site name",
       {{"username", "root"},
        {"password", "secret1"},
        {"display_name", "A"},
        {"site_name", std::string(257, 's')}},
       "site_name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = Post("/api/v1/setup/complete", c.body);
    EXPECT_EQ(r.status, 400);
    // Looks only for the key, so the rest of the binder's wording may change.
    EXPECT_NE(r.Json()["error"].get<std::string>().find(c.key), std::string::npos) << r.body;
  }
  Reply r = Call("POST", "/api/v1/setup/complete", "{not json");
  EXPECT_EQ(r.status, 400);
  // Checked after all the refusals: none of them left an account or set the flag.
  EXPECT_EQ(Users(), 0);
  EXPECT_FALSE(repository::IsSetupCompleted(store()));
}

TEST_F(SetupHandler, CompleteCreatesTheAdministratorOnce) {
  AddUser("taken", "secret1", "teacher");
  // The blanks are trimmed before the lookup, so " taken " meets the existing "taken". The refusal
  // leaves setup open, as the next request shows by succeeding.
  Reply r = Post("/api/v1/setup/complete",
                 {{"username", " taken "}, {"password", "secret1"}, {"display_name", "A"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Json(), json({{"error", "username already exists"}}));

  // The length rule counts the blanks; the stored name has none.
  r = Post("/api/v1/setup/complete", {{"username", "  ab "},
                                      {"password", " pass word "},
                                      {"display_name", " Chief "},
                                      {"site_name", "  North School "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"setup completed","username":"ab"})");

  pg::Row u = pool().QueryRow(
      "SELECT password_hash, display_name, role, is_active FROM users WHERE username = 'ab'");
  const std::string hash = u[0].as<std::string>();
  // A bcrypt hash starts with its variant and cost, so this shows that the route hashes at cost
  // 12, not at the 4 of AddUser.
  EXPECT_EQ(hash.substr(0, 7), "$2b$12$");
  // The password was hashed with its blanks.
  EXPECT_TRUE(crypto::CheckPassword(" pass word ", hash));
  EXPECT_EQ(u[1].as<std::string>(), " Chief ");
  EXPECT_EQ(u[2].as<std::string>(), "admin");
  EXPECT_TRUE(u[3].as<bool>());
  EXPECT_TRUE(repository::IsSetupCompleted(store()));
  EXPECT_EQ(repository::GetConfig(store(), "site_name"), "North School");

  // Once complete, the body is not even read.
  r = Call("POST", "/api/v1/setup/complete", "{not json");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Json(), json({{"error", "setup already completed"}}));
  // The two are "taken" and "ab"; the refused request added none.
  EXPECT_EQ(Users(), 2);
}

TEST_F(SetupHandler, LocalOnlyRowsRefuseOtherMachinesFirst) {
  // Refused before anything is read: setup is not even complete here.
  struct Case {
    const char* peer;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  // The first case is a remote peer. The other two come from loopback but carry a header that
  // names another address, as a proxy on this machine would send. In the second, the list starts
  // with loopback, so a check of its first entry alone would let it through.
  const std::vector<Case> cases = {
      {"192.168.1.20", {}},
      {"127.0.0.1", {{"X-Forwarded-For", "127.0.0.1, 203.0.113.9"}}},
      {"::1", {{"X-Real-IP", "10.0.0.8"}}},
  };
  for (const char* path : {"/api/v1/setup/reinit", "/api/v1/setup/factory-wipe"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(path) + " from " + c.peer);
      // The broken body would give a 400 if it were read; the 403 shows that the address is
      // checked before it.
      Reply r = Call("POST", path, "{not json", c.peer, c.headers);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.Json(), json({{"error", "loopback_only"}}));
    }
    // The body lacks the required fields, yet the answer is about the setup flag, which is
    // therefore checked before binding.
    Reply r = Call("POST", path, "{}", "127.0.0.1");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.Json(), json({{"error", "setup not completed yet"}}));
  }
}

TEST_F(SetupHandler, ReinitNeedsTheWordAndAnActiveAdministrator) {
  // Sets the flag and the site name without creating an account, so the three users below are the
  // only ones.
  repository::CompleteSetup(store(), "Kept Name");
  AddUser("root", "rootpass", "admin");
  AddUser("asleep", "rootpass", "admin", /*active=*/false);
  AddUser("teach", "rootpass", "teacher");

  // The credentials are right, so the lower-case word alone causes the refusal.
  Reply r = Post("/api/v1/setup/reinit",
                 {{"username", "root"}, {"password", "rootpass"}, {"confirm", "reinit"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json(), json({{"error", "confirm must be REINIT"}}));

  // One case for each reason: a trailing blank in the password, a name in other case, an inactive
  // account, another role and an unknown name. The answer is the same for all five, so it does not
  // tell which test failed.
  for (auto [user, pass] :
       std::vector<std::pair<const char*, const char*>>{{"root", "rootpass "},
                                                        {"ROOT", "rootpass"},
                                                        {"asleep", "rootpass"},
                                                        {"teach", "rootpass"},
                                                        {"nobody", "rootpass"}}) {
    SCOPED_TRACE(user);
    r = Post("/api/v1/setup/reinit",
             {{"username", user}, {"password", pass}, {"confirm", "REINIT"}});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.Json(), json({{"error", "invalid admin credentials"}}));
  }
  EXPECT_EQ(Users(), 3);
  EXPECT_TRUE(repository::IsSetupCompleted(store()));

  // The name and the word are trimmed, the tab included, so this request passes.
  r = Post("/api/v1/setup/reinit",
           {{"username", " root\t"}, {"password", "rootpass"}, {"confirm", " REINIT "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"setup unlocked","clear_business":false,"mode":"school"})");
  // All three accounts are gone, not only the administrator's, and setup is open again; the site
  // name survives because clear_business was false.
  EXPECT_EQ(Users(), 0);
  EXPECT_FALSE(repository::IsSetupCompleted(store()));
  EXPECT_EQ(repository::GetConfig(store(), "site_name"), "Kept Name");
}

TEST_F(SetupHandler, FactoryWipeNeedsTheOperationsPassword) {
  repository::CompleteSetup(store(), "Gone Soon");
  AddUser("root", "rootpass", "admin");
  const json good = {{"confirm", " WIPE_ALL "}, {"password", "ops-Secret"}};

  // No operations password configured: every password is refused.
  Reply r = Post("/api/v1/setup/factory-wipe", good);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.Json(), json({{"error", "invalid ops password"}}));

  // Reaches the handler already registered, through its reference to cfg_.
  cfg_.auth.ops_password = "ops-Secret";
  r = Post("/api/v1/setup/factory-wipe", {{"confirm", "wipe_all"}, {"password", "ops-Secret"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json(), json({{"error", "confirm must be WIPE_ALL"}}));
  // A trailing blank, a change of case and a missing last character: only an exact match may pass.
  for (const char* wrong : {"ops-Secret ", "ops-secret", "ops-Secre"}) {
    r = Post("/api/v1/setup/factory-wipe", {{"confirm", "WIPE_ALL"}, {"password", wrong}});
    EXPECT_EQ(r.status, 401) << wrong;
  }
  // The account is still there, so no refused request has wiped anything.
  EXPECT_EQ(Users(), 1);

  // The same body that was refused at the start now passes; the configured password makes the
  // difference.
  r = Post("/api/v1/setup/factory-wipe", good);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"factory wipe done; setup unlocked","clear_business":true,)"
                    R"("mode":"school"})");
  EXPECT_EQ(Users(), 0);
  EXPECT_FALSE(repository::IsSetupCompleted(store()));
  EXPECT_EQ(repository::GetConfig(store(), "site_name"), "");
}

TEST_F(SetupHandler, PageAndRootRedirect) {
  Reply r = Call("GET", "/setup");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<title>Orvella 初始化向导</title>"), std::string::npos);
  // This path appears in the script, so finding it shows that the page was sent with its script
  // piece.
  EXPECT_NE(r.body.find("/api/v1/setup/complete"), std::string::npos);

  r = Call("GET", "/");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.Get("Location"), "/setup");

  // A second router is needed because SetUp has already registered "/" on the first with
  // admin_static false.
  web::Router with_admin;
  web::Group root = with_admin.Root();
  RegisterStatic(root, true);
  web::Request req;
  req.method = "GET";
  req.target = req.path = req.raw_path = "/";
  web::Response res;
  with_admin.Serve(req, res);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.Get("Location"), "/admin/");
}

}  // namespace
}  // namespace orvella::setup
