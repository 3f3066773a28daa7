// The desktop shell's loopback API over HTTP: the overview of a school and of an upper node, the
// upper link saved, registered with a real upper node and probed, the upper node's removal of a
// child, and the refusal of every request that does not come from this machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/services/media/presence/online.h"
#include "platform/httpclient/httpclient.h"
#include "tests/fakes/json_service.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kOverview[] = "/api/v1/local/overview";
constexpr char kLink[] = "/api/v1/local/upper-link";
constexpr char kRegister[] = "/api/v1/local/upper-link/register";
constexpr char kProbe[] = "/api/v1/local/upper-link/probe";

// This machine's first IPv4 address that is not a loopback address; "" when it has none.
std::string LocalOwnAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    if (std::string(buf).rfind("127.", 0) != 0) found = buf;
  }
  freeifaddrs(list);
  return found;
}

// A call to `host` at the server's port, with a JSON body when one is given.
HttpResult LocalCallAt(const std::string& host, uint16_t port, const std::string& method,
                       const std::string& path, const json& body = nullptr,
                       const httpclient::Headers& headers = {}) {
  httpclient::Request req;
  req.method = method;
  req.url = "http://" + host + ":" + std::to_string(port) + path;
  req.headers = headers;
  if (!body.is_null()) {
    req.body = body.dump();
    req.headers.emplace_back("Content-Type", "application/json");
  }
  req.timeout = std::chrono::seconds(30);
  httpclient::Response res = httpclient::Do(req);
  return HttpResult{res.status, res.headers, res.body};
}

// The keys of the reply's object at `pointer`, in the order written.
std::vector<std::string> LocalKeys(const HttpResult& r, const std::string& pointer = "") {
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  const nlohmann::ordered_json& at = j.at(nlohmann::ordered_json::json_pointer(pointer));
  std::vector<std::string> keys;
  for (auto it = at.begin(); it != at.end(); ++it) keys.push_back(it.key());
  return keys;
}

// ---- Before the first-run setup, and from elsewhere

class LocalApiFresh : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.listen_host = "0.0.0.0"}, /*complete_setup=*/false);
  }
};

TEST_F(LocalApiFresh, ServedBeforeSetupAndOnlyToThisMachine) {
  HttpResult r = Get(kOverview, {});
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(LocalKeys(r),
            (std::vector<std::string>{"ok", "mode", "setup_done", "device_count", "online_count",
                                      "active_count", "ws_connected", "ws_by_lab", "devices"}));
  EXPECT_EQ(j["mode"], "school");
  EXPECT_EQ(j["setup_done"], false);
  EXPECT_EQ(j["device_count"], 0);
  EXPECT_EQ(j["ws_by_lab"], json::array());
  // The upper link answers before setup too.
  EXPECT_EQ(Get(kLink, {}).body,
            R"({"upper_url":"","join_code":"","school_code":"","sync_token_ready":false,)"
            R"("enabled":false})");

  // A proxy on this machine that forwards for someone else.
  struct Forwarded {
    std::string header, value;
    int want;
  };
  const std::vector<Forwarded> forwarded = {
      {"X-Forwarded-For", "203.0.113.9", 403},
      {"X-Forwarded-For", "127.0.0.1, 198.51.100.4", 403},
      {"X-Real-IP", "198.51.100.4", 403},
      {"Forwarded", "for=203.0.113.9;proto=http", 403},
      {"Forwarded", "for=127.0.0.1, for=\"[2001:db8::17]:4711\"", 403},
      {"Forwarded", "for=\"127.0.0.1:5000\";proto=http", 200},
      {"X-Forwarded-For", "127.0.0.1", 200},
      // Every header in which a proxy names its client.
      {"X-Client-IP", "203.0.113.9", 403},
      {"True-Client-IP", "198.51.100.4", 403},
      {"CF-Connecting-IP", "203.0.113.9", 403},
      {"X-Cluster-Client-IP", "127.0.0.1, 198.51.100.4", 403},
      {"True-Client-IP", "127.0.0.1", 200},
  };
  for (const Forwarded& f : forwarded) {
    r = Srv().Get(kOverview, {{f.header, f.value}});
    EXPECT_EQ(r.status, f.want) << f.header << ": " << f.value;
    if (f.want == 403) {
      EXPECT_EQ(r.body, R"({"ok":false,"error":"loopback_only"})");
    }
    r = Srv().Get(kLink, {{f.header, f.value}});
    EXPECT_EQ(r.status, f.want) << f.header << ": " << f.value;
    if (f.want == 403) {
      EXPECT_EQ(r.body, R"({"error":"loopback_only"})");
    }
  }

  // From this machine's own address that is not loopback, also when it claims to forward for
  // 127.0.0.1: every row refuses before it reads anything.
  const std::string own = LocalOwnAddress();
  if (own.empty()) GTEST_SKIP() << "this machine has no address besides loopback";
  const uint16_t port = Srv().Port();
  for (const httpclient::Headers& h :
       {httpclient::Headers{}, httpclient::Headers{{"X-Forwarded-For", "127.0.0.1"}}}) {
    r = LocalCallAt(own, port, "GET", kOverview, nullptr, h);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(r.body, R"({"ok":false,"error":"loopback_only"})");
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", kLink}, {"PUT", kLink}, {"POST", kRegister}, {"POST", kProbe}}) {
      r = LocalCallAt(own, port, method, path, {{"upper_url", "http://127.0.0.1:1"}}, h);
      EXPECT_EQ(r.status, 403) << method << " " << path;
      EXPECT_EQ(r.body, R"({"error":"loopback_only"})") << method << " " << path;
    }
  }
  EXPECT_EQ(Get(kLink, {}).Json()["upper_url"], "");
  // The upper node's row is not there on a school.
  EXPECT_EQ(Srv().Do("DELETE", "/api/v1/local/schools/1").status, 404);
}

