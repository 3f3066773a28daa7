// The operations console over HTTP: the summary, the outbox log and its retry, the folder
// browser, the system monitor; the Prometheus gauges and the maker's console metrics on the
// engine, with the setup gate and the console token in front of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/syncoutbox/sync_outbox.h"
#include "platform/s3/s3.h"
#include "tests/fakes/media_server.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same value is set in a server's environment and sent back as the bearer token, so both sides
// change together.
constexpr char kOpsConsoleToken[] = "console-token-48";

// Parsed as ordered_json because plain nlohmann::json sorts its keys and would lose the order in
// which the server wrote them. The empty pointer means the whole document; a pointer to something
// absent throws and fails the test.
std::vector<std::string> OpsKeys(const std::string& body, const std::string& pointer = "") {
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(body);
  const nlohmann::ordered_json& at = j.at(nlohmann::ordered_json::json_pointer(pointer));
  std::vector<std::string> keys;
  for (auto it = at.begin(); it != at.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The server is started once for the whole suite, so expected figures are mostly read from the
// database at the time of the check instead of being written down as fixed numbers.
class OpsConsole : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    // Made before the server, because its base URL goes into the server's configuration. The token
    // is put in the environment with blanks around it, while the tests send it bare, so the server
    // has to trim it.
    media_ = new FakeMediaServer();
    ::setenv("CONSOLE_METRICS_TOKEN", (std::string("  ") + kOpsConsoleToken + " ").c_str(), 1);
    // Must run while CONSOLE_METRICS_TOKEN is set. The variable is taken away right after, so that
    // a server started later in this process, such as the one in OpsMetricsGate, does not inherit
    // the token.
    StartServer(
        {.extra_yaml = "media:\n  enabled: true\n  go2rtc_api: \"" + media_->BaseURL() + "\"\n"});
    ::unsetenv("CONSOLE_METRICS_TOKEN");
  }
  static void TearDownTestSuite() {
    // The server goes first: its configuration points at the fake, which has to outlive it.
    StopServer();
    delete media_;
    media_ = nullptr;
  }

 protected:
  static int64_t Count(const std::string& sql) { return Db().QueryRow(sql)[0].as<int64_t>(); }
  // An empty argument sends no Authorization header at all, which is a different request from one
  // with an empty header value.
  static HttpResult Console(const std::string& authorization) {
    httpclient::Headers h;
    if (!authorization.empty()) h.emplace_back("Authorization", authorization);
    return Srv().Get("/api/internal/console-metrics", h);
  }
  static inline FakeMediaServer* media_ = nullptr;
};

