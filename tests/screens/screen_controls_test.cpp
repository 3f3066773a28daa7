// The teacher's pointer, wall courseware and the terminal controls (AI assistant switch, black
// screen) through the running server, with seated terminals on the push websocket checking who
// is told what.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class ScreenControlsApi : public ServerSuite {
 protected:
  // A lesson without experiment written straight, and below a terminal's row in it: sessions of
  // every status share a room here, and a session holds only the terminals a test joins.
  static int64_t Session(int64_t lab, const std::string& status = "running") {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, started_at)"
            " VALUES ('lesson', $1, '控制课', $2, now()) RETURNING id",
            status, lab)[0]
        .as<int64_t>();
  }
  // The terminal's row in the session, its seat number as given.
  static void Join(int64_t session, const std::string& device, const std::string& seat_no) {
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
        " VALUES ($1, $2, (SELECT seat_id FROM client_devices WHERE device_id = $2), $3,"
        " 'running')",
        session, device, seat_no);
  }
  static int64_t EventCount(int64_t id) {
    return Db()
        .QueryRow("SELECT count(*) FROM session_events WHERE session_id = $1", id)[0]
        .as<int64_t>();
  }
  static std::string Column(int64_t id, const std::string& column) {
    auto row = Db().QueryRow("SELECT " + column + "::text FROM sessions WHERE id = $1", id);
    return row[0].is_null() ? "NULL" : row[0].as<std::string>();
  }
};

