// First-run setup over HTTP: a fresh node behind the setup gate, the first administrator, racing
// completions, re-initialisation and factory wipe from this machine, the root redirect.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr const char* kStatus = "/api/v1/setup/status";
constexpr const char* kComplete = "/api/v1/setup/complete";
constexpr const char* kReinit = "/api/v1/setup/reinit";
constexpr const char* kWipe = "/api/v1/setup/factory-wipe";

// Every test starts a node of its own, most of them not yet set up; the calls carry no token.
class SetupServer : public ServerSuite {
 public:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

 protected:
  void TearDown() override { StopServer(); }

  static int64_t CountAll(const std::string& table) {
    return Srv().Db().Pool().QueryRow("SELECT COUNT(*) FROM " + table)[0].as<int64_t>();
  }
  static bool SetupDone() { return Get(kStatus, {}).Json()["setup_completed"] == true; }
  static HttpResult Login(const std::string& username, const std::string& password) {
    return Post("/api/v1/auth/login", {{"username", username}, {"password", password}}, {});
  }
};

TEST_F(SetupServer, FreshNodeIsSetUpThroughTheApi) {
  StartServer({}, /*complete_setup=*/false);
  json status = Get(kStatus, {}).Json();
  EXPECT_EQ(status["setup_completed"], false);
  EXPECT_EQ(status["mode"], "school");

  // Behind the gate until setup is done; the page itself is reachable.
  HttpResult root = Get("/", {});
  EXPECT_EQ(root.status, 503);
  EXPECT_EQ(root.Json()["error"], "setup_required");
  HttpResult page = Get("/setup", {});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers.Get("Content-Type"), "text/html; charset=utf-8");

  HttpResult r = Post(kComplete,
                      {{"username", "  chief  "},
                       {"password", "Setup#2024"},
                       {"display_name", "Chief Admin"},
                       {"site_name", " East Lab School "}},
                      {});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"setup completed","username":"chief"})");

  status = Get(kStatus, {}).Json();
  EXPECT_EQ(status["setup_completed"], true);
  EXPECT_EQ(status["site_name"], "East Lab School");

  HttpResult login = Login("chief", "Setup#2024");
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.Json()["role"], "admin");
  EXPECT_EQ(login.Json()["must_change_password"], false);

  root = Get("/", {});
  EXPECT_EQ(root.status, 302);
  EXPECT_EQ(root.headers.Get("Location"), "/setup");

  r = Post(kComplete, {{"username", "second"}, {"password", "x"}}, {});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Json()["error"], "setup already completed");
}

TEST_F(SetupServer, RacingCompletionsLeaveOneAdministrator) {
  StartServer({}, /*complete_setup=*/false);
  constexpr int kRacers = 6;
  std::atomic<int> ok{0}, conflict{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    racers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      HttpResult r = Post(kComplete,
                          {{"username", "admin" + std::to_string(i)},
                           {"password", "Setup#2024"},
                           {"display_name", "Admin"}},
                          {});
      if (r.status == 200) ++ok;
      if (r.status == 409 && r.Json()["error"] == "setup already completed") ++conflict;
    });
  }
  go = true;
  for (auto& t : racers) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(conflict.load(), kRacers - 1);
  EXPECT_EQ(CountAll("users"), 1);
  EXPECT_TRUE(SetupDone());
}

TEST_F(SetupServer, ReinitFromThisMachineLocksTheNodeAgain) {
  StartServer({}, /*complete_setup=*/false);
  ASSERT_EQ(Post(kComplete,
                 {{"username", "chief"},
                  {"password", "Setup#2024"},
                  {"display_name", "Chief"},
                  {"site_name", "Kept"}},
                 {})
                .status,
            200);
  Srv().SeedUser("amy", "Secret#123", "teacher");
  const json body = {{"username", "chief"}, {"password", "Setup#2024"}, {"confirm", "REINIT"}};

  // A forwarded request is not local, even when the proxy runs on this machine.
  HttpResult r = Post(kReinit, body, {{"X-Forwarded-For", "203.0.113.9"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.Json()["error"], "loopback_only");
  EXPECT_EQ(CountAll("users"), 2);

  r = Post(kReinit, body, {});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"setup unlocked","clear_business":false,"mode":"school"})");
  EXPECT_EQ(CountAll("users"), 0);
  json status = Get(kStatus, {}).Json();
  EXPECT_EQ(status["setup_completed"], false);
  EXPECT_EQ(status["site_name"], "Kept");
  // The gate is back in front of everything else.
  EXPECT_EQ(Login("chief", "Setup#2024").status, 503);

  // The node can be set up again.
  r = Post(kComplete, {{"username", "chief"}, {"password", "Other#2024"}, {"display_name", "C"}},
           {});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Login("chief", "Other#2024").status, 200);
}

TEST_F(SetupServer, FactoryWipeOfAnUpperNodeEmptiesItsSchools) {
  TestServerOptions options;
  options.mode = "upper";
  // Continues the generated "auth:" section, which ends the configuration file.
  options.extra_yaml = "  ops_password: \"Wipe#Ops-1\"";
  StartServer(options);  // set up, with the suite's administrator and teacher
  Srv().Db().Pool().Exec("INSERT INTO registered_schools (school_code) VALUES ('child-1')");

  HttpResult r = Post(kWipe, {{"confirm", "WIPE_ALL"}, {"password", "Wipe#Ops-1 "}}, {});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.Json()["error"], "invalid ops password");
  EXPECT_EQ(CountAll("registered_schools"), 1);

  r = Post(kWipe, {{"confirm", " WIPE_ALL "}, {"password", "Wipe#Ops-1"}}, {});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"factory wipe done; setup unlocked","clear_business":true,)"
                    R"("mode":"upper"})");
  EXPECT_EQ(CountAll("registered_schools"), 0);
  EXPECT_EQ(CountAll("users"), 0);
  EXPECT_FALSE(SetupDone());
  // The gate is back in front of everything else.
  r = Get("/api/v1/users");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(Err(r), "setup_required");
}

TEST_F(SetupServer, RootGoesToTheAdminAppWhenOneIsConfigured) {
  TestServerOptions options;
  options.admin_static = "/nonexistent/admin-app";  // the redirect does not check the folder
  StartServer(options);
  HttpResult r = Get("/", {});
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.headers.Get("Location"), "/admin/");
}

}  // namespace
}  // namespace orvella::testing
