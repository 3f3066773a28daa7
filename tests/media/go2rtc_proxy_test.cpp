// The media server's player under "/go2rtc/": a staff token (header or query key "token") is
// needed, viewing requests reach the media server (here a small stand-in that echoes what it
// received) without the token, everything else answers 403, replies stream back, and a media
// server that cannot be reached answers 502.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

#include "internal/runtime/auth/auth.h"
#include "platform/httpclient/httpclient.h"
#include "platform/web/web.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The stand-in media server: echoes each request as JSON; "/api/stream.mp4" streams pieces.
class EchoUpstream {
 public:
  // Listen runs on the constructing thread and only the serving loop goes to the background, so
  // HostPort can be read as soon as construction ends. Port 0 lets the system pick a free port,
  // which keeps parallel runs from colliding.
  EchoUpstream() {
    auto router = std::make_shared<web::Router>();
    web::Group g = router->Root();
    g.GET("/api/stream.mp4", [](web::Context& c) {
      c.Stream(200, "video/mp4", [](web::StreamWriter& w) {
        for (int i = 0; i < 3; ++i) {
          // A false Write ends the stream early. When every write succeeds the body is
          // "piece0;piece1;piece2;", the exact text RepliesPassAsTheyAre compares.
          if (!w.Write("piece" + std::to_string(i) + ";")) return;
        }
      });
    });
    g.GET("/missing", [](web::Context& c) { c.String(404, "no such page"); });
    g.Any("/*path", [](web::Context& c) {
      const web::Request& r = c.req();
      c.SetHeader("X-Upstream", "go2rtc");
      // Path and query are echoed raw, before percent-decoding, so a test can tell whether
      // "/a%20b/c" arrived with its escape intact. A header that did not arrive is expected to
      // show up as an empty string.
      c.JSON(200, json{{"method", r.method},
                       {"path", r.raw_path},
                       {"query", r.raw_query},
                       {"host", r.Header("Host")},
                       {"authorization", r.Header("Authorization")},
                       {"forwarded_for", r.Header("X-Forwarded-For")},
                       {"body", r.body}});
    });
    web::ServerOptions opts;
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 1;
    opts.worker_threads = 4;
    server_ = std::make_unique<web::Server>(opts, router);
    server_->Listen();
    thread_ = std::thread([this] { server_->ListenAndServe(); });
  }
  ~EchoUpstream() {
    // The serving thread must end before the members go away, since destroying a std::thread that
    // is still joinable terminates the process. The deadline is an absolute time two seconds
    // ahead.
    server_->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    thread_.join();
  }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

 private:
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
};

// Sends one request and waits for the reply, for at most 10 seconds. The caller's headers are
// copied in before Content-Type is appended; the other order would overwrite it. An empty body
// adds no Content-Type.
httpclient::Response Call(const std::string& method, const std::string& url,
                          const std::string& body = "", const httpclient::Headers& as = {}) {
  httpclient::Request req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.headers = as;
  if (!body.empty()) req.headers.emplace_back("Content-Type", "text/plain");
  req.timeout = std::chrono::seconds(10);
  return httpclient::Do(req);
}

// The address is placed between double quotes without escaping, so it must not contain a quote or
// a backslash.
std::string MediaYAML(const std::string& api) {
  return "media:\n  enabled: true\n  go2rtc_api: \"" + api + "\"\n";
}

// The tests of this suite share one server and one echo upstream. GoogleTest builds a new fixture
// object for each test, so what they share has to be static.
class Go2rtcProxy : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // The upstream starts first because its port, unknown until it listens, goes into the server's
    // configuration. This address ends in a slash while the websocket suite's does not; both must
    // yield forwarded paths such as "/api/ws" with a single leading slash.
    upstream_ = new EchoUpstream();
    StartServer({.extra_yaml = MediaYAML("http://" + upstream_->HostPort() + "/")});
  }
  static void TearDownTestSuite() {
    // The proxying server stops before the upstream it points to is deleted.
    StopServer();
    delete upstream_;
    upstream_ = nullptr;
  }
  static inline EchoUpstream* upstream_ = nullptr;

  // The administrator's token as a query value.
  static std::string AdminToken() {
    for (const auto& [name, value] : admin_) {
      // Cuts the 7 characters of "Bearer " off the header value, leaving the bare token. With no
      // Authorization header the result is empty, which callers have to check, as an empty token
      // would only show up later as a 401.
      if (name == "Authorization") return value.substr(std::string("Bearer ").size());
    }
    return "";
  }
};

