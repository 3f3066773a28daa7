// The gateway against a small go2rtc stand-in that speaks the same HTTP API: a stream list it
// keeps in memory, a log of every request it received, and switches for its refusals.
#include "internal/services/media/mediaserver/gateway.h"
#include "internal/services/media/mediaserver/testing_go2rtc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "platform/web/web.h"

namespace orvella::media {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// With a poll each 20 ms and a wait of 160 ms, a slot that never shows up costs a test about eight
// polls. The request counts checked in PushSlots are worked out from these two values, so change
// them together.
Gateway::Timing FastTiming() {
  Gateway::Timing t;
  t.ready_poll = 20ms;
  t.ready_wait = 160ms;
  return t;
}

class GatewayTest : public ::testing::Test {
 protected:
  // Must stay declared above gw_: members are built in declaration order, and gw_ takes its
  // address from fake_.URL().
  FakeGo2rtc fake_;
  // The two added slashes make each fixture test also run with an address whose trailing slashes
  // have to be dropped.
  Gateway gw_{fake_.URL() + "//", "", true, FastTiming()};
};

// Both gateways must give identical addresses, whether the base is written with trailing slashes
// or without.
TEST(GatewayAddresses, PublicAndPublishAddresses) {
  Gateway a("http://m:1984", "", true), b("http://m:1984///", "", true);
  for (const Gateway* g : {&a, &b}) {
    EXPECT_EQ(g->PublicPlaybackURL("lab_3_seat_1_top"),
              "http://m:1984/stream.html?src=lab_3_seat_1_top");
    // The name is encoded as a query value: a blank becomes "+", and the "/" in "x/y" below
    // becomes "%2F".
    EXPECT_EQ(g->PublicWebRTCPageURL("a b"), "http://m:1984/stream.html?src=a+b&mode=webrtc");
    EXPECT_EQ(g->PublicSubWebRTCPageURL("cam"),
              "http://m:1984/stream.html?src=cam_sub&mode=webrtc");
    EXPECT_EQ(g->PublicStreamMP4URL("x/y"), "http://m:1984/api/stream.mp4?src=x%2Fy");
  }
  // A non-empty second argument replaces the media server's own address in what viewers are given,
  // and its path "/m" is kept.
  Gateway pub("http://m:1984", "https://cdn.example/m/", true);
  EXPECT_EQ(pub.PublicStreamMP4URL("s"), "https://cdn.example/m/api/stream.mp4?src=s");

  Gateway off("http://m:1984", "", false);
  // Two separate reasons for an empty address: `off` is disabled but gets the usable name "s",
  // while `a` is enabled but gets an empty name.
  for (const Gateway* g : {&off, &a}) {
    std::string name = g == &off ? "s" : "";
    EXPECT_EQ(g->PublicPlaybackURL(name), "");
    EXPECT_EQ(g->PublicWebRTCPageURL(name), "");
    EXPECT_EQ(g->PublicSubWebRTCPageURL(name), "");
    EXPECT_EQ(g->PublicStreamMP4URL(name), "");
  }

  EXPECT_EQ(Gateway::RTSPPublishBase(" 10.0.0.5:8554/ "), "rtsp://10.0.0.5:8554");
  EXPECT_EQ(Gateway::RTSPPublishBase("rtsp://h:8554//"), "rtsp://h:8554");
  EXPECT_EQ(Gateway::RTSPPublishBase("  "), "");
  EXPECT_EQ(Gateway::RTSPPublishURL("h:8554/", "lab_1_seat_2_top"),
            "rtsp://h:8554/lab_1_seat_2_top");
  // Either half missing gives no address at all, so a caller can test the result for emptiness.
  EXPECT_EQ(Gateway::RTSPPublishURL("", "s"), "");
  EXPECT_EQ(Gateway::RTSPPublishURL("h", ""), "");
}

TEST(GatewayAddresses, AlreadyRegisteredAndSelfPull) {
  struct Case {
    std::string reply, name;
    bool want;
  } cases[] = {
      {"", "s", false},
      {"stream \"s1\" exists", "", false},
      {"stream \"s1\" already exists", "s1", true},
      {R"({"lab_s1_x": {}})", "s1", true},
      {R"({"other": {}})", "s1", false},
      {"not json s1", "s1", false},
  };
  // The name counts as registered when the text holds it in quotes, or when the reply is a JSON
  // object with a key that contains it, as "lab_s1_x" contains "s1". A bare mention in other text
  // is not enough, and an empty reply or name never matches.
  for (const Case& c : cases) {
    EXPECT_EQ(Gateway::AlreadyRegistered(c.reply, c.name), c.want) << c.reply;
  }
  // A self pull needs all three: the rtsp scheme, a loopback host and a path beginning with
  // "lab_". Each of the three false cases below breaks exactly one of them.
  EXPECT_TRUE(Gateway::IsSelfPullURL(" rtsp://127.0.0.1:8554/lab_3_seat_1_top "));
  EXPECT_TRUE(Gateway::IsSelfPullURL("rtsp://localhost/lab_1"));
  EXPECT_FALSE(Gateway::IsSelfPullURL("rtsp://10.0.0.9/lab_1"));
  EXPECT_FALSE(Gateway::IsSelfPullURL("rtsp://127.0.0.1/session_1"));
  EXPECT_FALSE(Gateway::IsSelfPullURL("http://127.0.0.1/lab_1"));
}

TEST(GatewayAddresses, DisabledMakesNoRequest) {
  // An address nothing listens on: any request would fail.
  Gateway off("http://127.0.0.1:1", "", false);
  EXPECT_NO_THROW(off.Ping());
  EXPECT_NO_THROW(off.EnsureStream("s", "rtsp://cam/1"));
  EXPECT_NO_THROW(off.EnsurePushStream("s"));
  EXPECT_NO_THROW(off.DeleteStream("s"));
  EXPECT_TRUE(off.ListStreams().empty());
  EXPECT_FALSE(off.StreamExists("s"));
  // The calls above turn into no-ops or empty answers, but a frame fetch has no such neutral
  // result and throws. ADD_FAILURE is reached only if the call returns normally.
  try {
    off.FetchFrameJPEG("s");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "media disabled");
  }
  // The same dead address with the gateway enabled: Ping lets the transport error through, while
  // StreamExists turns it into "no".
  Gateway down("http://127.0.0.1:1", "", true);
  EXPECT_THROW(down.Ping(), httpclient::TransportError);
  EXPECT_FALSE(down.StreamExists("s"));
}

