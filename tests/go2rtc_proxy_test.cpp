// The media server's web interface under "/go2rtc/": every method reaches the media server (here
// a small stand-in that echoes what it received) without any token, replies stream back, and a
// media server that cannot be reached answers 502.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "platform/web/web.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The stand-in media server: echoes each request as JSON; "/api/stream.mp4" streams pieces.
class EchoUpstream {
 public:
  // Two fixed paths stand beside a catch-all, so a request for any other path is answered with a
  // description of itself.
  EchoUpstream() {
    auto router = std::make_shared<web::Router>();
    web::Group g = router->Root();
    g.GET("/api/stream.mp4", [](web::Context& c) {
      c.Stream(200, "video/mp4", [](web::StreamWriter& w) {
        // Write gives false once the reply can no longer be written, and the handler then stops. A
        // full run sends "piece0;piece1;piece2;", the text RepliesPassAsTheyAre expects.
        for (int i = 0; i < 3; ++i) {
          if (!w.Write("piece" + std::to_string(i) + ";")) return;
        }
      });
    });
    g.GET("/missing", [](web::Context& c) { c.String(404, "no such page"); });
    g.Any("/*path", [](web::Context& c) {
      const web::Request& r = c.req();
      c.SetHeader("X-Upstream", "go2rtc");
      // Path and query are echoed in their raw form, so a test can tell "/a%20b/c" from its
      // decoded spelling.
      c.JSON(200, json{{"method", r.method},
                       {"path", r.raw_path},
                       {"query", r.raw_query},
                       {"host", r.Header("Host")},
                       {"authorization", r.Header("Authorization")},
                       {"forwarded_for", r.Header("X-Forwarded-For")},
                       {"body", r.body}});
    });
    web::ServerOptions opts;
    // Port 0 lets the system pick a free port; HostPort() reports the one chosen.
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 1;
    opts.worker_threads = 4;
    server_ = std::make_unique<web::Server>(opts, router);
    // Listening happens on the constructing thread, before the serving thread starts, so the port
    // is known once the constructor returns. SetUpTestSuite reads it at once.
    server_->Listen();
    thread_ = std::thread([this] { server_->ListenAndServe(); });
  }
  ~EchoUpstream() {
    // Shutdown has to come before the join: the thread sits in ListenAndServe until the server is
    // told to stop.
    server_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    thread_.join();
  }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

 private:
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
};

// Sends one request with no Authorization header, which is what makes the calls of these tests
// anonymous. Content-Type is added only when there is a body.
httpclient::Response Call(const std::string& method, const std::string& url,
                          const std::string& body = "") {
  httpclient::Request req;
  req.method = method;
  req.url = url;
  req.body = body;
  if (!body.empty()) req.headers.emplace_back("Content-Type", "text/plain");
  req.timeout = std::chrono::seconds(10);
  return httpclient::Do(req);
}

// The address goes between double quotes without escaping, so it must hold no quote or backslash.
std::string MediaYAML(const std::string& api) {
  return "media:\n  enabled: true\n  go2rtc_api: \"" + api + "\"\n";
}

class Go2rtcProxy : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    upstream_ = new EchoUpstream();
    StartServer({.extra_yaml = MediaYAML("http://" + upstream_->HostPort() + "/")});
  }
  static void TearDownTestSuite() {
    // The proxying server stops before the upstream it forwards to is deleted.
    StopServer();
    delete upstream_;
    upstream_ = nullptr;
  }
  static inline EchoUpstream* upstream_ = nullptr;
};

