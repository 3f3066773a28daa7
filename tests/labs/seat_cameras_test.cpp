// Seat camera sources, the monitor wall, stream health and the two seat repairs over HTTP, with
// their guards and exact texts. The server's media server is switched off: previews carry their
// stream names without addresses, listed streams are empty and the gateway counts as reachable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;
using Strings = std::vector<std::string>;

// The accounts are created once for the suite, while the rows are emptied before each test, so a
// test builds its own lab and seats and may count whole tables. Setup steps go through Save, which
// reports a refused request itself; requests under test use Post, Get, Delete or Send directly, so
// that status and text can be checked.
class SeatCameras : public ServerSuite {
 protected:
  // Runs once, before the first test. The two header sets stay valid throughout because the staff
  // accounts are not among the rows SetUp deletes.
  static void SetUpTestSuite() {
    StartServer();
    proctor_ = SeedStaff("cams_proctor", "proctor");
    viewer_ = SeedStaff("cams_viewer", "viewer");
  }
  void SetUp() override {
    // SaveRefusals counts seat_video_sources without a filter, so a row left by another test would
    // break it. The list goes from rows that refer to a seat to the seats themselves, then the
    // labs.
    DeleteRows({"seat_video_sources", "client_devices", "seats", "labs", "experiments"});
  }

  // Returns the member names in the order the body sent them. That works only with ordered_json;
  // plain nlohmann::json sorts its keys, which would hide a change of order.
  static Strings Keys(const ojson& j) {
    Strings out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
  }
  static ojson Ordered(const HttpResult& r) { return ojson::parse(r.body); }
  static std::string Sources(int64_t seat) { return ItemPath("seats", seat, "/video-sources"); }
  // Saves a source and expects 200; returns the stored row.
  static json Save(int64_t seat, const json& body) {
    // No headers are passed, so the harness default applies. It has to be an identity these
    // administrator routes accept, unlike the explicit empty headers that give 401 in
    // GuardsOfTheRows.
    HttpResult r = Post(Sources(seat), body);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the caller gets a null value: comparing its members fails as a mismatch, but converting one
    // to a number throws.
    EXPECT_EQ(r.status, 200) << body.dump() << " -> " << r.body;
    return r.status == 200 ? r.Json() : json();
  }
  // Writes the terminal straight into the table, without a registration request. The seat_no
  // column is '01' whichever seat is given; the binding is seat_id.
  static void AddDevice(const std::string& id, int64_t seat, const std::string& status,
                        int seen_seconds_ago = 0) {
    // The age is subtracted from the database's own clock, so 0 means seen just now and 3600 means
    // seen an hour ago.
    Db().Exec(
        "INSERT INTO client_devices (device_id, seat_id, seat_no, status, last_seen_at)"
        " VALUES ($1, $2, '01', $3, now() - make_interval(secs => $4::int))",
        id, seat, status, seen_seconds_ago);
  }

  static inline httpclient::Headers proctor_, viewer_;
};

TEST_F(SeatCameras, GuardsOfTheRows) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  // The two views: every staff role of the exam rows.
  for (const std::string& p :
       {ItemPath("labs", lab, "/monitor-wall"), ItemPath("labs", lab, "/stream-health")}) {
    EXPECT_EQ(Get(p, teacher_).status, 200) << p;
    EXPECT_EQ(Get(p, proctor_).status, 200) << p;
    // The viewer is signed in but lacks the role, so the refusal text is checked; a request with
    // no headers has no identity at all and must get 401 instead.
    EXPECT_EQ(Err(Get(p, viewer_)), "permission denied") << p;
    EXPECT_EQ(Get(p, {}).status, 401) << p;
  }
  // Everything else: administrators only.
  const struct {
    std::string method, path;
  } admin_rows[] = {
      {"GET", Sources(seat)},
      {"POST", Sources(seat)},
      {"GET", ItemPath("seats", seat, "/previews")},
      {"GET", ItemPath("seats", seat, "/camera-readiness?experiment_id=1")},
      {"DELETE", "/api/v1/video-sources/1"},
      {"POST", ItemPath("seats", seat, "/allow-swap")},
      {"POST", ItemPath("seats", seat, "/clear-sn")},
  };
  for (const auto& row : admin_rows) {
    // The body is empty and no video source has been saved, so the guard has to answer first. If
    // validation or the lookup ran before it, the POST to the sources would complain about the
    // role and the DELETE would say "not found".
    HttpResult r = Send(row.method, row.path, json::object(), teacher_);
    EXPECT_EQ(Err(r), "permission denied") << row.method << " " << row.path;
  }
}