TEST_F(GatewayTest, PingAndList) {
  EXPECT_NO_THROW(gw_.Ping());
  fake_.Set([&] { fake_.ping_status = 503; });
  try {
    gw_.Ping();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "go2rtc status 503");
  }

  // Stream "a" mixes one proper producer with a bare string, an object without "url" and a numeric
  // "url". All four must keep their positions, since the checks below go by index.
  fake_.Set([&] {
    fake_.streams = json::parse(R"({
      "a": {"producers": [{"url": "  rtsp://cam/1 "}, "x", {"id": 1}, {"url": 7}]},
      "b": {"producers": "none"},
      "c": {}
    })");
  });
  StreamList list = gw_.ListStreams();
  ASSERT_EQ(list.size(), 3u);
  const StreamInfo& a = list["a"];
  // producers_list is true only for a JSON array, which sets "a" apart from the text in "b" and
  // the absent member in "c".
  ASSERT_TRUE(a.producers_list);
  ASSERT_EQ(a.producers.size(), 4u);
  EXPECT_EQ(a.producers[0].url, "rtsp://cam/1");
  EXPECT_FALSE(a.producers[1].object);
  EXPECT_FALSE(a.producers[2].has_url);
  // A numeric address is kept as its text "7", and url_is_text records that it was not a string.
  EXPECT_EQ(a.producers[3].url, "7");
  EXPECT_FALSE(a.producers[3].url_is_text);
  EXPECT_FALSE(list["b"].producers_list);
  EXPECT_FALSE(list["c"].producers_list);
  EXPECT_TRUE(gw_.StreamExists("a"));
  EXPECT_FALSE(gw_.StreamExists("z"));

  // An array, a stream whose info is not an object, and plain text all make the list unreadable.
  // StreamExists then answers false even for "a", which was found a moment ago.
  for (const char* bad : {"[]", "{\"a\": 1}", "not json"}) {
    fake_.Set([&] { fake_.list_body = bad; });
    EXPECT_ANY_THROW(gw_.ListStreams()) << bad;
    EXPECT_FALSE(gw_.StreamExists("a")) << bad;
  }
}