TEST_F(OpsConsole, SummaryCountsAndMetricsGauges) {
  MakeClassroom({.name = "运维室", .seat_nos = {"01", "02"}, .prefix = "opsum", .status = ""});
  HttpResult r = Get("/api/v1/ops/summary");
  ASSERT_EQ(r.status, 200) << r.body;
  // The key order is part of the check, so a field added to or moved within the summary has to be
  // changed here too.
  EXPECT_EQ(OpsKeys(r.body, "/summary"),
            (std::vector<std::string>{
                "checks", "migration_latest", "migration_count", "users", "active_users", "labs",
                "experiments", "sessions", "devices", "active_devices", "minio_buckets",
                "upload_pending", "upload_active", "upload_global_limit", "sync_outbox_pending"}));
  const json j = r.Json();
  EXPECT_EQ(j["status"], "ok");
  EXPECT_EQ(j["summary"]["checks"], json({{"minio", "ok"}, {"postgres", "ok"}, {"redis", "ok"}}));
  const json& s = j["summary"];
  // These counts are read after the reply was made. They agree as long as nothing writes to the
  // tables between the request and the query.
  EXPECT_EQ(s["users"], Count("SELECT count(*) FROM users"));
  EXPECT_EQ(s["labs"], Count("SELECT count(*) FROM labs"));
  EXPECT_EQ(s["devices"], Count("SELECT count(*) FROM client_devices"));
  EXPECT_EQ(s["active_devices"],
            Count("SELECT count(*) FROM client_devices WHERE status = 'active'"));
  // Equality alone would also hold with 0 on both sides; the two seats made above rule that out.
  EXPECT_GE(s["devices"].get<int64_t>(), 2);
  EXPECT_EQ(s["migration_count"], Count("SELECT count(*) FROM schema_migrations"));
  EXPECT_FALSE(s["migration_latest"].get<std::string>().empty());
  // A braced list of two plain strings becomes a JSON array, not an object, so the order matters
  // here: videos, then uploads.
  EXPECT_EQ(s["minio_buckets"],
            json({Srv().BucketPrefix() + "-videos", Srv().BucketPrefix() + "-uploads"}));
  EXPECT_EQ(Get("/api/v1/ops/summary", teacher_).status, 403);

  r = Srv().Get("/metrics");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // The whole body is compared, including the order of the gauges and the last newline. The two
  // upload figures are taken from the summary reply, so the upload queue must not change between
  // the two requests. Outbox rows being processed count as pending, and orvella_devices_online
  // counts devices with status 'active', the same figure as the summary's active_devices, without
  // regard to when they were last seen.
  const std::string want =
      "# HELP orvella_sync_outbox_pending Pending sync outbox items\n"
      "# TYPE orvella_sync_outbox_pending gauge\n"
      "orvella_sync_outbox_pending " +
      std::to_string(
          Count("SELECT count(*) FROM sync_outbox WHERE status IN ('pending', 'processing')")) +
      "\n"
      "# HELP orvella_upload_pending Pending upload queue items\n"
      "# TYPE orvella_upload_pending gauge\n"
      "orvella_upload_pending " +
      std::to_string(s["upload_pending"].get<int64_t>()) +
      "\n"
      "# HELP orvella_upload_active Active upload workers\n"
      "# TYPE orvella_upload_active gauge\n"
      "orvella_upload_active " +
      std::to_string(s["upload_active"].get<int64_t>()) +
      "\n"
      "# HELP orvella_devices_total Registered terminal devices\n"
      "# TYPE orvella_devices_total gauge\n"
      "orvella_devices_total " +
      std::to_string(Count("SELECT count(*) FROM client_devices")) +
      "\n"
      "# HELP orvella_devices_online Online terminal devices\n"
      "# TYPE orvella_devices_online gauge\n"
      "orvella_devices_online " +
      std::to_string(Count("SELECT count(*) FROM client_devices WHERE status = 'active'")) +
      "\n"
      "# HELP orvella_sessions_total Total lesson sessions\n"
      "# TYPE orvella_sessions_total gauge\n"
      "orvella_sessions_total " +
      std::to_string(Count("SELECT count(*) FROM sessions")) +
      "\n"
      "# HELP orvella_users_active Active user accounts\n"
      "# TYPE orvella_users_active gauge\n"
      "orvella_users_active " +
      std::to_string(Count("SELECT count(*) FROM users WHERE is_active")) + "\n";
  EXPECT_EQ(r.body, want);

  // A count that fails: the summary's 500, the gauges' comment line, the monitor's zeros.
  {
    // Both requests have to be made while `away` is alive; the braces bound its lifetime.
    TableAway away(Db(), "client_devices");
    r = Get("/api/v1/ops/summary");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"error":"stats failed"})");
    r = Srv().Get("/metrics");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "# error loading metrics\n");
  }
}

