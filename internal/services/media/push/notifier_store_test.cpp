// The notifier's operations that read the store: a terminal's session state with its publishing
// instructions, the lab-wide session sync and end practice, over a cloned database and a hub of
// stand-in connections.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/repository/labs/device.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "internal/services/media/push/notifier.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::push {
namespace {

using web::ojson;

class FakeTargets : public media::StubStreams {
 public:
  bool enabled = true;
  bool TerminalStreamEnabled() const override { return enabled; }
  const std::string& RTSPPublishHost() const override { return host_; }
  int64_t DefaultBitrateKbps() const override { return 1500; }
  std::vector<media::StreamPublishTarget> StreamPublishTargets(int64_t /*session_id*/,
                                                               int64_t seat_id) const override {
    media::StreamPublishTarget t;
    t.role = "front";
    t.stream_name = "lab_s" + std::to_string(seat_id) + "_front";
    t.publish_url = "rtsp://media.local:8554/x";
    return {t};
  }

 private:
  std::string host_ = "media.local:8554";
};

class NotifierStore : public testing::StoreSuite {
 protected:
  NotifierStore()
      : StoreSuite({"session_devices", "sessions", "client_devices", "seats", "labs"}) {}

  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  int64_t Lab() { return Id("INSERT INTO labs (name) VALUES ('lab') RETURNING id"); }
  int64_t Seat(int64_t lab, const std::string& no) {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no)[0]
        .as<int64_t>();
  }
  void Device(const std::string& id, std::optional<int64_t> seat) {
    repository::DeviceRegistration reg;
    reg.device_id = id;
    reg.device_sn = "SN-" + id;
    reg.platform = "windows";
    reg.seat_id = seat;
    reg.token_hash = std::string(64, 'a');
    repository::RegisterDevice(store(), reg);
  }
  int64_t Session(int64_t lab, const std::string& status, bool paused = false) {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes,"
            " started_at, paused_at, pause_remaining_seconds) VALUES ($1, 'exam', $2, 't',"
            " 30, now(), CASE WHEN $3 THEN now() END, CASE WHEN $3 THEN 600 END) RETURNING id",
            lab, status, paused)[0]
        .as<int64_t>();
  }
  void Row(int64_t session, const std::string& device, const std::string& seat_no,
           const std::string& status = "running") {
    pool().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status)"
        " VALUES ($1, $2, $3, $4)",
        session, device, seat_no, status);
  }
  // A connection of the terminal; one without a row yet is first registered at a new seat of
  // the room (room sends go to the terminals placed in the room).
  std::shared_ptr<Client> Connect(const std::string& device, int64_t lab, const std::string& seat) {
    if (pool().Query("SELECT 1 FROM client_devices WHERE device_id = $1", device).empty()) {
      Device(device, Seat(lab, seat));
    }
    auto c = std::make_shared<Client>();
    c->device_id = device;
    c->lab_id = lab;
    c->seat_no = seat;
    hub_.Register(c);
    return c;
  }
  static std::vector<ojson> Drain(Client& c) {
    std::vector<ojson> out;
    while (auto m = c.send->TryPop()) out.push_back(ojson::parse(**m));
    return out;
  }

  Hub hub_;
  FakeTargets targets_;
};

TEST_F(NotifierStore, SyncDeviceSessionWithPublishingInstructions) {
  const int64_t lab = Lab();
  const int64_t seat = Seat(lab, "03");
  Device("t-seated", seat);
  Device("t-seatless", std::nullopt);
  const int64_t s = Session(lab, "running");
  Row(s, "t-seated", "03", "submitted");
  Row(s, "t-seatless", "04");
  auto seated = Connect("t-seated", lab, "03");
  auto seatless = Connect("t-seatless", lab, "04");

  Notifier shared(hub_, store(), targets_);
  shared.SyncDeviceSession("t-seated");
  std::vector<ojson> got = Drain(*seated);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["type"], "session.sync");
  ojson p = got[0]["payload"];
  EXPECT_EQ(p["session_id"], s);
  EXPECT_EQ(p["device_status"], "submitted");
  EXPECT_EQ(p["stream_publish"].dump(),
            R"({"enabled":true,"rtsp_publish_host":"media.local:8554","bitrate_kbps":1500,)"
            R"("streams":[{"role":"front","stream_name":"lab_s)" +
                std::to_string(seat) + R"(_front","publish_url":"rtsp://media.local:8554/x"}]})");
  // "stream_publish" comes after "device_status".
  std::vector<std::string> keys;
  for (auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys[7], "device_status");
  EXPECT_EQ(keys[8], "stream_publish");

  // No seat, streaming off, or the connection's own sync: no instructions.
  shared.SyncDeviceSession("t-seatless");
  got = Drain(*seatless);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0]["payload"].contains("stream_publish"));
  targets_.enabled = false;
  shared.SyncDeviceSession("t-seated");
  EXPECT_FALSE(Drain(*seated).at(0)["payload"].contains("stream_publish"));
  targets_.enabled = true;
  shared.SyncDeviceSessionOnConnect("t-seated");
  EXPECT_FALSE(Drain(*seated).at(0)["payload"].contains("stream_publish"));
  targets_.enabled = false;

  // In no running session: nothing.
  pool().Exec("UPDATE sessions SET status = 'finished'");
  shared.SyncDeviceSession("t-seated");
  EXPECT_TRUE(Drain(*seated).empty());
}

TEST_F(NotifierStore, SessionSyncToLabOncePerRunningSession) {
  const int64_t lab = Lab();
  const int64_t other = Lab();
  const int64_t a = Session(lab, "running");
  const int64_t b = Session(lab, "running", /*paused=*/true);
  Session(lab, "pending");
  Session(other, "running");
  auto c1 = Connect("t1", lab, "01");
  auto c2 = Connect("t2", lab, "02");
  Connect("t3", other, "01");

  Notifier n(hub_, store(), targets_);
  EXPECT_EQ(n.SessionSyncToLab(lab), (SendCounts{4, 2}));
  std::vector<ojson> got = Drain(*c1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["payload"]["session_id"], a);
  EXPECT_FALSE(got[0]["payload"].contains("paused"));
  EXPECT_FALSE(got[0]["payload"].contains("device_status"));
  EXPECT_FALSE(got[0]["payload"].contains("stream_publish"));
  EXPECT_EQ(got[1]["payload"]["session_id"], b);
  EXPECT_EQ(got[1]["payload"]["paused"], true);
  EXPECT_EQ(got[1]["payload"]["remaining_seconds"], 600);  // frozen while paused
  EXPECT_EQ(Drain(*c2).size(), 2u);

  EXPECT_EQ(n.SessionSyncToLab(Lab()), (SendCounts{}));  // no running session
}

TEST_F(NotifierStore, EndPracticeCountsEveryTerminalOfTheSession) {
  const int64_t lab = Lab();
  const int64_t s = Session(lab, "running");
  std::vector<std::shared_ptr<Client>> connected;
  for (int i = 0; i < 30; ++i) {
    std::string id = "t" + std::to_string(i);
    Row(s, id, std::to_string(100 + i));
    if (i % 5 < 2) connected.push_back(Connect(id, lab, std::to_string(100 + i)));
  }
  Row(s, "", "200");  // a row without a terminal is not counted
  ASSERT_EQ(connected.size(), 12u);
  Notifier n(hub_, store(), targets_);
  EXPECT_EQ(n.EndPracticeInSession(s), (SendCounts{12, 30}));
  EXPECT_EQ(Drain(*connected[0]).at(0)["payload"], (ojson{{"command", "end_practice"}}));
}

}  // namespace
}  // namespace orvella::push