// The token comes as the bearer header or, for a browser's websocket and <video>, as the query
// key "token"; the media server sees neither.
TEST_F(Go2rtcProxy, ForwardsViewingBelowThePrefix) {
  const std::string token = AdminToken();
  ASSERT_FALSE(token.empty());
  struct Case {
    // The header flag selects how the token travels: true sends the administrator's headers, false
    // relies on the token inside the path's query. The want fields are what the upstream should
    // see, so "?src=cam&token=T" and "?token=T&src=cam" both become "src=cam", and a lone
    // "?token=T" becomes an empty query.
    std::string method, path;
    bool header;
    std::string want_path, want_query;
  } cases[] = {
      {"GET", "/go2rtc/api/ws?src=x", true, "/api/ws", "src=x"},
      {"GET", "/go2rtc/", true, "/", ""},
      {"GET", "/go2rtc/stream.html?src=lab_1_seat_2_top&mode=webrtc", true, "/stream.html",
       "src=lab_1_seat_2_top&mode=webrtc"},
      {"HEAD", "/go2rtc/api/frame.jpeg?src=cam", true, "", ""},
      {"GET", "/go2rtc/a%20b/c", true, "/a%20b/c", ""},
      {"GET", "/go2rtc/stream.html?src=cam&token=" + token, false, "/stream.html", "src=cam"},
      {"GET", "/go2rtc/api/stream.m3u8?token=" + token + "&src=cam", false, "/api/stream.m3u8",
       "src=cam"},
      {"GET", "/go2rtc/?token=" + token, false, "/", ""},
  };
  for (const Case& c : cases) {
    httpclient::Response r =
        Call(c.method, Srv().BaseURL() + c.path, "", c.header ? admin_ : httpclient::Headers{});
    ASSERT_EQ(r.status, 200) << c.method << " " << c.path << " " << r.body;
    // A HEAD reply has no body to parse, so for that row only the status counts and its want
    // fields stay empty.
    if (c.method == "HEAD") continue;
    EXPECT_EQ(r.headers.Get("X-Upstream"), "go2rtc");
    json got = json::parse(r.body);
    EXPECT_EQ(got["method"], c.method);
    EXPECT_EQ(got["path"], c.want_path) << c.path;
    EXPECT_EQ(got["query"], c.want_query) << c.path;
    // Host must name the upstream, not the address the client called, and the forwarded address is
    // that of the client, here loopback.
    EXPECT_EQ(got["host"], upstream_->HostPort());
    EXPECT_EQ(got["authorization"], "");
    EXPECT_EQ(got["forwarded_for"], "127.0.0.1");
  }
}

