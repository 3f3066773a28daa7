// Terminal registration over HTTP: by a seat's serial, by a room's seat number (with takeovers)
// and without a seat; the token returned once; the current-token rule for registered terminals;
// takeovers vouched for by staff; the seat moves inside a running session; verify; and the exact
// refusal texts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "tests/harness/suites.h"

namespace orvella::testing::device_register_it {
namespace {

using nlohmann::json;

class DeviceRegister : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"session_events", "session_devices", "sessions", "client_devices", "seats", "labs",
                "student_installs"});
    Db().Exec("DELETE FROM system_config WHERE key = 'site_name'");
  }
  void TearDown() override {
    for (const std::string& id : marked_) Redis().Del("device:online:" + id);
    marked_.clear();
  }

  // A device ID of this test process (presence keys are shared by every test run).
  std::string Dev(const std::string& name) {
    std::string id = TerminalID("reg", name);
    marked_.push_back(id);
    return id;
  }
  static HttpResult Call(const std::string& path, const json& body, const std::string& token = "") {
    httpclient::Headers h;
    if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
    return Post("/api/v1/device/" + path, body, h);
  }
  // A takeover comes with the suite teacher's credentials unless `staff` says otherwise.
  static HttpResult BySeat(const std::string& device, int64_t lab, const std::string& seat,
                           bool takeover = false, const std::string& token = "",
                           std::optional<json> staff = std::nullopt) {
    json body{{"device_id", device},
              {"lab_id", lab},
              {"seat_no", seat},
              {"platform", "windows"},
              {"takeover", takeover}};
    if (takeover && !staff) {
      staff = json{{"teacher_username", "suite_teacher"}, {"teacher_password", kSeedPassword}};
    }
    if (staff) body.update(*staff);
    return Call("register-by-seat", body, token);
  }
  static HttpResult Verify(const std::string& device, const std::string& token) {
    return Post("/api/v1/device/verify", json::object(),
                {{"X-Device-ID", device}, {"Authorization", "Bearer " + token}});
  }
  // The terminal's row: status, seat, serial and token hash.
  struct Row {
    std::string status;
    std::optional<int64_t> seat_id;
    std::string device_sn;
    std::string token_hash;
  };
  static std::optional<Row> DeviceRow(const std::string& device) {
    pg::Result r = Db().Query(
        "SELECT status, seat_id, device_sn, token_hash FROM client_devices WHERE device_id = $1",
        device);
    if (r.empty()) return std::nullopt;
    Row row{r[0][0].as<std::string>(), std::nullopt, r[0][2].as<std::string>(),
            r[0][3].as<std::string>()};
    if (!r[0][1].is_null()) row.seat_id = r[0][1].as<int64_t>();
    return row;
  }
  static std::string SeatSN(int64_t seat) {
    return Db().Query("SELECT device_sn FROM seats WHERE id = $1", seat)[0][0].as<std::string>();
  }
  static int64_t ActiveOnSeat(int64_t seat) {
    return Db()
        .Query("SELECT count(*) FROM client_devices WHERE seat_id = $1 AND status = 'active'",
               seat)[0][0]
        .as<int64_t>();
  }
  static std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  }
  static void ExpectBindError(const HttpResult& r, const std::string& field,
                              const std::string& tag) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), "Key: '" + field + "' Error:Field validation for '" + field +
                          "' failed on the '" + tag + "' tag");
  }

  std::vector<std::string> marked_;
};

