// Peer review and review broadcasts through the running server: the teacher's start, summary,
// demonstration scores, close and broadcast; the terminals' state and reviews; pushes checked on
// real terminal websockets.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Fixture for the peer review routes. The server and the viewer account are made once for the
// suite, while classroom rows are cleared before each test, so a test may count whole tables.
class PeerReviewApi : public ServerSuite {
 protected:
  // This static method hides one of the same name in the base class, so the server has to be
  // started here explicitly before the viewer is seeded.
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("peer_viewer", "viewer");
  }
  void SetUp() override {
    // Rows that refer to others go before the rows they refer to, such as submission_files before
    // submissions and sessions before labs. A new table that points at one of these belongs ahead
    // of it. Staff accounts are not in the list, so viewer_ stays usable.
    DeleteRows({"session_review_broadcasts", "session_peer_review_assignments",
                "session_peer_review_tasks", "submission_files", "submissions", "session_events",
                "session_devices", "sessions", "client_devices", "seats", "labs", "experiments"});
  }

  // A lesson of the room with an experiment of three rubric items, running unless told otherwise.
  static int64_t Lesson(int64_t lab, bool start = true) {
    // The ids r1, r2 and r3 are the keys of the rubric scores sent and expected further down, each
    // worth at most 10. The adjacent raw strings join into one JSON array.
    const ExperimentSeed exp = {.name = "双缝干涉",
                                .rubric_json = R"([{"id":"r1","title":"读数","max_score":10},)"
                                               R"({"id":"r2","title":"计算","max_score":10},)"
                                               R"({"id":"r3","title":"规范","max_score":10}])"};
    // The session is written with its status directly, without the start route. Pass start as
    // false where a test needs the pending state or the route itself.
    return MakeClassroom({.name = "干涉",
                          .lab_id = lab,
                          .experiment = exp,
                          .status = start ? "running" : "pending"})
        .session;
  }
  // The terminal's handed-in work with its files (role, key under the session).
  static int64_t Work(int64_t session, const std::string& device, const std::string& seat,
                      const std::vector<std::string>& roles,
                      const std::string& status = "submitted") {
    // Each work gets the teacher's score 88, the same comment and r1 = 9. The broadcast test
    // expects exactly these values back, so changing them here means changing them there.
    const int64_t id = Db().QueryRow(
                               "INSERT INTO submissions (session_id, device_id, seat_no, status,"
                               " score, review_comment, rubric_scores)"
                               " VALUES ($1, $2, $3, $4, 88, '步骤清楚', '{\"r1\": 9}')"
                               " RETURNING id",
                               session, device, seat, status)[0]
                           .as<int64_t>();
    // Only the row is written and no object is uploaded, so tests look at keys and links but never
    // fetch them. Session 5, seat 01 and role answer_card give the key lessons/5/01/answer_card.
    for (const auto& role : roles) {
      Db().Exec(
          "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
          " VALUES ($1, $2, 'videos', $3)",
          id, role, "lessons/" + std::to_string(session) + "/" + seat + "/" + role);
    }
    return id;
  }
  // ASSERT macros need a function that returns void, hence the client passed by reference. Reading
  // the "connected" greeting here means that the next message a test reads is one it caused.
  static void Connect(WsClient& ws, const std::string& device) {
    ASSERT_TRUE(ws.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(device)));
    ASSERT_EQ(ws.ReadJSON()["type"], "connected");
  }

  static inline httpclient::Headers viewer_;
};

