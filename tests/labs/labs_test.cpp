// Laboratory rooms and seats over HTTP: the staff API with its guards and exact texts, and the
// registration lists that terminals read without credentials.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

const std::vector<std::string> kLabKeys = {
    "id",          "name",        "subject",    "room_type",    "location",   "remark",
    "layout_rows", "layout_cols", "seat_count", "device_count", "created_at", "updated_at"};

class Labs : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("viewer1", "viewer");
    proctor_ = SeedStaff("proctor1", "proctor");
  }
  void SetUp() override { DeleteRows({"client_devices", "seats", "labs"}); }

  static std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  }
  static nlohmann::ordered_json Ordered(const HttpResult& r) {
    return nlohmann::ordered_json::parse(r.body);
  }
  // A binding refusal: 400 with the binder's text for the field and tag.
  static void ExpectBindError(const HttpResult& r, const std::string& field,
                              const std::string& tag) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), "Key: '" + field + "' Error:Field validation for '" + field +
                          "' failed on the '" + tag + "' tag");
  }

  static inline httpclient::Headers viewer_, proctor_;
};

TEST_F(Labs, GuardsOfTheRows) {
  const int64_t lab = SeedLab(Store(), "A");
  // The room list: every staff role of the exam rows; others are refused.
  for (const auto* as : {&admin_, &teacher_, &proctor_}) {
    EXPECT_EQ(Get("/api/v1/labs", *as).status, 200);
  }
  EXPECT_EQ(Err(Get("/api/v1/labs", viewer_)), "permission denied");
  EXPECT_EQ(Get("/api/v1/labs", {}).status, 401);
  // Everything else: administrators only.
  const struct {
    std::string method, path;
  } admin_rows[] = {
      {"POST", "/api/v1/labs"},
      {"GET", ItemPath("labs", lab)},
      {"PUT", ItemPath("labs", lab)},
      {"DELETE", ItemPath("labs", lab)},
      {"GET", ItemPath("labs", lab, "/seats")},
      {"POST", ItemPath("labs", lab, "/seats")},
      {"PUT", ItemPath("labs", lab) + "/seat-layout"},
      {"PUT", ItemPath("seats", 1)},
      {"DELETE", ItemPath("seats", 1)},
  };
  for (const auto& row : admin_rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    HttpResult r = Srv().Do(row.method, row.path, "{}", teacher_);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "permission denied");
    EXPECT_EQ(Srv().Do(row.method, row.path, "{}", {}).status, 401);
  }
}

