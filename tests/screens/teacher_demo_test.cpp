// The teacher demo through the running server: the teacher stream shared to the room and recorded
// with the real ffmpeg from the fake media server's MP4 stream; stopping it ends the share, keeps
// the stored recording as a teaching asset and can put it on the display wall.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class TeacherDemoApi : public MediaSuite {
 protected:
  static void SetUpTestSuite() {
    StartMediaServer({.recording = true, .videos_bucket = true});
    exp_ = SeedExperiment(Store(), {.name = "演示实验"});
  }

  static int64_t Session(int64_t lab, bool start = true, const std::string& type = "lesson") {
    return TeacherSession("演示", exp_, lab, start, type);
  }
  static HttpResult Start(int64_t id, const std::string& body = "") {
    return SendRaw("POST", LessonPath(id, "/teacher-screen/demo/start"), body, "application/json",
                   teacher_);
  }
  static HttpResult Stop(int64_t id, const std::string& body = "") {
    return SendRaw("POST", LessonPath(id, "/teacher-screen/demo/stop"), body, "application/json",
                   teacher_);
  }
  static json Column(int64_t id, const std::string& column) {
    auto row =
        Db().QueryRow("SELECT COALESCE(" + column + ", 'null') FROM sessions WHERE id = $1", id);
    return json::parse(row[0].as<std::string>());
  }

  static inline int64_t exp_ = 0;
};

TEST_F(TeacherDemoApi, DemoSharesRecordsAndKeepsTheRecording) {
  const int64_t lab = SeedLab(Store(), "演示室");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "demo");
  auto ws = ConnectTerminal(Srv().Port(), t1);
  const int64_t id = Session(lab);
  const std::string recorded = "teacher_" + std::to_string(id);
  go2rtc_->AddStream(recorded);

  // No body: the shared stream is the teacher desktop, the recorded one the session's own.
  HttpResult r = Start(id);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["live_share"]["stream_name"], "teacher_desktop");
  EXPECT_EQ(j["live_share"]["title"], "教师屏幕演示");
  EXPECT_EQ(j["live_share"]["source_type"], "teacher_rtsp");
  EXPECT_FALSE(j["live_share"].contains("target_seat_nos"));
  ASSERT_TRUE(j.contains("recording")) << r.body;
  EXPECT_FALSE(j.contains("recording_warning"));
  EXPECT_EQ(j["recording"]["stream_name"], recorded);
  EXPECT_EQ(j["recording"]["role"], "teacher_screen");
  EXPECT_EQ(j["recording"]["status"], "recording");
  const int64_t rec_id = j["recording"]["id"];
  json m = ws->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"], j["live_share"]);
  EXPECT_EQ(SessionEvents(id, "teacher_demo_started"), (std::vector<json>{{{"record", true}}}));

  // A second start shares again but the recorder refuses a second recording.
  r = Start(id, R"({"target_seat_nos": ["01"]})");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  EXPECT_EQ(j["live_share"]["target_seat_nos"], json({"01"}));
  EXPECT_EQ(j["recording_warning"], "teacher screen recording already active");
  EXPECT_FALSE(j.contains("recording"));

  // Stop: the share ends, the recording is stored and kept, and goes on the wall.
  r = Stop(id, R"({"title": "  ", "share_to_wall": true})");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  EXPECT_EQ(j["enabled"], false);
  ASSERT_TRUE(j.contains("recording")) << r.body;
  EXPECT_EQ(j["recording"]["id"], rec_id);
  EXPECT_EQ(j["recording"]["status"], "completed") << r.body;
  ASSERT_TRUE(j.contains("asset")) << r.body;
  const json asset = j["asset"];
  EXPECT_EQ(asset["asset_type"], "video");
  EXPECT_EQ(asset["file_name"], "teacher_screen_" + std::to_string(rec_id) + ".mp4");
  EXPECT_EQ(asset["object_key"], j["recording"]["object_key"]);
  EXPECT_TRUE(std::regex_match(asset["title"].get<std::string>(),
                               std::regex("教师演示录播 [0-2][0-9]:[0-5][0-9]")))
      << asset["title"];
  const s3::ObjectInfo info = s3_->StatObject(j["recording"]["bucket"].get<std::string>(),
                                              asset["object_key"].get<std::string>());
  EXPECT_GT(info.size, 0);
  EXPECT_EQ(asset["size_bytes"], info.size);
  EXPECT_EQ(Column(id, "teaching_assets"), json::array({asset}));
  json wall = Column(id, "display_state");
  ASSERT_EQ(wall["slots"].size(), 2u) << wall;
  EXPECT_EQ(wall["slots"][1]["url"], asset["play_url"]);
  EXPECT_EQ(wall["slots"][1]["label"], asset["title"]);
  EXPECT_EQ(Column(id, "live_share"), json(nullptr));
  m = ws->ReadType("lesson.live_share");
  ASSERT_FALSE(m.is_null());
  m = ws->ReadType("lesson.live_share");  // the second start's, then the end
  ASSERT_FALSE(m.is_null());
  EXPECT_EQ(m["payload"]["enabled"], false);
  EXPECT_EQ(SessionEvents(id, "teacher_demo_stopped"), (std::vector<json>{json(nullptr)}));

  // Nothing left to stop.
  r = Stop(id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":false})");
}