TEST_F(GatewayTest, EnsureStreamKeepsReplacesOrCreates) {
  struct Case {
    const char* what;
    json listed;  // the stream's info, or null when not listed
    // Expected changing requests in order. Reads are left out, so an empty list means the stream
    // was left as it was.
    std::vector<std::string> changes;
  } cases[] = {
      {"same source, blanks aside", {{"producers", {{{"url", " rtsp://cam/1 "}}}}}, {}},
      {"placeholder", {{"producers", {{{"url", "rtsp:"}}}}}, {"DELETE s", "PUT s rtsp://cam/1"}},
      {"other source",
       {{"producers", {{{"url", "rtsp://cam/2"}}}}},
       {"DELETE s", "PUT s rtsp://cam/1"}},
      {"producer without url", {{"producers", {{{"id", 1}}}}}, {"DELETE s", "PUT s rtsp://cam/1"}},
      {"no producers", {{"producers", json::array()}}, {"PUT s rtsp://cam/1"}},
      {"first producer not an object", {{"producers", {"rtsp://cam/1"}}}, {"PUT s rtsp://cam/1"}},
      {"not listed", nullptr, {"PUT s rtsp://cam/1"}},
  };
  for (const Case& c : cases) {
    fake_.Set([&] {
      fake_.log.clear();
      fake_.streams = json::object();
      // A null case is not stored, because assigning it would still create the key "s" and the
      // stream would count as listed.
      if (!c.listed.is_null()) fake_.streams["s"] = c.listed;
    });
    // Name and source go in with blanks around them, while the expected entries hold them trimmed.
    EXPECT_NO_THROW(gw_.EnsureStream(" s ", " rtsp://cam/1 ")) << c.what;
    EXPECT_EQ(fake_.Changes(), c.changes) << c.what;
  }

  // Only an empty source is skipped; a blank one is trimmed and sent.
  fake_.Set([&] {
    fake_.log.clear();
    fake_.streams = json::object();
  });
  EXPECT_NO_THROW(gw_.EnsureStream("s", "  "));
  EXPECT_NO_THROW(gw_.EnsureStream("s", ""));
  EXPECT_NO_THROW(gw_.EnsureStream("  ", "rtsp://cam/1"));
  // Three calls leave one entry: the blank source gives "PUT s " with nothing after the name, and
  // neither the empty source nor the blank name sends a change.
  EXPECT_EQ(fake_.Changes(), std::vector<std::string>{"PUT s "});
}

TEST_F(GatewayTest, EnsureStreamRefusals) {
  // Refused while listed: delete and one retry.
  fake_.Set([&] {
    // An empty producer list leads to a plain PUT at first, so the DELETE in the log can come only
    // from the retry.
    fake_.streams = {{"s", {{"producers", json::array()}}}};
    fake_.put_refusals = 1;
    fake_.put_reply = "boom";
  });
  EXPECT_NO_THROW(gw_.EnsureStream("s", "rtsp://cam/1"));
  EXPECT_EQ(fake_.Changes(),
            (std::vector<std::string>{"PUT s rtsp://cam/1", "DELETE s", "PUT s rtsp://cam/1"}));

  // Refused twice: the second refusal's text.
  fake_.Set([&] {
    fake_.log.clear();
    // Nothing is listed this time, yet the refusal quotes the stream's name, which is enough to
    // earn the retry.
    fake_.streams = json::object();
    fake_.put_refusals = 2;
    fake_.put_status = 409;
    fake_.put_reply = "stream \"s\" exists";
  });
  try {
    gw_.EnsureStream("s", "rtsp://cam/1");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "go2rtc ensure stream: 409 stream \"s\" exists");
  }
  // The first attempt and a single retry; a second refusal ends the call.
  EXPECT_EQ(fake_.Count("PUT"), 2);

  // Refused, neither listed nor registered: no retry.
  fake_.Set([&] {
    fake_.log.clear();
    fake_.put_refusals = 1;
    fake_.put_status = 500;
    fake_.put_reply = "bad source";
  });
  try {
    gw_.EnsureStream("s", "rtsp://cam/1");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "go2rtc ensure stream: 500 bad source");
  }
  EXPECT_EQ(fake_.Changes(), std::vector<std::string>{"PUT s rtsp://cam/1"});
}

