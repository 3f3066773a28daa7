// Terminal resync, end practice and submission review through the running server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Each test builds its own room and lesson with Room(), drives them over HTTP and terminal
// sockets, and then checks the answers together with the session events or submission rows left
// behind.
class LessonReview : public ServerSuite {
 protected:
  // Runs once for the whole suite, and the server is started before the account is seeded. SetUp
  // clears no user table, so the viewer serves both tests.
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("review_viewer", "viewer");
  }
  void SetUp() override {
    // Seats and client devices are cleared too, since Room() makes them anew. Rows that refer to
    // others are listed before the rows they refer to.
    DeleteRows({"submission_files", "submissions", "session_events", "session_devices", "sessions",
                "client_devices", "seats", "labs", "experiments"});
  }

  static std::string Dev(const std::string& name) { return TerminalID("rvw", name); }
  // A pending lesson in a new room whose seats each hold an active terminal.
  static Classroom Room(const std::vector<std::string>& seat_nos = {}) {
    // The devices come back in the order of seat_nos, so devices[0] sits at "01". With no seat
    // numbers the lesson has no terminals, which is enough for the review test.
    return MakeClassroom({.name = "化学一室",
                          .seat_nos = seat_nos,
                          .prefix = "rvw",
                          .experiment = ExperimentSeed{.name = "酸碱滴定", .subject = "chemistry"},
                          .status = "pending"});
  }

  // Request headers of a viewer, a role that may neither command a lesson nor review. Static
  // because SetUpTestSuite is.
  static inline httpclient::Headers viewer_;
};

// Takes one lesson from pending through running to ended, as the answer to both commands depends
// on that state.
TEST_F(LessonReview, ResyncAndEndPracticeOfARunningLesson) {
  const Classroom room = Room({"01", "02", "03"});  // the terminal of 03 never connects
  const std::string a = room.devices[0];
  const std::string b = room.devices[1];
  const int64_t id = room.session;

  // Only a running lesson takes either command.
  HttpResult r = Post(LessonPath(id, "/end-practice"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session not running");
  r = Post(LessonPath(id, "/resync-devices"), {{"device_ids", {a}}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session not running");
  for (const char* rest : {"/end-practice", "/resync-devices"}) {
    r = Post(LessonPath(id + 1000, rest), {{"device_ids", {a}}}, teacher_);
    EXPECT_EQ(r.status, 404) << rest;
    EXPECT_EQ(Err(r), "not found");
    // The lesson is still pending, yet the viewer gets 403 and not 409: the role is checked before
    // the state.
    EXPECT_EQ(Post(LessonPath(id, rest), {{"device_ids", {a}}}, viewer_).status, 403) << rest;
  }

  ASSERT_EQ(Post(LessonPath(id, "/start"), json::object(), teacher_).status, 200);
  WsClient ta, tb;
  ASSERT_TRUE(ta.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(a)));
  ASSERT_TRUE(tb.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(b)));
  // Takes the sync that follows connecting off each socket. Left unread, it would be mistaken for
  // the first resync below.
  ASSERT_FALSE(ta.ReadType("session.sync").is_null());
  ASSERT_FALSE(tb.ReadType("session.sync").is_null());

  // "device_ids" missing or empty.
  for (const json& body : {json::object(), json{{"device_ids", json::array()}}}) {
    r = Post(LessonPath(id, "/resync-devices"), body, teacher_);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_FALSE(Err(r).empty());
  }

  // A terminal listed twice is resynced twice; empty entries and strangers only count in "total".
  r = Post(LessonPath(id, "/resync-devices"), {{"device_ids", {a, "", "stranger", a}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Of the four entries only the two for a reach a terminal: sent 2, total 4.
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 2}, {"total", 4}}));
  for (int i = 0; i < 2; ++i) {
    json m = ta.ReadType("session.sync");
    ASSERT_FALSE(m.is_null()) << "resync " << i;
    EXPECT_EQ(m["payload"]["session_id"], id);
  }
  // One event for each message sent; the empty entry and the stranger leave none.
  EXPECT_EQ(SessionEvents(id, "device_resynced"),
            (std::vector<json>{{{"device_id", a}}, {{"device_id", a}}}));
  // Reaching nobody is still a success, with sent 0 and no new event.
  r = Post(LessonPath(id, "/resync-devices"), {{"device_ids", {"stranger"}}}, teacher_);
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 0}, {"total", 1}}));
  EXPECT_EQ(SessionEvents(id, "device_resynced").size(), 2u);

  // End practice: three terminals, two connected.
  r = Post(LessonPath(id, "/end-practice"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // "total" counts the lesson's terminals, including the unconnected one of 03; "sent" counts only
  // those reached.
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 2}, {"total", 3}}));
  for (WsClient* t : {&ta, &tb}) {
    json m = t->ReadType("device.command");
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["payload"]["command"], "end_practice");
  }
  // A single event with the same two counts, unlike resync, which records one per terminal.
  EXPECT_EQ(SessionEvents(id, "practice_ended_batch"),
            (std::vector<json>{{{"sent", 2}, {"total", 3}}}));

  ASSERT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  EXPECT_EQ(Err(Post(LessonPath(id, "/end-practice"), json::object(), teacher_)),
            "session not running");
}

