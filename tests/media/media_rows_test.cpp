// The teachers' media rows (snapshot frame and media status), the health check of the media
// server, and the stream orchestrator behind the lab handler: with media switched off, and against
// a small stand-in media server that speaks go2rtc's HTTP API.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/web/web.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The stand-in media server: a stream list in memory, a switchable API status and frame reply.
class MediaServerFake {
 public:
  MediaServerFake() {
    auto router = std::make_shared<web::Router>();
    web::Group g = router->Root();
    g.GET("/api", [this](web::Context& c) {
      std::lock_guard lock(mu_);
      c.Status(api_status_);
    });
    g.GET("/api/streams", [this](web::Context& c) {
      std::lock_guard lock(mu_);
      c.Data(200, "application/json", streams_.dump());
    });
    g.PUT("/api/streams", [this](web::Context& c) {
      std::lock_guard lock(mu_);
      const std::string src = c.Query("src");
      streams_[c.Query("name")] = src == "rtsp:" ? json{{"producers", json::array()}}
                                                 : json{{"producers", {{{"url", src}}}}};
      c.Status(200);
    });
    g.DELETE_("/api/streams", [this](web::Context& c) {
      std::lock_guard lock(mu_);
      streams_.erase(c.Query("name"));
      c.Status(200);
    });
    g.GET("/api/frame.jpeg", [this](web::Context& c) {
      std::lock_guard lock(mu_);
      frame_src_ = c.Query("src");
      c.res().status = frame_status_;
      c.res().headers.Set("Content-Type", !frame_type_.empty()  ? frame_type_
                                          : frame_status_ < 400 ? "image/jpeg"
                                                                : "text/plain");
      c.res().body = frame_body_;
      c.res().written = true;
    });
    web::ServerOptions opts;
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 1;
    opts.worker_threads = 4;
    server_ = std::make_unique<web::Server>(opts, router);
    server_->Listen();
    thread_ = std::thread([this] { server_->ListenAndServe(); });
  }
  ~MediaServerFake() {
    server_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

  void SetAPIStatus(int s) {
    std::lock_guard lock(mu_);
    api_status_ = s;
  }
  void SetFrame(int status, std::string body, std::string type = "") {
    std::lock_guard lock(mu_);
    frame_status_ = status;
    frame_body_ = std::move(body);
    frame_type_ = std::move(type);
  }
  std::string FrameSrc() {
    std::lock_guard lock(mu_);
    return frame_src_;
  }
  json Streams() {
    std::lock_guard lock(mu_);
    return streams_;
  }

 private:
  std::mutex mu_;
  int api_status_ = 200;
  int frame_status_ = 200;
  std::string frame_body_;
  std::string frame_type_;
  std::string frame_src_;
  json streams_ = json::object();
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
};

// ---- Media switched off

class MediaRowsOff : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer(
        {.extra_yaml = "media:\n  enabled: false\n  go2rtc_api: \"http://127.0.0.1:1/\"\n"});
    exam_staff_ = SeedStaff("media_exam_staff", "exam_staff");
  }
  static inline httpclient::Headers exam_staff_;
};

TEST_F(MediaRowsOff, StatusFrameAndHealth) {
  HttpResult r = Get("/api/v1/media/status", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"go2rtc":"ok","api":"http://127.0.0.1:1/"})");

  struct Case {
    std::string query;
    int status;
    std::string error;
  } cases[] = {
      {"", 400, "缺少流名称 src"},
      {"?src=%20%20", 400, "缺少流名称 src"},
      {"?src=lab_1_seat_2_top", 502, "截帧失败: media disabled"},
  };
  for (const Case& c : cases) {
    r = Get("/api/v1/media/frame.jpeg" + c.query, teacher_);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.query;
  }

  // With media off the media server's check still reads "ok".
  r = Get("/health", {});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checks"]["go2rtc"], "ok");
}

TEST_F(MediaRowsOff, TeachersOnly) {
  for (const char* path : {"/api/v1/media/status", "/api/v1/media/frame.jpeg?src=s"}) {
    EXPECT_EQ(Get(path, {}).status, 401) << path;
    EXPECT_EQ(Get(path, exam_staff_).status, 403) << path;
    EXPECT_NE(Get(path, admin_).status, 403) << path;
  }
}

// ---- Against the stand-in media server, streams always on

