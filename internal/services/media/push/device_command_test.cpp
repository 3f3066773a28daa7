// Device commands through the push interface, as the terminal and lab handlers send them.
#include "internal/services/media/push/notifier.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "internal/services/media/mediaserver/testing_streams.h"
#include "tests/harness/suites.h"

namespace orvella::push {
namespace {

// The envelope on the queue, with "ts" checked and taken out.
web::ojson TakeOne(Client& c) {
  auto m = c.send->TryPop();
  if (!m) return nullptr;
  web::ojson j = web::ojson::parse(**m);
  EXPECT_TRUE(j["ts"].is_number_integer());
  EXPECT_GT(j["ts"].get<int64_t>(), 1600000000);
  j.erase("ts");
  return j;
}

class DeviceCommandTest : public testing::StoreSuite {};

TEST_F(DeviceCommandTest, CommandsAsDeviceCommandEnvelopes) {
  Hub hub;
  auto c = std::make_shared<Client>();
  c->device_id = "dev-1";
  c->lab_id = 3;
  c->seat_no = "01";
  hub.Register(c);
  const media::StubStreams streams;
  Notifier notifier(hub, store(), streams);
  Pusher& n = notifier;

  EXPECT_TRUE(n.SendCommand("dev-1", "end_practice"));
  EXPECT_EQ(TakeOne(*c).dump(),
            R"({"v":1,"type":"device.command","payload":{"command":"end_practice"}})");

  EXPECT_TRUE(n.SendDeviceCommand("dev-1", web::ojson{{"command", "resync_media"}, {"seat", 2}}));
  EXPECT_EQ(TakeOne(*c).dump(),
            R"({"v":1,"type":"device.command","payload":{"command":"resync_media","seat":2}})");

  // Not connected, empty device ID, full queue: false and nothing queued.
  EXPECT_FALSE(n.SendCommand("dev-2", "x"));
  EXPECT_FALSE(n.SendDeviceCommand("", web::ojson{{"command", "x"}}));
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(n.SendCommand("dev-1", "fill"));
  EXPECT_FALSE(n.SendCommand("dev-1", "x"));
  EXPECT_FALSE(n.SendDeviceCommand("dev-1", web::ojson{{"command", "x"}}));
  EXPECT_EQ(c->send->Size(), 16u);

  // Unregistered: false.
  hub.Unregister(c);
  EXPECT_FALSE(n.SendCommand("dev-1", "x"));
}

}  // namespace
}  // namespace orvella::push
