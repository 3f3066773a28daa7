// The fake media server answers as the recorder and the gateway expect, and records the calls.
#include "tests/fakes/media_server.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/httpclient/httpclient.h"

namespace orvella::testing {
namespace {

// Sends one request without a body. The time limit turns a server that does not answer into a
// failed test instead of a hanging one.
httpclient::Response Call(const std::string& method, const std::string& url) {
  httpclient::Request req;
  req.method = method;
  req.url = url;
  req.timeout = std::chrono::seconds(20);
  return httpclient::Do(req);
}

TEST(FakeMediaServer, SpeaksTheStreamAPIAndRecordsCalls) {
  FakeMediaServer go2rtc;
  const std::string base = go2rtc.BaseURL();
  EXPECT_EQ(Call("GET", base + "/api").status, 200);

  EXPECT_EQ(
      Call("PUT", base + "/api/streams?name=lab_1_seat_2_top&src=rtsp%3A%2F%2Fcam%2F1").status,
      200);
  nlohmann::json list = nlohmann::json::parse(Call("GET", base + "/api/streams").body);
  // The source was sent percent-encoded and must come back decoded.
  EXPECT_EQ(list["lab_1_seat_2_top"]["producers"][0]["url"], "rtsp://cam/1");
  EXPECT_TRUE(go2rtc.HasStream("lab_1_seat_2_top"));

  httpclient::Response frame = Call("GET", base + "/api/frame.jpeg?src=lab_1_seat_2_top");
  EXPECT_EQ(frame.status, 200);
  EXPECT_EQ(frame.headers.Get("Content-Type"), "image/jpeg");
  // FF D8 is the marker that opens a JPEG image.
  EXPECT_EQ(frame.body.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(Call("GET", base + "/api/frame.jpeg?src=nope").status, 404);

  httpclient::Response mp4 = Call("GET", base + "/api/stream.mp4?src=lab_1_seat_2_top");
  EXPECT_EQ(mp4.status, 200);
  EXPECT_EQ(mp4.body, FakeMediaServer::SampleMP4());
  // An MP4 box starts with a four-byte size, followed by its four-byte type.
  EXPECT_EQ(mp4.body.substr(4, 4), "ftyp");
  EXPECT_EQ(Call("GET", base + "/api/stream.mp4?src=nope").status, 404);

  EXPECT_EQ(Call("DELETE", base + "/api/streams?name=lab_1_seat_2_top").status, 200);
  EXPECT_FALSE(go2rtc.HasStream("lab_1_seat_2_top"));

  // The set reply takes the place of the normal answer, yet the request is still recorded, as the
  // counts below show.
  go2rtc.SetReply("/api/streams", 500, "boom");
  httpclient::Response broken = Call("GET", base + "/api/streams");
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.body, "boom");

  std::vector<FakeMediaServer::Request> puts = go2rtc.RequestsTo("/api/streams");
  // PUT, GET, DELETE and the GET answered with 500; the calls to frame.jpeg and stream.mp4 have
  // paths of their own.
  ASSERT_EQ(puts.size(), 4u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(puts[0].params.at("src"), "rtsp://cam/1");
  // One call to /api, four to /api/streams, two to frame.jpeg and two to stream.mp4.
  EXPECT_EQ(go2rtc.Requests().size(), 9u);
}

TEST(FakeMediaServer, HeldStreamsStayOpenUntilTheClientGoes) {
  FakeMediaServer go2rtc;
  go2rtc.AddStream("s");
  go2rtc.HoldStreams(true);
  httpclient::Request req;
  req.url = go2rtc.BaseURL() + "/api/stream.mp4?src=s";
  size_t got = 0;
  // The sink accepts this first sixth of the sample and refuses the chunk that goes beyond it,
  // which ends the request with Aborted.
  const size_t head = FakeMediaServer::SampleMP4().size() / 6;
  req.sink = [&](std::string_view chunk) {
    got += chunk.size();
    return got <= head;  // stop once the live part flows
  };
  EXPECT_THROW(httpclient::Do(req), httpclient::Aborted);
  EXPECT_GT(got, head);
  // Less than the whole sample arrived, so the client left while the stream was still being held
  // open.
  EXPECT_LT(got, FakeMediaServer::SampleMP4().size());
  // The server notices the closed connection with a delay, so the test polls for up to 200 times
  // 10 ms, about two seconds.
  for (int i = 0; i < 200 && go2rtc.OpenStreams() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(go2rtc.OpenStreams(), 0);
}

}  // namespace
}  // namespace orvella::testing