class MediaRowsOn : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    fake_ = new MediaServerFake();
    StartServer({.extra_yaml = "media:\n  enabled: true\n  go2rtc_api: \"" + fake_->URL() +
                               "\"\n  go2rtc_public: \"https://media.school\"\n"
                               "  terminal_stream:\n    enabled: true\n    always_on: true\n"
                               "    rtsp_publish_host: \"10.0.0.2:8554\"\n"});
  }
  static void TearDownTestSuite() {
    StopServer();
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    fake_->SetAPIStatus(200);
    DeleteRows({"seat_video_sources", "client_devices", "seats", "labs"});
  }
  static inline MediaServerFake* fake_ = nullptr;
};

TEST_F(MediaRowsOn, FrameFromTheMediaServer) {
  fake_->SetFrame(200, std::string("\xFF\xD8jpeg\0bytes", 12));
  HttpResult r = Get("/api/v1/media/frame.jpeg?src=%20lab_3_seat_4_top%20", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/jpeg");
  EXPECT_EQ(r.headers.Get("Cache-Control"), "no-store");
  EXPECT_EQ(r.body, std::string("\xFF\xD8jpeg\0bytes", 12));
  EXPECT_EQ(fake_->FrameSrc(), "lab_3_seat_4_top");
  EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
  // A media server that calls its frame a page does not make this origin serve one.
  fake_->SetFrame(200, "<script>alert(1)</script>", "text/html");
  r = Get("/api/v1/media/frame.jpeg?src=cam", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Type"), "image/jpeg");
  EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");

  fake_->SetFrame(500, "");
  r = Get("/api/v1/media/frame.jpeg?src=cam", teacher_);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(Err(r), "截帧失败: go2rtc frame failed: HTTP 500");
  fake_->SetFrame(404, " no such stream \n");
  EXPECT_EQ(Err(Get("/api/v1/media/frame.jpeg?src=cam", teacher_)),
            "截帧失败: go2rtc frame failed: no such stream");
}

TEST_F(MediaRowsOn, StatusAndHealthFollowTheMediaServer) {
  HttpResult r = Get("/api/v1/media/status", teacher_);
  EXPECT_EQ(r.body, R"({"go2rtc":"ok","api":")" + fake_->URL() + R"("})");
  // The other checks (database, Redis, object store) are the stack's: on a busy machine the
  // object store can miss its 3-second deadline once, so the health is asked until all are up.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    r = Get("/health", {});
  } while (r.status != 200 && std::chrono::steady_clock::now() < until);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checks"]["go2rtc"], "ok");

  fake_->SetAPIStatus(503);
  r = Get("/api/v1/media/status", teacher_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["go2rtc"], "go2rtc status 503");
  r = Get("/health", {});
  EXPECT_EQ(r.status, 503) << r.body;
  EXPECT_EQ(r.Json()["status"], "degraded");
  EXPECT_EQ(r.Json()["checks"]["go2rtc"], "go2rtc status 503");
}

// A camera saved by an administrator reaches the media server through the orchestrator at once:
// the server's RTSP camera as a pull, the terminal's USB camera as a push slot; the seat's
// previews and the monitor wall point at the public address.
TEST_F(MediaRowsOn, SavedCamerasBecomeStreams) {
  HttpResult r = Post("/api/v1/labs", {{"name", "生物室"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t lab = r.Json()["id"].get<int64_t>();
  r = Post("/api/v1/labs/" + std::to_string(lab) + "/seats", {{"seat_no", "1"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t seat = r.Json()["id"].get<int64_t>();
  const std::string sources = "/api/v1/seats/" + std::to_string(seat) + "/video-sources";
  r = Post(sources, {{"role", "top"},
                     {"source_type", "rtsp"},
                     {"rtsp_url", "rtsp://10.0.0.7/top"},
                     {"record_owner", "server"}});
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(sources, {{"role", "front"},
                     {"source_type", "usb"},
                     {"usb_device_key", "usb-0"},
                     {"record_owner", "terminal"}});
  ASSERT_EQ(r.status, 200) << r.body;

  const std::string base = "lab_" + std::to_string(lab) + "_seat_" + std::to_string(seat) + "_";
  json streams = fake_->Streams();
  EXPECT_EQ(streams[base + "top"]["producers"][0]["url"], "rtsp://10.0.0.7/top");
  EXPECT_EQ(streams[base + "front"]["producers"], json::array());

  r = Get("/api/v1/seats/" + std::to_string(seat) + "/previews");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("https://media.school/stream.html?src=" + base + "top"), std::string::npos)
      << r.body;
}

}  // namespace
}  // namespace orvella::testing
