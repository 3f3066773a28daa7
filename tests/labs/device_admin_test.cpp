// Terminal administration over HTTP: the registry with presence, streaming and running session,
// disabling and enabling (never two active terminals on one seat), and batch commands.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "tests/harness/suites.h"

namespace orvella::testing::device_admin_it {
namespace {

using nlohmann::json;

class DeviceAdmin : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows(
        {"session_devices", "sessions", "client_devices", "seats", "labs", "student_installs"});
  }
  void TearDown() override {
    for (const std::string& id : marked_) Redis().Del("device:online:" + id);
    marked_.clear();
  }

  std::string Dev(const std::string& name) {
    std::string id = TerminalID("adm", name);
    marked_.push_back(id);
    return id;
  }
  // Registers at the room's seat (taking it over) and returns the terminal's row ID.
  static int64_t Seat(const std::string& device, int64_t lab, const std::string& seat,
                      std::string* token = nullptr) {
    HttpResult r = Post("/api/v1/device/register-by-seat", {{"device_id", device},
                                                            {"lab_id", lab},
                                                            {"seat_no", seat},
                                                            {"platform", "windows"},
                                                            {"takeover", true}});
    EXPECT_EQ(r.status, 200) << r.body;
    if (token != nullptr) *token = r.Json().value("client_token", "");
    return RowID(device);
  }
  static int64_t RowID(const std::string& device) {
    return Db()
        .Query("SELECT id FROM client_devices WHERE device_id = $1", device)[0][0]
        .as<int64_t>();
  }
  static json Item(const json& list, const std::string& device) {
    for (const auto& it : list["items"]) {
      if (it["device_id"] == device) return it;
    }
    return json();
  }
  static void ExpectBindError(const HttpResult& r, const std::string& field,
                              const std::string& tag) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), "Key: '" + field + "' Error:Field validation for '" + field +
                          "' failed on the '" + tag + "' tag");
  }

  std::vector<std::string> marked_;
};

TEST_F(DeviceAdmin, AdministratorsOnly) {
  const struct {
    std::string method, path;
  } rows[] = {{"GET", "/api/v1/devices"},
              {"POST", "/api/v1/devices/batch-command"},
              {"POST", "/api/v1/devices/1/disable"},
              {"POST", "/api/v1/devices/1/enable"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    HttpResult r = Srv().Do(row.method, row.path, "{}", teacher_);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "permission denied");
    EXPECT_EQ(Srv().Do(row.method, row.path, "{}", {}).status, 401);
  }
}

TEST_F(DeviceAdmin, ListShowsPresenceStreamingAndSession) {
  HttpResult r = Get("/api/v1/devices");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["items"], json::array());
  EXPECT_EQ(r.Json()["active_count"], 0);

  const int64_t lab = SeedLab(Store(), "物理室");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  const std::string seated = Dev("seated");
  const std::string loose = Dev("loose");
  const std::string off = Dev("off");
  Seat(seated, lab, "1");
  ASSERT_EQ(Post("/api/v1/device/connect", {{"device_id", loose}, {"platform", "a"}}).status, 200);
  ASSERT_EQ(Post("/api/v1/device/connect", {{"device_id", off}, {"platform", "a"}}).status, 200);
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", off);
  for (const std::string& d : {seated, loose, off}) ASSERT_TRUE(AwaitOnline(d));
  Redis().Del("device:online:" + loose);  // its presence ran out
  Db().Exec(
      "UPDATE client_devices SET hardware_status_json ="
      " '{\"camera_top\": {\"stream_ready\": false}, \"camera\": {\"stream_ready\": true}}'"
      " WHERE device_id = $1",
      seated);
  // A session of a status no lifecycle writes and a running one, whose terminal rows were
  // touched in the opposite order: rows only SQL writes.
  const int64_t ended =
      Db().Query("INSERT INTO sessions (lab_id, status) VALUES ($1, 'ended') RETURNING id",
                 lab)[0][0]
          .as<int64_t>();
  const int64_t running =
      Db().Query("INSERT INTO sessions (lab_id, status) VALUES ($1, 'running') RETURNING id",
                 lab)[0][0]
          .as<int64_t>();
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, updated_at)"
      " VALUES ($1, $3, $4, now()), ($2, $3, $4, now() - interval '1 hour')",
      ended, running, seated, seat);

  r = Get("/api/v1/devices");
  ASSERT_EQ(r.status, 200) << r.body;
  nlohmann::ordered_json list = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = list.begin(); it != list.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"items", "active_count", "online_count"}));
  ASSERT_EQ(list["items"].size(), 3u);
  EXPECT_LT(list["items"][0]["id"].get<int64_t>(), list["items"][1]["id"].get<int64_t>());
  EXPECT_EQ(list["active_count"], 2);
  EXPECT_GE(list["online_count"].get<int64_t>(), 2);  // presence keys of the whole Redis

  const json all = r.Json();
  json s = Item(all, seated);
  EXPECT_EQ(s["online"], true);
  EXPECT_EQ(s["streaming"], true);
  EXPECT_EQ(s["active_session_id"], running);
  EXPECT_EQ(s["seat_id"], seat);
  EXPECT_EQ(s["seat_no"], "01");
  EXPECT_EQ(s["lab_name"], "物理室");
  EXPECT_EQ(s["status"], "active");
  EXPECT_FALSE(s.contains("token_hash"));
  json l = Item(all, loose);
  EXPECT_EQ(l["online"], false);
  EXPECT_FALSE(l.contains("streaming"));
  EXPECT_FALSE(l.contains("active_session_id"));
  EXPECT_FALSE(l.contains("seat_id"));
  EXPECT_EQ(Item(all, off)["status"], "disabled");
  EXPECT_EQ(Item(all, off)["online"], true);  // presence is shown whatever the status
}