// Every request needs a valid token of an active staff account, whatever it asks for.
TEST_F(Go2rtcProxy, NeedsAStaffToken) {
  int64_t idle_id = 0;
  // The headers are obtained while the account is still active and the account is switched off
  // afterwards. The token itself stays well formed, so the refusal has to come from looking at the
  // account when the request arrives.
  httpclient::Headers idle = SeedStaff("go2rtc_idle", "teacher", &idle_id);
  Srv().Db().Pool().Exec("UPDATE users SET is_active = FALSE WHERE id = $1", idle_id);
  const httpclient::Headers student = TestServer::Bearer(
      auth::IssueStudentToken(7, "小明", Srv().JwtSecret(), std::chrono::hours(1)).token);
  // The claims are the real administrator's and only the signing secret differs, so this row fails
  // on the signature alone.
  const httpclient::Headers wrong = TestServer::Bearer(
      auth::IssueToken(admin_id_, "suite_admin", "admin", "another secret", std::chrono::hours(1))
          .token);
  const struct {
    const char* name;
    httpclient::Headers as;
    // Appended to paths that already carry "?src=cam", hence the leading "&".
    std::string query;
  } refused[] = {
      {"none", {}, ""},
      {"empty query token", {}, "&token="},
      {"garbage", TestServer::Bearer("not.a.token"), ""},
      {"garbage in the query", {}, "&token=not.a.token"},
      {"other secret", wrong, ""},
      {"student", student, ""},
      {"inactive account", idle, ""},
  };
  for (const auto& c : refused) {
    // The second path is one that a staff token gets 403 for in ManagementStaysClosed when asked
    // without src. Expecting 401 for both shows that the token is judged before the path.
    for (const char* path : {"/go2rtc/stream.html?src=cam", "/go2rtc/api/streams?src=cam"}) {
      httpclient::Response r = Call("GET", Srv().BaseURL() + path + c.query, "", c.as);
      EXPECT_EQ(r.status, 401) << c.name << " " << path << " " << r.body;
      EXPECT_EQ(r.body, R"({"error":"unauthorized"})") << c.name;
    }
  }
  // The teacher's own token passes.
  EXPECT_EQ(Call("GET", Srv().BaseURL() + "/go2rtc/stream.html", "", teacher_).status, 200);
}

// With a token only viewing reaches the media server: stream management and its configuration
// (which hold the cameras' addresses and passwords) and every other method answer 403, however
// the path is spelt.
TEST_F(Go2rtcProxy, ManagementStaysClosed) {
  // The last rows are other spellings of closed paths: "%61" decodes to "a", "x/../api/streams"
  // resolves to "api/streams", and "./api//config" reduces to "api/config". A check on the raw
  // text alone would miss them.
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
      {"POST", "/go2rtc/api/webrtc?src=cam"},
      {"GET", "/go2rtc/%61pi/streams"},
      {"GET", "/go2rtc/x/../api/streams"},
      {"GET", "/go2rtc/./api//config"},
      {"GET", "/go2rtc/../api/streams"},
  };
  for (const auto& c : refused) {
    httpclient::Response r = Call(c.method, Srv().BaseURL() + c.path, "", admin_);
    EXPECT_EQ(r.status, 403) << c.method << " " << c.path << " " << r.body;
    // The body tells the proxy's own refusal from a forwarded reply, since the upstream would have
    // echoed JSON with status 200.
    EXPECT_EQ(r.body, R"({"error":"forbidden"})") << c.path;
  }
}

TEST_F(Go2rtcProxy, RepliesPassAsTheyAre) {
  httpclient::Response r =
      Call("GET", Srv().BaseURL() + "/go2rtc/api/stream.mp4?src=cam", "", admin_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.Get("Content-Type"), "video/mp4");
  EXPECT_EQ(r.body, "piece0;piece1;piece2;");

  r = Call("GET", Srv().BaseURL() + "/go2rtc/missing", "", admin_);
  // The status and text are the upstream's own, so an error from the media server is passed on
  // rather than replaced.
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such page");
}

class Go2rtcProxyDown : public ServerSuite {
 protected:
  // Port 1 on the loopback host: nothing listens there.
  static void SetUpTestSuite() { StartServer({.extra_yaml = MediaYAML("http://127.0.0.1:1")}); }
};

TEST_F(Go2rtcProxyDown, UnreachableMediaServerAnswers502) {
  // The path and token are acceptable, so the request gets as far as the connection attempt, and
  // that failure is what the 502 reports.
  httpclient::Response r =
      Call("GET", Srv().BaseURL() + "/go2rtc/api/stream.mp4?src=cam", "", admin_);
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.body, "go2rtc unavailable");
}

