// Starts the real orvella-server binary for one test: its own database (cloned from the migrated
// template), its own buckets, a free port and a generated configuration, with a small HTTP client.
//
//   orvella::testing::TestServer srv;            // school mode, setup not yet completed
//   auto r = srv.Get("/api/v1/info");
//   EXPECT_EQ(r.status, 200);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/httpclient/httpclient.h"
#include "tests/harness/testdb.h"

namespace orvella::testing {

struct TestServerOptions {
  std::string mode = "school";
  std::string admin_static;  // server.admin_static
  // The listening address's host; "0.0.0.0" also takes calls to this machine's other addresses.
  std::string listen_host = "127.0.0.1";
  std::string extra_yaml;   // further top-level sections, appended to the config
  std::string server_yaml;  // further lines of the server section ("  key: value\n")
  std::string redis_addr;   // override (e.g. a dead port); default the test Redis
  std::string redis_yaml;   // further lines of the redis section
  // A connection string to use instead of the test database's own (e.g. through a relay).
  std::function<std::string(const std::string& db_url)> postgres_url;
  std::string postgres_yaml;  // further lines of the postgres section
  std::string minio_yaml;     // further lines of the minio section
  // sync.allow_loopback_callbacks: the test nodes call each other on this machine.
  bool allow_loopback_callbacks = true;
  bool start = true;  // start in the constructor
};

// TestServerOptions::extra_yaml of a server whose sync outbox worker never runs during a test
// (its first run comes an hour after start): the queued rows stay as they were queued.
inline constexpr char kOutboxIdleYaml[] = "sync:\n  outbox_interval_sec: 3600\n";

struct HttpResult {
  int status = 0;
  httpclient::ResponseHeaders headers;
  std::string body;
  nlohmann::json Json() const;  // parses body; throws on invalid JSON
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Starts the process and waits until it serves /api/v1/info; throws with the log on failure.
  void Start();
  // Sends SIGTERM and waits for the exit; returns the exit code (or 128+signal).
  int Stop(std::chrono::seconds wait = std::chrono::seconds(20));
  // Sends a signal without waiting.
  void Signal(int sig);
  // Waits for the process to exit; returns the exit code, or -1 when it is still running.
  int Wait(std::chrono::milliseconds wait);
  bool Running() const { return pid_ > 0; }
  // The server's process ID (its /proc entry tells its threads, say); -1 when not running.
  int Pid() const { return pid_; }

  std::string BaseURL() const;
  uint16_t Port() const { return port_; }
  const std::string& ConfigPath() const { return config_path_; }
  const std::string& JwtSecret() const { return jwt_secret_; }
  // Everything the server wrote to standard error so far.
  std::string Log() const;
  TestDatabase& Db() { return *db_; }
  const std::string& BucketPrefix() const { return bucket_prefix_; }

  // Marks setup as completed directly in the database.
  void CompleteSetup();
  // Inserts a staff account (bcrypt cost 4 to keep tests fast) and returns its ID.
  int64_t SeedUser(const std::string& username, const std::string& password,
                   const std::string& role, bool must_change_password = false);
  // A staff token for the account, signed with this server's secret.
  std::string TokenFor(int64_t user_id, const std::string& username, const std::string& role);
  // Header list with "Authorization: Bearer <token>".
  static httpclient::Headers Bearer(const std::string& token);

  HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                const httpclient::Headers& headers = {});
  HttpResult Get(const std::string& path, const httpclient::Headers& headers = {}) {
    return Do("GET", path, "", headers);
  }
  HttpResult PostJSON(const std::string& path, const nlohmann::json& body,
                      const httpclient::Headers& headers = {});

 private:
  void WriteConfig();

  TestServerOptions options_;
  std::unique_ptr<TestDatabase> db_;
  std::string dir_;
  std::string config_path_;
  std::string log_path_;
  std::string jwt_secret_;
  std::string bucket_prefix_;
  uint16_t port_ = 0;
  int port_retries_ = 0;  // starts again on a new port after losing the old one
  int pid_ = -1;
};

// A free TCP port on 127.0.0.1 (bound and released).
uint16_t FreePort();
// ORVELLA_SERVER_BIN or the build folder's orvella-server.
std::string ServerBinary();
std::string EnvOr(const char* name, const std::string& fallback);

}  // namespace orvella::testing