// ---- A school with terminals, linked to a real upper node

class LocalApiSchool : public ServerSuite {
 protected:
  static HttpResult Local(const std::string& method, const std::string& path,
                          const json& body = nullptr) {
    return LocalCallAt("127.0.0.1", Srv().Port(), method, path, body);
  }
};

TEST_F(LocalApiSchool, OverviewCountsTerminalsPresenceAndPushConnections) {
  Classroom a = MakeClassroom({.name = "物理实验室",
                               .seat_nos = {"01", "02"},
                               .prefix = "localov",
                               .experiment = std::nullopt,
                               .status = ""});
  Classroom b = MakeClassroom({.name = "旧实验室",
                               .seat_nos = {"09"},
                               .prefix = "localov",
                               .experiment = std::nullopt,
                               .status = ""});
  const std::string off = TerminalID("localov", "off");
  RegisterTerminal(Store(), off, std::nullopt, "disabled");
  Db().Exec("UPDATE client_devices SET last_seen_at = NULL WHERE device_id = $1", off);
  Db().Exec(
      "UPDATE client_devices SET last_seen_at = now() - interval '121 seconds',"
      " app_version = '2.4.1' WHERE device_id = $1",
      a.devices[1]);
  // On the push channel: the first seat of each room; then the second room goes away.
  std::unique_ptr<WsClient> wa = ConnectTerminal(Srv().Port(), a.devices[0]);
  std::unique_ptr<WsClient> wb = ConnectTerminal(Srv().Port(), b.devices[0]);
  ASSERT_TRUE(wa && wb);
  Db().Exec("DELETE FROM labs WHERE id = $1", b.lab);
  // Presence the tracker holds for terminals this node has no row of.
  std::vector<std::string> ghosts;
  for (int i = 0; i < 3; ++i) {
    ghosts.push_back(std::string(online::kOnlineKeyPrefix) +
                     TerminalID("localghost", std::to_string(i)));
    Redis().Set(ghosts.back(), "1", std::chrono::seconds(60));
  }

  HttpResult r = Local("GET", kOverview);
  for (const std::string& k : ghosts) Redis().Del(k);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["setup_done"], true);
  EXPECT_EQ(j["device_count"], 4);
  EXPECT_EQ(j["active_count"], 3);
  // Two by last contact (the rooms' first seats); the tracker's larger count wins.
  EXPECT_GE(j["online_count"].get<int64_t>(), 3);
  EXPECT_EQ(j["ws_connected"], 2);
  EXPECT_EQ(j["ws_by_lab"], json::parse(R"([{"lab_id":)" + std::to_string(a.lab) +
                                        R"(,"lab_name":"物理实验室","count":1},{"lab_id":)" +
                                        std::to_string(b.lab) + R"(,"lab_name":"实验室 #)" +
                                        std::to_string(b.lab) + R"(","count":1}])"));
  const json& d = j["devices"];
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(LocalKeys(r, "/devices/0"),
            (std::vector<std::string>{"id", "device_id", "device_name", "seat_no", "lab_name",
                                      "status", "online", "ws", "last_seen_at", "app_version"}));
  EXPECT_EQ(d[0]["device_id"], a.devices[0]);
  EXPECT_EQ(d[0]["seat_no"], "01");
  EXPECT_EQ(d[0]["lab_name"], "物理实验室");
  EXPECT_EQ(d[0]["online"], true);
  EXPECT_EQ(d[0]["ws"], true);
  EXPECT_EQ(d[1]["device_id"], a.devices[1]);
  EXPECT_EQ(d[1]["online"], false);  // 121 seconds
  EXPECT_EQ(d[1]["ws"], false);
  EXPECT_EQ(d[1]["app_version"], "2.4.1");
  ASSERT_TRUE(d[1].contains("last_seen_at"));
  EXPECT_EQ(d[1]["last_seen_at"].get<std::string>().back(), 'Z');
  EXPECT_EQ(d[2]["device_id"], b.devices[0]);
  EXPECT_FALSE(d[2].contains("seat_no"));
  EXPECT_FALSE(d[2].contains("lab_name"));
  EXPECT_EQ(d[2]["ws"], true);
  EXPECT_EQ(d[3]["device_id"], off);
  EXPECT_EQ(d[3]["status"], "disabled");
  EXPECT_EQ(d[3]["online"], false);
  EXPECT_FALSE(d[3].contains("last_seen_at"));
  wa->Close();
  wb->Close();
}