// Submissions in four states are written directly. The refusals run first, while nothing is
// reviewed yet, so that the count after them can be 0.
TEST_F(LessonReview, ReviewAndSummary) {
  const int64_t id = Room().session;
  EXPECT_EQ(Get(LessonPath(id, "/review-summary")).Json(),
            json({{"total", 0}, {"reviewed", 0}, {"avg_score", 0}}));
  EXPECT_EQ(Err(Get(LessonPath(id + 1000, "/review-summary"))), "not found");

  auto submission = [&](const std::string& seat, const std::string& status) {
    return Db()
        .QueryRow(
            "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES"
            " ($1, $2, $3, $4) RETURNING id",
            id, Dev(seat), seat, status)[0]
        .as<int64_t>();
  };
  const int64_t done = submission("01", "submitted");
  const int64_t other = submission("02", "submitted");
  const int64_t uploading = submission("03", "uploading");
  const int64_t voided = submission("04", "voided");
  // Gives the submission a stored file, for which the review's answer has to carry a play_url.
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
      " VALUES ($1, 'video_main', 'videos', 'sub/01/main.mp4')",
      done);
  auto path = [](int64_t sub) { return "/api/v1/submissions/" + std::to_string(sub) + "/review"; };

  // Refusals change nothing.
  struct Case {
    int64_t sub;
    json body;
    int status;
    std::string error;
  };
  // 101 and -1 lie just outside the range, whose upper end 100 is accepted further down. The
  // voided submission is refused even with an empty body, so its state alone is enough.
  const std::vector<Case> refused = {
      {done, {{"score", 101}}, 400, "score must be between 0 and 100"},
      {done, {{"score", -1}}, 400, "score must be between 0 and 100"},
      {uploading, {{"score", 80}}, 400, "submission is not ready for review"},
      {voided, json::object(), 400, "submission is not ready for review"},
      {done + 1000, {{"score", 80}}, 404, "not found"},
      {0, {{"score", 80}}, 404, "not found"},
  };
  for (const Case& k : refused) {
    HttpResult r = Put(path(k.sub), k.body, teacher_);
    EXPECT_EQ(r.status, k.status) << k.body.dump();
    EXPECT_EQ(Err(r), k.error) << k.body.dump();
  }
  EXPECT_EQ(Put(path(done), {{"score", "high"}}, teacher_).status, 400);
  // Counts over the whole table, which SetUp has emptied, so one refused review that was stored
  // anyway would show.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM submissions WHERE status = 'reviewed'")[0].as<int64_t>(),
      0);

  HttpResult r =
      Put(path(done), {{"score", 100}, {"review_comment", " 很好 "}, {"rubric_scores", {{"a", 5}}}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["id"], done);
  EXPECT_EQ(s["status"], "reviewed");
  EXPECT_EQ(s["score"], 100);
  // The comment is kept as sent, with its outer spaces.
  EXPECT_EQ(s["review_comment"], " 很好 ");
  ASSERT_EQ(s["files"].size(), 1u) << r.body;
  EXPECT_FALSE(s["files"][0].value("play_url", "").empty()) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT rubric_scores::text, reviewed_by IS NOT NULL, reviewed_at IS"
                          " NOT NULL FROM submissions WHERE id = $1",
                          done)[0]
                .as<std::string>(),
            "{\"a\": 5}");

  // A review without a score or rubric: reviewed, no score, an empty rubric object.
  r = Put(path(other), {{"review_comment", "补交"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT score IS NULL, rubric_scores::text FROM submissions WHERE"
                          " id = $1",
                          other)[1]
                .as<std::string>(),
            "{}");
  // The missing score is stored as NULL and not 0, which keeps it out of the average below.
  EXPECT_TRUE(
      Db().QueryRow("SELECT score IS NULL FROM submissions WHERE id = $1", other)[0].as<bool>());
  // Events follow the order of the reviews, and a review without a score records null.
  EXPECT_EQ(SessionEvents(id, "submission_reviewed"),
            (std::vector<json>{{{"submission_id", done}, {"seat_no", "01"}, {"score", 100}},
                               {{"submission_id", other}, {"seat_no", "02"}, {"score", nullptr}}}));

  // A second review overwrites the first.
  r = Put(path(done), {{"score", 60}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The second review sent no comment, and the first one's is gone: a review replaces the earlier
  // one as a whole and does not merge with it.
  EXPECT_EQ(r.Json()["review_comment"], "");
  // "total" includes the uploading and the voided submission. The average is taken over scores
  // only: 60 / 1 = 60, where counting the unscored review as 0 would give 30.
  EXPECT_EQ(Get(LessonPath(id, "/review-summary")).Json(),
            json({{"total", 4}, {"reviewed", 2}, {"avg_score", 60.0}}));
  EXPECT_EQ(Put(path(done), {{"score", 70}}, viewer_).status, 403);
}

}  // namespace
}  // namespace orvella::testing
