// The terminals' websocket over the running server with a real websocket client: the refusals
// before the upgrade, the greeting and the session state, keep-alive, delivery and counts, the
// read limit, a replaced connection, and the push statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <utility>
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class PushWs : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"session_devices", "sessions", "client_devices", "seats", "labs"});
  }

  static std::string Dev(const std::string& name) { return TerminalID("pws", name); }
  static std::string Token(const std::string& device_id) { return "tok-" + device_id; }
  // A seated terminal of the lab.
  static std::string Terminal(int64_t lab, const std::string& seat_no, const std::string& name) {
    std::string id = Dev(name);
    RegisterTerminal(Store(), id, SeedSeat(Store(), lab, seat_no));
    return id;
  }

  static std::unique_ptr<WsClient> Open(const std::string& device_id) {
    auto c = std::make_unique<WsClient>();
    EXPECT_TRUE(c->Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(device_id)));
    json hello = c->ReadJSON();
    EXPECT_EQ(hello["type"], "connected") << hello.dump();
    return c;
  }

  static json Stats() {
    HttpResult r = Get("/api/v1/push/stats");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  // Waits until the hub holds `n` connections (a closed connection leaves on its own task).
  static bool WaitConnected(int n) {
    for (int i = 0; i < 200; ++i) {
      if (Stats()["connected_devices"] == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

TEST_F(PushWs, RefusalsBeforeTheUpgrade) {
  const int64_t lab = SeedLab(Store(), "物理室");
  const std::string ok = Terminal(lab, "01", "ok");
  const std::string seatless = Dev("seatless");
  RegisterTerminal(Store(), seatless, std::nullopt);
  const std::string off = Terminal(lab, "02", "off");
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", off);

  const struct {
    const char* name;
    std::string query;
    httpclient::Headers headers;
    int status;
    std::string error;
  } rows[] = {
      {"nothing", "", {}, 401, "missing device credentials"},
      {"device without token", "", {{"X-Device-ID", ok}}, 401, "missing device credentials"},
      {"token without device",
       "",
       {{"Authorization", "Bearer " + Token(ok)}},
       401,
       "missing device credentials"},
      {"unknown device",
       "",
       {{"X-Device-ID", Dev("nobody")}, {"Authorization", "Bearer x"}},
       401,
       "not_registered"},
      {"disabled",
       "",
       {{"X-Device-ID", off}, {"Authorization", "Bearer " + Token(off)}},
       401,
       "device_disabled"},
      {"wrong token",
       "",
       {{"X-Device-ID", ok}, {"Authorization", "Bearer wrong"}},
       401,
       "invalid_token"},
      {"lower-case bearer is taken whole",
       "",
       {{"X-Device-ID", ok}, {"Authorization", "bearer " + Token(ok)}},
       401,
       "invalid_token"},
      {"seatless with a wrong token",
       "",
       {{"X-Device-ID", seatless}, {"Authorization", "Bearer wrong"}},
       401,
       "invalid_token"},
      {"seatless with its token",
       "",
       {{"X-Device-ID", seatless}, {"Authorization", "Bearer " + Token(seatless)}},
       403,
       "device not bound to lab"},
      {"query credentials are checked too",
       "?device_id=" + ok + "&token=wrong",
       {},
       401,
       "invalid_token"},
      {"the header's token wins over the query's",
       "?token=" + Token(ok),
       {{"X-Device-ID", ok}, {"Authorization", "Bearer wrong"}},
       401,
       "invalid_token"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpResult r = Srv().Get("/api/v1/device/ws" + row.query, row.headers);
    EXPECT_EQ(r.status, row.status) << r.body;
    EXPECT_EQ(Err(r), row.error);
  }

  // Accepted credentials without a websocket handshake: the websocket layer answers and nothing
  // is registered.
  HttpResult r = Srv().Get("/api/v1/device/ws",
                           {{"X-Device-ID", ok}, {"Authorization", "Bearer " + Token(ok)}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Stats()["connected_devices"], 0);

  // A refused websocket handshake.
  WsClient c;
  EXPECT_FALSE(c.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(Dev("nobody"))));
}

TEST_F(PushWs, GreetingThenSessionStateThenKeepAlive) {
  const int64_t lab = SeedLab(Store(), "化学室");
  const std::string id = Terminal(lab, "07", "greet");
  // A timed lesson without experiment and an idle row of the terminal, written straight as no
  // start writes them.
  const int64_t session =
      Db().QueryRow(
              "INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes,"
              " started_at) VALUES ($1, 'lesson', 'running', '酸碱中和', 40, now()) RETURNING id",
              lab)[0]
          .as<int64_t>();
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
      " VALUES ($1, $2, '07', 'idle')",
      session, id);
  Redis().Del("device:online:" + id);

  // Credentials in the query only.
  WsClient c;
  ASSERT_TRUE(
      c.Connect(Srv().Port(), "/api/v1/device/ws?device_id=" + id + "&token=" + Token(id), {}));
  json hello = c.ReadJSON();
  EXPECT_EQ(hello["v"], 1);
  EXPECT_EQ(hello["type"], "connected");
  EXPECT_TRUE(hello["ts"].is_number_integer());
  EXPECT_EQ(hello["payload"], (json{{"device_id", id}, {"lab_id", lab}, {"seat_no", "07"}}));
  json sync = c.ReadJSON();
  EXPECT_EQ(sync["type"], "session.sync");
  json p = sync["payload"];
  EXPECT_EQ(p["session_id"], session);
  EXPECT_EQ(p["session_type"], "lesson");
  EXPECT_EQ(p["title"], "酸碱中和");
  EXPECT_EQ(p["status"], "running");
  EXPECT_EQ(p["lab_id"], lab);
  EXPECT_EQ(p["device_status"], "idle");
  EXPECT_EQ(p["duration_minutes"], 40);
  EXPECT_GT(p["remaining_seconds"].get<int64_t>(), 2300);
  EXPECT_FALSE(p.contains("stream_publish"));
  EXPECT_FALSE(p.contains("paused"));
  EXPECT_TRUE(AwaitOnline(id));

  // Only an envelope of type "ping" gets "pong" (without payload); the rest gets nothing but
  // still refreshes presence. Messages are handled in order, so the pong that follows shows
  // that nothing came before it.
  Redis().Del("device:online:" + id);
  ASSERT_TRUE(c.Write(R"({"type":"PING"})"));
  ASSERT_TRUE(c.Write("not json"));
  ASSERT_TRUE(c.Write(std::string("\x01\x02\xff", 3), /*binary=*/true));
  ASSERT_TRUE(c.Write(R"({"type":"ping","v":"x"})"));
  ASSERT_TRUE(c.Write(R"({"v":1,"type":"ping","ts":1,"extra":{"a":1},"payload":[1]})"));
  json pong = c.ReadJSON();
  EXPECT_EQ(pong["type"], "pong");
  EXPECT_FALSE(pong.contains("payload"));
  EXPECT_EQ(pong["v"], 1);
  EXPECT_TRUE(AwaitOnline(id));
  // A ping in a binary frame is a ping all the same.
  ASSERT_TRUE(c.Write(R"({"type":"ping"})", /*binary=*/true));
  EXPECT_EQ(c.ReadJSON()["type"], "pong");
  EXPECT_TRUE(AwaitOnline(id));

  // A message of 4096 bytes is read; one of 4097 ends the connection.
  std::string ping = R"({"type":"ping","pad":")";
  ping += std::string(4096 - ping.size() - 2, 'x') + "\"}";
  ASSERT_EQ(ping.size(), 4096u);
  ASSERT_TRUE(c.Write(ping));
  EXPECT_EQ(c.ReadJSON()["type"], "pong");
  ASSERT_TRUE(c.Write(ping + " "));
  EXPECT_FALSE(c.Read());
  EXPECT_FALSE(c.timed_out());
  EXPECT_TRUE(WaitConnected(0));
  Redis().Del("device:online:" + id);
}

TEST_F(PushWs, DeliveryCountsAndReplacedConnection) {
  const int64_t lab = SeedLab(Store(), "生物室");
  std::vector<std::string> ids;
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 1; i <= 3; ++i) {
    ids.push_back(Terminal(lab, "0" + std::to_string(i), "d" + std::to_string(i)));
    clients.push_back(Open(ids.back()));
  }
  json stats = Stats();
  EXPECT_EQ(stats["connected_devices"], 3);
  EXPECT_EQ(stats["labs"], (json{{std::to_string(lab), 3}}));

  // A command to each connected terminal, counted; one of the four is not connected.
  HttpResult r =
      Post("/api/v1/devices/batch-command",
           {{"device_ids", {ids[0], ids[1], ids[2], Dev("gone")}}, {"command", "black_screen"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["sent"], 3);
  EXPECT_EQ(r.Json()["total"], 4);
  for (auto& c : clients) {
    json m = c->ReadJSON();
    EXPECT_EQ(m["type"], "device.command");
    EXPECT_EQ(m["payload"], (json{{"command", "black_screen"}, {"message", "请安静听讲"}}));
  }

  // A second connection of the first terminal replaces the first one, which is closed with a
  // close frame; the statistics count the terminal once.
  auto second = Open(ids[0]);
  EXPECT_FALSE(clients[0]->Read());
  EXPECT_TRUE(clients[0]->closed()) << clients[0]->error().message();
  EXPECT_EQ(Stats()["connected_devices"], 3);
  r = Post("/api/v1/devices/batch-command", {{"device_ids", {ids[0]}}, {"command", "restart"}});
  EXPECT_EQ(r.Json()["sent"], 1);
  EXPECT_EQ(second->ReadJSON()["payload"], (json{{"command", "restart"}}));

  // Closing a client unregisters it.
  clients.clear();
  EXPECT_TRUE(WaitConnected(1));
  second.reset();
  EXPECT_TRUE(WaitConnected(0));
  EXPECT_EQ(Stats()["labs"], json::object());
}

// Room sends follow where a terminal sits now; a terminal that is disabled or loses its seat
// (allow-swap, takeover) has its connection closed.
TEST_F(PushWs, ConnectionsFollowTheTerminalsRows) {
  const int64_t lab = SeedLab(Store(), "物理室");
  const int64_t other_lab = SeedLab(Store(), "化学室");
  const std::string stays = Terminal(lab, "01", "stays");
  const std::string swapped = Terminal(lab, "02", "swapped");
  const std::string moved = Terminal(lab, "03", "moved");
  auto c_stays = Open(stays);
  auto c_swapped = Open(swapped);
  auto c_moved = Open(moved);

  // One terminal is moved to a seat of another room after it connected: the room's session start
  // reaches the two still seated there, not the moved one.
  Db().Exec("UPDATE client_devices SET seat_id = $2 WHERE device_id = $1", moved,
            SeedSeat(Store(), other_lab, "01"));
  TeacherSession("推送", SeedExperiment(Store()), lab);
  EXPECT_EQ(c_stays->ReadType("session.start")["type"], "session.start");
  EXPECT_EQ(c_swapped->ReadType("session.start")["type"], "session.start");
  // Messages go out in order: whatever came before the pong of a later ping is all it got.
  ASSERT_TRUE(c_moved->Write(R"({"type":"ping"})"));
  EXPECT_EQ(c_moved->ReadType("pong")["type"], "pong");
  for (const json& m : c_moved->skipped()) EXPECT_NE(m["type"], "session.start") << m.dump();

  // An administrator's disable and allow-swap close the connections of the terminals concerned.
  const int64_t row =
      Db().Query("SELECT id FROM client_devices WHERE device_id = $1", stays)[0][0].as<int64_t>();
  ASSERT_EQ(Post("/api/v1/devices/" + std::to_string(row) + "/disable", json::object()).status,
            200);
  const int64_t seat =
      Db().Query("SELECT seat_id FROM client_devices WHERE device_id = $1", swapped)[0][0]
          .as<int64_t>();
  ASSERT_EQ(Post("/api/v1/seats/" + std::to_string(seat) + "/allow-swap", json::object()).status,
            200);
  // So does a teacher-vouched takeover of a terminal's seat.
  HttpResult r = Post("/api/v1/device/register-by-seat",
                      {{"device_id", Dev("newcomer")},
                       {"lab_id", other_lab},
                       {"seat_no", "01"},
                       {"platform", "w"},
                       {"takeover", true},
                       {"teacher_username", "suite_teacher"},
                       {"teacher_password", kSeedPassword}},
                      {});
  ASSERT_EQ(r.status, 200) << r.body;
  for (WsClient* c : {c_stays.get(), c_swapped.get(), c_moved.get()}) {
    while (c->Read()) {
    }
    EXPECT_TRUE(c->closed()) << c->error().message();
  }
  EXPECT_TRUE(WaitConnected(0));
}

TEST_F(PushWs, StatsForAdministratorsOnly) {
  HttpResult r = Get("/api/v1/push/stats", teacher_);
  EXPECT_EQ(r.status, 403);
  r = Get("/api/v1/push/stats");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"connected_devices":0,"labs":{}})");
  EXPECT_EQ(Srv().Get("/api/v1/push/stats").status, 401);
}

}  // namespace
}  // namespace orvella::testing