TEST_F(GatewayTest, PushSlots) {
  struct Case {
    const char* what;
    json listed;
    bool rebuilt;
  } cases[] = {
      {"no producers", {{"producers", json::array()}}, false},
      {"no producers member", json::object(), false},
      {"placeholder", {{"producers", {{{"url", "rtsp:"}}}}}, false},
      {"outside camera", {{"producers", {{{"url", "rtsp://10.0.0.9/cam"}}}}}, false},
      {"self pull", {{"producers", {{{"url", "rtsp://127.0.0.1:8554/lab_3_seat_1_top"}}}}}, true},
      {"self pull beside a publisher",
       {{"producers", {{{"url", "rtsp://127.0.0.1:8554/lab_3_seat_1_top"}}, {{"url", "rtsp:"}}}}},
       false},
      {"not listed", nullptr, true},
  };
  for (const Case& c : cases) {
    fake_.Set([&] {
      fake_.log.clear();
      fake_.streams = json::object();
      if (!c.listed.is_null()) fake_.streams["p"] = c.listed;
    });
    EXPECT_NO_THROW(gw_.EnsurePushStream("p")) << c.what;
    // The expected changes follow from the case: a self pull gives DELETE then PUT, an unlisted
    // slot only the PUT, and a slot left alone nothing. The self pull with a second producer
    // beside it is left alone.
    std::vector<std::string> want;
    if (c.rebuilt && !c.listed.is_null()) want.push_back("DELETE p");
    if (c.rebuilt) want.push_back("PUT p rtsp:");
    EXPECT_EQ(fake_.Changes(), want) << c.what;
  }

  // A refusal whose text names the stream in quotes is success; the slot is then waited for.
  fake_.Set([&] {
    fake_.log.clear();
    fake_.streams = json::object();
    fake_.put_refusals = 1;
    fake_.put_reply = "stream \"q\" already registered";
  });
  try {
    gw_.EnsurePushStream("q");
    ADD_FAILURE();
  } catch (const Error& e) {
    // Nothing lists it: the wait ends with the not-ready error after checking once per poll.
    EXPECT_STREQ(e.what(), "go2rtc stream \"q\" not ready after restart");
  }
  // One read before the PUT, then a check at once and after each poll until the wait ends.
  int lists = fake_.Count("GET list");
  // Waiting 160 ms at 20 ms a poll gives about eight checks. The lower bound accepts six because
  // sleeps can overrun, and the upper one allows a last check at the deadline.
  EXPECT_GE(lists, 1 + 1 + 6);
  EXPECT_LE(lists, 1 + 1 + 8 + 1);

  fake_.Set([&] {
    fake_.put_refusals = 1;
    fake_.put_status = 500;
    // This text does not name the stream, so the refusal is reported as an error and not taken for
    // an existing slot.
    fake_.put_reply = "nope";
  });
  try {
    gw_.EnsurePushStream("r");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "go2rtc put push stream: 500 nope");
  }

  // A created slot the media server does not list yet: a cancelled caller stops waiting.
  fake_.Set([&] { fake_.list_created = false; });
  // Written by the helper thread while the waiting call reads it, hence atomic.
  std::atomic<bool> gone{false};
  std::thread cancel([&] {
    // 30 ms falls inside the 160 ms wait, so the caller leaves while the slot is still being
    // polled.
    std::this_thread::sleep_for(30ms);
    gone = true;
  });
  EXPECT_THROW(gw_.EnsurePushStream("t", [&] { return gone.load(); }), std::exception);
  // Joined before `gone` leaves scope, because the thread writes to it; destroying a thread that
  // is still joinable would end the program.
  cancel.join();

  EXPECT_NO_THROW(gw_.EnsurePushStream(""));
  EXPECT_NO_THROW(gw_.DeleteStream("unknown"));
}

TEST_F(GatewayTest, Frames) {
  // A reply without "Content-Type" (the stand-in names none for an empty body).
  Frame f = gw_.FetchFrameJPEG(" cam 1 ");
  EXPECT_EQ(f.bytes, "");
  // A missing type falls back to JPEG, and the empty body is accepted as it is.
  EXPECT_EQ(f.content_type, "image/jpeg");
  EXPECT_EQ(fake_.Changes().size(), 0u);
  // Only the outer blanks are trimmed; the one inside "cam 1" belongs to the name.
  EXPECT_EQ(fake_.Count("GET frame cam 1"), 1);

  fake_.Set([&] {
    fake_.frame_type = "image/png";
    fake_.frame_body = "PNGDATA";
  });
  f = gw_.FetchFrameJPEG("cam");
  EXPECT_EQ(f.bytes, "PNGDATA");
  EXPECT_EQ(f.content_type, "image/png");

  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {500, "", "go2rtc frame failed: HTTP 500"},
      {404, "  stream not found \n", "go2rtc frame failed: stream not found"},
  };
  // The reply's trimmed text becomes the reason when there is any; the status code stands in only
  // for an empty body.
  for (const Case& c : cases) {
    fake_.Set([&] {
      fake_.frame_status = c.status;
      fake_.frame_body = c.body;
    });
    try {
      gw_.FetchFrameJPEG("cam");
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.want);
    }
  }
  try {
    gw_.FetchFrameJPEG("   ");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "stream name required");
  }
  // Here the transport failure arrives as an Error with a prefix, unlike in Ping. Only the prefix
  // is compared, since the rest is the transport's own wording.
  Gateway down("http://127.0.0.1:1", "", true);
  try {
    down.FetchFrameJPEG("cam");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("go2rtc frame: ")) << e.what();
  }
}

}  // namespace
}  // namespace orvella::media