TEST_F(Labs, CreateReadUpdateDeleteARoom) {
  EXPECT_EQ(Get("/api/v1/labs").body, R"({"items":[]})");

  HttpResult r = Post("/api/v1/labs", {{"name", " 物理一室 "},
                                       {"subject", "physics"},
                                       {"room_type", "Computer"},
                                       {"location", "A楼"},
                                       {"remark", std::string(1000, 'r')}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(Ordered(r)), kLabKeys);
  json lab = r.Json();
  EXPECT_EQ(lab["name"], " 物理一室 ");  // stored as sent
  EXPECT_EQ(lab["room_type"], "computer_room");
  EXPECT_EQ(lab["layout_rows"], 0);
  EXPECT_EQ(lab["seat_count"], 0);
  EXPECT_EQ(lab["device_count"], 0);
  const std::string path = ItemPath("labs", lab["id"].get<int64_t>());
  EXPECT_EQ(Get(path).Json(), lab);
  EXPECT_EQ(Get("/api/v1/labs").Json()["items"], json::array({lab}));

  // An update overwrites all five columns: what the body leaves out is emptied.
  r = Put(path, {{"name", "化学室"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["name"], "化学室");
  EXPECT_EQ(r.Json()["subject"], "");
  EXPECT_EQ(r.Json()["location"], "");
  EXPECT_EQ(r.Json()["remark"], "");
  EXPECT_EQ(r.Json()["room_type"], "lab");
  EXPECT_EQ(r.Json()["created_at"], lab["created_at"]);

  // Room types.
  const struct {
    const char* sent;
    const char* stored;
  } types[] = {{"Computer", "computer_room"},
               {" computer_room ", "computer_room"},
               {"机房", "computer_room"},
               {"classroom", "lab"},
               {"", "lab"},
               {"LAB", "lab"}};
  for (const auto& t : types) {
    EXPECT_EQ(Put(path, {{"name", "x"}, {"room_type", t.sent}}).Json()["room_type"], t.stored)
        << t.sent;
  }

  r = Delete(path);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"deleted"})");
  EXPECT_EQ(Get("/api/v1/labs").body, R"({"items":[]})");
}

TEST_F(Labs, RoomRefusals) {
  const int64_t lab = SeedLab(Store(), "A");
  ExpectBindError(Post("/api/v1/labs", json::object()), "name", "required");
  ExpectBindError(Post("/api/v1/labs", {{"name", std::string(129, 'n')}}), "name", "max");
  EXPECT_EQ(Post("/api/v1/labs", {{"name", std::string(128, 'n')}}).status, 201);
  ExpectBindError(Post("/api/v1/labs", {{"name", "x"}, {"subject", std::string(33, 's')}}),
                  "subject", "max");
  ExpectBindError(Post("/api/v1/labs", {{"name", "x"}, {"room_type", std::string(17, 't')}}),
                  "room_type", "max");
  ExpectBindError(Post("/api/v1/labs", {{"name", "x"}, {"location", std::string(257, 'l')}}),
                  "location", "max");
  // Lengths count characters: 128 Chinese characters pass.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "室";
  EXPECT_EQ(Post("/api/v1/labs", {{"name", wide}}).status, 201);
  ExpectBindError(Put(ItemPath("labs", lab), json::object()), "name", "required");

  const struct {
    std::string method, path;
    int status;
    std::string error;
  } cases[] = {
      {"GET", "/api/v1/labs/abc", 400, "invalid id"},
      {"GET", "/api/v1/labs/99999999999999999999", 400, "invalid id"},
      {"GET", "/api/v1/labs/999999", 404, "lab not found"},
      {"GET", "/api/v1/labs/0", 404, "lab not found"},
      {"PUT", "/api/v1/labs/abc", 400, "invalid id"},
      {"PUT", "/api/v1/labs/999999", 404, "lab not found"},
      {"DELETE", "/api/v1/labs/1x", 400, "invalid id"},
      {"DELETE", "/api/v1/labs/999999", 404, "lab not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    HttpResult r =
        c.method == "PUT" ? Put(c.path, {{"name", "x"}}) : Srv().Do(c.method, c.path, "", admin_);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
}

TEST_F(Labs, SeatsAreCreatedOrUpdatedByNumber) {
  const int64_t lab = SeedLab(Store(), "A");
  HttpResult r = Post(ItemPath("labs", lab, "/seats"),
                      {{"seat_no", " 7 "}, {"device_sn", " SN-7 "}, {"remark", "窗边"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(Ordered(r)), (std::vector<std::string>{"id", "lab_id", "seat_no", "device_sn",
                                                        "remark", "created_at", "updated_at"}));
  json seat = r.Json();
  EXPECT_EQ(seat["seat_no"], "07");
  EXPECT_EQ(seat["device_sn"], "SN-7");
  EXPECT_EQ(seat["lab_id"], lab);

  // "7" again: 200, the same seat; the remark stays, the serial is overwritten even when empty.
  r = Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "7"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["id"], seat["id"]);
  EXPECT_EQ(r.Json()["remark"], "窗边");
  EXPECT_EQ(r.Json()["device_sn"], "");

  // A legacy number stored unpadded takes the normalised number.
  const int64_t legacy =
      Db().QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '8') RETURNING id", lab)[0]
          .as<int64_t>();
  r = Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "08"}, {"remark", "r"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["id"], legacy);
  EXPECT_EQ(r.Json()["seat_no"], "08");

  // A serial another seat has.
  SeedSeat(Store(), lab, "9", "SN-9");
  r = Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "10"}, {"device_sn", "SN-9"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "create seat failed, device_sn may duplicate");

  ExpectBindError(Post(ItemPath("labs", lab, "/seats"), json::object()), "seat_no", "required");
  ExpectBindError(Post(ItemPath("labs", lab, "/seats"), {{"seat_no", std::string(33, '1')}}),
                  "seat_no", "max");
  ExpectBindError(Post(ItemPath("labs", lab, "/seats"),
                       {{"seat_no", "1"}, {"device_sn", std::string(129, 's')}}),
                  "device_sn", "max");
  ExpectBindError(
      Post(ItemPath("labs", lab, "/seats"), {{"seat_no", "1"}, {"remark", std::string(257, 'r')}}),
      "remark", "max");
  EXPECT_EQ(Err(Post("/api/v1/labs/x/seats", {{"seat_no", "1"}})), "invalid lab id");
  r = Post("/api/v1/labs/999999/seats", {{"seat_no", "1"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "lab not found");
}

TEST_F(Labs, SeatListShowsEachSeatsNewestActiveTerminal) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s1 = SeedSeat(Store(), lab, "1", "SN-Ab");
  const int64_t s2 = SeedSeat(Store(), lab, "2");
  SeedSeat(Store(), lab, "100");
  SeedSeat(Store(), lab, "10");
  const std::string online_id = "labs-it-" + std::to_string(getpid());
  Db().Exec(
      "INSERT INTO client_devices (device_id, device_name, seat_id, status, last_seen_at,"
      " hardware_status_json, bandwidth_json)"
      " VALUES ($1, '一号机', $2, 'active', now(), '{\"b\": 1, \"a\": [true]}', '{\"mbps\": 9.5}'),"
      " ('older', 'old', $2, 'active', now() - interval '1 hour', NULL, NULL),"
      " ('gone', 'gone', $3, 'displaced', now(), NULL, NULL)",
      online_id, s1, s2);
  redis::Client& rc = Redis();
  rc.Set("device:online:" + online_id, "1", std::chrono::seconds(60));

  HttpResult r = Get(ItemPath("labs", lab, "/seats"));
  rc.Del("device:online:" + online_id);
  ASSERT_EQ(r.status, 200) << r.body;
  nlohmann::ordered_json items = Ordered(r)["items"];
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(Keys(items[0]), (std::vector<std::string>{
                                "id", "lab_id", "seat_no", "device_sn", "remark", "created_at",
                                "updated_at", "device_id", "device_name", "online",
                                "hardware_status", "bandwidth_json", "last_seen_at"}));
  EXPECT_EQ(items[0]["device_id"], online_id);
  EXPECT_EQ(items[0]["online"], true);
  EXPECT_EQ(items[0]["hardware_status"].dump(), R"({"b":1,"a":[true]})");
  EXPECT_EQ(items[0]["bandwidth_json"].dump(), R"({"mbps":9.5})");
  // A seat without an active terminal: the seat's keys and "online": false.
  EXPECT_EQ(items[1]["id"], s2);
  EXPECT_EQ(Keys(items[1]),
            (std::vector<std::string>{"id", "lab_id", "seat_no", "device_sn", "remark",
                                      "created_at", "updated_at", "online"}));
  EXPECT_EQ(items[1]["online"], false);
  // Text order of the numbers: "10" < "100".
  EXPECT_EQ(items[2]["seat_no"], "10");
  EXPECT_EQ(items[3]["seat_no"], "100");

  // The query filters on the seat's number and serial, trimmed and case-insensitive.
  json f = Get(ItemPath("labs", lab, "/seats") + "?q=%20sn-ab%20").Json()["items"];
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0]["id"], s1);
  EXPECT_EQ(Get(ItemPath("labs", lab, "/seats") + "?q=10").Json()["items"].size(), 2u);
  EXPECT_EQ(Get(ItemPath("labs", lab, "/seats") + "?q=%E4%B8%80").body,
            R"({"items":[]})");  // a terminal's name

  EXPECT_EQ(Err(Get("/api/v1/labs/x/seats")), "invalid lab id");
  r = Get("/api/v1/labs/999999/seats");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "lab not found");
  EXPECT_EQ(Get(ItemPath("labs", lab)).Json()["device_count"], 2);
  EXPECT_EQ(Get(ItemPath("labs", lab)).Json()["seat_count"], 4);
}

