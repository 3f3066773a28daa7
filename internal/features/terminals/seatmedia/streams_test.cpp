// The media work of the camera and stream endpoints, with a media orchestrator, a recorder and a
// push notifier of the test's own: which slots, recordings, reconciles and resync commands follow
// from a request; and the failures that are no refusal of the terminal's request, which reach the
// engine (the route's 500 text, or 503 for a store that cannot be reached).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "internal/features/terminals/seatmedia/handler.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/config/config.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "internal/services/media/push/testing_pusher.h"
#include "internal/services/media/recorder/testing_recordings.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::features::terminals::seatmedia {
namespace {

using media::SeatPreview;

class FakeOrchestrator : public media::StubStreams {
 public:
  std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) const override {
    calls.push_back("previews " + std::to_string(lab_id) + " " + std::to_string(seat_id));
    return previews;
  }
  void ReconcileSeat(int64_t lab_id, int64_t seat_id, const media::CancelCheck&) override {
    calls.push_back("reconcile " + std::to_string(lab_id) + " " + std::to_string(seat_id));
    throw std::runtime_error("media server down");  // ignored by the callers
  }
  std::string StreamName(int64_t session_id, int64_t seat_id,
                         std::string_view role) const override {
    return "session_" + std::to_string(session_id) + "_seat_" + std::to_string(seat_id) + "_" +
           std::string(role);
  }
  media::PublishInfo TeacherDesktopPublishInfo() const override {
    return {"teacher_desktop", "rtsp://media:8554/teacher_desktop", ""};
  }
  SeatPreview TeacherPreviewURLs(std::string_view name) const override {
    return {"teacher",
            "http://media/play/" + std::string(name),
            "http://media/webrtc/" + std::string(name),
            "",
            "",
            ""};
  }
  void EnsureSeatPushStream(std::string_view name, const media::CancelCheck&) override {
    calls.push_back("ensure " + std::string(name));
    if (fail_ensure.empty()) return;
    if (fail_outside_media_server) throw std::runtime_error(fail_ensure);
    if (media_server_unreachable) throw httpclient::TransportError(fail_ensure, 7);
    throw media::Error(fail_ensure);
  }
  std::vector<SeatPreview> previews;
  mutable std::vector<std::string> calls;
  std::string fail_ensure;
  bool fail_outside_media_server = false;  // a failure that is not the media server's refusal
  bool media_server_unreachable = false;
};

class FakeRecorder : public recorder::StubRecordings {
 public:
  void StartSeatRoleRecording(int64_t session_id, int64_t seat_id, std::string_view role,
                              std::string_view name) override {
    calls.push_back(std::to_string(session_id) + " " + std::to_string(seat_id) + " " +
                    std::string(role) + " " + std::string(name));
  }
  std::vector<std::string> calls;
};

class FakeNotifier : public push::StubPusher {
 public:
  bool SendCommand(std::string_view, std::string_view) override { return false; }
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override {
    sent.push_back(std::string(device_id) + " " + payload.dump());
    return true;
  }
  std::vector<std::string> sent;
};

class MediaWork : public testing::StoreSuite {
 protected:
  MediaWork()
      : StoreSuite({"seat_video_sources", "session_devices", "sessions", "client_devices", "seats",
                    "labs", "experiments"}) {}
  void SetUp() override {
    StoreSuite::SetUp();
    lab_ = pool().QueryRow("INSERT INTO labs (name) VALUES ('L') RETURNING id")[0].as<int64_t>();
    seat_ =
        pool()
            .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, '01') RETURNING id", lab_)[0]
            .as<int64_t>();
    pool().Exec(
        "INSERT INTO client_devices (device_id, seat_id, status, token_hash)"
        " VALUES ('cam-term', $1, 'active', $2)",
        seat_, auth::HashToken("tok"));
  }

  // Runs a handler method with the terminal's credentials, a JSON body and a query, the terminal
  // accepted first as the terminal group's guard does; the reply's status and body (a refusal
  // thrown as web::HttpError is read the same way). Any other error escapes as it would reach
  // the engine, the handler's fail text at that moment kept in fail_text_.
  std::pair<int, std::string> Call(void (Handler::*method)(web::Context&) const,
                                   const nlohmann::json& body, const std::string& query = "") {
    web::Request req;
    web::Response res;
    req.headers.Add("X-Device-ID", "cam-term");
    req.headers.Add("Authorization", "Bearer tok");
    req.headers.Add("Content-Type", "application/json");
    req.body = body.is_null() ? "" : body.dump();
    req.raw_query = query;
    web::Context c(req, res);
    try {
      c.Put(middleware::RequireDevice(store(), c, middleware::RefusalForm::kUsual, ""));
      (h_.*method)(c);
    } catch (const web::HttpError& e) {
      return {e.status(), e.body()};
    } catch (...) {
      fail_text_ = c.FailText();
      throw;
    }
    return {res.status, res.body};
  }
  int64_t RunningSession() {
    int64_t id = pool()
                     .QueryRow(
                         "INSERT INTO sessions (lab_id, status) VALUES ($1, 'running')"
                         " RETURNING id",
                         lab_)[0]
                     .as<int64_t>();
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id) VALUES ($1, 'cam-term', $2)",
        id, seat_);
    return id;
  }

  config::Config cfg_;
  FakeOrchestrator media_;
  FakeRecorder recorder_;
  FakeNotifier push_;
  s3::Client minio_{s3::Config{.endpoint = "127.0.0.1:1"}};  // nothing listens there
  middleware::TeacherCheck teacher_check_{store()};
  // The handler with this suite's configuration, media, recorder and push.
  Handler h_{SeatMediaDeps{.store = store(),
                           .minio = minio_,
                           .media = media_,
                           .push = push_,
                           .recorder = recorder_,
                           .cfg = cfg_,
                           .teacher_check = teacher_check_}};
  std::string fail_text_;
  int64_t lab_ = 0, seat_ = 0;
};