TEST_F(DeviceRegister, BySerialReturnsTheTokenOnce) {
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t seat = SeedSeat(Store(), lab, "7", "SN-100");
  Db().Exec("INSERT INTO system_config (key, value) VALUES ('site_name', ' 东区实验中学 ')");
  const std::string dev = Dev("serial");

  HttpResult r = Call("register", {{"device_id", " " + dev + " "},
                                   {"device_sn", " SN-100 "},
                                   {"device_name", "一号机"},
                                   {"platform", "windows"},
                                   {"app_version", "2.1.0"}});
  ASSERT_EQ(r.status, 200) << r.body;
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(Keys(j),
            (std::vector<std::string>{"client_token", "auth_mode", "device_id", "seat_bound",
                                      "seat_id", "seat_no", "lab_id", "lab_name", "school_name"}));
  const std::string token = j["client_token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(j["auth_mode"], "local");
  EXPECT_EQ(j["device_id"], dev);  // stored trimmed
  EXPECT_EQ(j["seat_bound"], true);
  EXPECT_EQ(j["seat_id"], seat);
  EXPECT_EQ(j["seat_no"], "07");
  EXPECT_EQ(j["lab_id"], lab);
  EXPECT_EQ(j["lab_name"], "物理一室");
  EXPECT_EQ(j["school_name"], "东区实验中学");

  std::optional<Row> row = DeviceRow(dev);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, "active");
  EXPECT_EQ(row->seat_id, seat);
  EXPECT_EQ(row->device_sn, "SN-100");
  EXPECT_EQ(row->token_hash.size(), 64u);
  EXPECT_NE(row->token_hash, token);  // only the hash is stored
  EXPECT_EQ(SeatSN(seat), "SN-100");
  // The installation is linked to the terminal.
  EXPECT_EQ(Db().Query("SELECT kind, linked_device_id FROM student_installs WHERE install_id = $1",
                       dev)[0][0]
                .as<std::string>(),
            "lab");

  // The token works, and is never shown again.
  HttpResult v = Verify(dev, token);
  EXPECT_EQ(v.status, 200);
  nlohmann::ordered_json vj = nlohmann::ordered_json::parse(v.body);
  EXPECT_EQ(v.body, nlohmann::ordered_json({{"allowed", true},
                                            {"reason", ""},
                                            {"device_id", dev},
                                            {"seat_no", "07"},
                                            {"lab_name", "物理一室"},
                                            {"school_name", "东区实验中学"}})
                        .dump());
  HttpResult list = Get("/api/v1/devices");
  EXPECT_EQ(list.body.find(token), std::string::npos);
  EXPECT_EQ(list.body.find(row->token_hash), std::string::npos);

  // Without a site name the key is left out.
  Db().Exec("DELETE FROM system_config WHERE key = 'site_name'");
  r = Call("register",
           {{"device_id", Dev("serial-2")}, {"device_sn", "SN-100"}, {"platform", "w"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json().contains("school_name"));

  // A serial no seat carries.
  r = Call("register",
           {{"device_id", Dev("serial-3")}, {"device_sn", "SN-none"}, {"platform", "w"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "device_sn not bound to any seat");
  EXPECT_FALSE(DeviceRow(Dev("serial-3")));
}

TEST_F(DeviceRegister, BySeatNumber) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s07 = SeedSeat(Store(), lab, "7");
  const int64_t s2 = SeedSeat(Store(), lab, "2", "SN-2");
  const std::string dev = Dev("byseat");

  // "7" finds "07"; a seat without a serial gets the placeholder, and so does the terminal.
  HttpResult r = BySeat(dev, lab, " 7 ");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_id"], s07);
  EXPECT_EQ(r.Json()["seat_no"], "07");
  EXPECT_FALSE(r.Json().contains("school_name"));
  EXPECT_EQ(SeatSN(s07), "SEAT-07");
  EXPECT_EQ(DeviceRow(dev)->device_sn, "SEAT-07");
  const std::string token = r.Json()["client_token"];

  // The holder registers again at its own seat without a takeover.
  r = BySeat(dev, lab, "07", false, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Json()["client_token"], token);
  EXPECT_EQ(DeviceRow(dev)->seat_id, s07);
  EXPECT_EQ(Verify(dev, token).Json()["reason"], "invalid_token");  // the old token is gone

  // Moving to another seat clears the serial of the one left; the seat's own serial is kept.
  r = BySeat(dev, lab, "2", false, r.Json()["client_token"]);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_id"], s2);
  EXPECT_EQ(SeatSN(s07), "");
  EXPECT_EQ(SeatSN(s2), "SN-2");
  EXPECT_EQ(DeviceRow(dev)->device_sn, "SN-2");

  // A room holding both "7" and "07" gives the one equal to the normalised number.
  const int64_t lab2 = SeedLab(Store(), "B");
  // Both written straight, "7" first: the store normalises every number and would find "7" for
  // "07".
  Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '7')", lab2);
  const int64_t norm07 =
      Db().Query("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '07') RETURNING id", lab2)[0][0]
          .as<int64_t>();
  EXPECT_EQ(BySeat(Dev("b1"), lab2, "7").Json()["seat_id"], norm07);

  // No such seat, or no such room.
  for (int64_t l : {lab, int64_t{999999}, int64_t{-1}}) {
    r = BySeat(Dev("none"), l, "99");
    EXPECT_EQ(r.status, 404) << l;
    EXPECT_EQ(Err(r), "seat not found");
  }
}

TEST_F(DeviceRegister, ConnectWithoutASeat) {
  const std::string dev = Dev("conn");
  HttpResult r = Call("connect", {{"device_id", dev}, {"platform", "android"}});
  ASSERT_EQ(r.status, 200) << r.body;
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(Keys(j),
            (std::vector<std::string>{"client_token", "auth_mode", "device_id", "seat_bound"}));
  EXPECT_EQ(j["seat_bound"], false);
  EXPECT_EQ(DeviceRow(dev)->device_sn, "UNBOUND-" + dev);
  EXPECT_FALSE(DeviceRow(dev)->seat_id);

  // A 128-character ID: the serial is cut to 128 bytes; with multi-byte characters, at a whole
  // character.
  std::string long_id = Dev("long");
  long_id += std::string(128 - long_id.size(), 'x');
  ASSERT_EQ(Call("connect", {{"device_id", long_id}, {"platform", "a"}}).status, 200);
  EXPECT_EQ(DeviceRow(long_id)->device_sn, "UNBOUND-" + long_id.substr(0, 120));
  std::string wide_id = Dev("wide");
  while (wide_id.size() < 140) wide_id += "机";  // 3 bytes each, under 128 characters
  marked_.push_back(wide_id);
  ASSERT_EQ(Call("connect", {{"device_id", wide_id}, {"platform", "a"}}).status, 200);
  const std::string sn = DeviceRow(wide_id)->device_sn;
  EXPECT_LE(sn.size(), 128u);
  EXPECT_GE(sn.size(), 126u);
  EXPECT_EQ(sn, ("UNBOUND-" + wide_id).substr(0, sn.size()));

  // A seated terminal keeps its seat and its session row.
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "3", "SN-3");
  const std::string seated = Dev("seated");
  std::string token = BySeat(seated, lab, "3").Json()["client_token"];
  // A running session: its row of the seat.
  const int64_t session = MakeClassroom({.lab_id = lab}).session;
  r = Call("connect", {{"device_id", seated}, {"platform", "windows"}}, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_bound"], true);
  EXPECT_EQ(r.Json()["seat_id"], seat);
  EXPECT_EQ(DeviceRow(seated)->device_sn, "UNBOUND-" + seated);
  EXPECT_EQ(SeatSN(seat), "SN-3");
  EXPECT_EQ(Db().Query("SELECT seat_id FROM session_devices WHERE session_id = $1"
                       " AND device_id = $2",
                       session, seated)[0][0]
                .as<int64_t>(),
            seat);
}

TEST_F(DeviceRegister, AnActiveTerminalRegistersAgainOnlyWithItsToken) {
  const std::string dev = Dev("rule");
  HttpResult r = Call("connect", {{"device_id", dev}, {"platform", "w"}});
  ASSERT_EQ(r.status, 200);
  const std::string token = r.Json()["client_token"];
  const std::string hash = DeviceRow(dev)->token_hash;

  const struct {
    std::string token;
    std::string error;
  } refusals[] = {{"", "missing device credentials"},
                  {"0123", "invalid_token"},
                  {std::string(64, 'a'), "invalid_token"}};
  for (const auto& c : refusals) {
    r = Call("connect", {{"device_id", dev}, {"platform", "w"}}, c.token);
    EXPECT_EQ(r.status, 401) << c.token;
    EXPECT_EQ(Err(r), c.error);
  }
  EXPECT_EQ(DeviceRow(dev)->token_hash, hash);  // nothing changed
  EXPECT_EQ(Verify(dev, token).Json()["allowed"], true);

  // With the current token: a new one, different from every earlier one.
  std::vector<std::string> seen{token};
  std::string current = token;
  for (int i = 0; i < 3; ++i) {
    r = Call("connect", {{"device_id", dev}, {"platform", "w"}}, current);
    ASSERT_EQ(r.status, 200) << r.body;
    current = r.Json()["client_token"];
    for (const auto& s : seen) EXPECT_NE(current, s);
    seen.push_back(current);
  }
  EXPECT_EQ(Verify(dev, token).Json()["reason"], "invalid_token");

  // A displaced terminal registers again only with its token: a stranger naming it is refused.
  Db().Exec("UPDATE client_devices SET status = 'displaced' WHERE device_id = $1", dev);
  r = Call("connect", {{"device_id", dev}, {"platform", "w"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  EXPECT_EQ(DeviceRow(dev)->status, "displaced");
  r = Call("connect", {{"device_id", dev}, {"platform", "w"}}, current);
  ASSERT_EQ(r.status, 200) << r.body;
  current = r.Json()["client_token"];
  EXPECT_EQ(DeviceRow(dev)->status, "active");

  // A disabled terminal is refused whatever it presents.
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", dev);
  r = Call("connect", {{"device_id", dev}, {"platform", "w"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "device disabled");
  EXPECT_EQ(DeviceRow(dev)->status, "disabled");
}

TEST_F(DeviceRegister, TakeoverOfAnOccupiedSeat) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1", "SN-1");
  const std::string a = Dev("holder");
  const std::string b = Dev("newcomer");
  ASSERT_EQ(BySeat(a, lab, "1").status, 200);

  // Without a takeover: 409 with the holder, online while its presence key lives.
  HttpResult r = BySeat(b, lab, "01");
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body,
            nlohmann::ordered_json(
                {{"error", "seat_occupied"}, {"occupied_device_id", a}, {"occupied_online", true}})
                .dump());
  Redis().Del("device:online:" + a);
  EXPECT_EQ(BySeat(b, lab, "1").Json()["occupied_online"], false);
  EXPECT_FALSE(DeviceRow(b));  // nothing written
  EXPECT_EQ(DeviceRow(a)->status, "active");

  // Without a running session on the seat a takeover writes no event.
  r = BySeat(b, lab, "1", true);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_id"], seat);
  EXPECT_EQ(DeviceRow(a)->status, "displaced");
  EXPECT_FALSE(DeviceRow(a)->seat_id);
  EXPECT_EQ(DeviceRow(b)->seat_id, seat);
  EXPECT_EQ(ActiveOnSeat(seat), 1);
  EXPECT_EQ(SeatSN(seat), "SN-1");
  EXPECT_EQ(Db().Query("SELECT count(*) FROM session_events")[0][0].as<int64_t>(), 0);
}

TEST_F(DeviceRegister, TakeoverNeedsStaffAndTheDisplacedNeedsItsToken) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  const std::string holder = Dev("held");
  const std::string outsider = Dev("outsider");
  const std::string holder_token = BySeat(holder, lab, "1").Json()["client_token"];

  // Without staff credentials a takeover is a registration at an occupied seat.
  HttpResult r = BySeat(outsider, lab, "1", true, "", json::object());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "seat_occupied");
  EXPECT_FALSE(DeviceRow(outsider));
  // Wrong credentials are refused and counted per terminal: the eleventh attempt from one
  // terminal is refused before any password is looked at, even a right one.
  for (int i = 0; i < 10; ++i) {
    r = BySeat(outsider, lab, "1", true, "",
               json{{"teacher_username", "ghost"}, {"teacher_password", "wrong"}});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(Err(r), "教师账号或密码不正确");
  }
  r = BySeat(outsider, lab, "1", true);
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(Err(r), "rate_limited");
  EXPECT_EQ(DeviceRow(holder)->status, "active");
  EXPECT_EQ(DeviceRow(holder)->seat_id, seat);

  // Vouched for by a teacher, another terminal takes the seat.
  const std::string newcomer = Dev("vouched");
  r = BySeat(newcomer, lab, "1", true);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(DeviceRow(holder)->status, "displaced");
  EXPECT_EQ(DeviceRow(newcomer)->seat_id, seat);

  // Nobody takes the displaced terminal's identity without its token; it comes back with it.
  r = Call("connect", {{"device_id", holder}, {"platform", "w"}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  EXPECT_EQ(Call("connect", {{"device_id", holder}, {"platform", "w"}}, "forged").status, 401);
  EXPECT_EQ(DeviceRow(holder)->status, "displaced");
  EXPECT_EQ(Call("connect", {{"device_id", holder}, {"platform", "w"}}, holder_token).status, 200);
}

TEST_F(DeviceRegister, AllowSwapFreesTheSeatAndTheTerminalKeepsItsToken) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1", "SN-1");
  const std::string freed = Dev("freed");
  const std::string token = BySeat(freed, lab, "1").Json()["client_token"];
  const std::string hash = DeviceRow(freed)->token_hash;

  HttpResult r = Post("/api/v1/seats/" + std::to_string(seat) + "/allow-swap", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(DeviceRow(freed)->status, "displaced");
  EXPECT_FALSE(DeviceRow(freed)->seat_id);
  EXPECT_EQ(DeviceRow(freed)->token_hash, hash);
  EXPECT_EQ(Verify(freed, token).Json()["allowed"], true);

  // Nobody else takes the freed terminal's name, on any way in; a teacher vouches for seats,
  // not for a terminal's identity.
  const json admin{{"teacher_username", "suite_admin"}, {"teacher_password", kSeedPassword}};
  const json teacher{{"teacher_username", "suite_teacher"}, {"teacher_password", kSeedPassword}};
  // Registration by the seat's serial, with the staff credentials given.
  const auto by_serial = [&](const json& staff) {
    json body{{"device_id", freed}, {"device_sn", "SN-1"}, {"platform", "w"}};
    body.update(staff);
    return Call("register", body);
  };
  const struct {
    const char* why;
    HttpResult r;
    int status;
    std::string error;
  } strangers[] = {
      {"connect", Call("connect", {{"device_id", freed}, {"platform", "w"}}), 401,
       "missing device credentials"},
      {"connect, forged", Call("connect", {{"device_id", freed}, {"platform", "w"}}, "forged"), 401,
       "invalid_token"},
      {"by seat", BySeat(freed, lab, "1"), 401, "missing device credentials"},
      {"by seat, takeover", BySeat(freed, lab, "1", true), 401, "missing device credentials"},
      {"by serial", by_serial(json::object()), 401, "missing device credentials"},
      {"by serial, a teacher", by_serial(teacher), 403, "permission denied"},
      {"by serial, a wrong password",
       by_serial({{"teacher_username", "suite_admin"}, {"teacher_password", "x"}}), 401,
       "教师账号或密码不正确"},
  };
  for (const auto& s : strangers) {
    EXPECT_EQ(s.r.status, s.status) << s.why << ": " << s.r.body;
    EXPECT_EQ(Err(s.r), s.error) << s.why;
  }
  EXPECT_EQ(DeviceRow(freed)->status, "displaced");
  EXPECT_EQ(DeviceRow(freed)->token_hash, hash);

  // A row left without a local token (as freeing a seat once left it) is no more open.
  Db().Exec("UPDATE client_devices SET token_hash = '' WHERE device_id = $1", freed);
  r = Call("connect", {{"device_id", freed}, {"platform", "w"}});
  EXPECT_EQ(r.status, 401) << r.body;
  EXPECT_EQ(DeviceRow(freed)->token_hash, "");
  Db().Exec("UPDATE client_devices SET token_hash = $2 WHERE device_id = $1", freed, hash);

  // The terminal itself comes back with its token, and the seat takes it back.
  r = BySeat(freed, lab, "1", false, token);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(DeviceRow(freed)->seat_id, seat);
  EXPECT_EQ(DeviceRow(freed)->status, "active");
  const std::string current = r.Json()["client_token"];

  // One that lost its token is registered again by an administrator at the seat's serial.
  r = by_serial(admin);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string renewed = r.Json()["client_token"];
  EXPECT_NE(renewed, current);
  EXPECT_EQ(Verify(freed, current).Json()["reason"], "invalid_token");
  EXPECT_EQ(Verify(freed, renewed).Json()["allowed"], true);
  EXPECT_EQ(DeviceRow(freed)->seat_id, seat);
}

TEST_F(DeviceRegister, TakeoverInsideARunningSession) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s1 = SeedSeat(Store(), lab, "1");
  const int64_t s2 = SeedSeat(Store(), lab, "2");
  const std::string a = Dev("a");
  const std::string b = Dev("b");
  const std::string c = Dev("c");
  ASSERT_EQ(BySeat(a, lab, "1").status, 200);
  std::string tb = BySeat(b, lab, "2").Json()["client_token"];
  // A running session: its rows of seats 1 and 2.
  const int64_t session = MakeClassroom({.lab_id = lab}).session;

  // A newcomer takes seat 1: the session's row of seat 1 is handed to it, with one event.
  HttpResult r = BySeat(c, lab, "1", true);
  ASSERT_EQ(r.status, 200) << r.body;
  pg::Result rows = Db().Query(
      "SELECT device_id, seat_id, seat_no FROM session_devices WHERE session_id = $1 ORDER BY id",
      session);
  EXPECT_EQ(rows[0][0].as<std::string>(), c);
  EXPECT_EQ(rows[0][1].as<int64_t>(), s1);
  pg::Result ev = Db().Query(
      "SELECT event_type, actor_user_id IS NULL, payload_json::text FROM session_events"
      " WHERE session_id = $1",
      session);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0][0].as<std::string>(), "device.swap");
  EXPECT_TRUE(ev[0][1].as<bool>());
  EXPECT_EQ(json::parse(ev[0][2].as<std::string>()),
            json({{"seat_no", "01"}, {"new_device", c}, {"session_id", session}}));

  // A terminal of the session moving to another seat of it swaps seats with that seat's terminal.
  r = BySeat(b, lab, "1", true, tb);
  ASSERT_EQ(r.status, 200) << r.body;
  rows = Db().Query(
      "SELECT device_id, seat_id, seat_no FROM session_devices WHERE session_id = $1"
      " ORDER BY device_id",
      session);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    const std::string d = row[0].as<std::string>();
    if (d == b) {
      EXPECT_EQ(row[1].as<int64_t>(), s1);
      EXPECT_EQ(row[2].as<std::string>(), "01");
    } else {
      EXPECT_EQ(d, c);
      EXPECT_EQ(row[1].as<int64_t>(), s2);
      EXPECT_EQ(row[2].as<std::string>(), "02");
    }
  }
  EXPECT_EQ(Db().Query("SELECT count(*) FROM session_events")[0][0].as<int64_t>(), 2);
  EXPECT_EQ(ActiveOnSeat(s1), 1);
  EXPECT_EQ(DeviceRow(c)->status, "displaced");
}

TEST_F(DeviceRegister, ARefusedRegistrationChangesNothing) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1", "SN-1");
  const int64_t other = SeedSeat(Store(), lab, "2", "SN-2");
  const std::string holder = Dev("holder");
  const std::string disabled = Dev("disabled");
  const std::string active = Dev("active");
  ASSERT_EQ(BySeat(holder, lab, "1").status, 200);
  ASSERT_EQ(BySeat(disabled, lab, "2").status, 200);
  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", disabled);
  ASSERT_EQ(Call("connect", {{"device_id", active}, {"platform", "w"}}).status, 200);

  const std::string before = DeviceRow(holder)->token_hash;
  // A disabled terminal's takeover, and an active terminal's takeover without its token.
  HttpResult r = BySeat(disabled, lab, "1", true);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "device disabled");
  r = BySeat(active, lab, "1", true);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");

  EXPECT_EQ(DeviceRow(holder)->status, "active");
  EXPECT_EQ(DeviceRow(holder)->seat_id, seat);
  EXPECT_EQ(DeviceRow(holder)->token_hash, before);
  EXPECT_EQ(DeviceRow(disabled)->seat_id, other);
  EXPECT_EQ(DeviceRow(disabled)->status, "disabled");
  EXPECT_FALSE(DeviceRow(active)->seat_id);
  EXPECT_EQ(SeatSN(seat), "SN-1");
  EXPECT_EQ(SeatSN(other), "SN-2");
}

