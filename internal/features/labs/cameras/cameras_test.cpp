// The camera endpoints with a stand-in orchestrator and push channel: what they ask of the media
// side and in what order, and how its answers shape the views.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/features/labs/cameras/handler.h"
#include "internal/repository/labs/lab.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/labs/video_source.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "internal/services/media/presence/online.h"
#include "internal/services/media/push/testing_pusher.h"
#include "platform/pg/pg.h"
#include "platform/redis/redis.h"
#include "platform/web/errors.h"
#include "tests/harness/suites.h"

namespace orvella::features::labs::cameras {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

class FakeMedia : public media::StubStreams {
 public:
  void ReconcileSeat(int64_t lab_id, int64_t seat_id, const media::CancelCheck&) override {
    calls->push_back("reconcile " + std::to_string(lab_id) + "/" + std::to_string(seat_id));
    if (fail_reconcile) throw std::runtime_error("media server down");
  }
  std::vector<SeatPreview> SeatPreviewsForSeat(int64_t lab_id, int64_t seat_id) const override {
    calls->push_back("previews " + std::to_string(lab_id) + "/" + std::to_string(seat_id));
    if (fail_previews) throw std::runtime_error("no sources");
    std::vector<SeatPreview> out;
    for (const std::string& role : preview_roles) {
      const std::string name =
          "lab_" + std::to_string(lab_id) + "_seat_" + std::to_string(seat_id) + "_" + role;
      out.push_back({role, "http://media/stream.html?src=" + name,
                     "http://media/stream.html?src=" + name + "&mode=webrtc", "", name, "usb"});
    }
    return out;
  }
  std::set<std::string> ListRegisteredStreams(const media::CancelCheck&) const override {
    return registered;
  }
  void Ping(const media::CancelCheck&) const override {
    if (fail_ping) throw std::runtime_error("go2rtc status 502");
  }

  Strings* calls = nullptr;
  Strings preview_roles;
  std::set<std::string> registered;
  bool fail_reconcile = false, fail_previews = false, fail_ping = false;
};

class FakePush : public push::StubPusher {
 public:
  bool SendDeviceCommand(std::string_view device_id, const web::ojson& payload) override {
    calls->push_back("push " + std::string(device_id) + " " + payload.dump());
    return false;
  }
  Strings* calls = nullptr;
};

struct Reply {
  int status = 0;
  json body;
};

class CameraHandler : public testing::StoreSuite {
 protected:
  CameraHandler() : StoreSuite({"seat_video_sources", "client_devices", "seats", "labs"}) {}

  void SetUp() override {
    StoreSuite::SetUp();
    media_.calls = &calls_;
    push_.calls = &calls_;
    lab_ = repository::CreateLab(store(), {"A", "", "lab", "", ""}).id;
    seat_ = repository::UpsertSeat(store(), lab_, "1", "", "").seat.id;
  }

  // Runs one handler method as the router would, refusals included.
  Reply Call(void (Handler::*method)(web::Context&) const, int64_t id, const std::string& body = "",
             const std::string& query = "") {
    web::Request req;
    req.method = body.empty() ? "GET" : "POST";
    req.params["id"] = std::to_string(id);
    req.raw_query = query;
    req.body = body;
    web::Response res;
    web::Context c(req, res);
    Reply out;
    try {
      (h_.*method)(c);
      out.status = res.status;
      out.body = json::parse(res.body);
    } catch (const web::HttpError& e) {
      out.status = e.status();
      out.body = json::parse(e.body());
    }
    return out;
  }
  void AddDevice(const std::string& id) {
    pool().Exec(
        "INSERT INTO client_devices (device_id, seat_id, status, last_seen_at)"
        " VALUES ($1, $2, 'active', now())",
        id, seat_);
  }
  std::string Seat() const { return std::to_string(lab_) + "/" + std::to_string(seat_); }