const nlohmann::json kTwoStreams = {{"streams",
                                     {{{"role", "top"}, {"publish_url", "rtsp://x/1"}},
                                      {{"role", " side "}, {"publish_url", "rtsp://x/2"}},
                                      {{"role", "top"}, {"publish_url", "rtsp://x/3"}}}}};

TEST_F(MediaWork, StreamsOutsideASessionGetNoSlot) {
  auto [status, body] = Call(&Handler::RegisterStream, kTwoStreams);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"registered":3})");
  EXPECT_TRUE(media_.calls.empty());
  EXPECT_TRUE(recorder_.calls.empty());
}

TEST_F(MediaWork, StreamsOfARunningSessionGetOneSlotEachAndAreRecorded) {
  const int64_t session = RunningSession();
  media_.fail_ensure = "go2rtc unreachable";  // not reported, and the recording still starts
  auto [status, body] = Call(&Handler::RegisterStream, kTwoStreams);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, R"({"ok":true,"registered":3})");
  const std::string s = std::to_string(session), seat = std::to_string(seat_);
  const std::string top = "session_" + s + "_seat_" + seat + "_top";
  const std::string side = "session_" + s + "_seat_" + seat + "_side";
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"ensure " + top, "ensure " + side}));
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{s + " " + seat + " top " + top,
                                                       s + " " + seat + " side " + side}));
}

TEST_F(MediaWork, AlwaysOnStreamsAreNamedBySeat) {
  cfg_.media.terminal_stream.enabled = true;
  cfg_.media.terminal_stream.always_on = true;
  auto [status, body] = Call(&Handler::RegisterStream, kTwoStreams);
  EXPECT_EQ(status, 200);
  const std::string prefix =
      "ensure lab_" + std::to_string(lab_) + "_seat_" + std::to_string(seat_);
  EXPECT_EQ(media_.calls, (std::vector<std::string>{prefix + "_top", prefix + "_side"}));
  EXPECT_TRUE(recorder_.calls.empty());  // no running session: nothing to record into
}

TEST_F(MediaWork, SavedSourcesAreReconciledAndTheTerminalResynced) {
  auto [status, body] =
      Call(&Handler::UpsertVideoSources, {{"items", {{{"role", "top"}, {"usb_device_key", "k"}}}}});
  EXPECT_EQ(status, 200) << body;
  EXPECT_EQ(media_.calls, (std::vector<std::string>{"reconcile " + std::to_string(lab_) + " " +
                                                    std::to_string(seat_)}));
  EXPECT_EQ(push_.sent, (std::vector<std::string>{R"(cam-term {"command":"resync_media"})"}));

  // A refused save runs neither.
  media_.calls.clear();
  push_.sent.clear();
  auto [refused, text] =
      Call(&Handler::UpsertVideoSources, {{"items", {{{"role", "side"}, {"source_type", "usb"}}}}});
  EXPECT_EQ(refused, 400) << text;
  EXPECT_TRUE(media_.calls.empty());
  EXPECT_TRUE(push_.sent.empty());
}

TEST_F(MediaWork, ReadyCamerasCarryTheirPreview) {
  pool().Exec(
      "INSERT INTO seat_video_sources (seat_id, role, source_type, rtsp_url, record_owner, enabled)"
      " VALUES ($1, 'top', 'rtsp', 'rtsp://c/top', 'server', TRUE),"
      " ($1, 'side', 'rtsp', 'rtsp://c/side', 'server', FALSE)",
      seat_);
  media_.previews = {{"top", "http://m/old", "http://m/old-rtc", "", "", ""},
                     {"top", "http://m/top", "http://m/top-rtc", "", "", ""},
                     {"side", "http://m/side", "http://m/side-rtc", "", "", ""}};
  auto [status, body] = Call(&Handler::ListSeatCameras, nullptr);
  ASSERT_EQ(status, 200) << body;
  nlohmann::json items = nlohmann::json::parse(body)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["preview_url"], "http://m/top");  // the later preview of a role wins
  EXPECT_EQ(items[0]["webrtc_url"], "http://m/top-rtc");
  EXPECT_FALSE(items[1].contains("preview_url"));  // disabled: no preview
  EXPECT_EQ(items[1]["status"], "disabled");
}

