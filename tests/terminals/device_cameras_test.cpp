// A seat's cameras seen from its terminal over HTTP: the camera list with configuration status,
// and the terminal's save of the camera sources it records itself.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Each test starts with one lab, one seat and three terminals: "seated" and the disabled "off" at
// that seat, and "loose" without one.
class DeviceCameras : public ServerSuite {
 protected:
  void SetUp() override {
    // Tables whose rows point at others are named before the ones they point at: sources and
    // terminals before seats, seats before labs.
    DeleteRows({"seat_video_sources", "client_devices", "seats", "labs"});
    lab_ = SeedLab(Store(), "物理一室");
    seat_ = SeedSeat(Store(), lab_, "07");
    RegisterTerminal(Store(), "seated", seat_);
    RegisterTerminal(Store(), "loose", std::nullopt);
    RegisterTerminal(Store(), "off", seat_, "disabled");
  }

  // Writes the row directly, past the checks of the save route, so a test can set up what a
  // terminal could not save: a source owned by the server, or a USB source without its key.
  void Source(const std::string& role, const std::string& type, const std::string& url,
              const std::string& key, const std::string& owner, bool enabled) {
    Db().Exec(
        "INSERT INTO seat_video_sources (seat_id, role, source_type, rtsp_url, usb_device_key,"
        " record_owner, enabled) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        seat_, role, type, url, key, owner, enabled);
  }
  // The seat's stored sources by role: "type|url|key|owner|enabled".
  std::map<std::string, std::string> Stored() {
    // Keyed by role, so tests can compare the whole stored state in one go, whatever the row
    // order. In SQL, joining with a null gives null, so this relies on all the joined columns
    // being filled; empty ones show as nothing between two bars.
    std::map<std::string, std::string> out;
    for (const auto& r : Db().Query(
             "SELECT role, source_type || '|' || rtsp_url || '|' || usb_device_key || '|' ||"
             " record_owner || '|' || enabled::text FROM seat_video_sources WHERE seat_id = $1",
             seat_)) {
      out[r[0].as<std::string>()] = r[1].as<std::string>();
    }
    return out;
  }
  // Callers pass nested braces: the outermost pair becomes the JSON array, each pair inside it one
  // item object.
  static HttpResult Save(const json& items, const httpclient::Headers& as) {
    return Post("/api/v1/device/video-sources", {{"items", items}}, as);
  }

  int64_t lab_ = 0, seat_ = 0;
};

TEST_F(DeviceCameras, RefusalsInTheStrictForm) {
  // The rows separate the ways to fail: no credentials, a known terminal with a wrong token, an
  // unknown terminal, and a disabled one with a valid token. Just the last is a 403.
  const struct {
    httpclient::Headers as;
    int status;
    const char* error;
  } cases[] = {
      {{}, 401, "missing device credentials"},
      {TerminalHeaders("seated", "wrong"), 401, "invalid_token"},
      {TerminalHeaders("nobody"), 401, "not_registered"},
      {TerminalHeaders("off"), 403, "device_disabled"},
  };
  for (const auto& c : cases) {
    // Both routes are tried with the same credentials and have to refuse in the same words, so a
    // terminal can treat the two alike.
    HttpResult list = Get("/api/v1/device/seat-cameras", c.as);
    EXPECT_EQ(list.status, c.status) << c.error;
    EXPECT_EQ(Err(list), c.error);
    HttpResult save = Save({{{"role", "top"}}}, c.as);
    EXPECT_EQ(save.status, c.status) << c.error;
    EXPECT_EQ(Err(save), c.error);
  }
}

TEST_F(DeviceCameras, ATerminalWithoutASeat) {
  HttpResult list = Get("/api/v1/device/seat-cameras", TerminalHeaders("loose"));
  EXPECT_EQ(list.status, 200);
  // Listing without a seat is no error: the lab is null and the list empty. The keys also come in
  // another order than for a seated terminal, whose answer begins with "seat_no".
  EXPECT_EQ(list.body, R"({"lab_id":null,"seat_no":"","lab_name":"","items":[]})");
  HttpResult save =
      Save({{{"role", "top"}, {"rtsp_url", "rtsp://cam/1"}}}, TerminalHeaders("loose"));
  // Saving differs from listing: there is no seat to store the source under, so a valid item is
  // refused with 400.
  EXPECT_EQ(save.status, 400);
  EXPECT_EQ(Err(save), "device not bound to seat");
}

TEST_F(DeviceCameras, ListsStoredSourcesByRoleWithTheirStatus) {
  // The rows go in as microscope, side, top, which is also alphabetical order. The answer must
  // list top, side, microscope, so neither the database's order nor a plain sort by name would
  // pass.
  Source("microscope", "usb", "", "", "terminal", true);  // enabled but without its USB key
  Source("side", "rtsp", "rtsp://cam/side", "", "server", false);
  Source("top", "usb", "", "usb-1", "terminal", true);
  HttpResult r = Get("/api/v1/device/seat-cameras", TerminalHeaders("seated"));
  ASSERT_EQ(r.status, 200) << r.body;
  // A source is "ready" when enabled with its address or key, "missing" when enabled without it,
  // and "disabled" when off. The disabled one counts as not configured although its address is
  // stored. An empty USB key is left out, and the RTSP address is not shown.
  const json want = {{"seat_no", "07"},
                     {"lab_id", lab_},
                     {"lab_name", "物理一室"},
                     {"items",
                      {{{"role", "top"},
                        {"label", "俯视"},
                        {"source_type", "usb"},
                        {"usb_device_key", "usb-1"},
                        {"record_owner", "terminal"},
                        {"enabled", true},
                        {"configured", true},
                        {"status", "ready"}},
                       {{"role", "side"},
                        {"label", "侧视"},
                        {"source_type", "rtsp"},
                        {"record_owner", "server"},
                        {"enabled", false},
                        {"configured", false},
                        {"status", "disabled"}},
                       {{"role", "microscope"},
                        {"label", "显微镜"},
                        {"source_type", "usb"},
                        {"record_owner", "terminal"},
                        {"enabled", true},
                        {"configured", false},
                        {"status", "missing"}}}}};
  EXPECT_EQ(r.Json(), want);
  // Keys in their order.
  EXPECT_TRUE(r.body.starts_with(R"({"seat_no":"07","lab_id":)" + std::to_string(lab_) +
                                 R"(,"lab_name":"物理一室","items":[)"))
      << r.body;
  // The parsed comparison above ignores key order, so one item is also checked as text.
  EXPECT_NE(
      r.body.find(
          R"({"role":"top","label":"俯视","source_type":"usb","usb_device_key":"usb-1","record_owner":"terminal","enabled":true,"configured":true,"status":"ready"})"),
      std::string::npos);
}

TEST_F(DeviceCameras, SaveFillsDefaultsAndAnswersTheStoredRows) {
  // The first two items name no source type: an RTSP address makes it "rtsp", a USB key makes it
  // "usb". Blanks around both values are trimmed, the owner becomes "terminal" and a source is
  // enabled unless the item says otherwise.
  HttpResult r = Save({{{"role", "front"}, {"rtsp_url", " rtsp://10.0.0.9:554/live "}},
                       {{"role", "top"}, {"usb_device_key", " usb-7 "}},
                       {{"role", "side"}, {"source_type", "desktop"}, {"enabled", false}}},
                      TerminalHeaders("seated"));
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["seat_id"], seat_);
  ASSERT_EQ(j["items"].size(), 3u);
  // The answer keeps the order of the request, so the first item is "front".
  const json& front = j["items"][0];
  EXPECT_EQ(front["seat_id"], seat_);
  EXPECT_EQ(front["role"], "front");
  EXPECT_EQ(front["source_type"], "rtsp");
  EXPECT_EQ(front["rtsp_url"], "rtsp://10.0.0.9:554/live");
  EXPECT_EQ(front["usb_device_key"], "");
  EXPECT_EQ(front["record_owner"], "terminal");
  EXPECT_EQ(front["enabled"], true);
  // Checks that "id" is the first key of the first item: from the "i" of "items" it is five
  // letters, a quote, a colon and a bracket, eight characters in all, to the item's opening brace.
  EXPECT_EQ(r.body.find(R"({"id":)"), r.body.find("items") + 8);
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{
                          {"front", "rtsp|rtsp://10.0.0.9:554/live||terminal|true"},
                          {"top", "usb||usb-7|terminal|true"},
                          {"side", "desktop|||terminal|false"}}));
  // A later save of the same role overwrites the row.
  ASSERT_EQ(
      Save({{{"role", "front"}, {"rtsp_url", "rtsps://cam.example/x"}}}, TerminalHeaders("seated"))
          .status,
      200);
  // The secure scheme "rtsps" is accepted as well as "rtsp".
  EXPECT_EQ(Stored()["front"], "rtsp|rtsps://cam.example/x||terminal|true");
}