TEST_F(DeviceRegister, TakeoversAtOnceLeaveOneActiveTerminal) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1", "SN-1");
  ASSERT_EQ(BySeat(Dev("first"), lab, "1").status, 200);
  constexpr int kRounds = 4;
  constexpr int kThreads = 6;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> ids;
    for (int i = 0; i < kThreads; ++i) {
      ids.push_back(Dev("race-" + std::to_string(round) + "-" + std::to_string(i)));
    }
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (const std::string& id : ids) {
      threads.emplace_back([&, id] {
        if (BySeat(id, lab, "1", true).status == 200) ++ok;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), kThreads);
    EXPECT_EQ(ActiveOnSeat(seat), 1) << "round " << round;
    EXPECT_EQ(SeatSN(seat), "SN-1");
  }
}

TEST_F(DeviceRegister, Verify) {
  const int64_t lab = SeedLab(Store(), "化学室");
  SeedSeat(Store(), lab, "5", "SN-5");
  const std::string dev = Dev("verify");
  const std::string token = BySeat(dev, lab, "5").Json()["client_token"];

  // Without credentials: 401, never 200.
  EXPECT_EQ(Err(Post("/api/v1/device/verify", json::object(), {})), "missing device credentials");
  EXPECT_EQ(Post("/api/v1/device/verify", json::object(), {{"X-Device-ID", dev}}).status, 401);
  // The device ID may come in the body.
  HttpResult r =
      Post("/api/v1/device/verify", {{"device_id", dev}}, {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(r.Json()["allowed"], true);

  r = Verify(dev, "wrong");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, nlohmann::ordered_json(
                        {{"allowed", false}, {"reason", "invalid_token"}, {"device_id", dev}})
                        .dump());
  r = Verify(Dev("nobody"), "x");
  EXPECT_EQ(r.Json()["reason"], "not_registered");

  Db().Exec("UPDATE client_devices SET status = 'disabled' WHERE device_id = $1", dev);
  r = Verify(dev, token);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, nlohmann::ordered_json({{"allowed", false},
                                            {"reason", "device_disabled"},
                                            {"device_id", dev},
                                            {"seat_no", "05"},
                                            {"lab_name", "化学室"}})
                        .dump());
}