TEST_F(MediaWork, TeacherDesktopPublish) {
  const int64_t teacher = pool()
                              .QueryRow(
                                  "INSERT INTO users (username, password_hash, display_name, role)"
                                  " VALUES ('desk_t', $1, '王老师', 'teacher') RETURNING id",
                                  crypto::HashPassword("pw-1", 4))[0]
                              .as<int64_t>();
  const nlohmann::json cred = {{"teacher_username", "desk_t"}, {"teacher_password", "pw-1"}};
  auto [status, body] = Call(&Handler::PrepareTeacherDesktopPublish, cred);
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body, R"({"stream_name":"teacher_desktop",)"
                  R"("rtsp_publish_url":"rtsp://media:8554/teacher_desktop",)"
                  R"("playback_url":"http://media/play/teacher_desktop",)"
                  R"("webrtc_url":"http://media/webrtc/teacher_desktop",)"
                  R"("teacher_id":)" +
                      std::to_string(teacher) +
                      R"(,"teacher_name":"王老师",)"
                      R"("hint":"推流成功后，到管理端对应实验课点「开始教师演示」即可广播"})");
  media_.fail_ensure = "boom";
  auto [failed, text] = Call(&Handler::PrepareTeacherDesktopPublish, cred);
  EXPECT_EQ(failed, 502);
  EXPECT_EQ(text, R"({"error":"go2rtc 注册推流槽失败: boom"})");
  media_.media_server_unreachable = true;
  auto [unreachable, why] = Call(&Handler::PrepareTeacherDesktopPublish, cred);
  EXPECT_EQ(unreachable, 502);
  EXPECT_EQ(why, R"({"error":"go2rtc 注册推流槽失败: boom"})");
  media_.media_server_unreachable = false;
  // Only the media server's failures answer 502; any other failure reaches the engine.
  media_.fail_outside_media_server = true;
  EXPECT_THROW(Call(&Handler::PrepareTeacherDesktopPublish, cred), std::runtime_error);
  pool().Exec("DELETE FROM users WHERE id = $1", teacher);
}

// Renames a table for the scope of a test, so that every statement reading it fails.
class TableAway {
 public:
  TableAway(pg::Pool& pool, std::string table) : pool_(pool), table_(std::move(table)) {
    pool_.Exec("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_away");
  }
  ~TableAway() { pool_.Exec("ALTER TABLE " + table_ + "_away RENAME TO " + table_); }

 private:
  pg::Pool& pool_;
  std::string table_;
};

// A failed read of the proxy's access rule or of the object is no refusal of the terminal: it
// reaches the engine (the route's 500 text; 503 for an object store that cannot be reached).
TEST_F(MediaWork, MediaObjectFailuresReachTheEngine) {
  const std::string kLessonObject = "bucket=videos&key=lessons%2F1%2Fa.png";
  const int64_t exp = testing::SeedExperiment(store(), {.name = "E"});
  const std::string query = "bucket=videos&key=experiments%2F" + std::to_string(exp) + "%2Fa.png";
  EXPECT_THROW(Call(&Handler::StreamMediaObject, nullptr, query), s3::Unavailable);
  {
    TableAway away(pool(), "experiments");
    EXPECT_THROW(Call(&Handler::StreamMediaObject, nullptr, query), pg::SqlError);
  }
  {
    TableAway away(pool(), "session_devices");
    EXPECT_THROW(Call(&Handler::StreamMediaObject, nullptr, kLessonObject), pg::SqlError);
  }
  // The refusals stay refusals.
  auto [status, body] = Call(&Handler::StreamMediaObject, nullptr, kLessonObject);
  EXPECT_EQ(status, 403);
  EXPECT_EQ(body, R"({"error":"no active session"})");
}

// A source that cannot be saved answers the route's 500 text through the engine; the sources
// saved before it stay saved.
TEST_F(MediaWork, AFailedSaveOfAVideoSourceReachesTheEngine) {
  pool().Exec(
      "ALTER TABLE seat_video_sources"
      " ADD CONSTRAINT test_no_boom CHECK (usb_device_key <> 'boom')");
  const nlohmann::json body = {{"items",
                                {{{"role", "top"}, {"usb_device_key", "k"}},
                                 {{"role", "side"}, {"usb_device_key", "boom"}}}}};
  EXPECT_THROW(Call(&Handler::UpsertVideoSources, body), pg::SqlError);
  EXPECT_EQ(fail_text_, "save video source failed");
  EXPECT_EQ(pool().QueryRow("SELECT count(*) FROM seat_video_sources")[0].as<int64_t>(), 1);
  EXPECT_TRUE(push_.sent.empty());
  pool().Exec("ALTER TABLE seat_video_sources DROP CONSTRAINT test_no_boom");
}

}  // namespace
}  // namespace orvella::features::terminals::seatmedia