TEST_F(Labs, UpdateAndDeleteSeats) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s1 = SeedSeat(Store(), lab, "1", "SN-1");
  SeedSeat(Store(), lab, "2", "SN-2");
  Db().Exec("INSERT INTO client_devices (device_id, seat_id, seat_no) VALUES ('t1', $1, '01')", s1);

  HttpResult r =
      Put(ItemPath("seats", s1), {{"seat_no", "5"}, {"device_sn", " SN-5 "}, {"remark", "r"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_no"], "05");
  EXPECT_EQ(r.Json()["device_sn"], "SN-5");
  EXPECT_EQ(r.Json()["remark"], "r");
  EXPECT_EQ(Db().QueryRow("SELECT seat_no FROM client_devices")[0].as<std::string>(), "05");

  const struct {
    std::string method, path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"PUT",
       ItemPath("seats", s1),
       {{"seat_no", "02"}},
       400,
       "update seat failed, device_sn may duplicate"},
      {"PUT",
       ItemPath("seats", s1),
       {{"seat_no", "9"}, {"device_sn", "SN-2"}},
       400,
       "update seat failed, device_sn may duplicate"},
      {"PUT", "/api/v1/seats/x", {{"seat_no", "1"}}, 400, "invalid id"},
      {"PUT", "/api/v1/seats/999999", {{"seat_no", "1"}}, 404, "seat not found"},
      {"DELETE", "/api/v1/seats/x", nullptr, 400, "invalid id"},
      {"DELETE", "/api/v1/seats/999999", nullptr, 404, "seat not found"},
      {"DELETE", ItemPath("seats", s1), nullptr, 200, ""},
      {"DELETE", ItemPath("seats", s1), nullptr, 404, "seat not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    HttpResult res =
        c.body.is_null() ? Srv().Do(c.method, c.path, "", admin_) : Send(c.method, c.path, c.body);
    EXPECT_EQ(res.status, c.status) << res.body;
    if (c.status == 200) {
      EXPECT_EQ(res.body, R"({"message":"deleted"})");
    } else {
      EXPECT_EQ(Err(res), c.error);
    }
  }
  ExpectBindError(Put(ItemPath("seats", s1), json::object()), "seat_no", "required");
  // The deleted seat's terminal lost its seat.
  EXPECT_TRUE(Db().QueryRow("SELECT seat_id FROM client_devices")[0].is_null());
}

TEST_F(Labs, SeatLayout) {
  const int64_t a = SeedLab(Store(), "A"), b = SeedLab(Store(), "B");
  const int64_t s1 = SeedSeat(Store(), a, "1"), s2 = SeedSeat(Store(), a, "2");
  const int64_t foreign = SeedSeat(Store(), b, "1");
  const std::string layout = ItemPath("labs", a) + "/seat-layout";

  HttpResult r = Put(layout, {{"rows", 2},
                              {"cols", 3},
                              {"seats",
                               {{{"seat_id", s1}, {"row", 0}, {"col", 2}},
                                {{"seat_id", s2}, {"row", nullptr}, {"col", 1}},
                                nullptr}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Keys(Ordered(r)), kLabKeys);
  EXPECT_EQ(r.Json()["layout_rows"], 2);
  EXPECT_EQ(r.Json()["layout_cols"], 3);
  json seats = Get(ItemPath("labs", a, "/seats")).Json()["items"];
  EXPECT_EQ(seats[0]["layout_row"], 0);
  EXPECT_EQ(seats[0]["layout_col"], 2);
  EXPECT_FALSE(seats[1].contains("layout_row"));  // not placed: keys left out

  const std::string missing = "/api/v1/labs/999999/seat-layout";
  const struct {
    std::string path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {missing, {{"rows", 41}}, 400, "layout size too large"},  // before the room is read
      {missing, {{"rows", -1}}, 400, "layout size must be >= 0"},
      {missing, {{"rows", 1}}, 404, "lab or seat not found"},
      {layout, {{"rows", 0}, {"cols", 41}}, 400, "layout size too large"},
      {layout,
       {{"rows", 5},
        {"cols", 5},
        {"seats",
         {{{"seat_id", s1}, {"row", 4}, {"col", 4}},
          {{"seat_id", foreign}, {"row", 0}, {"col", 0}}}}},
       404,
       "lab or seat not found"},
      {layout,
       {{"rows", 2}, {"cols", 3}, {"seats", {{{"seat_id", s1}, {"row", 2}, {"col", 0}}}}},
       400,
       "seat placement out of range"},
      {layout, {{"rows", "2"}}, 400, "json: cannot unmarshal string into field rows of type int64"},
      {layout,
       {{"seats", {{{"seat_id", s1}, {"row", "1"}}}}},
       400,
       "json: cannot unmarshal string into field seats.row of type int64"},
      {layout,
       {{"seats", {1}}},
       400,
       "json: cannot unmarshal number 1 into field seats of type placement"},
      {"/api/v1/labs/x/seat-layout", {{"rows", 1}}, 400, "invalid lab id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    HttpResult res = Put(c.path, c.body);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(Err(res), c.error);
  }
  // The refused saves changed nothing.
  EXPECT_EQ(Get(ItemPath("labs", a)).Json()["layout_rows"], 2);
  seats = Get(ItemPath("labs", a, "/seats")).Json()["items"];
  EXPECT_EQ(seats[0]["layout_col"], 2);

  // A grid of 0 rows takes any row; an empty list unplaces every seat.
  r = Put(layout,
          {{"rows", 0}, {"cols", 3}, {"seats", {{{"seat_id", s2}, {"row", 30}, {"col", 0}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  seats = Get(ItemPath("labs", a, "/seats")).Json()["items"];
  EXPECT_FALSE(seats[0].contains("layout_row"));
  EXPECT_EQ(seats[1]["layout_row"], 30);
  ASSERT_EQ(Put(layout, {{"rows", 0}, {"cols", 0}, {"seats", json::array()}}).status, 200);
  seats = Get(ItemPath("labs", a, "/seats")).Json()["items"];  // held: the reply is a temporary
  for (const json& s : seats) EXPECT_FALSE(s.contains("layout_row"));
}

TEST_F(Labs, RegistrationListsNeedNoCredentialsAndHideSerials) {
  EXPECT_EQ(Get("/api/v1/device/labs", {}).body, R"({"items":[]})");
  const int64_t lab = SeedLab(Store(), "A");
  SeedSeat(Store(), lab, "2", "SN-secret");
  SeedSeat(Store(), lab, "1");

  HttpResult r = Get("/api/v1/device/labs", {});
  ASSERT_EQ(r.status, 200) << r.body;
  nlohmann::ordered_json labs = Ordered(r)["items"];
  ASSERT_EQ(labs.size(), 1u);
  EXPECT_EQ(Keys(labs[0]), kLabKeys);
  EXPECT_EQ(labs[0]["seat_count"], 2);

  r = Get("/api/v1/device/labs/" + std::to_string(lab) + "/seats", {});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.find("SN-secret"), std::string::npos);
  nlohmann::ordered_json seats = Ordered(r)["items"];
  ASSERT_EQ(seats.size(), 2u);
  EXPECT_EQ(seats[0]["seat_no"], "01");
  EXPECT_EQ(Keys(seats[1]), (std::vector<std::string>{"id", "lab_id", "seat_no", "remark",
                                                      "created_at", "updated_at"}));

  const struct {
    std::string id;
    int status;
    std::string error;
  } cases[] = {
      {"abc", 400, "invalid lab id"},
      {"0", 400, "invalid lab id"},
      {"-3", 400, "invalid lab id"},
      {"999999", 404, "lab not found"},
  };
  for (const auto& c : cases) {
    HttpResult res = Get("/api/v1/device/labs/" + c.id + "/seats", {});
    EXPECT_EQ(res.status, c.status) << c.id;
    EXPECT_EQ(Err(res), c.error) << c.id;
  }
  EXPECT_EQ(Get("/api/v1/device/labs/" + std::to_string(SeedLab(Store(), "B")) + "/seats", {}).body,
            R"({"items":[]})");
}

// An upper node has no rooms and no terminal API.
TEST(LabsUpper, RowsAreSchoolOnly) {
  TestServer srv({.mode = "upper"});
  srv.CompleteSetup();
  const int64_t id = srv.SeedUser("upper_admin", "Passw0rd-1", "admin");
  const auto as = TestServer::Bearer(srv.TokenFor(id, "upper_admin", "admin"));
  EXPECT_EQ(srv.Get("/api/v1/device/labs").status, 404);
  EXPECT_EQ(srv.Get("/api/v1/labs", as).status, 404);
}

}  // namespace
}  // namespace orvella::testing