class Go2rtcProxyUnusable : public ServerSuite {
 protected:
  // No scheme: no proxy row at all.
  static void SetUpTestSuite() { StartServer({.extra_yaml = MediaYAML("127.0.0.1:1984")}); }
};

TEST_F(Go2rtcProxyUnusable, AddressWithoutSchemeMountsNothing) {
  // The token is valid, so 404 rather than 401 or 403 shows that no route answers under the
  // prefix.
  EXPECT_EQ(Call("GET", Srv().BaseURL() + "/go2rtc/stream.html", "", admin_).status, 404);
  // The server runs (info needs none of the stores, so a loaded machine cannot fail it).
  EXPECT_EQ(Call("GET", Srv().BaseURL() + "/api/v1/info").status, 200);
}

// ---- The player websocket

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The stand-in media server's websocket: greets each connection with what its handshake carried,
// then echoes every message in its own kind; "close-me" makes it close the connection.
class WsEchoUpstream {
 public:
  // The thread starts in the constructor body, after every member is initialised. Started from the
  // initialiser list, it could use stop_ and mu_, which are declared after thread_, before they
  // exist.
  WsEchoUpstream() : acceptor_(ioc_, {net::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this] { AcceptLoop(); });
  }
  ~WsEchoUpstream() {
    // The flag is set before the wake-up connection, so AcceptLoop sees it when accept returns.
    // Otherwise the loop would treat that connection as a client and block in accept again.
    stop_ = true;
    beast::error_code ec;
    net::ip::tcp::socket poke(ioc_);
    poke.connect(acceptor_.local_endpoint(), ec);  // wakes the accept
    // Once the accept thread has ended, no further socket or session can be added to the lists
    // walked below.
    thread_.join();
    std::lock_guard lock(mu_);
    // A session may be blocked reading from its peer; shutting the socket down makes that read
    // return with an error.
    for (auto& s : sockets_) s->shutdown(net::ip::tcp::socket::shutdown_both, ec);
    for (std::thread& t : sessions_) t.join();
  }
  std::string HostPort() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  // Connections to the target (path and query as the media server saw them) that the other side
  // closed.
  int ClosedByPeer(const std::string& target) {
    std::lock_guard lock(mu_);
    // Looking up an unseen target inserts a zero, so this read changes the map and needs the lock
    // as well.
    return closed_by_peer_[target];
  }

 private:
  void AcceptLoop() {
    for (;;) {
      // The socket is shared between the session and sockets_, so the destructor can still reach
      // it while the session is using it.
      auto socket = std::make_shared<net::ip::tcp::socket>(ioc_);
      beast::error_code ec;
      acceptor_.accept(*socket, ec);
      if (stop_ || ec) return;
      std::lock_guard lock(mu_);
      sockets_.push_back(socket);
      sessions_.emplace_back([this, socket] { Session(socket); });
    }
  }

  void Session(std::shared_ptr<net::ip::tcp::socket> socket) {
    beast::error_code ec;
    beast::flat_buffer buf;
    beast::http::request<beast::http::string_body> req;
    // The upgrade request is read by hand so that its target and headers remain available for the
    // greeting and for counting closes.
    beast::http::read(*socket, buf, req, ec);
    if (ec) return;
    // The stream only refers to the socket; the shared pointer keeps owning it.
    websocket::stream<net::ip::tcp::socket&> ws(*socket);
    ws.accept(req, ec);
    if (ec) return;
    const std::string greeting = "target=" + std::string(req.target()) + ";authorization=" +
                                 std::string(req[beast::http::field::authorization]) +
                                 ";forwarded_for=" + std::string(req["X-Forwarded-For"]) +
                                 ";host=" + std::string(req[beast::http::field::host]);
    ws.text(true);
    ws.write(net::buffer(greeting), ec);
    beast::flat_buffer in;
    while (!ec) {
      ws.read(in, ec);
      // This error means a websocket close handshake took place, so a connection that merely drops
      // is not counted. Nor is the "close-me" path, which returns without reading again.
      if (ec == websocket::error::closed) {
        std::lock_guard lock(mu_);
        ++closed_by_peer_[std::string(req.target())];
      }
      if (ec) return;
      std::string msg = beast::buffers_to_string(in.data());
      // Reads append to the buffer, so without this the next message would begin with the previous
      // one.
      in.consume(in.size());
      if (msg == "close-me") {
        ws.close(websocket::close_code::normal, ec);
        return;
      }
      // The reply takes the kind of the message just read, which lets a test see whether the relay
      // kept text and binary apart in both directions.
      ws.binary(ws.got_binary());
      ws.write(net::buffer(msg), ec);
    }
  }

  // Declared before the acceptor and sockets that are built on it, so it is destroyed after them.
  net::io_context ioc_;
  net::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, int> closed_by_peer_;
  std::vector<std::shared_ptr<net::ip::tcp::socket>> sockets_;
  std::vector<std::thread> sessions_;
};