TEST_F(OpsConsole, OutboxLogAndRetry) {
  // The limits below are checked against an exact number of rows, so leftovers from elsewhere
  // would break them.
  DeleteRows({"sync_outbox"});
  // 55 rows lie between the default page of 50 and the largest limit asked for, so a reply of 50
  // can be told from a reply with everything.
  for (int i = 0; i < 55; ++i) {
    repository::EnqueueSyncOutbox(Store(), "ops.test", json({{"n", i}}).dump());
  }
  // Ascending ids follow the order of insertion, so ids[54] is the newest row and carries the
  // payload {"n":54}.
  const std::vector<int64_t> ids = [] {
    std::vector<int64_t> out;
    for (const auto& row : Db().Query("SELECT id FROM sync_outbox ORDER BY id"))
      out.push_back(row[0].as<int64_t>());
    return out;
  }();
  // Just the newest row gets an error, which lets the items below show the field both present and
  // left out.
  Db().Exec("UPDATE sync_outbox SET last_error = 'boom', retry_count = 2 WHERE id = $1", ids[54]);
  // A limit that is no number, zero or negative falls back to 50. A limit of 500 returns all 55
  // rows, so any upper bound on the limit is not below 55.
  for (const auto& [query, want] :
       std::vector<std::pair<std::string, size_t>>{{"", 50},
                                                   {"?limit=abc", 50},
                                                   {"?limit=0", 50},
                                                   {"?limit=-5", 50},
                                                   {"?limit=3", 3},
                                                   {"?limit=500", 55}}) {
    HttpResult r = Get("/api/v1/ops/logs" + query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["items"].size(), want) << query;
    EXPECT_EQ(r.Json()["source"], "sync_outbox");
  }
  HttpResult r = Get("/api/v1/ops/logs?limit=2");
  const json items = r.Json()["items"];
  // The newest row comes first.
  EXPECT_EQ(items[0]["id"], ids[54]);
  EXPECT_EQ(items[0]["last_error"], "boom");
  // The payload was queued as text and comes back as a JSON object, not as a quoted string.
  EXPECT_EQ(items[0]["payload_json"], json({{"n", 54}}));
  // A row without an error omits the key instead of sending null. The key list below is therefore
  // taken from item 0, which has one.
  EXPECT_FALSE(items[1].contains("last_error"));
  EXPECT_EQ(OpsKeys(r.body, "/items/0"),
            (std::vector<std::string>{"id", "event_type", "payload_json", "status", "retry_count",
                                      "next_retry_at", "last_error", "created_at"}));

  // A finished row goes back to pending, its retries and error kept.
  Db().Exec(
      "UPDATE sync_outbox SET status = 'done', next_retry_at = now() + interval '1 day'"
      " WHERE id = $1",
      ids[54]);
  r = Post("/api/v1/ops/outbox/" + std::to_string(ids[54]) + "/retry", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  // The due time is compared inside the database, so a clock difference between the test and the
  // database does not matter. It was a day ahead before the retry, so true here means the retry
  // pulled it back and the row is due at once.
  const auto row = Db().QueryRow(
      "SELECT status, retry_count, last_error, next_retry_at <= now() FROM sync_outbox WHERE id = "
      "$1",
      ids[54]);
  EXPECT_EQ(row[0].as<std::string>(), "pending");
  EXPECT_EQ(row[1].as<int64_t>(), 2);
  EXPECT_EQ(row[2].as<std::string>(), "boom");
  EXPECT_TRUE(row[3].as<bool>());
  // An id that is no number gets the same 404 as an unknown one, not a 400.
  for (const std::string& id : {std::string("999999999"), std::string("abc")}) {
    r = Post("/api/v1/ops/outbox/" + id + "/retry", json::object());
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(r.body, R"({"error":"not found"})");
  }
  DeleteRows({"sync_outbox"});
}

TEST_F(OpsConsole, FolderBrowser) {
  // The process id keeps test processes running side by side out of each other's directories; the
  // removal that follows clears what an earlier process with the same id may have left.
  const fs::path root = fs::temp_directory_path() / ("ops-dirs-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // Made out of alphabetical order, so the sorted listing below cannot come from the order of
  // creation. "gamma/inner" is there to show that the listing stops at one level.
  for (const char* d : {"beta", "Alpha", "gamma/inner", "big"}) fs::create_directories(root / d);
  std::ofstream(root / "file.txt") << "x";
  // Neither the plain file nor the link to a directory may appear among the entries, although the
  // link leads to a real directory.
  fs::create_directory_symlink(root / "beta", root / "link-to-beta");
  // The names run from d10000 to d11499. All have five digits, so sorting them as text gives the
  // same order as sorting by number.
  for (int i = 0; i < 1500; ++i)
    fs::create_directory(root / "big" / ("d" + std::to_string(10000 + i)));

  // "gamma/.." and the trailing slash have to be resolved away: the reply names the root itself as
  // its path.
  HttpResult r = Get("/api/v1/ops/fs/dirs?path=" + (root / "gamma" / "..").string() + "/");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"path", root.string()},
                            {"parent", root.parent_path().string()},
                            {"roots", false},
                            {"entries",
                             {{{"name", "Alpha"}, {"path", (root / "Alpha").string()}},
                              {{"name", "beta"}, {"path", (root / "beta").string()}},
                              {{"name", "big"}, {"path", (root / "big").string()}},
                              {{"name", "gamma"}, {"path", (root / "gamma").string()}}}}}));
  // The comparison above ignores the order of the keys, so it is checked separately.
  EXPECT_EQ(OpsKeys(r.body), (std::vector<std::string>{"path", "parent", "roots", "entries"}));
  r = Get("/api/v1/ops/fs/dirs?path=" + (root / "big").string());
  const json big = r.Json()["entries"];
  // A listing is cut at 1000 entries after sorting: of the 1500 directories the first 1000 by name
  // remain, d10000 to d10999.
  ASSERT_EQ(big.size(), 1000u);
  EXPECT_EQ(big[0]["name"], "d10000");
  EXPECT_EQ(big[999]["name"], "d10999");

  // A path of two encoded blanks counts as no path and asks for the list of roots, which is empty
  // here.
  EXPECT_EQ(Get("/api/v1/ops/fs/dirs?path=%20%20").body,
            R"({"path":"","parent":"","roots":true,"entries":[]})");
  // The top has no parent and reports "", whereas std::filesystem's parent_path() of "/" is "/"
  // again.
  EXPECT_EQ(Get("/api/v1/ops/fs/dirs?path=/").Json()["parent"], "");
  r = Get("/api/v1/ops/fs/dirs?path=" + (root / "file.txt").string());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"不是目录"})");
  r = Get("/api/v1/ops/fs/dirs?path=" + (root / "missing").string());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"目录不存在"})");
  EXPECT_EQ(Get("/api/v1/ops/fs/dirs?path=/", teacher_).status, 403);
  fs::remove_all(root);
}

