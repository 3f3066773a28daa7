// Terminal resync, end practice and submission review through the running server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/seat_terminal.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class LessonReview : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("review_viewer", "viewer");
  }
  void SetUp() override {
    DeleteRows({"submission_files", "submissions", "session_events", "session_devices",
                "sessions", "client_devices", "seats", "labs", "experiments"});
  }

  static pg::Pool& Db() { return Srv().Db().Pool(); }
  static std::string Dev(const std::string& name) {
    return "rvw-" + std::to_string(getpid()) + "-" + name;
  }
  static httpclient::Headers As(const std::string& device_id) { return TerminalHeaders(device_id); }
  static int64_t Lab() {
    return Db().QueryRow("INSERT INTO labs (name) VALUES ('化学一室') RETURNING id")[0].as<int64_t>();
  }
  // An active terminal registered at a new seat of the lab.
  static std::string Terminal(int64_t lab, const std::string& seat_no) {
    return RegisterSeatTerminal(Db(), lab, seat_no, "rvw");
  }
  static int64_t Lesson(int64_t lab) {
    const int64_t exp = Db()
                            .QueryRow("INSERT INTO experiments (name, subject, status) VALUES"
                                      " ('酸碱滴定', 'chemistry', 'enabled') RETURNING id")[0]
                            .as<int64_t>();
    HttpResult r = Post("/api/v1/lessons",
                        {{"title", "滴定"}, {"experiment_id", exp}, {"lab_id", lab}}, teacher_);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static std::string Path(int64_t id, const std::string& rest) {
    return "/api/v1/lessons/" + std::to_string(id) + rest;
  }
  static std::vector<json> Events(int64_t session, const std::string& type) {
    std::vector<json> out;
    for (const auto& r : Db().Query("SELECT payload_json::text FROM session_events WHERE"
                                    " session_id = $1 AND event_type = $2 ORDER BY id",
                                    session, type)) {
      out.push_back(json::parse(r[0].as<std::string>()));
    }
    return out;
  }

  static inline httpclient::Headers viewer_;
};

TEST_F(LessonReview, ResyncAndEndPracticeOfARunningLesson) {
  const int64_t lab = Lab();
  const std::string a = Terminal(lab, "01");
  const std::string b = Terminal(lab, "02");
  Terminal(lab, "03");  // never connects
  const int64_t id = Lesson(lab);

  // Only a running lesson takes either command.
  HttpResult r = Post(Path(id, "/end-practice"), json::object(), teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session not running");
  r = Post(Path(id, "/resync-devices"), {{"device_ids", {a}}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session not running");
  for (const char* rest : {"/end-practice", "/resync-devices"}) {
    r = Post(Path(id + 1000, rest), {{"device_ids", {a}}}, teacher_);
    EXPECT_EQ(r.status, 404) << rest;
    EXPECT_EQ(Err(r), "not found");
    EXPECT_EQ(Post(Path(id, rest), {{"device_ids", {a}}}, viewer_).status, 403) << rest;
  }

  ASSERT_EQ(Post(Path(id, "/start"), json::object(), teacher_).status, 200);
  WsClient ta, tb;
  ASSERT_TRUE(ta.Connect(Srv().Port(), "/api/v1/device/ws", As(a)));
  ASSERT_TRUE(tb.Connect(Srv().Port(), "/api/v1/device/ws", As(b)));
  ASSERT_FALSE(ta.ReadType("session.sync").is_null());
  ASSERT_FALSE(tb.ReadType("session.sync").is_null());

  // "device_ids" missing or empty.
  for (const json& body : {json::object(), json{{"device_ids", json::array()}}}) {
    r = Post(Path(id, "/resync-devices"), body, teacher_);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_FALSE(Err(r).empty());
  }

  // A terminal listed twice is resynced twice; empty entries and strangers only count in "total".
  r = Post(Path(id, "/resync-devices"), {{"device_ids", {a, "", "stranger", a}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 2}, {"total", 4}}));
  for (int i = 0; i < 2; ++i) {
    json m = ta.ReadType("session.sync");
    ASSERT_FALSE(m.is_null()) << "resync " << i;
    EXPECT_EQ(m["payload"]["session_id"], id);
  }
  EXPECT_EQ(Events(id, "device_resynced"),
            (std::vector<json>{{{"device_id", a}}, {{"device_id", a}}}));
  r = Post(Path(id, "/resync-devices"), {{"device_ids", {"stranger"}}}, teacher_);
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 0}, {"total", 1}}));
  EXPECT_EQ(Events(id, "device_resynced").size(), 2u);

  // End practice: three terminals, two connected.
  r = Post(Path(id, "/end-practice"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"sent", 2}, {"total", 3}}));
  for (WsClient* t : {&ta, &tb}) {
    json m = t->ReadType("device.command");
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["payload"]["command"], "end_practice");
  }
  EXPECT_EQ(Events(id, "practice_ended_batch"),
            (std::vector<json>{{{"sent", 2}, {"total", 3}}}));

  ASSERT_EQ(Post(Path(id, "/end"), json::object(), teacher_).status, 200);
  EXPECT_EQ(Err(Post(Path(id, "/end-practice"), json::object(), teacher_)),
            "session not running");
}

TEST_F(LessonReview, ReviewAndSummary) {
  const int64_t id = Lesson(Lab());
  EXPECT_EQ(Get(Path(id, "/review-summary")).Json(),
            json({{"total", 0}, {"reviewed", 0}, {"avg_score", 0}}));
  EXPECT_EQ(Err(Get(Path(id + 1000, "/review-summary"))), "not found");

  auto submission = [&](const std::string& seat, const std::string& status) {
    return Db()
        .QueryRow("INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES"
                  " ($1, $2, $3, $4) RETURNING id",
                  id, Dev(seat), seat, status)[0]
        .as<int64_t>();
  };
  const int64_t done = submission("01", "submitted");
  const int64_t other = submission("02", "submitted");
  const int64_t uploading = submission("03", "uploading");
  const int64_t voided = submission("04", "voided");
  Db().Exec("INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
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
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submissions WHERE status = 'reviewed'")[0]
                .as<int64_t>(),
            0);

  HttpResult r = Put(path(done),
                     {{"score", 100}, {"review_comment", " 很好 "}, {"rubric_scores", {{"a", 5}}}},
                     teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json s = r.Json();
  EXPECT_EQ(s["id"], done);
  EXPECT_EQ(s["status"], "reviewed");
  EXPECT_EQ(s["score"], 100);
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
  EXPECT_TRUE(Db().QueryRow("SELECT score IS NULL FROM submissions WHERE id = $1", other)[0]
                  .as<bool>());
  EXPECT_EQ(Events(id, "submission_reviewed"),
            (std::vector<json>{{{"submission_id", done}, {"seat_no", "01"}, {"score", 100}},
                               {{"submission_id", other}, {"seat_no", "02"}, {"score", nullptr}}}));

  // A second review overwrites the first.
  r = Put(path(done), {{"score", 60}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["review_comment"], "");
  EXPECT_EQ(Get(Path(id, "/review-summary")).Json(),
            json({{"total", 4}, {"reviewed", 2}, {"avg_score", 60.0}}));
  EXPECT_EQ(Put(path(done), {{"score", 70}}, viewer_).status, 403);
}

}  // namespace
}  // namespace orvella::testing