TEST_F(DeviceRegister, BadInputs) {
  const std::string long129(129, 'd');
  const struct {
    std::string path;
    json body;
    std::string field, tag;
  } cases[] = {
      {"register", {{"device_sn", "S"}, {"platform", "w"}}, "device_id", "required"},
      {"register",
       {{"device_id", "ab"}, {"device_sn", "S"}, {"platform", "w"}},
       "device_id",
       "min"},
      {"register",
       {{"device_id", long129}, {"device_sn", "S"}, {"platform", "w"}},
       "device_id",
       "max"},
      {"register",
       {{"device_id", "   "}, {"device_sn", "S"}, {"platform", "w"}},
       "device_id",
       "required"},
      {"register", {{"device_id", "abc"}, {"platform", "w"}}, "device_sn", "required"},
      {"register",
       {{"device_id", "abc"}, {"device_sn", std::string(129, 's')}, {"platform", "w"}},
       "device_sn",
       "max"},
      {"register", {{"device_id", "abc"}, {"device_sn", "S"}}, "platform", "required"},
      {"register",
       {{"device_id", "abc"}, {"device_sn", "S"}, {"platform", std::string(33, 'p')}},
       "platform",
       "max"},
      {"register",
       {{"device_id", "abc"},
        {"device_sn", "S"},
        {"platform", "w"},
        {"device_name", std::string(257, 'n')}},
       "device_name",
       "max"},
      {"register",
       {{"device_id", "abc"},
        {"device_sn", "S"},
        {"platform", "w"},
        {"app_version", std::string(33, 'v')}},
       "app_version",
       "max"},
      {"register-by-seat",
       {{"device_id", "abc"}, {"seat_no", "1"}, {"platform", "w"}},
       "lab_id",
       "required"},
      {"register-by-seat",
       {{"device_id", "abc"}, {"lab_id", 1}, {"platform", "w"}},
       "seat_no",
       "required"},
      {"register-by-seat",
       {{"device_id", "abc"}, {"lab_id", 1}, {"seat_no", std::string(33, '1')}, {"platform", "w"}},
       "seat_no",
       "max"},
      {"register-by-seat",
       {{"device_id", "abc"}, {"lab_id", 1}, {"seat_no", "1"}},
       "platform",
       "required"},
      {"connect", {{"platform", "w"}}, "device_id", "required"},
      {"connect", {{"device_id", "abc"}}, "platform", "required"},
      {"connect",
       {{"device_id", "abc"}, {"platform", "w"}, {"device_name", std::string(257, 'n')}},
       "device_name",
       "max"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    ExpectBindError(Call(c.path, c.body), c.field, c.tag);
  }
  // Lengths count characters: a 128-character ID of Chinese characters passes.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "终";
  marked_.push_back(wide);
  EXPECT_EQ(Call("connect", {{"device_id", wide}, {"platform", "w"}}).status, 200);
  // A body that is not JSON.
  for (const char* path : {"register", "register-by-seat", "connect"}) {
    HttpResult r =
        SendRaw("POST", std::string("/api/v1/device/") + path, "{", "application/json", {});
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_FALSE(Err(r).empty());
  }
  EXPECT_EQ(Db().Query("SELECT count(*) FROM client_devices")[0][0].as<int64_t>(), 1);
}

// An administrator disables a terminal while it registers again. Whatever the order, a disable
// that answered 200 leaves the row "disabled": a registration that committed before it is
// overridden, one that comes after it is refused "device disabled" and writes nothing. The
// rounds alternate the seat and the seatless way in and sweep the disable's start across the
// registration's work, so the window between its status check and its write is hit.
TEST_F(DeviceRegister, ARegistrationRacingADisableNeverEndsActive) {
  constexpr int kRounds = 60;
  HttpResult r = Post("/api/v1/labs", {{"name", "A"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t lab = r.Json().value("id", int64_t{0});
  r = Post("/api/v1/labs/" + std::to_string(lab) + "/seats",
           {{"seat_no", "1"}, {"device_sn", "SN-1"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const std::string dev = Dev("disable-race");
  r = BySeat(dev, lab, "1");
  ASSERT_EQ(r.status, 200) << r.body;
  std::string token = r.Json()["client_token"];
  const int64_t id =
      Db().Query("SELECT id FROM client_devices WHERE device_id = $1", dev)[0][0].as<int64_t>();
  const std::string row_path = "/api/v1/devices/" + std::to_string(id);

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<int> ready{0};
    auto start_together = [&ready] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
    };
    HttpResult reg;
    HttpResult off;
    std::thread registering([&] {
      start_together();
      reg = round % 2 == 0 ? BySeat(dev, lab, "1", false, token)
                           : Call("connect", {{"device_id", dev}, {"platform", "windows"}}, token);
    });
    std::thread disabling([&] {
      start_together();
      std::this_thread::sleep_for(std::chrono::microseconds(150 * (round % 10)));
      off = Post(row_path + "/disable", json::object());
    });
    registering.join();
    disabling.join();

    ASSERT_EQ(off.status, 200) << off.body;
    const std::optional<Row> row = DeviceRow(dev);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, "disabled") << "registration answered " << reg.status << " " << reg.body;
    if (reg.status == 200) {
      token = reg.Json()["client_token"];
    } else {
      EXPECT_EQ(reg.status, 403) << reg.body;
      EXPECT_EQ(Err(reg), "device disabled");
    }
    if (HasFailure()) break;
    ASSERT_EQ(Post(row_path + "/enable", json::object()).status, 200);
  }
  // The terminal registers as before once an administrator enabled it.
  r = Call("connect", {{"device_id", dev}, {"platform", "windows"}}, token);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(DeviceRow(dev)->status, "active");
}

}  // namespace
}  // namespace orvella::testing::device_register_it