TEST_F(OpsConsole, SystemMonitorReportsHostStorageAndBuckets) {
  s3::Client s3c(TestS3Config());
  const std::string bucket = Srv().BucketPrefix() + "-uploads";
  // Three objects of 5, 3 and 1 bytes, 9 in all. Two have slashes in their keys, so the count must
  // reach below the top level of the bucket.
  for (const auto& [key, data] : std::vector<std::pair<std::string, std::string>>{
           {"a/1.bin", "12345"}, {"a/b/2.bin", "123"}, {"3.bin", "1"}}) {
    s3c.PutObject(bucket, key, data);
  }
  HttpResult r = Get("/api/v1/ops/system-monitor");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(OpsKeys(r.body),
            (std::vector<std::string>{"ok", "monitor", "access", "exception", "ops"}));
  EXPECT_EQ(OpsKeys(r.body, "/monitor"),
            (std::vector<std::string>{"collected_at", "runtime", "host", "services", "db_pool",
                                      "storage"}));
  EXPECT_EQ(OpsKeys(r.body, "/monitor/runtime"),
            (std::vector<std::string>{"go_version", "goroutines", "num_cpu", "alloc_mb", "sys_mb",
                                      "process_online"}));
  EXPECT_EQ(OpsKeys(r.body, "/monitor/storage"),
            (std::vector<std::string>{"data_path", "disk_total_gb", "disk_used_gb",
                                      "disk_used_percent", "disk_free_gb", "low_space_warning",
                                      "object_buckets", "object_total_bytes"}));
  const json m = r.Json()["monitor"];
  // Figures that depend on the host and the moment get lower bounds instead of exact values.
  EXPECT_GE(m["runtime"]["goroutines"].get<int64_t>(), 2);
  EXPECT_GE(m["runtime"]["num_cpu"].get<int64_t>(), 1);
  EXPECT_GT(m["host"]["mem_total_mb"].get<double>(), 0);
  EXPECT_GT(m["storage"]["disk_total_gb"].get<double>(), 0);
  EXPECT_EQ(m["services"], json({{"minio", "ok"}, {"postgres", "ok"}, {"redis", "ok"}}));
  EXPECT_GE(m["db_pool"]["max_conns"].get<int64_t>(), 1);
  // The counts are exact, so the videos bucket must be empty and the uploads bucket must hold
  // nothing but the three objects put above.
  EXPECT_EQ(
      m["storage"]["object_buckets"],
      json({{{"name", Srv().BucketPrefix() + "-videos"}, {"object_count", 0}, {"total_bytes", 0}},
            {{"name", bucket}, {"object_count", 3}, {"total_bytes", 9}}}));
  EXPECT_EQ(m["storage"]["object_total_bytes"], 9);
  EXPECT_TRUE(r.Json()["access"].contains("active_users_7d"));
  EXPECT_TRUE(r.Json()["exception"].contains("failed_logins_7d"));
  EXPECT_EQ(Get("/api/v1/ops/system-monitor", teacher_).status, 403);
  {
    TableAway away(Db(), "client_devices");
    DeleteRows({"sync_outbox"});
    // One row is really pending, yet the reply below says 0: when the device count fails, the
    // whole "ops" group falls back to zeros and the request still answers 200, unlike the summary,
    // which answers 500.
    repository::EnqueueSyncOutbox(Store(), "ops.test", "{}");
    r = Get("/api/v1/ops/system-monitor");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["ops"], json({{"sync_outbox_pending", 0}, {"upload_pending", 0}}));
  }
  DeleteRows({"sync_outbox"});
  // The objects are removed because the bucket counts of this suite's server are checked exactly.
  for (const char* key : {"a/1.bin", "a/b/2.bin", "3.bin"}) s3c.RemoveObject(bucket, key);
}