TEST_F(Go2rtcProxy, ForwardsViewingBelowThePrefix) {
  // The want fields are what the upstream must have seen: the prefix is gone and the query is
  // unchanged. They stay empty in the HEAD row because they are not compared there.
  struct Case {
    std::string method, path, body, want_path, want_query;
  } cases[] = {
      {"GET", "/go2rtc/api/ws?src=x", "", "/api/ws", "src=x"},
      {"GET", "/go2rtc/", "", "/", ""},
      {"GET", "/go2rtc/stream.html?src=lab_1_seat_2_top&mode=webrtc", "", "/stream.html",
       "src=lab_1_seat_2_top&mode=webrtc"},
      {"POST", "/go2rtc/api/webrtc?src=cam", "v=0 offer", "/api/webrtc", "src=cam"},
      {"HEAD", "/go2rtc/api/frame.jpeg?src=cam", "", "", ""},
      {"GET", "/go2rtc/a%20b/c", "", "/a%20b/c", ""},
  };
  for (const Case& c : cases) {
    httpclient::Response r = Call(c.method, Srv().BaseURL() + c.path, c.body);
    ASSERT_EQ(r.status, 200) << c.method << " " << c.path << " " << r.body;
    // A HEAD reply has no body to parse, so its status is the whole check.
    if (c.method == "HEAD") continue;
    EXPECT_EQ(r.headers.Get("X-Upstream"), "go2rtc");
    json got = json::parse(r.body);
    EXPECT_EQ(got["method"], c.method);
    EXPECT_EQ(got["path"], c.want_path) << c.path;
    EXPECT_EQ(got["query"], c.want_query) << c.path;
    // The upstream sees its own host and port as Host, not the address the client called.
    EXPECT_EQ(got["host"], upstream_->HostPort());
    EXPECT_EQ(got["body"], c.body);
    EXPECT_EQ(got["authorization"], "");
    // Call sends no such header, so this value was added on the way and names the client's
    // loopback address.
    EXPECT_EQ(got["forwarded_for"], "127.0.0.1");
  }
}

// Without a token only viewing reaches the media server: stream management and its configuration
// (which hold the cameras' addresses and passwords) answer 403, however the path is spelt.
TEST_F(Go2rtcProxy, ManagementStaysClosed) {
  // The rows cover management paths by method, then respellings of them: "%61" is "a", so
  // "/%61pi/streams" means "/api/streams", and "x/.." cancels out. POST to stream.html is refused
  // although GET of the same page passes above.
  const struct {
    const char* method;
    const char* path;
  } refused[] = {
      {"GET", "/go2rtc/api/streams"},
      {"GET", "/go2rtc/api/config"},
      {"PUT", "/go2rtc/api/streams?name=a&src=rtsp%3A"},
      {"DELETE", "/go2rtc/api/streams?name=s"},
      {"PATCH", "/go2rtc/api/streams?name=s"},
      {"POST", "/go2rtc/api/streams?dst=s"},
      {"POST", "/go2rtc/stream.html"},
      {"GET", "/go2rtc/%61pi/streams"},
      {"GET", "/go2rtc/x/../api/streams"},
      {"GET", "/go2rtc/./api//config"},
      {"GET", "/go2rtc/../api/streams"},
  };
  for (const auto& c : refused) {
    httpclient::Response r = Call(c.method, Srv().BaseURL() + c.path);
    // Had one of these requests got through, the echo route would have answered 200.
    EXPECT_EQ(r.status, 403) << c.method << " " << c.path << " " << r.body;
    EXPECT_EQ(r.body, R"({"error":"forbidden"})") << c.path;
  }
}

TEST_F(Go2rtcProxy, RepliesPassAsTheyAre) {
  httpclient::Response r = Call("GET", Srv().BaseURL() + "/go2rtc/api/stream.mp4?src=cam");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "video/mp4");
  EXPECT_EQ(r.body, "piece0;piece1;piece2;");

  r = Call("GET", Srv().BaseURL() + "/go2rtc/missing");
  // An error from the upstream keeps its own status and text; it is not turned into a 502.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such page");
}

class Go2rtcProxyDown : public ServerSuite {
 protected:
  // Port 1 on the loopback host: nothing listens there.
  static void SetUpTestSuite() { StartServer({.extra_yaml = MediaYAML("http://127.0.0.1:1")}); }
};

TEST_F(Go2rtcProxyDown, UnreachableMediaServerAnswers502) {
  httpclient::Response r = Call("GET", Srv().BaseURL() + "/go2rtc/api/stream.mp4?src=cam");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "go2rtc unavailable");
}

class Go2rtcProxyUnusable : public ServerSuite {
 protected:
  // No scheme: no proxy row at all.
  static void SetUpTestSuite() { StartServer({.extra_yaml = MediaYAML("127.0.0.1:1984")}); }
};

TEST_F(Go2rtcProxyUnusable, AddressWithoutSchemeMountsNothing) {
  // ManagementStaysClosed gets 403 for this same path, so 404 here shows that the prefix is not
  // mounted at all, rather than guarded.
  EXPECT_EQ(Call("GET", Srv().BaseURL() + "/go2rtc/api/streams").status, 404);
  // The server runs (info needs none of the stores, so a loaded machine cannot fail it).
  EXPECT_EQ(Call("GET", Srv().BaseURL() + "/api/v1/info").status, 200);
}

}  // namespace
}  // namespace orvella::testing
