// The server core over HTTP: start-up, health and info, the engine-wide chain, the admin mount,
// start-up failures and shutdown.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/relay.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<json> LogLines(const std::string& log) {
  std::vector<json> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    lines.push_back(json::parse(line));  // every line is one JSON object
  }
  return lines;
}

const json* FindMsg(const std::vector<json>& lines, const std::string& msg) {
  for (const auto& l : lines) {
    if (l.value("msg", "") == msg) return &l;
  }
  return nullptr;
}

// Replaces the first `from` in the server's generated configuration by `to`; false when the
// configuration does not hold `from`.
bool EditConfig(const TestServer& srv, const std::string& from, const std::string& to) {
  std::string cfg;
  {
    std::ifstream in(srv.ConfigPath());
    std::stringstream ss;
    ss << in.rdbuf();
    cfg = ss.str();
  }
  auto pos = cfg.find(from);
  if (pos == std::string::npos) return false;
  cfg.replace(pos, from.size(), to);
  std::ofstream(srv.ConfigPath()) << cfg;
  return true;
}

s3::Client TestS3() {
  s3::Config c = TestS3Config();
  return s3::Client(c);
}

TEST(ServerCore, StartsMigratesCreatesBucketsAndAnswersHealthAndInfo) {
  TestServer srv;

  auto lines = LogLines(srv.Log());
  const json* ready = FindMsg(lines, "storage ready");
  ASSERT_NE(ready, nullptr) << srv.Log();
  EXPECT_EQ((*ready)["level"], "info");
  EXPECT_EQ((*ready)["summary"], "all checks ok");
  EXPECT_TRUE(ready->contains("ts") && (*ready)["ts"].is_number());
  EXPECT_TRUE(ready->contains("caller"));
  const json* listening = FindMsg(lines, "server listening");
  ASSERT_NE(listening, nullptr);
  EXPECT_EQ((*listening)["addr"], "127.0.0.1:" + std::to_string(srv.Port()));
  EXPECT_EQ((*listening)["mode"], "school");

  auto row = srv.Db().Pool().QueryRow("SELECT count(*) FROM schema_migrations");
  EXPECT_GT(row[0].as<int64_t>(), 0);

  auto s3 = TestS3();
  EXPECT_TRUE(s3.BucketExists(srv.BucketPrefix() + "-videos"));
  EXPECT_TRUE(s3.BucketExists(srv.BucketPrefix() + "-uploads"));

  for (const char* path : {"/health", "/api/v1/health"}) {
    auto h = srv.Get(path);
    EXPECT_EQ(h.status, 200) << path << " " << h.body;
    auto body = h.Json();
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["mode"], "school");
    for (const char* check : {"postgres", "redis", "minio"}) EXPECT_EQ(body["checks"][check], "ok");
  }

  auto info = srv.Get("/api/v1/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.body, R"({"name":"orvella","version":"0.1.0","mode":"school","api":"/api/v1"})");
  EXPECT_EQ(info.headers.Get("Access-Control-Allow-Origin"), "*");

  EXPECT_EQ(srv.Stop(), 0);
  lines = LogLines(srv.Log());
  EXPECT_NE(FindMsg(lines, "shutting down"), nullptr);
  EXPECT_EQ(FindMsg(lines, "shutdown"), nullptr) << "no shutdown error expected";
}

TEST(ServerCore, UpperModeInfoCarriesPublicURL) {
  TestServer srv({.mode = "upper", .extra_yaml = ""});
  auto info = srv.Get("/api/v1/info");
  EXPECT_EQ(info.body, R"({"name":"orvella","version":"0.1.0","mode":"upper","api":"/api/v1"})");

  TestServerOptions opts;
  opts.start = false;
  TestServer with_url(opts);
  // public_url lives in the server section: rewrite the config with it.
  ASSERT_TRUE(
      EditConfig(with_url, "server:\n", "server:\n  public_url: \"https://lab.example.edu\"\n"));
  with_url.Start();
  EXPECT_EQ(with_url.Get("/api/v1/info").Json()["public_url"], "https://lab.example.edu");
}