class Go2rtcProxyWebSocket : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    upstream_ = new WsEchoUpstream();
    StartServer({.extra_yaml = MediaYAML("http://" + upstream_->HostPort())});
  }
  static void TearDownTestSuite() {
    StopServer();
    delete upstream_;
    upstream_ = nullptr;
  }
  static std::string Token() {
    for (const auto& [name, value] : admin_) {
      if (name == "Authorization") return value.substr(std::string("Bearer ").size());
    }
    return "";
  }
  // Whether the relay closed the media server's connection to `target`, waiting up to 5 seconds.
  static bool ClosedUpstream(const std::string& target) {
    // The close is recorded on a session thread, so it is polled: 100 rounds of 50 ms make the 5
    // seconds. The final test wants exactly one close, so each caller needs a target that no other
    // test connects to, such as "src=closing".
    for (int i = 0; i < 100 && upstream_->ClosedByPeer(target) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return upstream_->ClosedByPeer(target) == 1;
  }
  static inline WsEchoUpstream* upstream_ = nullptr;
};

// The browser's websocket reaches the media server's "/api/ws" without the token; text and
// binary messages pass both ways in their own kind.
TEST_F(Go2rtcProxyWebSocket, RelaysTextAndBinaryBothWays) {
  struct Case {
    const char* name;
    std::string target;
    httpclient::Headers headers;
  } cases[] = {
      {"query token", "/go2rtc/api/ws?src=cam&token=" + Token(), {}},
      {"header token", "/go2rtc/api/ws?src=cam", admin_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WsClient ws;
    ASSERT_TRUE(ws.Connect(Srv().Port(), c.target, c.headers)) << ws.status() << " " << ws.body();
    // Both ways of sending the token must give the same greeting, with the token gone from the
    // query and the authorization empty.
    EXPECT_EQ(ws.Read(), "target=/api/ws?src=cam;authorization=;forwarded_for=127.0.0.1;host=" +
                             upstream_->HostPort());
    EXPECT_FALSE(ws.last_binary());
    ASSERT_TRUE(ws.Write(R"({"type":"mse","value":"avc1.640029"})"));
    EXPECT_EQ(ws.Read(), R"({"type":"mse","value":"avc1.640029"})");
    EXPECT_FALSE(ws.last_binary());
    // The length is explicit because the data begins with zero bytes, where a plain C string would
    // end: 4 + 8 + 2 = 14. The literal is split after "\x18" because the "f" that follows is a hex
    // digit and would be read as part of the escape.
    const std::string segment(
        "\x00\x00\x00\x18"
        "ftypmp42\xff\x01",
        14);
    ASSERT_TRUE(ws.Write(segment, true));
    EXPECT_EQ(ws.Read(), segment);
    EXPECT_TRUE(ws.last_binary());
    // A large binary message passes whole.
    const std::string big(200 * 1024, '\x7f');
    ASSERT_TRUE(ws.Write(big, true));
    EXPECT_EQ(ws.Read(), big);
    EXPECT_TRUE(ws.last_binary());
    EXPECT_TRUE(ws.Close());
  }
}

TEST_F(Go2rtcProxyWebSocket, RefusedUpgradesAreAnswered) {
  // The "page" row is a path that a plain GET may fetch with the same token, yet an upgrade to it
  // is refused. The refusal arrives as an ordinary HTTP reply to the handshake, which is where
  // status and body come from.
  const struct {
    const char* name;
    std::string target;
    httpclient::Headers headers;
    int status;
    const char* body;
  } cases[] = {
      {"no token", "/go2rtc/api/ws?src=cam", {}, 401, R"({"error":"unauthorized"})"},
      {"bad token", "/go2rtc/api/ws?src=cam&token=x.y.z", {}, 401, R"({"error":"unauthorized"})"},
      {"other path", "/go2rtc/api/stream.mp4?src=cam", admin_, 403, R"({"error":"forbidden"})"},
      {"management", "/go2rtc/api/streams", admin_, 403, R"({"error":"forbidden"})"},
      {"page", "/go2rtc/stream.html?token=" + Token(), {}, 403, R"({"error":"forbidden"})"},
  };
  for (const auto& c : cases) {
    WsClient ws;
    EXPECT_FALSE(ws.Connect(Srv().Port(), c.target, c.headers)) << c.name;
    EXPECT_EQ(ws.status(), c.status) << c.name;
    EXPECT_EQ(ws.body(), c.body) << c.name;
  }
}

// Either side's close closes the other.
TEST_F(Go2rtcProxyWebSocket, EitherSideClosesTheOther) {
  {
    WsClient ws;
    ASSERT_TRUE(ws.Connect(Srv().Port(), "/go2rtc/api/ws?src=cam", admin_));
    // Takes the greeting off the connection first; otherwise the read after "close-me" would
    // return it instead of the close.
    ASSERT_TRUE(ws.Read());
    ASSERT_TRUE(ws.Write("close-me"));
    EXPECT_FALSE(ws.Read());
    EXPECT_TRUE(ws.closed()) << ws.error().message();
  }
  {
    WsClient ws;
    ASSERT_TRUE(ws.Connect(Srv().Port(), "/go2rtc/api/ws?src=closing", admin_));
    ASSERT_TRUE(ws.Read());
    EXPECT_TRUE(ws.Close());
  }
  EXPECT_TRUE(ClosedUpstream("/api/ws?src=closing"));
}

// A browser message over the relay's limit ends both connections.
TEST_F(Go2rtcProxyWebSocket, AnOversizedMessageEndsTheRelay) {
  WsClient ws;
  ASSERT_TRUE(ws.Connect(Srv().Port(), "/go2rtc/api/ws?src=oversized", admin_));
  ASSERT_TRUE(ws.Read());
  // The result is not checked, because the relay may end the connection while the message is still
  // being sent. Together with the 200 KiB message that passes in RelaysTextAndBinaryBothWays, this
  // places the limit between 200 and 300 KiB.
  ws.Write(std::string(300 * 1024, 'x'), true);
  EXPECT_FALSE(ws.Read());
  EXPECT_TRUE(ClosedUpstream("/api/ws?src=oversized"));
}

class Go2rtcProxyWebSocketDown : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({.extra_yaml = MediaYAML("http://127.0.0.1:1")}); }
};

TEST_F(Go2rtcProxyWebSocketDown, UnreachableMediaServerAnswers502) {
  WsClient ws;
  // The failure reaches the browser as the handshake's HTTP reply, so the upgrade is not accepted
  // ahead of a working connection to the media server.
  EXPECT_FALSE(ws.Connect(Srv().Port(), "/go2rtc/api/ws?src=cam", admin_));
  EXPECT_EQ(ws.status(), 502);
  EXPECT_EQ(ws.body(), "go2rtc unavailable");
}

}  // namespace
}  // namespace orvella::testing
