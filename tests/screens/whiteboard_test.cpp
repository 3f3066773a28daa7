// The whiteboard through the running server: the teacher saves the global board and the boards of
// teaching groups, each save reaches the seats it is meant for over the push websocket, and each
// terminal reads the board for its seat.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class WhiteboardApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("board_viewer", "viewer");
  }
  // A running lesson in a new room whose seats each hold a terminal taking part.
  static Classroom Room(const std::vector<std::string>& seat_nos) {
    return MakeClassroom({.name = "白板室",
                          .seat_nos = seat_nos,
                          .prefix = "wb",
                          .experiment = ExperimentSeed{.name = "白板实验"}});
  }
  static json Board(const std::string& device_id) {
    HttpResult r = Get("/api/v1/device/whiteboard", TerminalHeaders(device_id));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json()["item"];
  }
  static std::vector<json> Events(int64_t id) {
    std::vector<json> out;
    for (const auto& r : Db().Query("SELECT event_type, payload_json::text FROM session_events"
                                    " WHERE session_id = $1 AND event_type LIKE '%whiteboard%'"
                                    " ORDER BY id",
                                    id)) {
      out.push_back({r[0].as<std::string>(), json::parse(r[1].as<std::string>())});
    }
    return out;
  }
  static inline httpclient::Headers viewer_;
};