// The refusals run from the outermost check inwards: role, body, session, session state, then the
// content of the request. The session is pending for the first half and started in the middle.
TEST_F(PeerReviewApi, StartIsRefusedWithTheTextsOfEachCase) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  const std::string a = RegisterSeatTerminal(Store(), lab, "01", "peer");
  const int64_t pending = Lesson(lab, false);
  // The session is pending too, which would give 409; the viewer's 403 comes first.
  EXPECT_EQ(Post(LessonPath(pending, "/peer-review/start"), json::object(), viewer_).status, 403);
  // SendRaw sends a body with no bytes at all, which differs from the empty object used elsewhere:
  // {} is a valid start request with default values.
  HttpResult r =
      SendRaw("POST", LessonPath(pending, "/peer-review/start"), "", "application/json", teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "EOF");
  r = Post(LessonPath(pending + 999, "/peer-review/start"), json::object(), teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  r = Post(LessonPath(pending, "/peer-review/start"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");

  ASSERT_EQ(Post(LessonPath(pending, "/start"), json::object(), teacher_).status, 200);
  // Only seat 01 is registered and has handed in work, so no random pair can be formed; the third
  // case below depends on that.
  Work(pending, a, "01", {"answer_card"});
  struct Case {
    json body;
    std::string error;
  };
  // "RANDOM" is refused because case counts, while " random " is trimmed, accepted as a mode and
  // fails only when pairs are made. In the manual case the first pair reviews itself and the
  // second lacks a target, and both faults appear in one text, joined by a semicolon.
  for (const Case& c :
       {Case{{{"assignment_mode", "RANDOM"}}, "invalid assignment_mode"},
        Case{{{"assignment_mode", "group"}},
             "group mode requires reviewer_seat_nos or target_seat_nos"},
        Case{{{"assignment_mode", " random "}}, "could not assign any peer review pairs"},
        Case{{{"assignment_mode", "crowd"}, {"target_seat_nos", {"01", "02"}}},
             "请指定一名被评学生"},
        Case{{{"assignment_mode", "manual"},
              {"manual_pairs",
               {{{"reviewer_seat_no", "01"}, {"target_seat_no", "01"}},
                {{"reviewer_seat_no", "02"}}}}},
             "座位 01 不能评自己；有座位对未填完整"},
        Case{
            {{"manual_pairs", "x"}},
            "json: cannot unmarshal string into field manual_pairs of type []lesson.manualPair"}}) {
    r = Post(LessonPath(pending, "/peer-review/start"), c.body, teacher_);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  // Nothing was left behind.
  EXPECT_EQ(Get(LessonPath(pending, "/peer-review"), viewer_).Json(), json({{"active", false}}));
  // The table is counted without a condition, so this also rules out a task stored without being
  // shown as active.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_peer_review_tasks")[0].as<int64_t>(), 0);

  // A lesson without an experiment, and a running exam.
  const int64_t bare_lab = SeedLab(Store(), "物理二室");
  RegisterSeatTerminal(Store(), bare_lab, "01", "peer");
  const int64_t bare = Lesson(bare_lab);
  // The column is emptied by hand to reach the failure: the lesson runs, but there is no
  // experiment to take the rubric from.
  Db().Exec("UPDATE sessions SET experiment_id = NULL WHERE id = $1", bare);
  r = Post(LessonPath(bare, "/peer-review/start"), json::object(), teacher_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "load experiment failed");
  // The experiment is still missing, yet the answer changes from 500 to 409, so the session type
  // is checked before the experiment is loaded.
  Db().Exec("UPDATE sessions SET session_type = 'exam' WHERE id = $1", bare);
  r = Post(LessonPath(bare, "/peer-review/start"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session is not a running lesson");
}

// One review is followed through its whole life: start, terminal state, submitted and simulated
// reviews, close and broadcast. The steps share one task and the same sockets, so each relies on
// the scores and on the messages consumed before it.
TEST_F(PeerReviewApi, AReviewFromStartToBroadcast) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  std::map<std::string, std::string> dev;
  for (const char* s : {"01", "02", "03"}) dev[s] = RegisterSeatTerminal(Store(), lab, s, "peer");
  const int64_t id = Lesson(lab);
  std::map<std::string, int64_t> work;
  // The three works differ in files on purpose: both kinds for 01, only a card for 02 and only a
  // side video for 03. The checks on media links depend on this.
  work["01"] = Work(id, dev["01"], "01", {"answer_card", "video_main"});
  work["02"] = Work(id, dev["02"], "02", {"answer_card"});
  work["03"] = Work(id, dev["03"], "03", {"video_side"});
  std::map<std::string, WsClient> ws;
  // The map builds each client in place when its seat is first looked up, so a client is never
  // copied, and its address stays the same while others are added.
  for (const auto& [seat, d] : dev) Connect(ws[seat], d);

  // Every terminal reviews both others (N above the seats), seats shown by name.
  HttpResult r = Post(
      LessonPath(id, "/peer-review/start"),
      {{"assignments_per_reviewer", 5}, {"anonymous", false}, {"display_mode", " fullscreen "}},
      teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json task = r.Json()["task"];
  EXPECT_EQ(task["status"], "active");
  EXPECT_EQ(task["assignment_mode"], "random");
  EXPECT_EQ(task["anonymous"], false);
  EXPECT_EQ(task["display_mode"], "fullscreen");
  // The number asked for is reported unchanged, although each terminal has only two others to
  // review: 3 terminals with 2 targets each give the 6 assignments below.
  EXPECT_EQ(task["assignments_per_reviewer"], 5);
  EXPECT_EQ(task["rubric"].size(), 3u);
  // While the task is active the key is absent, not null; it appears at the close.
  EXPECT_FALSE(task.contains("closed_at"));
  EXPECT_EQ(r.Json()["summary"]["assignments_total"], 6);
  EXPECT_EQ(r.Json()["summary"]["pending_reviewers"].size(), 3u);
  const int64_t task_id = task["id"];
  EXPECT_EQ(SessionEvents(id, "peer_review_started"),
            (std::vector<json>{
                {{"task_id", task_id}, {"assignments_total", 6}, {"assignment_mode", "random"}}}));

  // Each terminal: the room message, one per own assignment, and one target message.
  for (auto& [seat, t] : ws) {
    std::vector<json> got;
    std::vector<json> targets;
    // Four messages are due per terminal: one for the room, two for its own assignments and one as
    // a target. The limit of 12 reads leaves room for unrelated messages and keeps a missing one
    // from looping without end.
    for (int i = 0; i < 12 && got.size() + targets.size() < 4; ++i) {
      json m = t.ReadJSON();
      ASSERT_FALSE(m.is_null()) << seat << " message " << i;
      if (m["type"] == "lesson.peer_review") got.push_back(m["payload"]);
      if (m["type"] == "lesson.peer_review_target") targets.push_back(m["payload"]);
    }
    ASSERT_EQ(got.size(), 3u) << seat;
    for (const json& p : got) {
      EXPECT_EQ(p["task"]["id"], task_id);
      // These pushes tell the terminal that something changed, without assignments and with a
      // count of 0. The list and the real count come from the state route read further down.
      EXPECT_EQ(p["being_reviewed"], 0);
      EXPECT_EQ(p["display_mode"], "fullscreen");
      EXPECT_FALSE(p.contains("assignments"));
    }
    ASSERT_EQ(targets.size(), 1u) << seat;
    // Each seat is reviewed by the two others, so its count is 2.
    EXPECT_EQ(
        targets[0],
        json({{"active", true}, {"session_id", id}, {"task_id", task_id}, {"being_reviewed", 2}}));
  }

  // A second start while one is active.
  r = Post(LessonPath(id, "/peer-review/start"), json::object(), teacher_);
  // The conflict reply carries the running task's summary, so the teacher's page can show it
  // without a second request.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "已有进行中的互评，请先结束再重新发起");
  EXPECT_EQ(r.Json()["active"], true);
  EXPECT_EQ(r.Json()["summary"]["task"]["id"], task_id);

  // The terminal at 01 sees its two assignments with links to the targets' work.
  r = Get("/api/v1/device/peer-review", TerminalHeaders(dev["01"]));
  ASSERT_EQ(r.status, 200) << r.body;
  json state = r.Json()["state"];
  EXPECT_EQ(r.Json()["active"], true);
  EXPECT_EQ(state["being_reviewed"], 2);
  EXPECT_EQ(state["display_mode"], "fullscreen");
  ASSERT_EQ(state["assignments"].size(), 2u);
  std::map<std::string, json> of;  // by label (the seat)
  // Assignments come in no assumed order, so they are filed by label. With anonymous false the
  // label is the seat number itself.
  for (const json& a : state["assignments"]) {
    // A terminal is not given the reviewer's fields or the raw target seat; the label is its only
    // name for the target. An assignment without a review has no rubric_scores key either.
    for (const char* k :
         {"reviewer_device_id", "reviewer_seat_no", "target_seat_no", "rubric_scores"}) {
      EXPECT_FALSE(a.contains(k)) << k;
    }
    of[a["display_target_label"]] = a;
  }
  ASSERT_EQ(of.size(), 2u);
  EXPECT_EQ(of["02"]["target_submission_id"], work["02"]);
  // Only the object's name is looked for in the link, as the rest of the address depends on the
  // storage setup.
  EXPECT_NE(of["02"]["target_media"]["answer_card_url"].get<std::string>().find("answer_card"),
            std::string::npos);
  // A kind of file that was not handed in leaves its key out. Seat 03 has no main video, so its
  // side video is offered and named by its role.
  EXPECT_FALSE(of["02"]["target_media"].contains("video_url"));
  EXPECT_FALSE(of["03"]["target_media"].contains("answer_card_url"));
  EXPECT_EQ(of["03"]["target_media"]["video_role"], "video_side");

  // Reviews from the terminal.
  const std::string submit01 = "/api/v1/device/peer-review/assignments/" +
                               std::to_string(of["02"]["id"].get<int64_t>()) + "/submit";
  // The credentials are valid but belong to another terminal. The refusals from here to the 401
  // leave the assignment open, as the accepted review below shows.
  r = Post(submit01, {{"total_score", 1}}, TerminalHeaders(dev["02"]));
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "not your assignment");
  r = Post("/api/v1/device/peer-review/assignments/99999999/submit", json::object(),
           TerminalHeaders(dev["01"]));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "assignment not found");
  // Rubric scores are whole numbers: 7.5 is refused when the body is read and is not rounded.
  r = Post(submit01, {{"rubric_scores", {{"r1", 7.5}}}}, TerminalHeaders(dev["01"]));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "json: cannot unmarshal number 7.5 into field rubric_scores of type int");
  EXPECT_EQ(Post(submit01, json::object(), {{"X-Device-ID", dev["01"]}}).status, 401);
  r = Post(
      submit01,
      {{"rubric_scores", {{"r1", 10}, {"r2", 9}}}, {"comment", "读数准确"}, {"total_score", 999}},
      TerminalHeaders(dev["01"]));
  ASSERT_EQ(r.status, 200) << r.body;
  json a = r.Json()["assignment"];
  EXPECT_EQ(a["status"], "submitted");
  // The total is stored as the terminal sent it and not worked out from the rubric, where 10 + 9
  // would give 19. The choice of the best target at the end relies on this value.
  EXPECT_EQ(a["total_score"], 999);
  EXPECT_EQ(a["rubric_scores"], json({{"r1", 10}, {"r2", 9}}));
  EXPECT_TRUE(a.contains("submitted_at"));
  EXPECT_TRUE(a["target_media"].contains("answer_card_url"));
  r = Post(submit01, {{"total_score", 1}}, TerminalHeaders(dev["01"]));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "already submitted or not found");
  const std::string submit03 = "/api/v1/device/peer-review/assignments/" +
                               std::to_string(of["03"]["id"].get<int64_t>()) + "/submit";
  r = Post(submit03, {{"comment", "  "}, {"total_score", 6}}, TerminalHeaders(dev["01"]));
  ASSERT_EQ(r.status, 200) << r.body;
  // A review may consist of a total alone; the key is then left out, not sent as an empty object.
  EXPECT_FALSE(r.Json()["assignment"].contains("rubric_scores"));

  // Demonstration scores fill the remaining reviews one by one.
  r = Post(LessonPath(id, "/peer-review/simulate"), {{"assignment_id", of["02"]["id"]}}, teacher_);
  // The named assignment was already submitted by its own terminal, so there is nothing to fill in
  // and "done" comes back at once.
  EXPECT_EQ(r.Json()["done"], true);
  std::set<std::string> simulated;
  // Seat 01 submitted 2 of the 6 reviews, so 4 are left: two each for reviewers 02 and 03. The
  // replies' seat_no is the reviewer's; seats of the targets would include 01.
  for (int i = 0; i < 4; ++i) {
    r = Post(LessonPath(id, "/peer-review/simulate"), json::object(), teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(r.Json()["done"], false);
    simulated.insert(r.Json()["seat_no"]);
  }
  EXPECT_EQ(simulated, (std::set<std::string>{"02", "03"}));
  r = Post(LessonPath(id, "/peer-review/simulate"), json::object(), teacher_);
  // The fifth call finds nothing left and changes no score, and its reply still holds the full
  // summary.
  EXPECT_EQ(r.Json()["done"], true);
  json summary = r.Json()["summary"];
  EXPECT_EQ(summary["assignments_submitted"], 6);
  EXPECT_EQ(summary["participation_rate"], 100);
  // With no reviewer left to wait for, the key is absent, so readers must not expect an empty
  // list.
  EXPECT_FALSE(summary.contains("pending_reviewers"));
  EXPECT_EQ(summary["target_summaries"].size(), 3u);
  EXPECT_EQ(summary["rubric_stats"].size(), 3u);
  // Seat 03's simulated review (variant 1): 9, 0, 10.
  for (const json& row : summary["reviewer_rows"]) {
    // Seat 03 reviewed two targets, and both rows must match. The total is the sum 9 + 0 + 10 =
    // 19.
    if (row["reviewer_seat_no"] == "03") {
      EXPECT_EQ(row["rubric_scores"], json({{"r1", 9}, {"r2", 0}, {"r3", 10}}));
      EXPECT_EQ(row["total_score"], 19);
      EXPECT_EQ(row["comment"], "条纹间距读数略有偏差");
    }
  }
  r = Get(LessonPath(id, "/peer-review"), viewer_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["summary"], summary);

  // Close: the room hears the closed task; a second close finds none.
  r = Post(LessonPath(id, "/peer-review/close"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["task"]["status"], "closed");
  EXPECT_TRUE(r.Json()["task"].contains("closed_at"));
  for (auto& [seat, t] : ws) {
    json m = t.ReadType("lesson.peer_review");
    ASSERT_FALSE(m.is_null()) << seat;
    // The push repeats the task exactly as the teacher's reply has it, closing time included, so a
    // terminal can tell from the status that the review is over.
    EXPECT_EQ(m["payload"], json({{"task", r.Json()["task"]}, {"being_reviewed", 0}}));
  }
  r = Post(LessonPath(id, "/peer-review/close"), json::object(), teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "no active peer review");
  EXPECT_EQ(Get("/api/v1/device/peer-review", TerminalHeaders(dev["02"])).Json(),
            json({{"active", false}}));
  // Without an active task simulate answers 409, whereas a repeated close answers 404.
  EXPECT_EQ(Post(LessonPath(id, "/peer-review/simulate"), json::object(), teacher_).status, 409);
  EXPECT_EQ(SessionEvents(id, "peer_review_closed"), (std::vector<json>{{{"task_id", task_id}}}));

  // The best target goes to the room as a review broadcast, also after the close. Seat 01's
  // total of 999 makes seat 02 the best.
  r = Post(LessonPath(id, "/peer-review/broadcast"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json bc = r.Json()["broadcast"];
  // All three sockets are still open, so each connected terminal counts as online and as reached.
  EXPECT_EQ(r.Json()["push"], json({{"sent", 3}, {"online", 3}}));
  EXPECT_EQ(bc["title"], "学生互评优秀样例 · 02");
  // Seat 02 was given 999 by seat 01 and 19 by seat 03, an average of 509. The other targets have
  // only a 6 and simulated scores, which stay far below.
  EXPECT_EQ(bc["reference_submission_id"], work["02"]);
  EXPECT_EQ(bc["reference_seat_no"], "02");
  EXPECT_EQ(bc["content"], bc["review_comment"]);
  // rfind with position 0 looks only at the start of the text, so this means "begins with". The
  // average that follows is left open here and checked in the crowd test.
  EXPECT_EQ(bc["content"].get<std::string>().rfind("互评均分：", 0), 0u);
  // The work of seat 02 has the teacher's r1 = 9, but a broadcast of peer results does not take it
  // over.
  EXPECT_EQ(bc["rubric_scores"], json::object());
  EXPECT_EQ(bc["devices_sent"], 3);
  // The teacher's reply has no card link, while the push to the terminals below has one.
  EXPECT_FALSE(bc.contains("image_url"));
  EXPECT_EQ(bc["creator_name"].get<std::string>().empty(), false);
  for (auto& [seat, t] : ws) {
    json m = t.ReadType("review.broadcast");
    ASSERT_FALSE(m.is_null()) << seat;
    EXPECT_EQ(m["payload"]["broadcast_id"], bc["id"]);
    EXPECT_EQ(m["payload"]["seat_no"], "02");
    EXPECT_EQ(m["payload"]["score"], bc["score"]);
    EXPECT_TRUE(m["payload"].contains("image_url"));
  }
  EXPECT_EQ(
      SessionEvents(id, "peer_review_broadcast"),
      (std::vector<json>{
          {{"broadcast_id", bc["id"]}, {"task_id", task_id}, {"title", "学生互评优秀样例 · 02"}}}));
  // The row is read directly to show that the counts are stored after the push and not merely
  // reported in the reply.
  const auto counts = Db().QueryRow(
      "SELECT devices_sent, devices_online FROM session_review_broadcasts WHERE id = $1",
      bc["id"].get<int64_t>());
  EXPECT_EQ(counts[0].as<int>(), 3);
  EXPECT_EQ(counts[1].as<int>(), 3);
}

// All terminals but one review the same work. The scores and comments are chosen so that the
// average has a fraction and there is one comment more than the broadcast shows.
TEST_F(PeerReviewApi, CrowdReviewAndItsNumbers) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  std::map<std::string, std::string> dev;
  for (const char* s : {"01", "02", "03", "04", "05"})
    dev[s] = RegisterSeatTerminal(Store(), lab, s, "peer");
  const int64_t id = Lesson(lab);
  // Only the target has handed in work; the four reviewers need none of their own.
  const int64_t target = Work(id, dev["02"], "02", {"answer_card"});
  WsClient t2;
  Connect(t2, dev["02"]);

  // Broadcast before any task, and before any review.
  HttpResult r = Post(LessonPath(id, "/peer-review/broadcast"), {{"title", "x"}}, teacher_);
  // With no task at all the answer is 404. Once a task exists but has no reviews, it is 400 below.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "no peer review task");

  r = Post(
      LessonPath(id, "/peer-review/start"),
      {{"assignment_mode", "crowd"}, {"target_seat_nos", {" 02 "}}, {"display_mode", "window"}},
      teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The request asked for "window" and gets "fullscreen"; anonymous was not sent and comes back
  // true. The blanks around the target seat are trimmed.
  EXPECT_EQ(r.Json()["task"]["display_mode"], "fullscreen");
  EXPECT_EQ(r.Json()["task"]["anonymous"], true);
  json m = t2.ReadType("lesson.peer_review_target");
  // Five seats less the target leave 4 reviewers.
  EXPECT_EQ(m["payload"]["being_reviewed"], 4);

  // The reviewed terminal: no assignments, four reviewers.
  r = Get("/api/v1/device/peer-review", TerminalHeaders(dev["02"]));
  EXPECT_EQ(r.Json()["state"]["being_reviewed"], 4);
  // The target does not review itself, so it has no assignments key at all.
  EXPECT_FALSE(r.Json()["state"].contains("assignments"));
  r = Get("/api/v1/device/peer-review", TerminalHeaders(dev["03"]));
  // In an anonymous task the label is a numbered peer in place of the seat.
  EXPECT_EQ(r.Json()["state"]["assignments"][0]["display_target_label"], "同伴-1");
  EXPECT_EQ(r.Json()["state"]["assignments"][0]["target_submission_id"], target);

  r = Post(LessonPath(id, "/peer-review/broadcast"), json::object(), teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no peer review results to broadcast");

  // Totals 8, 9, 8, 9: average 8.5, score 8; four comments, the first three shown.
  auto list =
      Db().Query("SELECT id, reviewer_device_id FROM session_peer_review_assignments ORDER BY id");
  ASSERT_EQ(list.size(), 4u);
  const char* comments[] = {"甲", "乙", "丙", "丁"};
  for (size_t i = 0; i < list.size(); ++i) {
    // i % 2 adds 0, 1, 0, 1 to 8, so the totals are 8, 9, 8, 9: together 34, divided by 4 gives
    // 8.5. Each review is sent with the credentials of the terminal the row names.
    r = Post("/api/v1/device/peer-review/assignments/" + list[i][0].as<std::string>() + "/submit",
             {{"total_score", 8 + static_cast<int>(i % 2)}, {"comment", comments[i]}},
             TerminalHeaders(list[i][1].as<std::string>()));
    ASSERT_EQ(r.status, 200) << r.body;
  }
  r = Get(LessonPath(id, "/peer-review"), teacher_);
  EXPECT_EQ(r.Json()["summary"]["target_summaries"][0]["avg_score"], 8.5);
  r = Post(LessonPath(id, "/peer-review/broadcast"), {{"title", " 优秀 "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["broadcast"]["title"], "优秀");
  // The score field holds the whole number 8, while the text keeps 8.5. The fourth comment is left
  // out of the text.
  EXPECT_EQ(r.Json()["broadcast"]["score"], 8);
  EXPECT_EQ(r.Json()["broadcast"]["content"], "互评均分：8.5\n· 甲\n· 乙\n· 丙");
  // The target has no video and no video title was sent; the field then repeats the trimmed
  // broadcast title.
  EXPECT_EQ(r.Json()["broadcast"]["video_title"], "优秀");
  // Only the target's terminal opened a socket, so one is online although five are registered.
  EXPECT_EQ(r.Json()["push"], json({{"sent", 1}, {"online", 1}}));
}

// Four identical starts race for one session. Whoever loses must be told of the winner's finished
// task, not of a half-made one.
TEST_F(PeerReviewApi, StartsAtOnceLeaveOneTask) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  std::map<std::string, std::string> dev;
  for (const char* s : {"01", "02"}) dev[s] = RegisterSeatTerminal(Store(), lab, s, "peer");
  const int64_t id = Lesson(lab);
  Work(id, dev["01"], "01", {"answer_card"});
  Work(id, dev["02"], "02", {"answer_card"});
  std::vector<std::future<HttpResult>> calls;
  for (int i = 0; i < 4; ++i) {
    // launch::async gives each call its own thread. Without it the library may put the calls off
    // until get(), and they would run one after another. The id is captured by value, so a call
    // doesn't depend on the loop's scope.
    calls.push_back(std::async(std::launch::async, [id] {
      return Post(LessonPath(id, "/peer-review/start"), json::object(), teacher_);
    }));
  }
  // Plain ints are enough, since counting happens on this thread after get() has waited for each
  // reply.
  int ok = 0, busy = 0;
  for (auto& f : calls) {
    HttpResult r = f.get();
    if (r.status == 200) {
      ++ok;
    } else {
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(r.Json()["active"], true);
      // A refused start already sees both assignments, seat 01 for 02 and 02 for 01. A task
      // visible before its assignments were stored would show fewer.
      EXPECT_EQ(r.Json()["summary"]["assignments_total"], 2);
      ++busy;
    }
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_peer_review_tasks")[0].as<int64_t>(), 1);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_peer_review_assignments")[0].as<int64_t>(),
            2);
}

// Plain broadcasts of a teacher, independent of peer review: first the refusals, then three
// broadcasts that differ in submission and video. The list and the terminal's view at the end
// depend on their number and order.
TEST_F(PeerReviewApi, ReviewBroadcastsOfASession) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  const std::string d1 = RegisterSeatTerminal(Store(), lab, "07", "peer");
  const std::string d2 = RegisterSeatTerminal(Store(), lab, "08", "peer");
  const int64_t id = Lesson(lab);
  // The side video is stored first and the main video last, so the expected main video can't be
  // chosen merely for being the first row.
  const int64_t both = Work(id, d1, "07", {"video_side", "answer_card", "video_main"});
  const int64_t other = Lesson(SeedLab(Store(), "物理二室"), false);
  // This work belongs to a session in another lab, and its device is never registered. It exists
  // only to be refused as a reference from the first session.
  const int64_t foreign = Work(other, "x", "01", {"answer_card"});
  const std::string path = LessonPath(id, "/review-broadcasts");

  struct Case {
    json body;
    int status;
    std::string error;
  };
  const std::string too_long(257, 'a');
  // The three video keys fail for different reasons: the folder of another session, a path that
  // climbs out of the right folder with "..", and a prefix that doesn't belong to a session.
  for (const Case& c :
       {Case{json::object(), 400,
             "Key: 'title' Error:Field validation for 'title' failed on the 'required' tag"},
        Case{{{"title", too_long}},
             400,
             "Key: 'title' Error:Field validation for 'title' failed on the 'max' tag"},
        Case{{{"title", "t"}, {"submission_id", 99999999}}, 400, "submission not found"},
        Case{{{"title", "t"}, {"submission_id", foreign}},
             400,
             "submission does not belong to session"},
        Case{{{"title", "t"}, {"video_object_key", "lessons/" + std::to_string(other) + "/a.mp4"}},
             400,
             "invalid video_object_key"},
        Case{{{"title", "t"}, {"video_object_key", "lessons/" + std::to_string(id) + "/../x.mp4"}},
             400,
             "invalid video_object_key"},
        Case{{{"title", "t"}, {"video_object_key", "experiments/1/a.mp4"}},
             400,
             "invalid video_object_key"}}) {
    HttpResult r = Post(path, c.body, teacher_);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  EXPECT_EQ(Post(path, {{"title", "t"}}, viewer_).status, 403);
  EXPECT_EQ(Post(LessonPath(id + 999, "/review-broadcasts"), {{"title", "t"}}, teacher_).status,
            404);

  // Nobody connected: counts 0.
  HttpResult r = Post(path, {{"title", "  "}, {"content", "看这里"}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["push"], json({{"sent", 0}, {"online", 0}}));
  json plain = r.Json()["broadcast"];
  EXPECT_EQ(plain["title"], "  ");
  EXPECT_EQ(plain["reference_seat_no"], "");
  // Without a submission its id and score are left out, while the seat is an empty string and
  // rubric_scores an empty object.
  EXPECT_FALSE(plain.contains("reference_submission_id"));
  EXPECT_FALSE(plain.contains("score"));
  EXPECT_EQ(plain["rubric_scores"], json::object());
  EXPECT_EQ(plain["created_by"], teacher_id_);

  WsClient t1, t2;
  // The terminals connect only now, which is why the broadcast above counted 0 and the next one
  // counts 2.
  Connect(t1, d1);
  Connect(t2, d2);
  // With a submission: the main video wins over the older side video, captioned by the seat.
  r = Post(path, {{"title", "范例"}, {"content", "规范"}, {"submission_id", both}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  json b = r.Json()["broadcast"];
  EXPECT_EQ(r.Json()["push"], json({{"sent", 2}, {"online", 2}}));
  EXPECT_EQ(b["reference_submission_id"], both);
  EXPECT_EQ(b["reference_seat_no"], "07");
  // Score, comment and rubric scores are copied from the work that Work() stored.
  EXPECT_EQ(b["score"], 88);
  EXPECT_EQ(b["review_comment"], "步骤清楚");
  EXPECT_EQ(b["rubric_scores"], json({{"r1", 9}}));
  EXPECT_EQ(b["video_object_key"], "lessons/" + std::to_string(id) + "/07/video_main");
  EXPECT_EQ(b["video_title"], "座位 07 机位录像");
  EXPECT_TRUE(b.contains("image_url"));
  EXPECT_EQ(b["devices_sent"], 2);
  // Pointers are listed because an initializer list would otherwise copy the clients.
  for (WsClient* t : {&t1, &t2}) {
    json m = t->ReadType("review.broadcast");
    ASSERT_FALSE(m.is_null());
    const json& p = m["payload"];
    EXPECT_EQ(p["broadcast_id"], b["id"]);
    EXPECT_EQ(p["session_id"], id);
    EXPECT_EQ(p["seat_no"], "07");
    EXPECT_EQ(p["score"], 88);
    EXPECT_EQ(p["review_comment"], "步骤清楚");
    // The links are equal to those in the reply, so terminals and teacher are given the very same
    // ones.
    EXPECT_EQ(p["image_url"], b["image_url"]);
    EXPECT_EQ(p["video_url"], b["video_url"]);
    EXPECT_EQ(p["video_title"], "座位 07 机位录像");
  }
  // back() picks the newest event, since the broadcast without a submission was recorded before
  // it.
  EXPECT_EQ(SessionEvents(id, "review_broadcast").back(),
            json({{"broadcast_id", b["id"]}, {"title", "范例"}, {"seat_no", "07"}}));

  // A teacher's own key suppresses the search and is presigned in "videos".
  const std::string key = "recordings/sessions/" + std::to_string(id) + "/teacher_screen.mp4";
  r = Post(path,
           {{"title", "录屏"},
            {"submission_id", both},
            {"video_object_key", " " + key + " "},
            {"video_title", " 讲解 "}},
           teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  b = r.Json()["broadcast"];
  // The submission has a main video of its own, so seeing this key shows that the teacher's choice
  // takes precedence.
  EXPECT_EQ(b["video_object_key"], key);
  EXPECT_EQ(b["video_title"], "讲解");
  EXPECT_NE(b["video_url"].get<std::string>().find("teacher_screen.mp4"), std::string::npos);

  // The list: newest first, as stored, without image links.
  r = Get(path, viewer_);
  ASSERT_EQ(r.status, 200);
  json items = r.Json()["items"];
  // The three are the one without a submission, the one with the found video and the one with the
  // teacher's key. Refused requests left no row.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["id"], b["id"]);
  for (const json& it : items) EXPECT_FALSE(it.contains("image_url"));
  EXPECT_EQ(items[1]["devices_sent"], 2);
  EXPECT_EQ(Get(LessonPath(id + 999, "/review-broadcasts"), viewer_).status, 404);

  // The terminal reads the latest one with its answer card link made again.
  r = Get("/api/v1/device/review-broadcast", TerminalHeaders(d1));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["id"], b["id"]);
  // The link is not part of the stored broadcast, as the list shows, so this route makes it from
  // the submission's answer card on each read.
  EXPECT_TRUE(r.Json()["item"].contains("image_url"));
  EXPECT_EQ(Get("/api/v1/device/review-broadcast", {{"X-Device-ID", d1}}).status, 401);
  EXPECT_EQ(Err(Get("/api/v1/device/review-broadcast", TerminalHeaders("nobody"))),
            "not_registered");

  // A terminal without a running session, and a finished session that still takes broadcasts.
  const std::string idle =
      RegisterSeatTerminal(Store(), SeedLab(Store(), "物理二室"), "01", "peer");
  // Having no running session is an ordinary answer with a null item, not an error.
  EXPECT_EQ(Get("/api/v1/device/review-broadcast", TerminalHeaders(idle)).Json(),
            json({{"item", nullptr}}));
  ASSERT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  EXPECT_EQ(Post(path, {{"title", "课后"}}, teacher_).status, 201);
}

// A failed read must not look like an empty result. Reviews are filled in first, so that the
// table's absence is the only reason for the broadcast to fail.
TEST_F(PeerReviewApi, BroadcastAfterAFailedReadIsTheRoutesFailure) {
  const int64_t lab = SeedLab(Store(), "物理二室");
  const std::string d1 = RegisterSeatTerminal(Store(), lab, "01", "peer");
  const std::string d2 = RegisterSeatTerminal(Store(), lab, "02", "peer");
  const int64_t id = Lesson(lab);
  Work(id, d1, "01", {"answer_card"});
  Work(id, d2, "02", {"answer_card"});
  ASSERT_EQ(Post(LessonPath(id, "/peer-review/start"), json::object(), teacher_).status, 200);
  // Two terminals reviewing each other make two assignments, so two calls fill them all; "done" is
  // false as long as a call still found one to fill.
  for (int i = 0; i < 2; ++i) {
    HttpResult r = Post(LessonPath(id, "/peer-review/simulate"), json::object(), teacher_);
    ASSERT_EQ(r.Json()["done"], false) << r.body;
  }
  {
    // The summary cannot be read: not "no peer review results to broadcast" (400).
    TableAway away(Db(), "session_peer_review_assignments");
    HttpResult r = Post(LessonPath(id, "/peer-review/broadcast"), json::object(), teacher_);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "broadcast failed");
  }
  // With the table back the same request succeeds, so the failure neither closed the task nor lost
  // its scores.
  EXPECT_EQ(Post(LessonPath(id, "/peer-review/broadcast"), json::object(), teacher_).status, 200);
}

}  // namespace
}  // namespace orvella::testing