TEST_F(ScreenControlsApi, TeacherPointer) {
  const int64_t lab = SeedLab(Store(), "控制室");
  const std::string a = RegisterSeatTerminal(Store(), lab, "01", "ptr");
  const std::string b = RegisterSeatTerminal(Store(), lab, "02", "ptr");
  auto wa = ConnectTerminal(Srv().Port(), a);
  auto wb = ConnectTerminal(Srv().Port(), b);
  const int64_t id = Session(lab);
  Join(id, a, "01");
  const std::string pointer = LessonPath(id, "/teacher-pointer");
  auto latest = [&](const std::string& dev) {
    HttpResult r = Get("/api/v1/device/teacher-pointer", TerminalHeaders(dev));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  };

  // Nothing saved yet.
  HttpResult r = Get(pointer, SeedStaff("ptr_viewer", "viewer"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"session_id":)" + std::to_string(id) +
                        R"(,"active":false,"x":0,"y":0,"visible":false,"updated_at":0})");
  EXPECT_EQ(latest(a), (json{{"item", nullptr}}));

  struct Case {
    json body;
    double x, y;
    bool visible;
    bool item;  // the terminal sees it
  };
  const Case cases[] = {
      {{{"active", true}, {"x", -0.2}, {"y", 1.7}, {"visible", true}}, 0, 1, true, true},
      {{{"active", true}, {"x", 0.5}, {"y", 0.25}}, 0.5, 0.25, false, true},
      {{{"active", false}, {"x", 0.5}, {"y", 0.5}, {"visible", true}}, 0.5, 0.5, false, false},
      {json::object(), 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    r = Put(pointer, c.body, teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    const json saved = r.Json();
    EXPECT_EQ(saved["session_id"], id);
    EXPECT_EQ(saved["active"], c.body.value("active", false));
    EXPECT_EQ(saved["x"].get<double>(), c.x);
    EXPECT_EQ(saved["y"].get<double>(), c.y);
    EXPECT_EQ(saved["visible"], c.visible);
    EXPECT_GT(saved["updated_at"].get<int64_t>(), 1600000000);
    EXPECT_EQ(Get(pointer).Json(), saved);
    EXPECT_EQ(latest(a), (json{{"item", c.item ? saved : json(nullptr)}}));
    // The whole room is told, the terminal outside the session too.
    for (WsClient* ws : {wa.get(), wb.get()}) {
      EXPECT_EQ(ws->ReadType("lesson.teacher_pointer")["payload"], saved);
    }
  }
  EXPECT_EQ(EventCount(id), 0);  // the pointer writes no event
  // A terminal without a running session reads none.
  EXPECT_EQ(latest(b), (json{{"item", nullptr}}));

  // Refusals leave the pointer as it was.
  const std::string before = Column(id, "teacher_pointer");
  for (const char* status : {"pending", "finished"}) {
    const int64_t other = Session(lab, status);
    r = Put(LessonPath(other, "/teacher-pointer"), {{"active", true}}, teacher_);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(Err(r), "session is not running");
    EXPECT_EQ(Column(other, "teacher_pointer"), "NULL");
    EXPECT_EQ(Get(LessonPath(other, "/teacher-pointer")).status, 200);
  }
  r = Put(pointer, {{"x", "left"}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(Err(r).empty());
  EXPECT_EQ(SendRaw("PUT", pointer, "", "application/json", teacher_).status, 400);
  EXPECT_EQ(Put(pointer, {{"active", true}}, SeedStaff("ptr_viewer2", "viewer")).status, 403);
  EXPECT_EQ(Column(id, "teacher_pointer"), before);
  r = Put("/api/v1/lessons/424242/teacher-pointer", {{"active", true}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Get("/api/v1/lessons/424242/teacher-pointer").status, 404);
  Db().Exec("UPDATE sessions SET teacher_pointer = '{\"x\":\"far\"}' WHERE id = $1", id);
  r = Get(pointer);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "get failed");
  r = Get("/api/v1/device/teacher-pointer", TerminalHeaders(a));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "load failed");

  // The terminal guard.
  r = Get("/api/v1/device/teacher-pointer", {});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(Err(r), "missing device credentials");
  r = Get("/api/v1/device/teacher-pointer", {{"X-Device-ID", a}, {"Authorization", "Bearer no"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "invalid_token");
}

TEST_F(ScreenControlsApi, WallCourseware) {
  const int64_t lab = SeedLab(Store(), "控制室");
  const std::string a = RegisterSeatTerminal(Store(), lab, "01", "wcw");
  auto wa = ConnectTerminal(Srv().Port(), a);
  const int64_t id = Session(lab);
  const std::string path = LessonPath(id, "/wall-courseware");

  HttpResult r = Get(path, SeedStaff("wcw_viewer", "viewer"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"session_id":)" + std::to_string(id) +
                        R"(,"active":false,"asset_type":"","url":"","page":1,"page_count":0,)"
                        R"("playing":false,"current_time":0,"updated_at":0})");

  struct Case {
    json body;
    json want;  // the saved keys checked (session_id and updated_at aside)
  };
  const Case cases[] = {
      {{{"active", true},
        {"asset_id", " a1 "},
        {"asset_type", " Video "},
        {"title", " 课件 "},
        {"url", " http://x/page.html "},
        {"page", 7},
        {"page_count", 5},
        {"playing", true},
        {"current_time", 12.5}},
       {{"active", true},
        {"asset_id", "a1"},
        {"asset_type", "video"},
        {"title", "课件"},
        {"url", "http://x/page.html"},
        {"page", 5},
        {"page_count", 5},
        {"playing", true},
        {"current_time", 12.5}}},
      {{{"active", true}, {"url", "http://x/share/courseware/9"}, {"page", 0}},
       {{"active", true},
        {"asset_type", "html"},
        {"url", "http://x/share/courseware/9"},
        {"page", 1},
        {"page_count", 0},
        {"playing", false},
        {"current_time", 0}}},
      {{{"active", true},
        {"url", "http://x/BOOK.PDF"},
        {"page", 40},
        {"page_count", -3},
        {"current_time", -4.5}},
       {{"asset_type", "pdf"}, {"page", 40}, {"page_count", 0}, {"current_time", 0}}},
      {{{"active", true}, {"url", "http://x/v.mp4?t=3"}}, {{"asset_type", "video"}}},
      {{{"active", true}, {"url", "http://x/p.aspx"}}, {{"asset_type", "image"}}},
      {{{"active", false}, {"playing", true}, {"url", "http://x/v.mp4"}},
       {{"active", false}, {"playing", false}, {"asset_type", "video"}}},
      {{{"active", false}}, {{"active", false}, {"asset_type", "image"}, {"url", ""}, {"page", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    r = Put(path, c.body, teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    const json saved = r.Json();
    EXPECT_EQ(saved["session_id"], id);
    EXPECT_GT(saved["updated_at"].get<int64_t>(), 1600000000);
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(saved[k], v) << k;
    EXPECT_EQ(Get(path).Json(), saved);
    EXPECT_EQ(wa->ReadType("lesson.wall_courseware")["payload"], saved);
    const bool active = saved["active"];
    std::vector<json> ev =
        SessionEvents(id, active ? "wall_courseware_updated" : "wall_courseware_cleared", true);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), (json{{"active", active},
                               {"asset_type", saved["asset_type"]},
                               {"title", saved.value("title", "")},
                               {"page", saved["page"]},
                               {"__actor", teacher_id_}}));
  }
  EXPECT_EQ(SessionEvents(id, "wall_courseware_updated", true).size(), 5u);
  EXPECT_EQ(SessionEvents(id, "wall_courseware_cleared", true).size(), 2u);

  // Refusals change nothing.
  const std::string before = Column(id, "wall_courseware");
  r = Put(path, {{"active", true}, {"url", "   "}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "url required when active");
  EXPECT_EQ(Put(path, {{"page", "two"}}, teacher_).status, 400);
  const int64_t pending = Session(lab, "pending");
  r = Put(LessonPath(pending, "/wall-courseware"), {{"active", true}, {"url", "http://x/a.png"}},
          teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
  EXPECT_EQ(Column(pending, "wall_courseware"), "NULL");
  EXPECT_EQ(Column(id, "wall_courseware"), before);
  EXPECT_EQ(SessionEvents(id, "wall_courseware_updated", true).size(), 5u);
  EXPECT_EQ(Put("/api/v1/lessons/424242/wall-courseware", {{"active", false}}, teacher_).status,
            404);
  EXPECT_EQ(Get("/api/v1/lessons/424242/wall-courseware").status, 404);

  // A stored document without a session or page reads them filled.
  Db().Exec(
      "UPDATE sessions SET wall_courseware = '{\"active\":true,\"url\":\"u\",\"page\":0}'"
      " WHERE id = $1",
      id);
  r = Get(path);
  EXPECT_EQ(r.Json()["session_id"], id);
  EXPECT_EQ(r.Json()["page"], 1);
  Db().Exec("UPDATE sessions SET wall_courseware = '[1]' WHERE id = $1", id);
  r = Get(path);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "get failed");
}

TEST_F(ScreenControlsApi, AiAssistantSwitch) {
  // A running lesson of three terminals, the last never online.
  const Classroom room =
      MakeClassroom({.name = "控制室", .seat_nos = {"03", "04", "05"}, .prefix = "ai"});
  const int64_t lab = room.lab;
  const std::string a = room.devices[0];
  const std::string b = room.devices[1];
  const std::string offline = room.devices[2];
  auto wa = ConnectTerminal(Srv().Port(), a);
  auto wb = ConnectTerminal(Srv().Port(), b);
  const int64_t id = room.session;
  // A row without a terminal is never addressed.
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
      " VALUES ($1, '', '06', 'running')",
      id);
  const std::string path = LessonPath(id, "/ai-assistant");

  HttpResult r = Get(path, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":true})");

  // Seat 03 alone is told; the flag is stored for the whole session.
  r = Put(path, {{"enabled", false}, {"target_seat_nos", {" 03", "03", "", "99"}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":false,"sent":1,"total":1})");
  EXPECT_EQ(wa->ReadType("lesson.ai_assistant")["payload"], (json{{"enabled", false}}));
  EXPECT_EQ(Get(path, teacher_).body, R"({"enabled":false})");
  EXPECT_EQ(Column(id, "ai_assistant_enabled"), "false");
  HttpResult s = Get("/api/v1/device/session", TerminalHeaders(b));
  ASSERT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(s.Json()["ai_assistant_enabled"], false);
  EXPECT_EQ(EventCount(id), 0);

  // The whole session: the offline terminal counts in the total only.
  r = Put(path, {{"enabled", true}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":true,"sent":2,"total":3})");
  // Seat 04 was left out of the first switch: the first it hears is this one.
  EXPECT_EQ(wb->ReadType("lesson.ai_assistant")["payload"], (json{{"enabled", true}}));
  EXPECT_EQ(wa->ReadType("lesson.ai_assistant")["payload"], (json{{"enabled", true}}));

  // Refusals: a session that does not run keeps its flag; viewers may not even read.
  for (const char* status : {"pending", "finished"}) {
    const int64_t other = Session(lab, status);
    r = Put(LessonPath(other, "/ai-assistant"), {{"enabled", false}}, teacher_);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(Err(r), "session is not running");
    EXPECT_EQ(Get(LessonPath(other, "/ai-assistant"), teacher_).body, R"({"enabled":true})");
  }
  EXPECT_EQ(Get(path, SeedStaff("ai_viewer", "viewer")).status, 403);
  EXPECT_EQ(Put(path, {{"enabled", "no"}}, teacher_).status, 400);
  EXPECT_EQ(Put(path, {{"target_seat_nos", "03"}}, teacher_).status, 400);
  EXPECT_EQ(Put("/api/v1/lessons/424242/ai-assistant", {{"enabled", true}}, teacher_).status, 404);
  EXPECT_EQ(Get("/api/v1/lessons/424242/ai-assistant", teacher_).status, 404);
}

TEST_F(ScreenControlsApi, BlackScreen) {
  // A running lesson of three terminals, the last never online.
  const Classroom room =
      MakeClassroom({.name = "控制室", .seat_nos = {"03", "04", "05"}, .prefix = "blk"});
  const int64_t lab = room.lab;
  const std::string a = room.devices[0];
  const std::string b = room.devices[1];
  const std::string offline = room.devices[2];
  auto wa = ConnectTerminal(Srv().Port(), a);
  auto wb = ConnectTerminal(Srv().Port(), b);
  const int64_t id = room.session;
  const std::string path = LessonPath(id, "/black-screen");

  struct Case {
    json body;
    const char* reply;
    const char* command;
    const char* message;
    std::vector<WsClient*> told;
    const char* event;
    int targets;
  };
  const Case cases[] = {
      {{{"enabled", true}},
       R"({"enabled":true,"sent":2,"total":3})",
       "black_screen",
       "请安静听讲",
       {wa.get(), wb.get()},
       "black_screen_on",
       0},
      {{{"enabled", true}, {"message", "   "}, {"target_seat_nos", {"03", " 03 ", ""}}},
       R"({"enabled":true,"sent":1,"total":1})",
       "black_screen",
       "请安静听讲",
       {wa.get()},
       "black_screen_on",
       1},
      {{{"enabled", true}, {"message", "  看黑板  "}, {"target_seat_nos", {"04", "05"}}},
       R"({"enabled":true,"sent":1,"total":2})",
       "black_screen",
       "看黑板",
       {wb.get()},
       "black_screen_on",
       2},
      {{{"enabled", false}},
       R"({"enabled":false,"sent":2,"total":3})",
       "unlock_screen",
       "",
       {wa.get(), wb.get()},
       "black_screen_off",
       0},
      {{{"enabled", false}, {"message", " 下课 "}},
       R"({"enabled":false,"sent":2,"total":3})",
       "unlock_screen",
       "下课",
       {wa.get(), wb.get()},
       "black_screen_off",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    HttpResult r = Put(path, c.body, teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.reply);
    for (WsClient* ws : c.told) {
      EXPECT_EQ(ws->ReadType("device.command")["payload"],
                (json{{"command", c.command}, {"message", c.message}}));
    }
    std::vector<json> ev = SessionEvents(id, c.event, true);
    ASSERT_FALSE(ev.empty());
    const json reply = json::parse(c.reply);
    EXPECT_EQ(ev.back(),
              (json{{"targets", c.targets}, {"sent", reply["sent"]}, {"__actor", teacher_id_}}));
  }
  // Each terminal's commands came in order, so one left out of a seat list was never told.
  EXPECT_EQ(SessionEvents(id, "black_screen_on", true).size(), 3u);
  EXPECT_EQ(SessionEvents(id, "black_screen_off", true).size(), 2u);

  const int64_t pending = Session(lab, "pending");
  HttpResult r = Put(LessonPath(pending, "/black-screen"), {{"enabled", true}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
  EXPECT_TRUE(SessionEvents(pending, "black_screen_on", true).empty());
  EXPECT_EQ(Put(path, {{"message", 5}}, teacher_).status, 400);
  EXPECT_EQ(Put("/api/v1/lessons/424242/black-screen", {{"enabled", true}}, teacher_).status, 404);
  EXPECT_EQ(Put(path, {{"enabled", true}}, SeedStaff("blk_viewer", "viewer")).status, 403);
}

}  // namespace
}  // namespace orvella::testing