TEST(ServerCore, EngineChainBeforeSetup) {
  TestServer srv;

  // Not exempt: refused by the setup gate, whether a route exists or not.
  for (const char* path : {"/", "/metrics", "/api/v1/auth/login", "/api/v1/device/heartbeat",
                           "/api/v1/sync/push-pending", "/adminx", "/no/such/path"}) {
    auto r = srv.Get(path);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(r.body, R"({"error":"setup_required","message":"please complete setup at /setup"})")
        << path;
    EXPECT_EQ(r.headers.Get("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
  }

  // Preflight on any path, registered or not, before the gate.
  for (const char* path : {"/api/v1/users", "/anything"}) {
    auto r = srv.Do("OPTIONS", path);
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.headers.Get("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r.headers.Get("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(r.headers.Get("Access-Control-Allow-Headers"),
              "Authorization, Content-Type, X-Device-ID");
  }

  // Trailing-slash redirect, without the chain (so no setup refusal and no CORS headers).
  auto redirect = srv.Get("/health/");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.headers.Get("Location"), "/health");
  EXPECT_EQ(redirect.headers.Get("Access-Control-Allow-Origin"), "");

  // HSTS only for exactly "https" in the first forwarding header that is present.
  struct Case {
    httpclient::Headers headers;
    bool hsts;
  };
  for (const auto& c : std::vector<Case>{
           {{{"X-Forwarded-Proto", "https"}}, true},
           {{{"X-Forwarded-Proto", "HTTPS"}}, false},
           {{{"X-Forwarded-Protocol", "https"}}, true},
           {{{"X-Forwarded-Proto", "http"}, {"X-Forwarded-Protocol", "https"}}, false},
           {{}, false},
       }) {
    auto r = srv.Get("/api/v1/info", c.headers);
    EXPECT_EQ(r.headers.Get("Strict-Transport-Security") == "max-age=31536000; includeSubDomains",
              c.hsts);
  }

  // Until setup is done the gate reads the state on every request: a missing setup row is a
  // failed check.
  srv.Db().Pool().Exec("DELETE FROM system_config WHERE key = 'setup_completed'");
  auto failed = srv.Get("/no/such/path");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"setup check failed"})");

  // After setup, unmatched paths get the plain 404, and a method the path lacks is a 404 too
  // (never 405).
  srv.CompleteSetup();
  auto missing = srv.Get("/no/such/path");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found");
  EXPECT_EQ(srv.Do("POST", "/health").status, 404);
  EXPECT_EQ(srv.Do("HEAD", "/health").status, 404);

  // Once seen complete, the state is held in memory: the gate reads the database no more.
  srv.Db().Pool().Exec("DELETE FROM system_config WHERE key = 'setup_completed'");
  EXPECT_EQ(srv.Get("/no/such/path").status, 404);
}

TEST(ServerCore, RedisDownDegradesHealthButServes) {
  TestServerOptions opts;
  opts.redis_addr = "127.0.0.1:" + std::to_string(FreePort());  // nothing listens there
  TestServer srv(opts);

  auto lines = LogLines(srv.Log());
  const json* ready = FindMsg(lines, "storage ready");
  ASSERT_NE(ready, nullptr);
  EXPECT_NE((*ready)["summary"].get<std::string>().find("redis: "), std::string::npos);

  auto h = srv.Get("/health");
  EXPECT_EQ(h.status, 503);
  auto body = h.Json();
  EXPECT_EQ(body["status"], "degraded");
  EXPECT_EQ(body["checks"]["postgres"], "ok");
  EXPECT_EQ(body["checks"]["minio"], "ok");
  EXPECT_NE(body["checks"]["redis"], "ok");
  EXPECT_FALSE(body["checks"]["redis"].get<std::string>().empty());
  EXPECT_EQ(srv.Get("/api/v1/info").status, 200);
}