TEST_F(OpsConsole, ConsoleMetricsNeedTheTokenAndReportTheDay) {
  // In turn: no header, a lower-case scheme, no blank after the scheme, a wrong token, the right
  // token with a character added, and a token of blanks alone. The scheme must match by case and
  // the token in full.
  for (const std::string& h :
       {std::string(), std::string("bearer ") + kOpsConsoleToken,
        std::string("Bearer") + kOpsConsoleToken, std::string("Bearer wrong"),
        std::string("Bearer ") + kOpsConsoleToken + "x", std::string("Bearer   ")}) {
    HttpResult r = Console(h);
    EXPECT_EQ(r.status, 401) << h;
    EXPECT_EQ(r.body, R"({"ok":false,"error":"unauthorized"})") << h;
  }
  // Made before the request, so that the checks for at least 1 below have a terminal and a session
  // to count.
  Classroom room = MakeClassroom({.name = "指标室", .seat_nos = {"01"}, .prefix = "opsmet"});
  // Extra blanks around the token are accepted.
  HttpResult r = Console(std::string("Bearer   ") + kOpsConsoleToken + "  ");
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> keys = OpsKeys(r.body);
  // "devices_online" may be missing from the reply, so it is taken out before the fixed keys are
  // compared. std::remove keeps the order of the others, and erase cuts off the leftover tail.
  keys.erase(std::remove(keys.begin(), keys.end(), "devices_online"), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "mode", "window", "installations", "users_24h",
                                            "sessions_started_24h", "submissions_24h", "health"}));
  const json j = r.Json();
  EXPECT_EQ(j["mode"], "school");
  EXPECT_EQ(j["window"], "24h");
  // On a school, "users" are distinct terminals seen within 24 hours, not user accounts.
  EXPECT_EQ(j["users_24h"], Count("SELECT count(DISTINCT device_id) FROM client_devices"
                                  " WHERE last_seen_at >= now() - interval '24 hours'"));
  EXPECT_GE(j["users_24h"].get<int64_t>(), 1);
  EXPECT_EQ(j["sessions_started_24h"],
            Count("SELECT count(*) FROM sessions WHERE started_at >= now() - interval '24 hours'"));
  EXPECT_GE(j["sessions_started_24h"].get<int64_t>(), 1);
  EXPECT_TRUE(j["installations"].contains("lab_terminals_total"));
  // When the field is there it must be above zero; a reply with a 0 in it fails.
  if (j.contains("devices_online")) {
    EXPECT_GT(j["devices_online"].get<int64_t>(), 0);
  }
  // The media server's fake answers: every check "ok".
  EXPECT_EQ(
      j["health"],
      json({{"status", "ok"},
            {"checks", {{"go2rtc", "ok"}, {"minio", "ok"}, {"postgres", "ok"}, {"redis", "ok"}}}}));
  {
    TableAway away(Db(), "sessions");
    // The right token is needed to get this far; without it the reply would be 401, not the failed
    // query's 500.
    r = Console(std::string("Bearer ") + kOpsConsoleToken);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, R"({"ok":false,"error":"metrics query failed"})");
  }
  (void)room;
}