TEST_F(WhiteboardApi, GlobalAndGroupBoardsReachTheirSeats) {
  const Classroom room = Room({"01", "02", "03"});
  const std::string t1 = room.devices[0];
  const std::string t2 = room.devices[1];
  const std::string t3 = room.devices[2];
  const int64_t id = room.session;
  auto w1 = ConnectTerminal(Srv().Port(), t1);
  auto w2 = ConnectTerminal(Srv().Port(), t2);
  auto w3 = ConnectTerminal(Srv().Port(), t3);

  // Nothing saved yet.
  EXPECT_EQ(Get(LessonPath(id, "/whiteboard"), viewer_).body,
            R"({"session_id":)" + std::to_string(id) +
                R"(,"active":false,"strokes":[],"updated_at":0})");
  EXPECT_TRUE(Board(t1).is_null());

  // The global board: all seats are told and see it.
  const json stroke = {
      {"tool", "pen"}, {"color", "#ff0000"}, {"width", 2.5}, {"points", {{1, 2, 9}, {3}}}};
  HttpResult r =
      Put(LessonPath(id, "/whiteboard"), {{"active", true}, {"strokes", {stroke}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json global = r.Json();
  EXPECT_EQ(global["session_id"], id);
  EXPECT_EQ(
      global["strokes"],
      json::parse(R"([{"tool":"pen","color":"#ff0000","width":2.5,"points":[[1,2],[3,0]]}])"));
  EXPECT_GT(global["updated_at"].get<int64_t>(), 1700000000);
  EXPECT_FALSE(global.contains("teaching_group_id"));
  for (auto* w : {w1.get(), w2.get(), w3.get()}) {
    EXPECT_EQ(w->ReadType("lesson.whiteboard")["payload"], global);
  }
  EXPECT_EQ(Board(t3), global);

  // A group of seats 02 and 03 gets its own board, pushed to its members only.
  HttpResult g = Put(LessonPath(id, "/teaching-groups"),
                     {{"groups", {{{"name", "甲"}, {"seat_nos", {"03", "02"}}}}}}, teacher_);
  ASSERT_EQ(g.status, 200) << g.body;
  const int64_t gid = g.Json()["groups"][0]["id"];
  r = Put(LessonPath(id, "/whiteboard"), {{"active", true}, {"teaching_group_id", gid}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json group = r.Json();
  EXPECT_EQ(group["teaching_group_id"], gid);
  EXPECT_EQ(group["teaching_group_name"], "甲");
  EXPECT_EQ(group["target_seat_nos"], json({"02", "03"}));
  EXPECT_EQ(group["strokes"], json::array());
  EXPECT_EQ(w2->ReadType("lesson.whiteboard")["payload"], group);
  EXPECT_EQ(w3->ReadType("lesson.whiteboard")["payload"], group);
  EXPECT_EQ(Board(t2), group);
  EXPECT_EQ(Board(t1), global);
  EXPECT_EQ(
      Get(LessonPath(id, "/whiteboard?teaching_group_id=" + std::to_string(gid)), viewer_).Json(),
      group);
  EXPECT_EQ(Get(LessonPath(id, "/whiteboard?teaching_group_id="), viewer_).Json(), global);

  // Switching the global board off: seat 01 sees nothing, the group's seats keep their board.
  r = Put(LessonPath(id, "/whiteboard"), {{"active", false}, {"strokes", {stroke}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Seat 01's first board message after the global one is this one: the group save missed it.
  EXPECT_EQ(w1->ReadType("lesson.whiteboard")["payload"]["active"], false);
  EXPECT_TRUE(Board(t1).is_null());
  EXPECT_EQ(Board(t3), group);

  // An inactive group board never hides the global board.
  r = Put(LessonPath(id, "/whiteboard"), {{"active", true}}, teacher_);
  r = Put(LessonPath(id, "/whiteboard"), {{"active", false}, {"teaching_group_id", gid}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Board(t2)["teaching_group_id"], nullptr);
  EXPECT_EQ(Board(t2)["active"], true);

  const std::vector<json> ev = Events(id);
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0],
            json({"whiteboard_updated", {{"active", true}, {"teaching_group_id", nullptr}}}));
  EXPECT_EQ(ev[1],
            json({"group_whiteboard_updated", {{"active", true}, {"teaching_group_id", gid}}}));
  EXPECT_EQ(ev[4],
            json({"group_whiteboard_updated", {{"active", false}, {"teaching_group_id", gid}}}));
}

TEST_F(WhiteboardApi, RefusalsAndStoredForms) {
  const Classroom room = Room({"05"});
  const std::string t = room.devices[0];
  const int64_t id = room.session;
  for (const char* q : {"0", "-1", "abc", "1.5"}) {
    HttpResult r = Get(LessonPath(id, std::string("/whiteboard?teaching_group_id=") + q), viewer_);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(Err(r), "invalid teaching_group_id") << q;
  }
  // A group without a board: an inactive empty one with its ID, nothing stored.
  EXPECT_EQ(Get(LessonPath(id, "/whiteboard?teaching_group_id=77"), viewer_).body,
            R"({"session_id":)" + std::to_string(id) +
                R"(,"active":false,"strokes":[],"updated_at":0,"teaching_group_id":77})");
  EXPECT_TRUE(
      Db().QueryRow("SELECT whiteboard IS NULL FROM sessions WHERE id = $1", id)[0].as<bool>());

  HttpResult r = Put(LessonPath(id, "/whiteboard"),
                     {{"active", true}, {"teaching_group_id", 987654}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "teaching group not found");
  EXPECT_EQ(Put(LessonPath(id, "/whiteboard"), {{"strokes", "x"}}, teacher_).status, 400);
  EXPECT_EQ(Put(LessonPath(id, "/whiteboard"), {{"strokes", {{{"points", {{"a", 1}}}}}}}, teacher_)
                .status,
            400);
  EXPECT_EQ(Put(LessonPath(id, "/whiteboard"), {{"active", "yes"}}, teacher_).status, 400);
  EXPECT_EQ(Put(LessonPath(id, "/whiteboard"), {{"active", true}}, viewer_).status, 403);
  r = Put("/api/v1/lessons/999999/whiteboard", {{"active", true}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Get("/api/v1/lessons/999999/whiteboard", viewer_).body, R"({"error":"not found"})");
  EXPECT_TRUE(
      Db().QueryRow("SELECT whiteboard IS NULL FROM sessions WHERE id = $1", id)[0].as<bool>());

  // An older single board reads as the global board; the next save writes the document form.
  Db().Exec(
      "UPDATE sessions SET whiteboard = $2 WHERE id = $1", id,
      R"({"session_id":1,"active":true,"strokes":[{"tool":"line","color":"blue","width":1,"points":[[0,0]]}],"updated_at":5})");
  json old = Get(LessonPath(id, "/whiteboard"), viewer_).Json();
  EXPECT_EQ(old["session_id"], id);
  EXPECT_EQ(old["updated_at"], 5);
  EXPECT_EQ(old["strokes"][0]["tool"], "line");
  EXPECT_EQ(Board(t)["updated_at"], 5);
  // PUT with teaching_group_id 0 is the global board; no strokes store [].
  r = Put(LessonPath(id, "/whiteboard"), {{"active", true}, {"teaching_group_id", 0}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["strokes"], json::array());
  json stored = json::parse(
      Db().QueryRow("SELECT whiteboard FROM sessions WHERE id = $1", id)[0].as<std::string>());
  EXPECT_EQ(stored["session_id"], id);
  EXPECT_EQ(stored["global"]["active"], true);
  EXPECT_FALSE(stored.contains("groups"));

  // A document that does not read.
  Db().Exec("UPDATE sessions SET whiteboard = '{' WHERE id = $1", id);
  EXPECT_EQ(Err(Get(LessonPath(id, "/whiteboard"), viewer_)), "get failed");
  EXPECT_EQ(Err(Put(LessonPath(id, "/whiteboard"), {{"active", true}}, teacher_)), "save failed");
  r = Get("/api/v1/device/whiteboard", TerminalHeaders(t));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "load failed");

  // Not running: no save. A terminal without a running session reads nothing.
  EXPECT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  r = Put(LessonPath(id, "/whiteboard"), {{"active", true}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not running");
  EXPECT_EQ(Get("/api/v1/device/whiteboard", TerminalHeaders(t)).body, R"({"item":null})");
  EXPECT_EQ(Get("/api/v1/device/whiteboard", {}).status, 401);
}

TEST_F(WhiteboardApi, SavesAtOnceKeepEveryGroupBoard) {
  const int64_t id = Room({}).session;
  json groups = json::array();
  for (int i = 0; i < 6; ++i)
    groups.push_back({{"name", "g" + std::to_string(i)}, {"seat_nos", {std::to_string(i)}}});
  HttpResult g = Put(LessonPath(id, "/teaching-groups"), {{"groups", groups}}, teacher_);
  ASSERT_EQ(g.status, 200) << g.body;
  std::vector<std::thread> threads;
  std::vector<int> status(6);
  for (int i = 0; i < 6; ++i) {
    const int64_t gid = g.Json()["groups"][i]["id"];
    threads.emplace_back([&, i, gid] {
      status[i] = Put(LessonPath(id, "/whiteboard"), {{"active", true}, {"teaching_group_id", gid}},
                      teacher_)
                      .status;
    });
  }
  for (auto& t : threads) t.join();
  for (int s : status) EXPECT_EQ(s, 200);
  json stored = json::parse(
      Db().QueryRow("SELECT whiteboard FROM sessions WHERE id = $1", id)[0].as<std::string>());
  EXPECT_EQ(stored["groups"].size(), 6u) << stored;
}

}  // namespace
}  // namespace orvella::testing