TEST(ServerCore, AHungDatabaseStallsNothingThatDoesNotNeedIt) {
  std::unique_ptr<FreezingRelay> relay;
  TestServerOptions opts;
  opts.postgres_url = [&](const std::string& db) {
    relay = std::make_unique<FreezingRelay>(db);
    return relay->RelayedUrl(db);
  };
  opts.postgres_yaml = "  max_conns: 8\n  statement_timeout_sec: 1\n  acquire_timeout_sec: 1\n";
  TestServer srv(opts);
  srv.CompleteSetup();
  const int64_t admin = srv.SeedUser("hung_admin", "Adm1n-pass", "admin");
  const auto auth = TestServer::Bearer(srv.TokenFor(admin, "hung_admin", "admin"));
  ASSERT_EQ(srv.Get("/api/v1/users", auth).status, 200);

  relay->Freeze();
  // Requests that need the database hang in it, more than the pool holds.
  std::vector<std::future<int>> lists;
  for (int i = 0; i < 16; ++i) {
    lists.push_back(
        std::async(std::launch::async, [&] { return srv.Get("/api/v1/users", auth).status; }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Info needs no worker and no database.
  EXPECT_EQ(srv.Get("/api/v1/info").status, 200);
  // Health answers within its checks' own deadlines: the database is down, the others are not.
  auto h = srv.Get("/health");
  EXPECT_EQ(h.status, 503);
  EXPECT_NE(h.Json()["checks"]["postgres"], "ok");
  EXPECT_EQ(h.Json()["checks"]["redis"], "ok");
  EXPECT_EQ(h.Json()["checks"]["minio"], "ok");
  // Every hung request ends: a statement past its deadline, a connection attempt that timed out,
  // or no connection within the wait (503).
  int ended = 0;
  for (auto& f : lists) {
    int status = f.get();
    ended += status == 503 || status == 500;
  }
  EXPECT_EQ(ended, 16);
  srv.Stop();
}

TEST(ServerCore, AdminAppMount) {
  fs::path dir = fs::temp_directory_path() / ("orvella-admin-" + std::to_string(::getpid()));
  fs::create_directories(dir / "assets");
  std::ofstream(dir / "index.html") << "<!doctype html><title>admin</title>";
  std::ofstream(dir / "assets" / "app.js") << "console.log(1)";
  std::ofstream(dir.parent_path() / "secret.txt") << "secret";

  TestServerOptions opts;
  opts.admin_static = dir.string();
  TestServer srv(opts);  // the admin rows pass the setup gate

  for (const char* path : {"/admin", "/admin/", "/admin/some/client/route", "/admin/assets"}) {
    auto r = srv.Get(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, "<!doctype html><title>admin</title>") << path;
    EXPECT_NE(r.headers.Get("Content-Type").find("text/html"), std::string::npos) << path;
  }
  auto js = srv.Get("/admin/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_FALSE(js.headers.Get("Last-Modified").empty());

  auto ranged = srv.Get("/admin/assets/app.js", {{"Range", "bytes=0-6"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "console");

  auto cached =
      srv.Get("/admin/assets/app.js", {{"If-Modified-Since", js.headers.Get("Last-Modified")}});
  EXPECT_EQ(cached.status, 304);

  for (const char* path : {"/admin/..%5Csecret.txt", "/admin/%2e%2e/secret.txt"}) {
    auto r = srv.Get(path);
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_EQ(r.body, "invalid URL path") << path;
  }

  auto idx = srv.Get("/admin/index.html");
  EXPECT_EQ(idx.status, 301);
  EXPECT_EQ(idx.headers.Get("Location"), "./");

  fs::remove_all(dir);
  fs::remove(dir.parent_path() / "secret.txt");
}

TEST(ServerCore, AdminRowsAbsentWithoutFolder) {
  TestServerOptions opts;
  opts.admin_static = "/nonexistent/orvella-admin";
  TestServer srv(opts);
  auto r = srv.Get("/admin");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "404 page not found");
}

// Start-up failures end the process with one fatal entry and exit code 1.
TEST(ServerCore, StartFailuresAreFatal) {
  struct Case {
    std::string name;
    std::string edit_from, edit_to;  // text replaced in the generated config
    std::string fatal_msg;
    std::string error_prefix;
  };
  std::vector<Case> cases = {
      {"bad mode", "mode: \"school\"", "mode: \"School\"", "load config",
       "invalid mode \"School\": must be school or upper"},
      {"missing migrations", "migrations:\n  dir: \"", "migrations:\n  dir: \"/nonexistent",
       "create server", "migrations: read migrations dir: "},
      {"bad trusted proxy", "server:\n", "server:\n  trusted_proxies: [\"not-an-ip\"]\n",
       "create server", "trusted proxies: "},
  };
  for (const auto& c : cases) {
    TestServerOptions opts;
    opts.start = false;
    TestServer srv(opts);
    ASSERT_TRUE(EditConfig(srv, c.edit_from, c.edit_to)) << c.name;
    EXPECT_THROW(srv.Start(), std::runtime_error) << c.name;
    auto lines = LogLines(srv.Log());
    const json* fatal = FindMsg(lines, c.fatal_msg);
    ASSERT_NE(fatal, nullptr) << c.name << "\n" << srv.Log();
    EXPECT_EQ((*fatal)["level"], "fatal");
    EXPECT_EQ((*fatal)["error"].get<std::string>().rfind(c.error_prefix, 0), 0u)
        << c.name << ": " << (*fatal)["error"];
  }
}

TEST(ServerCore, ConcurrentStartsShareOneMigrationRun) {
  // Two servers on one fresh database: the advisory lock lets the second find everything applied.
  TestServerOptions a_opts;
  a_opts.start = false;
  TestServer a(a_opts);
  TestServerOptions b_opts;
  b_opts.start = false;
  TestServer b(b_opts);
  // Point b at a's database.
  ASSERT_TRUE(EditConfig(b, b.Db().Url(), a.Db().Url()));
  a.Db().Pool().Exec("DROP SCHEMA public CASCADE");
  a.Db().Pool().Exec("CREATE SCHEMA public");
  auto fa = std::async(std::launch::async, [&] { a.Start(); });
  auto fb = std::async(std::launch::async, [&] { b.Start(); });
  ASSERT_NO_THROW(fa.get());
  ASSERT_NO_THROW(fb.get());
  auto row =
      a.Db().Pool().QueryRow("SELECT count(*), count(DISTINCT version) FROM schema_migrations");
  EXPECT_EQ(row[0].as<int64_t>(), row[1].as<int64_t>());
  EXPECT_EQ(a.Get("/health").status, 200);
  EXPECT_EQ(b.Get("/health").status, 200);
}

}  // namespace
}  // namespace orvella::testing
