/*
 * Tests the address parsing, the joining of upstream addresses and the conditions for registering
 * the route. The first two are pure string functions checked against tables of cases, and the last
 * inspects the router's table, so no request is relayed and no media server is needed.
 */
#include "internal/media/go2rtc_proxy.h"

#include <gtest/gtest.h>

namespace orvella::media {
namespace {

TEST(Go2rtcProxyTarget, ParsesOnlyAddressesWithSchemeAndHost) {
  // The cases fail for different reasons: no "://" at all, nothing between "://" and the next "/"
  // or the end, an empty scheme, or a scheme that starts with a digit.
  for (const char* bad : {"", "   ", "127.0.0.1:1984", "localhost:1984", "http://", "http:///x",
                          "://h", "1http://h"}) {
    EXPECT_FALSE(ParseProxyTarget(bad).has_value()) << bad;
  }
  // Covers trimming, user information, port, path, query and a dropped fragment in one address.
  auto t = ParseProxyTarget("  https://user:pw@media.local:1984/base/?k=v#frag ");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->scheme, "https");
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
    // The target's own query has to come first: "?k=v" joined with "src=x" gives "?k=v&src=x".
    EXPECT_EQ(ProxyURL(*t, c.path, c.query), c.want) << c.target << " " << c.path;
  }
}

TEST(Go2rtcProxyTarget, RegistersOnlyWithEngineAndUsableAddress) {
  web::Router router;
  web::Group engine = router.Root();
  EXPECT_FALSE(RegisterGo2rtcProxy(nullptr, "http://m:1984"));
  EXPECT_FALSE(RegisterGo2rtcProxy(&engine, "m:1984"));
  // Both refusals return before a route is added.
  EXPECT_EQ(router.RouteCount(), 0u);
  EXPECT_TRUE(RegisterGo2rtcProxy(&engine, " http://m:1984 "));
  // The route is only looked up here, not run.
  EXPECT_TRUE(router.Find("OPTIONS", "/go2rtc/api/ws").has_value());
}

}  // namespace
}  // namespace orvella::media