// Follows one seat through several saves. A missing source_type is derived from the other fields,
// and a missing record_owner then follows the type: usb and desktop give terminal, rtsp gives
// server.
TEST_F(SeatCameras, SaveFillsDefaultsAndChecksTheSource) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");

  // Only a role and a USB key: a terminal's USB camera, enabled; texts trimmed.
  HttpResult r = Post(Sources(seat), {{"role", "top"}, {"usb_device_key", "  cam-0 "}});
  // ASSERT stops the test here, so the field checks below don't run on an error body.
  ASSERT_EQ(r.status, 200) << r.body;
  ojson top = Ordered(r);
  // Compares names and order together, so an added, dropped or moved member fails.
  EXPECT_EQ(Keys(top), (Strings{"id", "seat_id", "role", "source_type", "rtsp_url",
                                "usb_device_key", "record_owner", "enabled"}));
  EXPECT_EQ(top["seat_id"], seat);
  EXPECT_EQ(top["source_type"], "usb");
  EXPECT_EQ(top["usb_device_key"], "cam-0");
  EXPECT_EQ(top["rtsp_url"], "");
  EXPECT_EQ(top["record_owner"], "terminal");
  EXPECT_EQ(top["enabled"], true);

  // Only a role: an RTSP camera without an address is refused and nothing is stored...
  r = Post(Sources(seat), {{"role", "side"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid camera source configuration");
  // ... unless it is disabled.
  json side = Save(seat, {{"role", "side"}, {"enabled", false}});
  // Without a USB key the type still falls back to rtsp. Being disabled excuses only the missing
  // address; SaveRefusals shows that a malformed one is refused even then.
  EXPECT_EQ(side["source_type"], "rtsp");
  EXPECT_EQ(side["record_owner"], "server");
  EXPECT_EQ(side["rtsp_url"], "");
  EXPECT_EQ(side["enabled"], false);

  // A server-side USB camera needs no key; a desktop is the terminal's only.
  json front = Save(seat, {{"role", "front"}, {"source_type", "usb"}, {"record_owner", "server"}});
  // The owner decides whether a key is needed: the same usb type without a key is refused in
  // SaveRefusals, where the owner is left to its default, the terminal.
  EXPECT_EQ(front["record_owner"], "server");
  r = Post(Sources(seat),
           {{"role", "microscope"}, {"source_type", "desktop"}, {"record_owner", "server"}});
  EXPECT_EQ(Err(r), "invalid camera source configuration");
  // The same request without an owner passes, because the default for a desktop is the terminal.
  json micro = Save(seat, {{"role", "microscope"}, {"source_type", "desktop"}});
  EXPECT_EQ(micro["record_owner"], "terminal");

  // Saving a role again overwrites its row in place.
  json again = Save(seat, {{"role", "top"},
                           {"rtsp_url", " rtsp://admin:pw@10.0.0.9:554/ch1 "},
                           {"record_owner", "server"}});
  // An equal id shows that the row was updated, not deleted and inserted anew.
  EXPECT_EQ(again["id"], top["id"]);
  // The row held a usb source before. The type is derived afresh from this request, which has an
  // address and no key, and is not carried over from the stored row.
  EXPECT_EQ(again["source_type"], "rtsp");
  // Only the outer spaces are trimmed; the rest comes back exactly as sent.
  EXPECT_EQ(again["rtsp_url"], "rtsp://admin:pw@10.0.0.9:554/ch1");
  // A field left out of the request is reset, not kept: the earlier key "cam-0" is gone. A client
  // must therefore send the whole source each time.
  EXPECT_EQ(again["usb_device_key"], "");

  // The list: every source of the seat in text order of the role.
  r = Get(Sources(seat));
  ASSERT_EQ(r.status, 200) << r.body;
  // The parsed body needs a name: looping over the items of a temporary would leave the loop
  // reading a destroyed value.
  const json listed = r.Json();
  Strings roles;
  for (const auto& item : listed["items"]) roles.push_back(item["role"]);
  // The roles were saved as top, side, front, microscope, so a list in order of insertion would
  // fail here.
  EXPECT_EQ(roles, (Strings{"front", "microscope", "side", "top"}));
}

TEST_F(SeatCameras, SaveRefusals) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  // Builds the validator's message, which names the field twice. For example bind("role",
  // "required") gives "Key: 'role' Error:Field validation for 'role' failed on the 'required'
  // tag".
  const auto bind = [](const std::string& field, const std::string& tag) {
    return "Key: '" + field + "' Error:Field validation for '" + field + "' failed on the '" + tag +
           "' tag";
  };
  // Two kinds of refusal: a single field that breaks its own rule is named with the failed tag,
  // while an address or a combination of fields that does not fit gets one general text.
  const struct {
    json body;
    std::string want;
  } cases[] = {
      {json::object(), bind("role", "required")},
      {{{"role", "rear"}}, bind("role", "oneof")},
      {{{"role", "top"}, {"source_type", "hdmi"}}, bind("source_type", "oneof")},
      {{{"role", "top"}, {"record_owner", "cloud"}}, bind("record_owner", "oneof")},
      {{{"role", "top"}, {"rtsp_url", "rtsp://h/" + std::string(504, 'a')}},
       bind("rtsp_url", "max")},
      {{{"role", "top"}, {"usb_device_key", std::string(129, 'k')}}, bind("usb_device_key", "max")},
      // Addresses the media server must never be handed, enabled or not.
      {{{"role", "top"}, {"rtsp_url", "http://10.0.0.9/ch1"}},
       "invalid camera source configuration"},
      {{{"role", "top"}, {"rtsp_url", "rtsp://10.0.0.9/ch 1"}, {"enabled", false}},
       "invalid camera source configuration"},
      {{{"role", "top"}, {"rtsp_url", "rtsp:///ch1"}}, "invalid camera source configuration"},
      {{{"role", "top"}, {"rtsp_url", "rtsp://h/x\u0001"}}, "invalid camera source configuration"},
      {{{"role", "top"}, {"source_type", "usb"}}, "invalid camera source configuration"},
  };
  for (const auto& c : cases) {
    HttpResult r = Post(Sources(seat), c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.want) << c.body.dump();
  }
  // A 512-character address is accepted.
  Save(seat, {{"role", "top"}, {"rtsp_url", "rtsp://h/" + std::string(503, 'a')}});
  // The table was empty at the start, so the single row is the accepted address and none of the
  // refused cases stored anything.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM seat_video_sources")[0].as<int>(), 1);

  // Bad and unknown seats.
  EXPECT_EQ(Err(Post("/api/v1/seats/abc/video-sources", {{"role", "top"}})), "invalid seat id");
  EXPECT_EQ(Err(Get("/api/v1/seats/abc/video-sources")), "invalid seat id");
  // The table holds one seat, so this id is unknown. The body is a valid source, which leaves the
  // seat as the only reason to refuse.
  HttpResult r = Post(Sources(seat + 1000), {{"role", "top"}, {"usb_device_key", "k"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "seat not found");
  r = Get(Sources(seat + 1000));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "seat not found");
}

TEST_F(SeatCameras, DeleteAndPreviews) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1");
  // Previews without a media server: an empty list, for any seat that exists.
  HttpResult r = Get(ItemPath("seats", seat, "/previews"));
  ASSERT_EQ(r.status, 200) << r.body;
  // The exact body matters: an empty result is an empty array, not null or a missing member.
  EXPECT_EQ(r.body, R"({"items":[]})");
  // The id must be a number as a whole; leading digits are not enough.
  EXPECT_EQ(Err(Get("/api/v1/seats/1x/previews")), "invalid seat id");
  r = Get(ItemPath("seats", seat + 1000, "/previews"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "seat not found");

  json src = Save(seat, {{"role", "top"}, {"usb_device_key", "k"}});
  // A seat with an active terminal but no push channel still saves and deletes.
  AddDevice("cams-t1", seat, "active");
  r = Delete("/api/v1/video-sources/" + std::to_string(src["id"].get<int64_t>()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"deleted"})");
  // Deleting the same id again is an error and not a silent success, which also shows that the
  // first call removed the row.
  r = Delete("/api/v1/video-sources/" + std::to_string(src["id"].get<int64_t>()));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Err(Delete("/api/v1/video-sources/x")), "invalid id");
}

// Readiness compares the seat's enabled sources with the roles required for an experiment, so both
// ids have to be known.
TEST_F(SeatCameras, CameraReadiness) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "7");
  const int64_t exp = SeedExperiment(Store(), {.name = "e", .subject = "", .status = "draft"});
  const std::string base = ItemPath("seats", seat, "/camera-readiness");
  // A parameter that is absent, empty, not a number, zero or negative gets the same refusal; an id
  // has to be positive.
  for (const std::string q :
       {"", "?experiment_id=", "?experiment_id=abc", "?experiment_id=0", "?experiment_id=-3"}) {
    HttpResult r = Get(base + q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(Err(r), "experiment_id required") << q;
  }
  EXPECT_EQ(Err(Get("/api/v1/seats/x/camera-readiness?experiment_id=1")), "invalid seat id");
  // An unknown experiment and an unknown seat both answer 500 with one general text. This differs
  // from the other seat routes, which answer 404 "seat not found".
  for (const std::string& p :
       {base + "?experiment_id=" + std::to_string(exp + 1000),
        ItemPath("seats", seat + 1000, "/camera-readiness?experiment_id=" + std::to_string(exp))}) {
    HttpResult r = Get(p);
    EXPECT_EQ(r.status, 500) << p;
    EXPECT_EQ(Err(r), "readiness check failed") << p;
  }

  Save(seat, {{"role", "top"}, {"rtsp_url", "rtsp://10.0.0.2/top"}});
  Save(seat, {{"role", "side"}, {"usb_device_key", "k"}, {"enabled", false}});
  HttpResult r = Get(base + "?experiment_id=" + std::to_string(exp));
  ASSERT_EQ(r.status, 200) << r.body;
  ojson j = Ordered(r);
  // The two optional members are left out when they have nothing to say: no device_id here because
  // no terminal is bound, and no missing_roles in the complete answer below.
  EXPECT_EQ(Keys(j),
            (Strings{"seat_id", "seat_no", "configured", "required", "complete", "missing_roles"}));
  EXPECT_EQ(j["seat_id"], seat);
  // The seat was seeded as "7"; its number comes back padded to two digits.
  EXPECT_EQ(j["seat_no"], "07");
  // Two sources are stored but only top is enabled. The disabled side counts as absent, so 1 of 2
  // is configured and side is reported missing.
  EXPECT_EQ(j["configured"], 1);
  EXPECT_EQ(j["required"], 2);
  EXPECT_EQ(j["complete"], false);
  EXPECT_EQ(j["missing_roles"], json::array({"side"}));

  // Complete, with the seat's active terminal named.
  Save(seat, {{"role", "side"}, {"usb_device_key", "k"}});
  AddDevice("cams-ready", seat, "active");
  r = Get(base + "?experiment_id=" + std::to_string(exp));
  j = Ordered(r);
  EXPECT_EQ(Keys(j),
            (Strings{"seat_id", "seat_no", "device_id", "configured", "required", "complete"}));
  EXPECT_EQ(j["device_id"], "cams-ready");
  // Saving side again without the enabled field switched it back on, since enabled defaults to
  // true. That makes 2 of 2.
  EXPECT_EQ(j["configured"], 2);
  EXPECT_EQ(j["complete"], true);
}