TEST_F(DeviceCameras, SaveStopsAtTheFirstRefusedItem) {
  // The second item has a valid role and type but no USB key, so it is refused for its
  // configuration, and the answer names its role to tell the terminal which item stopped the save.
  HttpResult r = Save({{{"role", "top"}, {"usb_device_key", "usb-1"}},
                       {{"role", "microscope"}, {"source_type", "usb"}},
                       {{"role", "front"}, {"rtsp_url", "rtsp://cam/f"}}},
                      TerminalHeaders("seated"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"invalid camera source configuration","role":"microscope"})");
  // The item before stays saved; the one after never ran.
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"top", "usb||usb-1|terminal|true"}}));
}

TEST_F(DeviceCameras, SaveRefusals) {
  // A source the server records, stored beforehand so that a terminal's attempt to overwrite it
  // can be refused.
  Source("side", "rtsp", "rtsp://cam/side", "", "server", true);
  // Ownership is checked from two sides: the "top" case is refused for the owner it asks for, the
  // "side" case for the owner already stored, although its item names none. The blank inside an
  // address is refused even with the source disabled, and a USB key of 129 characters is too long.
  const struct {
    json items;
    int status;
    std::string body;
  } cases[] = {
      {json::array(), 400,
       R"({"error":"Key: 'items' Error:Field validation for 'items' failed on the 'min' tag"})"},
      {{{{"role", "back"}}},
       400,
       R"({"error":"Key: 'items[0].role' Error:Field validation for 'role' failed on the 'oneof' tag"})"},
      {{{{"role", "top"}, {"source_type", "hdmi"}}},
       400,
       R"({"error":"Key: 'items[0].source_type' Error:Field validation for 'source_type' failed on the 'oneof' tag"})"},
      {{{{"role", "top"}, {"usb_device_key", std::string(129, 'k')}}},
       400,
       R"({"error":"Key: 'items[0].usb_device_key' Error:Field validation for 'usb_device_key' failed on the 'max' tag"})"},
      // Only sources the terminal records are its to save.
      {{{{"role", "top"}, {"rtsp_url", "rtsp://cam/t"}, {"record_owner", "server"}}},
       403,
       R"({"error":"source owned by server","role":"top"})"},
      {{{{"role", "side"}, {"rtsp_url", "rtsp://evil/x"}}},
       403,
       R"({"error":"source owned by server","role":"side"})"},
      // RTSP addresses only, with a host and nothing blank in them, even on a disabled source.
      {{{{"role", "front"}, {"rtsp_url", "http://cam/f"}}},
       400,
       R"({"error":"invalid camera source configuration","role":"front"})"},
      {{{{"role", "front"}, {"rtsp_url", "rtsp://cam/a b"}, {"enabled", false}}},
       400,
       R"({"error":"invalid camera source configuration","role":"front"})"},
      {{{{"role", "front"}, {"rtsp_url", "rtsp:///path"}}},
       400,
       R"({"error":"invalid camera source configuration","role":"front"})"},
  };
  // The cases share one database state, which works because each of them is refused; a write by
  // one would show in the stored rows compared at the end.
  for (const auto& c : cases) {
    HttpResult r = Save(c.items, TerminalHeaders("seated"));
    EXPECT_EQ(r.status, c.status) << c.items.dump();
    EXPECT_EQ(r.body, c.body) << c.items.dump();
  }
  // A missing list and an empty one fail on different rules: no "items" at all breaks "required",
  // while the empty array in the table breaks "min".
  EXPECT_EQ(
      Post("/api/v1/device/video-sources", json::object(), TerminalHeaders("seated")).body,
      R"({"error":"Key: 'items' Error:Field validation for 'items' failed on the 'required' tag"})");
  // Nothing was written; the administrator's source is untouched.
  EXPECT_EQ(Stored(),
            (std::map<std::string, std::string>{{"side", "rtsp|rtsp://cam/side||server|true"}}));
}

}  // namespace
}  // namespace orvella::testing