TEST_F(LocalApiSchool, UpperLinkSavedRegisteredProbedAndTheChildRemovedOnTheUpper) {
  // Nothing to register with or probe yet.
  EXPECT_EQ(Local("POST", kRegister, json::object()).body, R"({"error":"请先填写上级地址"})");
  HttpResult r = Local("POST", kProbe);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"ok":false,"error":"upper_url required"})");

  // Saving: the address is required; an absent join code saves an empty one; an absent switch
  // keeps the present one.
  r = Local("PUT", kLink, {{"upper_url", "  "}, {"join_code", "x"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"upper_url required"})");
  r = Local("PUT", kLink, {{"upper_url", 7}});
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(Err(r), "");
  r = Local("PUT", kLink,
            {{"upper_url", " http://upper.invalid:1 "}, {"join_code", " J1 "}, {"enabled", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The join code is shown masked.
  EXPECT_EQ(r.body, R"({"upper_url":"http://upper.invalid:1","join_code":"****","school_code":"",)"
                    R"("sync_token_ready":false,"enabled":false})");
  auto setting = [](const std::string& key) {
    return Db()
        .QueryRow("SELECT value FROM system_config WHERE key = $1", key)[0]
        .as<std::string>();
  };
  EXPECT_EQ(setting("sync_enabled"), "true");
  EXPECT_EQ(setting("sync_upper_join_code"), "J1");
  // Sent back as shown, it keeps the stored code; anything else is a new code.
  ASSERT_EQ(
      Local("PUT", kLink, {{"upper_url", "http://upper.invalid:1"}, {"join_code", "****"}}).status,
      200);
  EXPECT_EQ(setting("sync_upper_join_code"), "J1");
  EXPECT_EQ(Local("PUT", kLink, {{"upper_url", "http://upper.invalid:1"}, {"join_code", "JOIN-77"}})
                .Json()["join_code"],
            "J****7");
  EXPECT_EQ(setting("sync_upper_join_code"), "JOIN-77");
  r = Local("PUT", kLink, {{"upper_url", "http://upper.invalid:2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["join_code"], "");
  EXPECT_EQ(setting("sync_enabled"), "true");
  EXPECT_EQ(setting("sync_upper_url"), "http://upper.invalid:2");

  // A probe: a trailing slash goes, "/health" is asked, a 503 is not ok; no answer at all is.
  std::mutex mu;
  std::vector<std::string> asked;
  ScriptedJSONService sick([&](const ScriptedJSONService::Received& got) {
    std::lock_guard lock(mu);
    asked.push_back(got.method + " " + got.target);
    return std::pair<int, std::string>(503, R"({"status":"down"})");
  });
  r = Local("POST", kProbe, {{"upper_url", sick.BaseURL() + "//"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":false,"upper_url":")" + sick.BaseURL() + R"(","status":503})");
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, std::vector<std::string>{"GET /health"});
  }
  r = Local("POST", kProbe, {{"upper_url", "http://127.0.0.1:" + std::to_string(FreePort())}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["ok"], false);
  EXPECT_NE(r.Json().value("error", ""), "");
  EXPECT_FALSE(r.Json().contains("status"));
  EXPECT_EQ(setting("sync_upper_url"), "http://upper.invalid:2");  // the probe stores nothing

  // A real upper node with a join code, an administrator and a teacher.
  TestServer upper({.mode = "upper"});
  upper.CompleteSetup();
  const int64_t up_admin = upper.SeedUser("up_admin", kSeedPassword, "admin");
  upper.SeedUser("up_teacher", kSeedPassword, "teacher");
  upper.SeedUser("up_admin2", kSeedPassword, "admin");
  const httpclient::Headers up_as =
      TestServer::Bearer(upper.TokenFor(up_admin, "up_admin", "admin"));
  ASSERT_EQ(upper
                .Do("PUT", "/api/v1/upper/sync-join-code", R"({"join_code":"join-48"})",
                    {up_as[0], {"Content-Type", "application/json"}})
                .status,
            200);

  r = Local("POST", kProbe, {{"upper_url", upper.BaseURL() + "/"}});
  EXPECT_EQ(r.body, R"({"ok":true,"upper_url":")" + upper.BaseURL() + R"(","status":200})");

  // A wrong join code: the upper node's refusal, 502.
  r = Local("POST", kRegister, {{"upper_url", upper.BaseURL()}, {"join_code", "nope"}});
  EXPECT_EQ(r.status, 502) << r.body;
  EXPECT_NE(Err(r), "");
  r = Local("POST", kRegister,
            {{"upper_url", " " + upper.BaseURL() + " "}, {"join_code", "join-48"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json link = r.Json();
  EXPECT_EQ(link["upper_url"], upper.BaseURL());
  EXPECT_EQ(link["join_code"], "j****8");
  EXPECT_EQ(link["sync_token_ready"], true);
  EXPECT_EQ(link["enabled"], true);
  const std::string code = link["school_code"];
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(Local("GET", kLink).body, r.body);
  // Again with an empty body: the stored address and join code, the same school.
  EXPECT_EQ(setting("sync_enabled"), "true");
  Db().Exec("UPDATE system_config SET value = 'false' WHERE key = 'sync_enabled'");
  r = Local("POST", kRegister, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["school_code"], code);
  EXPECT_EQ(setting("sync_enabled"), "true");
  // The shell sends back the masked code it was shown: the stored one registers.
  r = Local("POST", kRegister, {{"join_code", "j****8"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["school_code"], code);
  EXPECT_EQ(setting("sync_upper_join_code"), "join-48");

  // An installation reported to the linked school reaches the upper node's registry.
  pg::Pool& up_db = upper.Db().Pool();
  ASSERT_EQ(Post("/api/v1/client/install", {{"install_id", "local-api-inst"}}, {}).status, 200);
  EXPECT_TRUE(Await([&] {
    return up_db
               .QueryRow("SELECT stats_byod_total FROM registered_schools WHERE school_code = $1",
                         code)[0]
               .as<int64_t>() == 1;
  }));

  // The upper node's overview: active children only, recent by their last sync.
  const int64_t child =
      up_db.QueryRow("SELECT id FROM registered_schools WHERE school_code = $1", code)[0]
          .as<int64_t>();
  up_db.Exec(
      "UPDATE registered_schools SET last_sync_at = now() - interval '1 minute' WHERE id = $1",
      child);
  up_db.Exec(
      "INSERT INTO registered_schools (school_code, name, api_key_hash, status, last_sync_at)"
      " VALUES ('OLD48', '旧校', '', 'active', now() - interval '16 minutes'),"
      " ('GONE48', '停用校', '', 'disabled', now())");
  r = upper.Get(kOverview);
  ASSERT_EQ(r.status, 200) << r.body;
  json ov = r.Json();
  EXPECT_EQ(LocalKeys(r),
            (std::vector<std::string>{"ok", "mode", "setup_done", "school_count", "active_count",
                                      "recent_sync_count", "schools"}));
  EXPECT_EQ(ov["mode"], "upper");
  EXPECT_EQ(ov["school_count"], 2);
  EXPECT_EQ(ov["active_count"], 2);
  EXPECT_EQ(ov["recent_sync_count"], 1);
  ASSERT_EQ(ov["schools"].size(), 2u);
  EXPECT_EQ(LocalKeys(r, "/schools/0"),
            (std::vector<std::string>{"id", "school_code", "name", "status", "last_sync_at",
                                      "recently_synced"}));
  EXPECT_EQ(ov["schools"][0]["school_code"], code);
  EXPECT_EQ(ov["schools"][0]["recently_synced"], true);
  EXPECT_EQ(ov["schools"][1]["school_code"], "OLD48");
  EXPECT_EQ(ov["schools"][1]["recently_synced"], false);
  // The school's rows are not there on an upper node.
  EXPECT_EQ(upper.Get(kLink).status, 404);

  // The child's removal needs an active administrator of the upper node.
  const std::string del = "/api/v1/local/schools/" + std::to_string(child);
  struct Refusal {
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {del, "", 400, "需要管理员用户名与密码"},
      {del, R"({"username":"ab","password":"x"})", 400, "需要管理员用户名与密码"},
      {del, R"({"username":"up_admin"})", 400, "需要管理员用户名与密码"},
      {del, R"({"username":"up_teacher","password":"Passw0rd-1"})", 401, "管理员账号或密码错误"},
      {del, R"({"username":"up_admin","password":"wrong"})", 401, "管理员账号或密码错误"},
      {del, R"({"username":"nobody","password":"Passw0rd-1"})", 401, "管理员账号或密码错误"},
      {"/api/v1/local/schools/abc", R"({"username":"up_admin","password":"Passw0rd-1"})", 400,
       "invalid id"},
      {"/api/v1/local/schools/0", R"({"username":"up_admin","password":"Passw0rd-1"})", 400,
       "invalid id"},
  };
  for (const Refusal& f : refusals) {
    r = upper.Do("DELETE", f.path, f.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, f.status) << f.path << " " << f.body;
    EXPECT_EQ(r.body, json({{"error", f.error}}).dump()) << f.path << " " << f.body;
  }
  // The password goes through the staff login's wrong-attempt limits: ten wrong ones, and the
  // right one is refused too, here and at the staff login, which shares the limits.
  const std::string wrong2 = R"({"username":"up_admin2","password":"wrong"})";
  for (int i = 0; i < 10; ++i) {
    r = upper.Do("DELETE", del, wrong2, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 401) << i << " " << r.body;
  }
  r = upper.Do("DELETE", del, R"({"username":"up_admin2","password":"Passw0rd-1"})",
               {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 429) << r.body;
  EXPECT_EQ(r.body, R"({"error":"rate_limited"})");
  r = upper.Do("POST", "/api/v1/auth/login", R"({"username":"up_admin2","password":"Passw0rd-1"})",
               {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 429) << r.body;
  const std::string admin_body = R"({"username":" up_admin ","password":"Passw0rd-1"})";
  r = upper.Do("DELETE", del, admin_body, {{"Content-Type", "application/json"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"id":)" + std::to_string(child) + R"(,"status":"disabled"})");
  r = upper.Do("DELETE", del, admin_body, {{"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"school not found"})");
  EXPECT_EQ(upper.Get(kOverview).Json()["school_count"], 1);

  // The removed child's sync token no longer opens the upper node.
  r = Post("/api/v1/sync/push-ops-summary", json::object());
  EXPECT_NE(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("invalid school key"), std::string::npos) << r.body;
}

}  // namespace
}  // namespace orvella::testing