// Each seat covers one case: the first has two active terminals and a camera, the second an active
// terminal that is not online, the third only a displaced terminal.
TEST_F(SeatCameras, MonitorWall) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t s1 = SeedSeat(Store(), lab, "1");
  const int64_t s2 = SeedSeat(Store(), lab, "2");
  const int64_t s10 = SeedSeat(Store(), lab, "10");
  // The process id keeps this Redis key apart from that of another test process using the same
  // server; SetUp clears database rows, not Redis.
  const std::string online_id = "cams-wall-" + std::to_string(getpid());
  AddDevice(online_id, s1, "active");
  AddDevice("cams-older", s1, "active", 3600);
  AddDevice("cams-offline", s2, "active");
  AddDevice("cams-gone", s10, "displaced");
  Save(s1, {{"role", "front"}, {"usb_device_key", "k"}});
  redis::Client& rc = Redis();
  // Online is read from this key and not from the terminal's status or last_seen_at. The 60-second
  // expiry removes the key even when an ASSERT leaves the test before the Del below.
  rc.Set("device:online:" + online_id, "1", std::chrono::seconds(60));

  const struct {
    std::string query, role;
  } cases[] = {{"", "top"}, {"?role=all", "top"}, {"?role=side", "side"}};
  // No role and "all" are both reported as top. The first seat has only a front camera, so in all
  // three cases its preview falls back to the source it does have.
  for (const auto& c : cases) {
    HttpResult r = Get(ItemPath("labs", lab, "/monitor-wall" + c.query));
    ASSERT_EQ(r.status, 200) << r.body;
    ojson j = Ordered(r);
    EXPECT_EQ(Keys(j), (Strings{"lab_id", "role", "items"}));
    EXPECT_EQ(j["lab_id"], lab);
    EXPECT_EQ(j["role"], c.role);
    // Must hold before the items are indexed below.
    ASSERT_EQ(j["items"].size(), 3u);
    // Text order of the seat numbers: 01, 02, 10.
    EXPECT_EQ(Keys(j["items"][0]),
              (Strings{"seat_id", "seat_no", "device_id", "online", "preview", "preview_urls"}));
    // Stream names are built from row ids, not seat numbers: lab id 3 and seat id 12 would give
    // "lab_3_seat_12_front".
    const std::string front =
        "lab_" + std::to_string(lab) + "_seat_" + std::to_string(s1) + "_front";
    EXPECT_EQ(j["items"][0]["preview"].dump(),
              R"({"role":"front","url":"","stream_name":")" + front + R"(","source_type":"usb"})");
    EXPECT_EQ(j["items"][0]["preview_urls"].size(), 1u);
    EXPECT_EQ(j["items"][0]["seat_id"], s1);
    // Both terminals of this seat are active; the one seen just now wins over the one seen an hour
    // ago.
    EXPECT_EQ(j["items"][0]["device_id"], online_id);
    EXPECT_EQ(j["items"][0]["online"], true);
    EXPECT_EQ(j["items"][1]["device_id"], "cams-offline");
    // This terminal is active and was seen just now, yet it has no key in Redis, so it is offline.
    EXPECT_EQ(j["items"][1]["online"], false);
    // A displaced terminal does not count as the seat's device. Without a device or a source,
    // those members are omitted, not sent as null.
    EXPECT_EQ(Keys(j["items"][2]), (Strings{"seat_id", "seat_no", "online"}));
    EXPECT_EQ(j["items"][2]["seat_no"], "10");
    EXPECT_EQ(j["items"][2]["online"], false);
  }
  rc.Del("device:online:" + online_id);

  EXPECT_EQ(Err(Get("/api/v1/labs/x/monitor-wall")), "invalid lab id");
  HttpResult r = Get(ItemPath("labs", lab + 1000, "/monitor-wall"));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "lab not found");
}

