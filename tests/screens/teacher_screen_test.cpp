// The teacher's screen through the running server: the publish hints, and the recording of the
// teacher stream by the real ffmpeg from the fake media server into the object store, kept as a
// teaching asset and put on the display wall; a server restart during a recording.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The keys of a reply's JSON object in the order they were written.
std::vector<std::string> Keys(const std::string& body) {
  const nlohmann::ordered_json j = nlohmann::ordered_json::parse(body);
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// A suite whose server records from a fake media server into a temporary folder.
class RecordingSuite : public MediaSuite {
 protected:
  static void StartRecordingServer() {
    // Like a live desktop, the copy runs until it is stopped.
    StartMediaServer(
        {.hold_streams = true,
         .recording = true,
         .videos_bucket = true,
         .media_yaml = "  terminal_stream:\n    rtsp_publish_host: \"10.1.2.3:18554\"\n"});
  }
  // A session in a room of its own.
  static int64_t Session(const std::string& status = "running",
                         const std::string& type = "lesson") {
    return MakeClassroom({.name = "录屏室", .type = type, .status = status}).session;
  }
  static std::vector<json> Events(int64_t id) {
    std::vector<json> out;
    for (const auto& r : Db().Query("SELECT event_type, payload_json::text FROM session_events"
                                    " WHERE session_id = $1 AND event_type LIKE 'teacher_screen%'"
                                    " ORDER BY id",
                                    id)) {
      out.push_back({r[0].as<std::string>(), json::parse(r[1].as<std::string>())});
    }
    return out;
  }
};

class TeacherScreenApi : public RecordingSuite {
 protected:
  static void SetUpTestSuite() { StartRecordingServer(); }
};

TEST_F(TeacherScreenApi, PublishHintsForAnySession) {
  const int64_t id = Session("finished");
  HttpResult r = Get(LessonPath(id, "/teacher-screen/publish"), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json p = r.Json();
  EXPECT_EQ(Keys(r.body),
            std::vector<std::string>({"session_id", "stream_name", "rtsp_publish_url",
                                      "playback_url", "webrtc_url", "stream_mp4_url", "ffmpeg_hint",
                                      "script_hint", "script_path", "hint"}));
  EXPECT_EQ(p["session_id"], id);
  EXPECT_EQ(p["stream_name"], "teacher_desktop");
  EXPECT_EQ(p["rtsp_publish_url"], "rtsp://10.1.2.3:18554/teacher_desktop");
  EXPECT_EQ(p["ffmpeg_hint"],
            "ffmpeg -f gdigrab -framerate 15 -i desktop -vf scale=1920:-2 -pix_fmt yuv420p -vcodec "
            "libx264 -preset ultrafast -tune zerolatency -f rtsp -rtsp_transport tcp "
            "rtsp://10.1.2.3:18554/teacher_desktop");
  EXPECT_EQ(p["script_hint"],
            ".\\deploy\\scripts\\teacher-desktop-stream.ps1 -Go2rtcRtspPort 18554 -StreamName "
            "teacher_desktop");
  EXPECT_EQ(p["script_path"], "deploy/scripts/teacher-desktop-stream.ps1");
  EXPECT_EQ(p["hint"], "推荐在学生端「教师桌面」登录后一键推流，再点开始教师演示");
  EXPECT_NE(p["playback_url"].get<std::string>().find("stream.html?src=teacher_desktop"),
            std::string::npos);
  EXPECT_NE(p["webrtc_url"].get<std::string>().find("&mode=webrtc"), std::string::npos);
  EXPECT_NE(p["stream_mp4_url"].get<std::string>().find("/api/stream.mp4?src=teacher_desktop"),
            std::string::npos);

  r = Get("/api/v1/lessons/999999/teacher-screen/publish", teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"not found"})");
}

TEST_F(TeacherScreenApi, RecordingKeptAsAssetAndShownOnTheWall) {
  const int64_t id = Session();
  const std::string stream = "teacher_" + std::to_string(id);
  go2rtc_->AddStream(stream);
  EXPECT_EQ(Get(LessonPath(id, "/teacher-screen/recording")).body,
            R"({"active":false,"recording":null})");
  EXPECT_EQ(Get("/api/v1/lessons/999999/teacher-screen/recording").body,
            R"({"active":false,"recording":null})");
  // Nothing runs: nothing to stop.
  HttpResult r = Post(LessonPath(id, "/teacher-screen/recording/stop"), json::object(), teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "no active teacher screen recording");
  // Names that could reach a command or a path are refused.
  for (const char* bad : {"a b", "../x", "x;rm", "名字", "teacher-1"}) {
    r = Post(LessonPath(id, "/teacher-screen/recording/start"), {{"stream_name", bad}}, teacher_);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(Err(r), "invalid stream_name") << bad;
  }
  r = Post(LessonPath(id, "/teacher-screen/recording/start"),
           {{"stream_name", std::string(65, 'a')}}, teacher_);
  EXPECT_EQ(Err(r), "invalid stream_name");

  // Started without a body: the stream "teacher_<id>".
  r = SendRaw("POST", LessonPath(id, "/teacher-screen/recording/start"), "", "application/json",
              teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json rec = r.Json();
  EXPECT_EQ(rec["stream_name"], stream);
  EXPECT_EQ(rec["role"], "teacher_screen");
  EXPECT_EQ(rec["status"], "recording");
  json st = Get(LessonPath(id, "/teacher-screen/recording")).Json();
  EXPECT_EQ(st["active"], true);
  EXPECT_EQ(st["recording"]["id"], rec["id"]);
  r = Post(LessonPath(id, "/teacher-screen/recording/start"), {{"stream_name", " other_1 "}},
           teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "teacher screen recording already active");

  // Let the copy get some of the stream, then stop, keep it and put it on the wall.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  r = Post(LessonPath(id, "/teacher-screen/recording/stop"),
           {{"save_as_asset", true}, {"share_to_wall", true}, {"title", "  "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json stop = r.Json();
  EXPECT_EQ(Keys(r.body), std::vector<std::string>({"recording", "asset"}));
  EXPECT_EQ(stop["recording"]["status"], "completed") << stop;
  const int64_t size = stop["recording"]["size_bytes"];
  EXPECT_GT(size, 0);
  json asset = stop["asset"];
  EXPECT_EQ(asset["asset_type"], "video");
  EXPECT_TRUE(std::regex_match(asset["title"].get<std::string>(),
                               std::regex("教师屏幕录播 [0-2][0-9]:[0-5][0-9]")))
      << asset["title"];
  EXPECT_EQ(asset["file_name"],
            "teacher_screen_" + std::to_string(rec["id"].get<int64_t>()) + ".mp4");
  EXPECT_EQ(asset["size_bytes"], size);
  EXPECT_EQ(asset["object_key"], stop["recording"]["object_key"]);
  EXPECT_EQ(asset["id"].get<std::string>().size(), 36u);
  // The kept recording really is in the store, and listed among the session's assets.
  EXPECT_EQ(
      s3_->StatObject(asset["bucket"].get<std::string>(), asset["object_key"].get<std::string>())
          .size,
      size);
  json items = Get(LessonPath(id, "/teaching-assets"), teacher_).Json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], asset);
  // The wall's video slot plays it.
  json wall = json::parse(
      Db().QueryRow("SELECT display_state FROM sessions WHERE id = $1", id)[0].as<std::string>());
  EXPECT_EQ(wall["slots"][1]["url"], asset["play_url"]);
  EXPECT_EQ(wall["slots"][1]["label"], asset["title"]);

  EXPECT_EQ(Get(LessonPath(id, "/teacher-screen/recording")).body,
            R"({"active":false,"recording":null})");
  const std::vector<json> ev = Events(id);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], json({"teacher_screen_recording_started", {{"recording_id", rec["id"]}}}));
  EXPECT_EQ(ev[1], json({"teacher_screen_recording_stopped",
                         {{"recording_id", rec["id"]}, {"status", "completed"}}}));
}