TEST_F(TeacherDemoApi, DemoWithoutRecordingAndAFailedRecording) {
  const int64_t id = Session(SeedLab(Store(), "演示室"));
  HttpResult r = Start(id, R"({"record": false, "stream_name": "desk_2"})");
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["live_share"]["stream_name"], "desk_2");
  EXPECT_FALSE(j.contains("recording"));
  EXPECT_FALSE(j.contains("recording_warning"));
  EXPECT_EQ(SessionEvents(id, "teacher_demo_started"), (std::vector<json>{{{"record", false}}}));
  EXPECT_TRUE(go2rtc_->HasStream("desk_2"));

  // A recording the media server gives no stream for fails; no asset is kept.
  go2rtc_->SetReply("/api/stream.mp4", 404, "stream not found");
  r = Start(id, R"({"stream_name": "broken_stream"})");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_TRUE(r.Json().contains("recording")) << r.body;
  r = Stop(id, R"({"share_to_wall": true})");
  go2rtc_->ClearReply("/api/stream.mp4");
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  ASSERT_TRUE(j.contains("recording")) << r.body;
  EXPECT_EQ(j["recording"]["status"], "failed");
  EXPECT_FALSE(j.contains("asset"));
  EXPECT_EQ(Column(id, "teaching_assets"), json(nullptr));
}

TEST_F(TeacherDemoApi, Refusals) {
  const int64_t lab = SeedLab(Store(), "演示室");
  const int64_t pending = Session(lab, false);
  const int64_t exam = Session(SeedLab(Store(), "演示室"), true, "exam");
  for (int64_t s : {pending, exam}) {
    HttpResult r = Start(s);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(Err(r), "session is not a running lesson");
  }
  EXPECT_EQ(Start(pending + 100000).status, 404);
  EXPECT_EQ(Stop(pending + 100000).status, 404);

  // A stream name the media server is not given; nothing is shared or recorded.
  const int64_t id = Session(SeedLab(Store(), "演示室"));
  for (const char* body : {R"({"stream_name": "a b"})", R"({"rtsp_src": "rtsp://x/ y"})"}) {
    HttpResult r = Start(id, body);
    EXPECT_EQ(r.status, 400) << body;
  }
  EXPECT_EQ(Err(Start(id, R"({"stream_name": "a/b"})")), "invalid stream_name");
  EXPECT_EQ(Column(id, "live_share"), json(nullptr));
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_recordings WHERE session_id = $1", id)[0]
                .as<int64_t>(),
            0);
  EXPECT_TRUE(SessionEvents(id, "teacher_demo_started").empty());

  // A stop of a finished session still clears its share.
  ASSERT_EQ(Start(id, R"({"record": false})").status, 200);
  ASSERT_EQ(Post(LessonPath(id, "/end"), json::object(), teacher_).status, 200);
  HttpResult r = Stop(id, "not json");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"enabled":false})");
  EXPECT_EQ(Column(id, "live_share"), json(nullptr));
}

TEST_F(TeacherDemoApi, FailuresOfTheMediaServerOrTheStoreAreTheRoutesFailure) {
  // What fails without being a refusal answers 500 with the route's text: the media server while
  // the teacher stream is set up (nothing is shared), and the recording's row.
  const int64_t id = Session(SeedLab(Store(), "演示室"));
  go2rtc_->SetReply("/api/streams", 500, "boom");
  HttpResult r = Start(id, R"({"record": false})");
  go2rtc_->ClearReply("/api/streams");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "start demo failed");
  EXPECT_EQ(Column(id, "live_share"), json(nullptr));
  EXPECT_TRUE(SessionEvents(id, "teacher_demo_started").empty());

  {
    FailingWrites fail(Db(), "session_recordings", "INSERT");
    r = Start(id);
  }
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "start demo failed");
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_recordings WHERE session_id = $1", id)[0]
                .as<int64_t>(),
            0);
  EXPECT_TRUE(SessionEvents(id, "teacher_demo_started").empty());
}

}  // namespace
}  // namespace orvella::testing