// The four seats mark out when a seat is ok: it needs at least one enabled source, and every
// enabled source must be one the server can pull.
TEST_F(SeatCameras, StreamHealth) {
  const int64_t lab = SeedLab(Store(), "物理一室");
  const int64_t empty_lab = SeedLab(Store(), "空");
  const int64_t s1 = SeedSeat(Store(), lab, "1");  // pulled top, disabled side: ok
  const int64_t s2 = SeedSeat(Store(), lab, "2");  // pulled top, terminal USB side: warning
  const int64_t s3 = SeedSeat(Store(), lab, "3");  // only disabled sources: warning
  SeedSeat(Store(), lab, "4");                     // no sources: warning
  Save(s1, {{"role", "top"}, {"rtsp_url", "rtsp://10.0.0.1/top"}});
  Save(s1, {{"role", "side"}, {"rtsp_url", "rtsp://10.0.0.1/side"}, {"enabled", false}});
  Save(s2, {{"role", "top"},
            {"source_type", "nvr_channel"},
            {"rtsp_url", "rtsps://admin:p@ss@nvr.local:322/ch2?subtype=1"}});
  Save(s2, {{"role", "side"}, {"usb_device_key", "usb-1"}});
  Save(s3, {{"role", "top"}, {"usb_device_key", "usb-3"}, {"enabled", false}});

  HttpResult r = Get(ItemPath("labs", lab, "/stream-health"));
  ASSERT_EQ(r.status, 200) << r.body;
  ojson j = Ordered(r);
  EXPECT_EQ(Keys(j), (Strings{"lab_id", "lab_name", "gateway_ok", "ok_seats", "warn_seats",
                              "total_seats", "items"}));
  EXPECT_EQ(j["lab_id"], lab);
  EXPECT_EQ(j["lab_name"], "物理一室");
  EXPECT_EQ(j["gateway_ok"], true);
  // Only the first seat passes, so 1 ok and 3 warnings add up to 4 seats.
  EXPECT_EQ(j["ok_seats"], 1);
  EXPECT_EQ(j["warn_seats"], 3);
  EXPECT_EQ(j["total_seats"], 4);
  ojson items = j["items"];
  ASSERT_EQ(items.size(), 4u);

  EXPECT_EQ(Keys(items[0]), (Strings{"seat_id", "seat_no", "roles", "ok", "pullable"}));
  EXPECT_EQ(items[0]["ok"], true);
  // Counts sources within the seat: top is pullable, the disabled side is not. The second seat
  // also has 1 but still fails, because its other source is enabled.
  EXPECT_EQ(items[0]["pullable"], 1);
  // The seat's sources come in the order they were read; find them by role.
  auto role = [](const ojson& seat, const std::string& name) {
    // Returns a copy of the matching entry, or a null value when the role is absent, so the
    // comparisons that follow fail as mismatches.
    for (const auto& r : seat["roles"]) {
      if (r["role"] == name) return r;
    }
    return ojson();
  };
  ojson top1 = role(items[0], "top");
  EXPECT_EQ(Keys(top1), (Strings{"role", "source_type", "configured", "pull_ready", "stream_name",
                                 "registered", "rtsp_url_hint"}));
  EXPECT_EQ(top1["source_type"], "rtsp");
  EXPECT_EQ(top1["configured"], true);
  EXPECT_EQ(top1["pull_ready"], true);
  EXPECT_EQ(top1["stream_name"],
            "lab_" + std::to_string(lab) + "_seat_" + std::to_string(s1) + "_top");
  // Readiness and registration are separate: pull_ready follows from the saved source, so it is
  // true although the media server lists no such stream.
  EXPECT_EQ(top1["registered"], false);
  EXPECT_EQ(top1["rtsp_url_hint"], "rtsp://10.0.0.1/top");
  ojson side1 = role(items[0], "side");
  EXPECT_EQ(Keys(side1),
            (Strings{"role", "source_type", "configured", "pull_ready", "registered"}));
  // This source has a valid address stored, but being disabled makes it unconfigured here, and it
  // loses both stream_name and rtsp_url_hint.
  EXPECT_EQ(side1["configured"], false);

  EXPECT_EQ(items[1]["ok"], false);
  EXPECT_EQ(items[1]["pullable"], 1);
  EXPECT_EQ(role(items[1], "top")["rtsp_url_hint"], "rtsps://***@ss@nvr.local:322/ch2?subtype=1");
  ojson side2 = role(items[1], "side");
  EXPECT_EQ(side2["source_type"], "usb");
  // The camera is enabled and has a key, but its owner is the terminal, so there is nothing for
  // the server to pull. This is what turns the second seat into a warning.
  EXPECT_EQ(side2["configured"], false);
  EXPECT_EQ(side2["pull_ready"], false);

  EXPECT_EQ(items[2]["ok"], false);
  EXPECT_EQ(items[2]["pullable"], 0);
  // A disabled source is still listed, though it does not make the seat ok.
  EXPECT_EQ(items[2]["roles"].size(), 1u);
  EXPECT_EQ(items[3]["ok"], false);
  EXPECT_EQ(items[3]["roles"], json::array());

  r = Get(ItemPath("labs", empty_lab, "/stream-health"));
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  // A lab without seats is a normal answer with zero counts, not a warning or an error.
  EXPECT_EQ(j["ok_seats"], 0);
  EXPECT_EQ(j["warn_seats"], 0);
  EXPECT_EQ(j["total_seats"], 0);
  EXPECT_EQ(j["items"], json::array());

  // Here an id that is not a number is treated like an unknown lab, with 404; the monitor wall
  // answers "invalid lab id" to the same mistake.
  for (const std::string& p : {std::string("/api/v1/labs/abc/stream-health"),
                               ItemPath("labs", lab + 1000, "/stream-health")}) {
    HttpResult nf = Get(p);
    EXPECT_EQ(nf.status, 404) << p;
    EXPECT_EQ(Err(nf), "lab not found") << p;
  }
}