TEST_F(TeacherScreenApi, StopWithoutSavingAndSessionsThatDoNotRun) {
  const int64_t id = Session("running", "exam");  // any type records
  go2rtc_->AddStream("cam_1");
  HttpResult r = Post(LessonPath(id, "/teacher-screen/recording/start"),
                      {{"stream_name", " cam_1 "}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["stream_name"], "cam_1");
  // share_to_wall without save_as_asset puts nothing on the wall.
  r = Post(LessonPath(id, "/teacher-screen/recording/stop"), {{"share_to_wall", true}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Keys(r.body), std::vector<std::string>({"recording"}));
  EXPECT_TRUE(Db().QueryRow("SELECT display_state IS NULL AND teaching_assets IS NULL FROM sessions"
                            " WHERE id = $1",
                            id)[0]
                  .as<bool>());

  // A recording that failed is answered without an asset even when asked to keep it.
  const int64_t failing = Session();
  r = Post(LessonPath(failing, "/teacher-screen/recording/start"),
           {{"stream_name", "no_such_stream"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(LessonPath(failing, "/teacher-screen/recording/stop"), {{"save_as_asset", true}},
           teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["recording"]["status"], "failed");
  EXPECT_FALSE(r.Json().contains("asset"));

  for (const char* status : {"pending", "finished"}) {
    const int64_t s = Session(status);
    for (const char* op : {"start", "stop"}) {
      r = Post(LessonPath(s, std::string("/teacher-screen/recording/") + op), json::object(),
               teacher_);
      EXPECT_EQ(r.status, 409) << status << op;
      EXPECT_EQ(Err(r), "session is not running") << status << op;
    }
  }
  EXPECT_EQ(Post("/api/v1/lessons/999999/teacher-screen/recording/start", json::object(), teacher_)
                .status,
            404);
}

TEST_F(TeacherScreenApi, ARecordingRowThatCannotBeWrittenIsTheRoutesFailure) {
  // Only the recorder's refusals answer 409; a failed write of the recording's row is the route's
  // failure.
  const int64_t id = Session();
  HttpResult r;
  {
    FailingWrites fail(Db(), "session_recordings", "INSERT");
    r = Post(LessonPath(id, "/teacher-screen/recording/start"), json::object(), teacher_);
  }
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "get session failed");
  EXPECT_EQ(Get(LessonPath(id, "/teacher-screen/recording")).body,
            R"({"active":false,"recording":null})");
  EXPECT_TRUE(Events(id).empty());
}

// A restart of the server while the teacher's screen records: the recording the stopped process
// left open is given up, and the teacher can start a new one at once.
class TeacherScreenRestart : public RecordingSuite {
 protected:
  static void SetUpTestSuite() { StartRecordingServer(); }
};

TEST_F(TeacherScreenRestart, ANewRecordingStartsAfterARestart) {
  const int64_t id = Session();
  go2rtc_->AddStream("teacher_" + std::to_string(id));
  HttpResult r = Post(LessonPath(id, "/teacher-screen/recording/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t first = r.Json()["id"];

  Srv().Signal(SIGKILL);
  ASSERT_EQ(Srv().Wait(std::chrono::seconds(20)), 128 + SIGKILL);
  Srv().Start();

  pg::Row row =
      Db().QueryRow("SELECT status, error_message FROM session_recordings WHERE id = $1", first);
  EXPECT_EQ(row[0].as<std::string>(), "failed");
  EXPECT_EQ(row[1].as<std::string>(), "interrupted");
  EXPECT_EQ(Get(LessonPath(id, "/teacher-screen/recording")).body,
            R"({"active":false,"recording":null})");
  r = Post(LessonPath(id, "/teacher-screen/recording/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Json()["id"], first);
  EXPECT_EQ(Get(LessonPath(id, "/teacher-screen/recording")).Json()["active"], true);
  r = Post(LessonPath(id, "/teacher-screen/recording/stop"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["recording"]["status"], "completed");
}

// Without recording switched on.
class TeacherScreenNoRecording : public ServerSuite {};

TEST_F(TeacherScreenNoRecording, RecordingRoutesAnswerDisabled) {
  const int64_t id = MakeClassroom({.name = "x"}).session;
  for (const char* op : {"start", "stop"}) {
    HttpResult r = Post("/api/v1/lessons/" + std::to_string(id) + "/teacher-screen/recording/" + op,
                        json::object(), teacher_);
    EXPECT_EQ(r.status, 503) << op;
    EXPECT_EQ(Err(r), "recording disabled") << op;
  }
  EXPECT_EQ(Get("/api/v1/lessons/" + std::to_string(id) + "/teacher-screen/recording").body,
            R"({"active":false,"recording":null})");
}

}  // namespace
}  // namespace orvella::testing
