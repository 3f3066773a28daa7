/*
 * Checks the proxy's decisions without contacting a media server: which target addresses are
 * accepted, how the upstream address is joined, which requests may pass and what is left of the
 * query. The cases are mostly tables run through pure functions, so a new rule usually needs only
 * a new row. Registration is checked against a bare router, by its return value and by the rows it
 * leaves behind.
 */
#include "internal/services/media/mediaserver/go2rtc_proxy.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvella::media {
namespace {

TEST(Go2rtcProxyTarget, ParsesOnlyAddressesWithSchemeAndHost) {
  for (const char* bad : {"", "   ", "127.0.0.1:1984", "localhost:1984", "http://", "http:///x",
                          "://h", "1http://h"}) {
    EXPECT_FALSE(ParseProxyTarget(bad).has_value()) << bad;
  }
  // One address with every part present: the outer blanks and "#frag" are dropped, and the last
  // "@" separates the user information from the host.
  auto t = ParseProxyTarget("  https://user:pw@media.local:1984/base/?k=v#frag ");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->scheme, "https");
  // The host goes into the Host header and so carries no user information; the authority below
  // keeps it for the upstream address.
  EXPECT_EQ(t->host, "media.local:1984");
  EXPECT_EQ(t->authority, "user:pw@media.local:1984");
  EXPECT_EQ(t->path, "/base/");
  EXPECT_EQ(t->query, "k=v");
}

TEST(Go2rtcProxyTarget, JoinsPathsWithOneSlashAndQueriesWithAmpersand) {
  struct Case {
    const char* target;
    const char* path;
    const char* query;
    const char* want;
  } cases[] = {
      {"http://m:1984", "/api/ws", "src=x", "http://m:1984/api/ws?src=x"},
      {"http://m:1984/", "/", "", "http://m:1984/"},
      {"http://m:1984/base", "/api", "", "http://m:1984/base/api"},
      {"http://m:1984/base/", "/api", "", "http://m:1984/base/api"},
      {"http://m:1984/base", "api", "", "http://m:1984/base/api"},
      {"http://m:1984/?k=v", "/api", "src=x", "http://m:1984/api?k=v&src=x"},
      {"http://m:1984/?k=v", "/api", "", "http://m:1984/api?k=v"},
  };
  for (const Case& c : cases) {
    auto t = ParseProxyTarget(c.target);
    ASSERT_TRUE(t.has_value()) << c.target;
    EXPECT_EQ(ProxyURL(*t, c.path, c.query), c.want) << c.target << " " << c.path;
  }
}

TEST(Go2rtcProxyTarget, RegistersOnlyWithEngineTokenCheckAndUsableAddress) {
  web::Router router;
  web::Group engine = router.Root();
  // Builds a new list for each call, because registration takes the steps by value and moves them
  // into its own chain.
  auto check = [] { return std::vector<web::Handler>{[](web::Context& c) { c.Next(); }}; };
  EXPECT_FALSE(RegisterGo2rtcProxy(nullptr, "http://m:1984", check()));
  EXPECT_FALSE(RegisterGo2rtcProxy(&engine, "m:1984", check()));
  EXPECT_FALSE(RegisterGo2rtcProxy(&engine, "http://m:1984", {}));
  // Checked before the one valid registration, so it proves that all three refusals left the
  // router untouched.
  EXPECT_EQ(router.RouteCount(), 0u);
  EXPECT_TRUE(RegisterGo2rtcProxy(&engine, " http://m:1984 ", check()));
  // The row matches any method, even those that viewing does not need; refusing OPTIONS is left to
  // the handler behind it.
  EXPECT_TRUE(router.Find("OPTIONS", "/go2rtc/api/ws").has_value());
}

// Viewing only: GET or HEAD of pages, scripts and playback; the websocket upgrade of the
// player's "/api/ws" alone; however the path is spelt.
TEST(Go2rtcProxyRule, AllowsViewingOnly) {
  struct Case {
    const char* method;
    const char* path;
    bool upgrade;
    bool want;
  } cases[] = {
      {"GET", "/", false, true},
      {"GET", "/stream.html", false, true},
      {"HEAD", "/video-rtc.js", false, true},
      {"GET", "/api/ws", false, true},
      {"GET", "/api/ws", true, true},
      {"GET", "/api/./ws", true, true},
      {"GET", "/api/stream.mp4", false, true},
      {"HEAD", "/api/stream.m3u8", false, true},
      {"GET", "/api/frame.jpeg", false, true},
      {"GET", "/api/hls/segment.ts", false, true},
      {"GET", "/a%20b/c", false, true},
      // Other methods, even on viewing paths.
      {"POST", "/api/webrtc", false, false},
      {"POST", "/stream.html", false, false},
      {"PUT", "/api/streams", false, false},
      {"DELETE", "/api/streams", false, false},
      {"PATCH", "/api/config", false, false},
      {"OPTIONS", "/api/ws", false, false},
      {"HEAD", "/api/ws", true, false},
      {"POST", "/api/ws", true, false},
      // Upgrades elsewhere.
      {"GET", "/", true, false},
      {"GET", "/api/stream.mp4", true, false},
      {"GET", "/api/ws/x", true, false},
      {"GET", "/api", true, false},
      // Management and configuration, however spelt.
      {"GET", "/api", false, false},
      {"GET", "/api/", false, false},
      {"GET", "/api/streams", false, false},
      {"GET", "/api/config", false, false},
      {"GET", "/api/webrtc", false, false},
      {"GET", "/api/hls", false, false},
      {"GET", "/%61pi/streams", false, false},
      {"GET", "/%2561pi/streams", false, false},
      {"GET", "/x/../api/streams", false, false},
      {"GET", "/./api//config", false, false},
      {"GET", "/../api/streams", false, false},
      {"GET", "/x/%2e%2e/api/config", false, false},
  };
  // Paths are judged after one decoding. "/%61pi/streams" becomes "/api/streams" and is refused as
  // management, while "/%2561pi/streams" becomes "/%61pi/streams", which still holds a "%" and is
  // refused as doubly encoded. "/x/../api/streams" resolves to the parts "api" and "streams".
  for (const Case& c : cases) {
    EXPECT_EQ(Go2rtcRequestAllowed(c.method, c.path, c.upgrade), c.want)
        << c.method << " " << c.path << (c.upgrade ? " (upgrade)" : "");
  }
}

TEST(Go2rtcProxyRule, StripsTheTokenKeysOnly) {
  struct Case {
    const char* query;
    const char* want;
  } cases[] = {
      {"", ""},
      {"src=x", "src=x"},
      {"token=abc", ""},
      {"src=x&token=abc", "src=x"},
      {"token=abc&src=x&mode=webrtc", "src=x&mode=webrtc"},
      {"access_token=abc&src=x", "src=x"},
      {"%74oken=abc&src=a%20b", "src=a%20b"},
      {"src=x&token", "src=x"},
      {"tokens=1&my_token=2", "tokens=1&my_token=2"},
      {"src=x&&token=a&", "src=x"},
  };
  // Keys are decoded only for the comparison, so "%74oken" is removed while "a%20b" keeps its
  // spelling. Whole keys are compared, which leaves "tokens" and "my_token" in place, and empty
  // pairs vanish together with their "&".
  for (const Case& c : cases) EXPECT_EQ(StripTokenQuery(c.query), c.want) << c.query;
}

}  // namespace
}  // namespace orvella::media