TEST_F(DeviceAdmin, DisableAndEnable) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  const std::string dev = Dev("dis");
  std::string token;
  const int64_t id = Seat(dev, lab, "1", &token);

  const struct {
    std::string id;
    int status;
    std::string error;
  } refusals[] = {{"abc", 400, "invalid id"},
                  {"1.5", 400, "invalid id"},
                  {"99999999999999999999", 400, "invalid id"},
                  {"999999", 404, "device not found"}};
  for (const auto& c : refusals) {
    for (const char* action : {"disable", "enable"}) {
      HttpResult r = Post("/api/v1/devices/" + c.id + "/" + action, json::object());
      EXPECT_EQ(r.status, c.status) << c.id << " " << action;
      EXPECT_EQ(Err(r), c.error) << c.id << " " << action;
    }
  }

  for (int i = 0; i < 2; ++i) {  // disabling a disabled terminal answers the same
    HttpResult r = Post(ItemPath("devices", id, "/disable"), json::object());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"message":"device disabled"})");
  }
  EXPECT_FALSE(Redis().Get("device:online:" + dev));  // offline at once
  EXPECT_EQ(Post("/api/v1/device/verify", json::object(),
                 {{"X-Device-ID", dev}, {"Authorization", "Bearer " + token}})
                .Json()["reason"],
            "device_disabled");
  HttpResult r = Post("/api/v1/device/register-by-seat",
                      {{"device_id", dev}, {"lab_id", lab}, {"seat_no", "1"}, {"platform", "w"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "device disabled");
  // The row keeps its seat and token.
  json item = Item(Get("/api/v1/devices").Json(), dev);
  EXPECT_EQ(item["seat_id"], seat);
  EXPECT_EQ(item["status"], "disabled");

  r = Post(ItemPath("devices", id, "/enable"), json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"device enabled"})");
  item = Item(Get("/api/v1/devices").Json(), dev);
  EXPECT_EQ(item["status"], "active");
  EXPECT_EQ(item["seat_id"], seat);  // nobody took the seat meanwhile
  EXPECT_EQ(Post("/api/v1/device/verify", json::object(),
                 {{"X-Device-ID", dev}, {"Authorization", "Bearer " + token}})
                .Json()["allowed"],
            true);

  // A displaced terminal becomes active without a seat.
  Db().Exec("UPDATE client_devices SET status = 'displaced', seat_id = NULL WHERE id = $1", id);
  ASSERT_EQ(Post(ItemPath("devices", id, "/enable"), json::object()).status, 200);
  item = Item(Get("/api/v1/devices").Json(), dev);
  EXPECT_EQ(item["status"], "active");
  EXPECT_FALSE(item.contains("seat_id"));
}

TEST_F(DeviceAdmin, EnablingNeverLeavesTwoActiveTerminalsOnASeat) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  const std::string first = Dev("first");
  const std::string second = Dev("second");
  const int64_t first_id = Seat(first, lab, "1");
  ASSERT_EQ(Post(ItemPath("devices", first_id, "/disable"), json::object()).status, 200);
  // The seat has no active terminal now: a newcomer registers there without a takeover.
  HttpResult r =
      Post("/api/v1/device/register-by-seat",
           {{"device_id", second}, {"lab_id", lab}, {"seat_no", "1"}, {"platform", "w"}});
  ASSERT_EQ(r.status, 200) << r.body;

  ASSERT_EQ(Post(ItemPath("devices", first_id, "/enable"), json::object()).status, 200);
  const json list = Get("/api/v1/devices").Json();
  EXPECT_EQ(Item(list, first)["status"], "active");
  EXPECT_FALSE(Item(list, first).contains("seat_id"));
  EXPECT_EQ(Item(list, second)["seat_id"], seat);
  EXPECT_EQ(
      Db().Query("SELECT count(*) FROM client_devices WHERE seat_id = $1 AND status = 'active'",
                 seat)[0][0]
          .as<int64_t>(),
      1);
}

TEST_F(DeviceAdmin, BatchCommand) {
  const struct {
    json body;
    std::string field, tag;
  } bad[] = {
      {{{"command", "restart"}}, "device_ids", "required"},
      {{{"device_ids", json::array()}, {"command", "restart"}}, "device_ids", "min"},
      {{{"device_ids", {"a"}}}, "command", "required"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.body.dump());
    ExpectBindError(Post("/api/v1/devices/batch-command", c.body), c.field, c.tag);
  }
  for (const char* cmd : {"RESTART", "reboot", " restart"}) {
    HttpResult r = Post("/api/v1/devices/batch-command", {{"device_ids", {"a"}}, {"command", cmd}});
    EXPECT_EQ(r.status, 400) << cmd;
    EXPECT_EQ(Err(r), "unsupported command") << cmd;
  }
  // No terminal is connected to this server's push channel: nothing is delivered, every ID is
  // counted in the total (repeats too).
  for (const char* cmd :
       {"restart", "end_practice", "shutdown_app", "black_screen", "unlock_screen"}) {
    HttpResult r = Post("/api/v1/devices/batch-command",
                        {{"device_ids", {"x", "y", "x"}}, {"command", cmd}, {"message", "m"}});
    EXPECT_EQ(r.status, 200) << cmd;
    EXPECT_EQ(r.body, R"({"ok":true,"sent":0,"total":3})") << cmd;
  }
}

}  // namespace
}  // namespace orvella::testing::device_admin_it