  Strings calls_;
  FakeMedia media_;
  FakePush push_;
  redis::Client redis_{redis::Options{}};  // presence is never read here
  online::Tracker online_{redis_, std::chrono::seconds(60)};
  Handler h_{{.store = store(), .online = online_, .media = media_, .push = push_}};
  int64_t lab_ = 0, seat_ = 0;
};

TEST_F(CameraHandler, SaveAndDeleteReconcileThenResync) {
  AddDevice("t-1");
  Reply r = Call(&Handler::UpsertVideoSource, seat_, R"({"role":"top","usb_device_key":"k"})");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(calls_, (Strings{"reconcile " + Seat(), R"(push t-1 {"command":"resync_media"})"}));

  calls_.clear();
  r = Call(&Handler::DeleteVideoSource, r.body["id"].get<int64_t>());
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(calls_, (Strings{"reconcile " + Seat(), R"(push t-1 {"command":"resync_media"})"}));

  // A refused save tells no one.
  calls_.clear();
  r = Call(&Handler::UpsertVideoSource, seat_, R"({"role":"side"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CameraHandler, FailedReconcileAndMissingTerminalStillSave) {
  media_.fail_reconcile = true;
  Reply r = Call(&Handler::UpsertVideoSource, seat_, R"({"role":"top","usb_device_key":"k"})");
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(calls_, (Strings{"reconcile " + Seat()}));
  EXPECT_EQ(Count("seat_video_sources"), 1);
}

TEST_F(CameraHandler, PreviewsReconcileFirst) {
  media_.preview_roles = {"front", "top"};
  Reply r = Call(&Handler::GetSeatPreviews, seat_);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(calls_, (Strings{"reconcile " + Seat(), "previews " + Seat()}));
  ASSERT_EQ(r.body["items"].size(), 2u);
  const std::string name = "lab_" + std::to_string(lab_) + "_seat_" + std::to_string(seat_);
  EXPECT_EQ(r.body["items"][1],
            json({{"role", "top"},
                  {"url", "http://media/stream.html?src=" + name + "_top"},
                  {"webrtc_url", "http://media/stream.html?src=" + name + "_top&mode=webrtc"},
                  {"stream_name", name + "_top"},
                  {"source_type", "usb"}}));
  media_.fail_previews = true;
  media_.fail_reconcile = true;
  r = Call(&Handler::GetSeatPreviews, seat_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"items", json::array()}}));
}

TEST_F(CameraHandler, MonitorWallChoosesTheRolesPreview) {
  media_.preview_roles = {"front"};
  Reply r = Call(&Handler::GetMonitorWall, lab_);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(calls_, (Strings{"previews " + Seat()}));  // nothing is reconciled
  json seat = r.body["items"][0];
  EXPECT_EQ(seat["preview"]["role"], "front");
  EXPECT_EQ(seat["preview_urls"].size(), 1u);

  media_.preview_roles = {"front", "side", "top"};
  r = Call(&Handler::GetMonitorWall, lab_, "", "role=side");
  EXPECT_EQ(r.body["role"], "side");
  EXPECT_EQ(r.body["items"][0]["preview"]["role"], "side");
  EXPECT_EQ(r.body["items"][0]["preview_urls"].size(), 3u);

  media_.fail_previews = true;
  r = Call(&Handler::GetMonitorWall, lab_);
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.body["items"][0].contains("preview"));
  EXPECT_FALSE(r.body["items"][0].contains("preview_urls"));
}

TEST_F(CameraHandler, StreamHealthReadsTheGateway) {
  repository::UpsertSeatVideoSource(store(), seat_, "top", "rtsp", "rtsp://u:p@cam/top", "",
                                    "server", true);
  repository::UpsertSeatVideoSource(store(), seat_, "side", "rtsp", "rtsp://cam/side", "", "",
                                    true);
  const std::string top = "lab_" + std::to_string(lab_) + "_seat_" + std::to_string(seat_) + "_top";
  media_.registered = {top, "unrelated"};
  Reply r = Call(&Handler::StreamHealth, lab_);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.body["gateway_ok"], true);
  EXPECT_EQ(r.body["ok_seats"], 1);
  json seat = r.body["items"][0];
  EXPECT_EQ(seat["pullable"], 2);
  for (const json& role : seat["roles"]) {
    if (role["role"] == "top") {
      EXPECT_EQ(role["registered"], true);
      EXPECT_EQ(role["rtsp_url_hint"], "rtsp://***@cam/top");
    } else {
      EXPECT_EQ(role["registered"], false);  // listed or not, the seat stays ok
    }
  }
  media_.fail_ping = true;
  r = Call(&Handler::StreamHealth, lab_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body["gateway_ok"], false);
  EXPECT_EQ(r.body["ok_seats"], 1);
}

TEST(MaskRTSP, HidesUserInformationOnly) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"rtsp://10.0.0.1:554/ch1", "rtsp://10.0.0.1:554/ch1"},
      {"  rtsp://admin:secret@10.0.0.1/ch1?x=@y  ", "rtsp://***@10.0.0.1/ch1?x=@y"},
      {"rtsp://a:b@c@host/x", "rtsp://***@c@host/x"},
      {"admin:secret@10.0.0.1", "admin:secret@10.0.0.1"},
      {"@rtsp://host/x", "@rtsp://host/x"},
      {" \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskRTSP(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvella::features::labs::cameras