TEST_F(SeatCameras, AllowSwapAndClearSerial) {
  const int64_t lab = SeedLab(Store(), "A");
  const int64_t seat = SeedSeat(Store(), lab, "1", "SN-1", "窗边");
  const int64_t other = SeedSeat(Store(), lab, "2");
  // Two terminals on the same seat differ in status, and a third is active on another seat.
  // Together they show that a swap selects by both seat and status.
  AddDevice("cams-a", seat, "active");
  AddDevice("cams-off", seat, "disabled");
  AddDevice("cams-b", other, "active");
  // Reads the stored row directly, since the answers of these two routes do not show the
  // terminals. An unbound terminal has a NULL seat_id, which COALESCE turns into 0 so that it can
  // be read as a number.
  const auto device = [](const std::string& id) {
    pg::Row r = Db().QueryRow(
        "SELECT status, COALESCE(seat_id, 0) FROM client_devices WHERE device_id = $1", id);
    return std::make_pair(r[0].as<std::string>(), r[1].as<int64_t>());
  };

  // Clear serial: only the serial goes; the terminal stays bound.
  HttpResult r = Post(ItemPath("seats", seat, "/clear-sn"), json());
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["id"], seat);
  EXPECT_EQ(s["seat_no"], "01");
  EXPECT_EQ(s["remark"], "窗边");
  EXPECT_EQ(s["device_sn"], "");
  // This check depends on the order of the test: once the swap below has run, the terminal is no
  // longer bound.
  EXPECT_EQ(device("cams-a"), std::make_pair(std::string("active"), seat));

  // Allow swap: the seat's active terminals lose it; others stay.
  r = Post(ItemPath("seats", seat, "/allow-swap"), json());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  // Both the status and the binding change. The zero is written as int64_t so that both pairs have
  // the same type.
  EXPECT_EQ(device("cams-a"), std::make_pair(std::string("displaced"), int64_t{0}));
  EXPECT_EQ(device("cams-off"), std::make_pair(std::string("disabled"), seat));
  EXPECT_EQ(device("cams-b"), std::make_pair(std::string("active"), other));
  // Again, with no active terminal: still ok.
  r = Post(ItemPath("seats", seat, "/allow-swap"), json());
  // Repeating the call is harmless: having no terminal to release is not an error.
  EXPECT_EQ(r.body, R"({"ok":true})");

  // These two routes say "invalid id" for a bad seat id, where the camera routes say "invalid seat
  // id"; the texts are checked exactly.
  for (const std::string op : {"/allow-swap", "/clear-sn"}) {
    EXPECT_EQ(Err(Post("/api/v1/seats/x" + op, json())), "invalid id") << op;
    HttpResult nf = Post(ItemPath("seats", seat + 1000, op), json());
    EXPECT_EQ(nf.status, 404) << op;
    EXPECT_EQ(Err(nf), "seat not found") << op;
  }
}

}  // namespace
}  // namespace orvella::testing