// An upper node before its setup, started without a console token: the gauges wait for setup,
// the console metrics refuse every request.
TEST(OpsMetricsGate, MetricsWaitForSetupAndNoTokenRefusesEverything) {
  TestServer upper({.mode = "upper"});
  EXPECT_EQ(upper.Get("/metrics").status, 503);
  // The token sent is empty, and so is the one the server was started with. A bare comparison of
  // the two would match, so a server without a token has to refuse before comparing. The answer is
  // 401 even before setup, where the gauges gave 503.
  HttpResult r = upper.Get("/api/internal/console-metrics", {{"Authorization", "Bearer "}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, R"({"ok":false,"error":"unauthorized"})");
  upper.CompleteSetup();
  EXPECT_EQ(upper.Get("/metrics").status, 200);
}

TEST(OpsMetricsUpper, CountsChildrenWithASessionToday) {
  ::setenv("CONSOLE_METRICS_TOKEN", kOpsConsoleToken, 1);
  // Constructed between setting and unsetting the variable, as in the OpsConsole suite, so that
  // this server has a token and later ones do not.
  TestServer upper({.mode = "upper"});
  ::unsetenv("CONSOLE_METRICS_TOKEN");
  pg::Pool& db = upper.Db().Pool();
  // The code serves as the school's name too, and the new row's id is returned for the sessions
  // below.
  auto child = [&db](const std::string& code) {
    return db
        .QueryRow(
            "INSERT INTO registered_schools (school_code, name, api_key_hash, status)"
            " VALUES ($1, $1, '', 'active') RETURNING id",
            code)[0]
        .as<int64_t>();
  };
  const int64_t a = child("UPA"), b = child("UPB"), c = child("UPC");
  // `started` is an age such as "2 hours", which the database subtracts from its own now(). The
  // window is thus measured by a single clock.
  auto session = [&db](int64_t school, int64_t remote, const std::string& started, int submitted) {
    db.Exec(
        "INSERT INTO synced_sessions (school_id, external_session_id, started_at, submitted)"
        " VALUES ($1, $2, now() - $3::interval, $4)",
        school, remote, started, submitted);
  };
  // Three sessions lie within 24 hours: two of school a and one of school b. School c's began 25
  // hours ago and must not count. The session number 1 is used by all three schools, so it
  // identifies a session only together with its school.
  session(a, 1, "1 hour", 3);
  session(a, 2, "2 hours", 4);
  session(b, 1, "23 hours", 1);
  session(c, 1, "25 hours", 9);
  HttpResult r = upper.Get("/api/internal/console-metrics",
                           {{"Authorization", std::string("Bearer ") + kOpsConsoleToken}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["mode"], "upper");
  // On an upper node this counts schools with a session in the window, not people: a counts once
  // despite its two sessions, b once, c not at all.
  EXPECT_EQ(j["users_24h"], 2);
  EXPECT_EQ(j["sessions_started_24h"], 3);
  // 3 + 4 + 1 = 8; with school c's 9 it would be 17.
  EXPECT_EQ(j["submissions_24h"], 8);
}

}  // namespace
}  // namespace orvella::testing
