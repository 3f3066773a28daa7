#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include "platform/fiber/fiber.h"
#include "platform/web/web.h"

namespace orvella::web {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

using Reply = http::response<http::string_body>;

// A small blocking client; every operation gives up after a few seconds so that a fault
// fails the test instead of hanging it.
class Client {
 public:
  explicit Client(uint16_t port) : stream_(ioc_) {
    beast::error_code ec;
    Run([&] {
      stream_.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                            [&](beast::error_code e) { ec = e; });
    });
    if (ec) throw beast::system_error(ec);
  }

  void Send(std::string_view raw) {
    beast::error_code ec;
    Run([&] {
      net::async_write(stream_, net::buffer(raw.data(), raw.size()),
                       [&](beast::error_code e, size_t) { ec = e; });
    });
    if (ec) throw beast::system_error(ec);
  }

  Reply Read(const std::string& method = "GET") {
    http::response_parser<http::string_body> parser;
    parser.body_limit(1u << 26);
    if (method == "HEAD") parser.skip(true);
    beast::error_code ec;
    Run([&] {
      http::async_read(stream_, buf_, parser, [&](beast::error_code e, size_t) { ec = e; });
    });
    if (ec) throw beast::system_error(ec);
    return parser.release();
  }

  Reply Do(const std::string& method, const std::string& target, const std::string& body = "",
           std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: test\r\n";
    for (auto& [k, v] : headers) raw += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST")
      raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + body;
    Send(raw);
    return Read(method);
  }

  // Reads until the server closes; returns the bytes read, or -1 when it did not close.
  long long DrainUntilClosed() {
    long long total = 0;
    while (true) {
      char chunk[65536];
      beast::error_code ec;
      size_t n = 0;
      Run([&] {
        stream_.async_read_some(net::buffer(chunk), [&](beast::error_code e, size_t got) {
          ec = e;
          n = got;
        });
      });
      total += static_cast<long long>(n);
      if (ec == net::error::eof || ec == net::error::connection_reset) return total;
      if (ec) return -1;
    }
  }

  // True when the server closed the connection (end of stream or reset).
  bool Closed() {
    beast::error_code ec;
    char c;
    Run([&] {
      stream_.async_read_some(net::buffer(&c, 1), [&](beast::error_code e, size_t) { ec = e; });
    });
    return ec == net::error::eof || ec == net::error::connection_reset;
  }

  // Reads raw bytes until `needle` has arrived; returns everything read so far.
  std::string ReadUntil(std::string_view needle) {
    std::string all;
    while (all.find(needle) == std::string::npos) {
      char chunk[1024];
      beast::error_code ec;
      size_t n = 0;
      Run([&] {
        stream_.async_read_some(net::buffer(chunk), [&](beast::error_code e, size_t got) {
          ec = e;
          n = got;
        });
      });
      if (ec) throw beast::system_error(ec);
      all.append(chunk, n);
    }
    return all;
  }

  void Close() { stream_.close(); }

 private:
  template <class Start>
  void Run(Start start) {
    stream_.expires_after(5s);
    start();
    ioc_.restart();
    ioc_.run();
  }

  net::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
};

// Lets a test hold a handler until it says so.
class Gate {
 public:
  // Called by a handler: the wait blocks, so it runs on the engine's blocking pool (the handler's
  // fiber yields meanwhile, as every blocking call in a handler does).
  void Enter() {
    entered_.set_value();
    fiber::Offload([&] {
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return open_; });
      }
      // Told from the pool thread: a fiber whose loop was stopped by a late shutdown resumes
      // only when the server is destroyed, and touches the gate no more.
      left_.set_value();
    });
  }
  void WaitEntered() { entered_.get_future().wait(); }
  void WaitLeft() { left_.get_future().wait(); }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::promise<void> entered_, left_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class ServerTest : public ::testing::Test {
 protected:
  void Start(ServerOptions opts = {}) {
    opts.addr = "127.0.0.1:0";
    opts.io_threads = 2;
    opts.worker_threads = 4;
    server_ = std::make_unique<Server>(std::move(opts), router_);
    server_->Listen();
    port_ = server_->Port();
    ASSERT_NE(port_, 0);
    serve_ = std::thread([this] { server_->ListenAndServe(); });
  }

  void TearDown() override {
    if (!server_) return;
    server_->Shutdown(std::chrono::steady_clock::now() + 2s);
    serve_.join();
    server_.reset();
  }

  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::unique_ptr<Server> server_;
  std::thread serve_;
  uint16_t port_ = 0;
};

TEST_F(ServerTest, ServesSeveralRequestsOnOneKeptAliveConnection) {
  Group g = router_->Root();
  g.GET("/echo/:name", [](Context& c) {
    c.JSON(200, json{{"name", c.Param("name")},
                     {"raw_path", c.req().raw_path},
                     {"q", c.Query("q")},
                     {"peer", c.req().peer_ip},
                     {"client", c.ClientIP()}});
  });
  g.POST("/echo", [](Context& c) { c.Data(201, "text/plain", c.req().body); });
  ServerOptions opts;
  opts.trusted_proxies = TrustedProxies({"127.0.0.1"});
  Start(std::move(opts));

  Client c(port_);
  Reply r = c.Do("GET", "/echo/a%20b?q=x+y", "", {{"X-Forwarded-For", "9.9.9.9"}});
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(json::parse(r.body()), json({{"name", "a b"},
                                         {"raw_path", "/echo/a%20b"},
                                         {"q", "x y"},
                                         {"peer", "127.0.0.1"},
                                         {"client", "9.9.9.9"}}));
  EXPECT_FALSE(r[http::field::date].empty());

  r = c.Do("POST", "/echo", "hello body");
  EXPECT_EQ(r.result_int(), 201);
  EXPECT_EQ(r.body(), "hello body");

  // Two requests in one write are answered in order.
  c.Send(
      "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\none"
      "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\ntwo");
  EXPECT_EQ(c.Read().body(), "one");
  EXPECT_EQ(c.Read().body(), "two");

  // A client announcing its body with Expect gets the go-ahead first.
  c.Send("POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_NE(c.ReadUntil("\r\n\r\n").find("HTTP/1.1 100 Continue"), std::string::npos);
  c.Send("late");
  EXPECT_EQ(c.Read().body(), "late");

  // HEAD is a method of its own: no HEAD row, no answer.
  EXPECT_EQ(c.Do("HEAD", "/echo/x").result_int(), 404);
  EXPECT_EQ(c.Do("GET", "/echo/ok").result_int(), 200);
}

TEST_F(ServerTest, MalformedRequestsAnswer400AndClose) {
  Start();
  for (const char* raw :
       {"GET /bad%zzpath HTTP/1.1\r\nHost: t\r\n\r\n", "GET /x HTTP/1.1\r\nBad Header\r\n\r\n"}) {
    Client c(port_);
    c.Send(raw);
    Reply r = c.Read();
    EXPECT_EQ(r.result_int(), 400) << raw;
    EXPECT_TRUE(c.Closed()) << raw;
  }
}

TEST_F(ServerTest, BodyOverLimitAnswers413AndCloses) {
  std::atomic<int> handled{0};
  router_->Root().POST("/upload", [&](Context& c) {
    ++handled;
    c.Status(204);
  });
  ServerOptions opts;
  opts.body_limit = 16;
  Start(std::move(opts));

  const std::string big(17, 'x');
  for (const std::string& raw : std::vector<std::string>{
           "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 17\r\n\r\n" + big,
           "POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: "
           "chunked\r\n\r\n8\r\n12345678\r\n9\r\n123456789\r\n0\r\n\r\n"}) {
    Client c(port_);
    c.Send(raw);
    Reply r = c.Read();
    EXPECT_EQ(r.result_int(), 413);
    EXPECT_EQ(json::parse(r.body()), json({{"error", "request body too large"}}));
    EXPECT_TRUE(c.Closed());
  }
  Client ok(port_);
  EXPECT_EQ(ok.Do("POST", "/upload", std::string(16, 'y')).result_int(), 204);
  EXPECT_EQ(handled.load(), 1);
}

TEST_F(ServerTest, ExceptionInHandlerAnswers500AndServingGoesOn) {
  router_->Root().GET("/boom", [](Context&) { throw std::runtime_error("broken"); });
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "fine"); });
  router_->OnPanic([](const Request&, std::string_view) {});
  Start();

  Client c(port_);
  Reply r = c.Do("GET", "/boom");
  EXPECT_EQ(r.result_int(), 500);
  EXPECT_EQ(r.body(), "");
  EXPECT_EQ(c.Do("GET", "/ok").body(), "fine");
  Client other(port_);
  EXPECT_EQ(other.Do("GET", "/boom").result_int(), 500);
  EXPECT_EQ(other.Do("GET", "/ok").body(), "fine");
}

TEST_F(ServerTest, ServesFileBodiesRangesAndNotModified) {
  namespace fs = std::filesystem;
  fs::path file =
      fs::temp_directory_path() / ("orvella-web-serve-" + std::to_string(::getpid()) + ".txt");
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  Handler serve = [file](Context& c) { c.File(file.string()); };
  router_->Root().GET("/f", serve);
  router_->Root().Handle("HEAD", "/f", serve);
  Start();

  Client c(port_);
  Reply r = c.Do("GET", "/f");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r.body(), content);
  EXPECT_EQ(r[http::field::content_type], "text/plain; charset=utf-8");
  std::string modified(r[http::field::last_modified]);

  r = c.Do("GET", "/f", "", {{"Range", "bytes=19990-"}});
  EXPECT_EQ(r.result_int(), 206);
  EXPECT_EQ(r.body(), content.substr(19990));
  EXPECT_EQ(r[http::field::content_range], "bytes 19990-19999/20000");

  r = c.Do("GET", "/f", "", {{"If-Modified-Since", modified}});
  EXPECT_EQ(r.result_int(), 304);
  EXPECT_EQ(r.body(), "");

  r = c.Do("HEAD", "/f");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r[http::field::content_length], "20000");
  // The connection is still in step after a body-less HEAD reply.
  EXPECT_EQ(c.Do("GET", "/f", "", {{"Range", "bytes=0-2"}}).body(), "abc");
  fs::remove(file);
}

TEST_F(ServerTest, StreamSendsEachPieceAsItIsWritten) {
  Gate gate;
  router_->Root().GET("/events", [&](Context& c) {
    c.Stream(200, "text/event-stream", [&](StreamWriter& w) {
      w.Write("data: first\n\n");
      w.Flush();
      gate.Enter();  // held until the client has seen the first piece
      w.Write("data: second\n\n");
    });
  });
  Start();

  Client c(port_);
  c.Send("GET /events HTTP/1.1\r\nHost: t\r\n\r\n");
  std::string head = c.ReadUntil("data: first");
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos);
  gate.Open();
  std::string rest = c.ReadUntil("0\r\n\r\n");
  EXPECT_NE(rest.find("data: second"), std::string::npos);
}

TEST_F(ServerTest, StreamWriterReportsAClientThatLeft) {
  std::promise<bool> write_failed;
  Gate gate;
  router_->Root().GET("/feed", [&](Context& c) {
    c.Stream(200, "application/octet-stream", [&](StreamWriter& w) {
      w.Write("start");
      gate.Enter();
      std::string block(4096, 'x');
      bool failed = false;
      for (int i = 0; i < 100000 && !failed; ++i) failed = !w.Write(block);
      write_failed.set_value(failed);
    });
  });
  Start();
  {
    Client c(port_);
    c.Send("GET /feed HTTP/1.1\r\nHost: t\r\n\r\n");
    c.ReadUntil("start");
    c.Close();
  }
  gate.Open();
  EXPECT_TRUE(write_failed.get_future().get());
}

TEST_F(ServerTest, StreamOfStatedLengthIsSentUnchunked) {
  router_->Root().GET("/sized", [](Context& c) {
    c.SetHeader("Content-Length", "10");
    c.Stream(206, "application/octet-stream", [](StreamWriter& w) {
      w.Write("01234");
      EXPECT_FALSE(w.Write("56789-too-much"));  // past the stated length: refused
    });
  });
  router_->Root().GET("/short", [](Context& c) {
    c.SetHeader("Content-Length", "100");
    c.Stream(200, "application/octet-stream", [](StreamWriter& w) { w.Write("only this"); });
  });
  router_->Root().GET("/exact", [](Context& c) {
    c.SetHeader("Content-Length", "4");
    c.Stream(200, "text/plain", [](StreamWriter& w) {
      w.Write("ab");
      w.Write("cd");
    });
  });
  Start();

  {
    Client c(port_);
    Reply r = c.Do("GET", "/exact");
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(r[http::field::content_length], "4");
    EXPECT_EQ(r.count(http::field::transfer_encoding), 0u);
    EXPECT_EQ(r.body(), "abcd");
    // Complete: the connection stays usable.
    EXPECT_EQ(c.Do("GET", "/exact").body(), "abcd");
  }
  {
    Client c(port_);
    Reply r = c.Do("GET", "/sized");
    EXPECT_EQ(r.result_int(), 206);
    EXPECT_EQ(r.body(), "0123456789");
  }
  {
    // A producer that ends early: the client gets the header and what was written, then the
    // connection closes instead of waiting for bytes that never come.
    Client c(port_);
    c.Send("GET /short HTTP/1.1\r\nHost: t\r\n\r\n");
    std::string got = c.ReadUntil("only this");
    EXPECT_NE(got.find("Content-Length: 100"), std::string::npos);
    EXPECT_EQ(got.find("chunked"), std::string::npos);
    EXPECT_TRUE(c.Closed());
  }
}

TEST_F(ServerTest, SlowHeadersAndIdleConnectionsAreClosed) {
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "ok"); });
  ServerOptions opts;
  opts.header_timeout = 1s;
  opts.read_timeout = 1s;
  Start(std::move(opts));
  Client slow(port_), idle(port_);
  EXPECT_EQ(idle.Do("GET", "/ok").body(), "ok");
  slow.Send("GET /ok HTTP/1.1\r\nHost: t\r\n");
  EXPECT_TRUE(slow.Closed());
  EXPECT_TRUE(idle.Closed());
}

TEST_F(ServerTest, ShutdownWaitsForInFlightRequestsAndClosesIdleConnections) {
  Gate gate;
  router_->Root().GET("/slow", [&](Context& c) {
    gate.Enter();
    c.String(200, "done");
  });
  router_->Root().GET("/fast", [](Context& c) { c.String(200, "fast"); });
  Start();

  Client busy(port_);
  busy.Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
  gate.WaitEntered();
  Client idle(port_);
  EXPECT_EQ(idle.Do("GET", "/fast").body(), "fast");

  auto result = std::async(
      std::launch::async, [&] { return server_->Shutdown(std::chrono::steady_clock::now() + 5s); });
  EXPECT_TRUE(idle.Closed());
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);  // still waiting for /slow
  gate.Open();
  EXPECT_TRUE(result.get());
  Reply r = busy.Read();
  EXPECT_EQ(r.body(), "done");
  EXPECT_FALSE(r.keep_alive());
  EXPECT_THROW(Client{port_}, beast::system_error);  // no longer accepting
}

TEST_F(ServerTest, ShutdownReportsRequestsStillRunningAtTheDeadline) {
  Gate gate;
  auto held = std::make_shared<int>(0);  // stands for what a request holds
  std::weak_ptr<int> seen = held;
  router_->Root().GET("/stuck", [&gate, held = std::move(held)](Context& c) {
    std::shared_ptr<int> mine = held;
    gate.Enter();
    c.Status(204);
  });
  Start();
  Client c(port_);
  c.Send("GET /stuck HTTP/1.1\r\nHost: t\r\n\r\n");
  gate.WaitEntered();
  EXPECT_FALSE(server_->Shutdown(std::chrono::steady_clock::now() + 200ms));
  gate.Open();
  gate.WaitLeft();
  // The request ends after all, on the loop the destroyed server runs again for it: the
  // server's state and the request's fiber are freed, and with them what they held.
  TearDown();
  router_.reset();
  EXPECT_TRUE(seen.expired());
}

TEST_F(ServerTest, FramingFaultsAnswerAndClose) {
  router_->Root().POST("/echo", [](Context& c) { c.Data(200, "text/plain", c.req().body); });
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "ok"); });
  Start();
  {
    // A header field larger than the header limit.
    Client c(port_);
    Reply r = c.Do("GET", "/ok", "", {{"X-Big", std::string(1200 * 1024, 'a')}});
    EXPECT_EQ(r.result_int(), 431);
    EXPECT_TRUE(c.Closed());
  }
  {
    // A coding other than chunked last: the body's end is unknown, so nothing after it is read.
    Client c(port_);
    c.Send(
        "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n"
        "GET /ok HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 400);
    EXPECT_TRUE(c.Closed());
  }
  {
    // Chunked last is fine.
    Client c(port_);
    c.Send(
        "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3\r\nabc\r\n0\r\n\r\n");
    Reply r = c.Read();
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_EQ(r.body(), "abc");
  }
}

TEST_F(ServerTest, EveryOversizedHeaderFieldAnswers431) {
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "ok"); });
  Start();
  // Below the header limit but too large for one field, and past the header limit.
  for (size_t kib : {64, 70, 300, 700, 2048}) {
    Client c(port_);
    Reply r = c.Do("GET", "/ok", "", {{"X-Big", std::string(kib * 1024, 'a')}});
    EXPECT_EQ(r.result_int(), 431) << kib << " KiB";
    EXPECT_TRUE(c.Closed()) << kib << " KiB";
  }
  Client small(port_);
  EXPECT_EQ(small.Do("GET", "/ok", "", {{"X-Big", std::string(60 * 1024, 'a')}}).result_int(), 200);
}

TEST_F(ServerTest, JsonBodiesHaveTheirOwnSmallerLimit) {
  router_->Root().POST("/echo",
                       [](Context& c) { c.String(200, std::to_string(c.req().body.size())); });
  ServerOptions opts;
  opts.json_body_limit = 1000;
  Start(std::move(opts));
  const std::string big(2000, ' ');
  for (const char* type : {"application/json", "application/problem+json; charset=utf-8"}) {
    Client c(port_);
    Reply r = c.Do("POST", "/echo", big, {{"Content-Type", type}});
    EXPECT_EQ(r.result_int(), 413) << type;
    EXPECT_EQ(r.body(), R"({"error":"request body too large"})");
  }
  {
    // Chunked JSON runs into the same limit while it is read.
    Client c(port_);
    c.Send(
        "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n7d0\r\n" +
        big + "\r\n0\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 413);
  }
  Client c(port_);
  EXPECT_EQ(c.Do("POST", "/echo", big, {{"Content-Type", "text/csv"}}).body(), "2000");
}

TEST_F(ServerTest, ARowsBodyRuleHoldsWhateverTheContentType) {
  router_->Root().POST("/push",
                       [](Context& c) { c.String(200, std::to_string(c.req().body.size())); });
  router_->Root().Body("POST", "/push", {.limit = 3000});
  router_->Root().POST("/stream", [](Context& c) {
    std::string got;
    while (c.req().body_stream->Read(got, 65536)) {
    }
    c.String(200, std::to_string(got.size()));
  });
  router_->Root().Body("POST", "/stream",
                       {.limit = std::numeric_limits<uint64_t>::max(), .streamed = true});
  router_->Root().POST("/other",
                       [](Context& c) { c.String(200, std::to_string(c.req().body.size())); });
  ServerOptions opts;
  opts.json_body_limit = 1000;
  opts.body_limit = 1500;  // the rows' rules reach past the server's own limit
  Start(std::move(opts));
  for (const char* type : {"application/json", "text/plain"}) {
    Client c(port_);
    EXPECT_EQ(c.Do("POST", "/push", std::string(2000, ' '), {{"Content-Type", type}}).body(),
              "2000")
        << type;
    Client over(port_);
    Reply r = over.Do("POST", "/push", std::string(3001, ' '), {{"Content-Type", type}});
    EXPECT_EQ(r.result_int(), 413) << type;
    EXPECT_EQ(r.body(), R"({"error":"request body too large"})");
    Client streamed(port_);
    EXPECT_EQ(
        streamed.Do("POST", "/stream", std::string(4000, 's'), {{"Content-Type", type}}).body(),
        "4000")
        << type;
    Client other(port_);
    EXPECT_EQ(
        other.Do("POST", "/other", std::string(1600, 'o'), {{"Content-Type", type}}).result_int(),
        413)
        << type;
  }
}

TEST_F(ServerTest, AStreamedBodyReachesItsHandlerUnreadAndPieceByPiece) {
  struct Seen {
    std::mutex mu;
    std::string body;
    std::string error;
    std::optional<uint64_t> length;
  };
  auto seen = std::make_shared<Seen>();
  router_->Root().POST("/upload", [seen](Context& c) {
    BodyStream& in = *c.req().body_stream;
    if (c.req().Header("X-Refuse") == "1") {
      c.String(400, "refused unread");
      return;
    }
    std::string got;
    std::string error;
    try {
      while (in.Read(got, 65536)) {
      }
    } catch (const BodyReadError& e) {
      error = e.what();
    }
    std::lock_guard lock(seen->mu);
    seen->body = got;
    seen->error = error;
    seen->length = in.Length();
    c.String(200, std::to_string(got.size()));
  });
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "ok"); });
  router_->Root().Body("POST", "/upload", {.limit = 4u << 20, .streamed = true});
  ServerOptions opts;
  opts.read_timeout = 1s;  // a streamed body is not bound by the request's read time
  opts.write_timeout = 2s;
  Start(std::move(opts));

  {
    // Sent in two parts a second and a half apart: more than the read time, within the
    // progress time. The connection serves the next request afterwards.
    Client c(port_);
    const std::string body(3u << 20, 'b');
    c.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body.substr(0, 1000));
    std::this_thread::sleep_for(1500ms);
    c.Send(body.substr(1000));
    Reply r = c.Read();
    EXPECT_EQ(r.body(), std::to_string(body.size()));
    {
      std::lock_guard lock(seen->mu);
      EXPECT_EQ(seen->body, body);
      EXPECT_EQ(seen->length, body.size());
    }
    EXPECT_EQ(c.Do("GET", "/ok").body(), "ok");
  }
  {
    // Chunked, with "Expect: 100-continue": the interim reply comes with the first read.
    Client c(port_);
    c.Send(
        "POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
        "Expect: 100-continue\r\n\r\n");
    EXPECT_NE(c.ReadUntil("100 Continue").find("HTTP/1.1 100 Continue"), std::string::npos);
    c.Send("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n");
    EXPECT_EQ(c.Read().body(), "11");
    std::lock_guard lock(seen->mu);
    EXPECT_EQ(seen->body, "hello world");
    EXPECT_FALSE(seen->length.has_value());
  }
  {
    // Refused before any byte: no "100 Continue", and the connection ends with the reply.
    Client c(port_);
    c.Send(
        "POST /upload HTTP/1.1\r\nHost: t\r\nX-Refuse: 1\r\nContent-Length: 10\r\n"
        "Expect: 100-continue\r\n\r\n");
    Reply r = c.Read();
    EXPECT_EQ(r.result_int(), 400);
    EXPECT_EQ(r.body(), "refused unread");
    EXPECT_TRUE(c.Closed());
  }
  {
    // A client that stops sending is cut after the progress time; the handler learns why.
    Client c(port_);
    c.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\nabc");
    EXPECT_TRUE(c.Closed());
    for (int i = 0; i < 100; ++i) {
      {
        std::lock_guard lock(seen->mu);
        if (seen->body == "abc") break;
      }
      std::this_thread::sleep_for(20ms);
    }
    std::lock_guard lock(seen->mu);
    EXPECT_EQ(seen->body, "abc");
    EXPECT_EQ(seen->error, "request body stalled");
  }
  {
    // Past the limit while read (chunked), or stated (413 before the handler).
    Client c(port_);
    const std::string big(5u << 20, 'x');
    c.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(big.size()) +
           "\r\n\r\n");
    EXPECT_EQ(c.Read().result_int(), 413);
    Client d(port_);
    std::string chunked = "POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[16];
    std::snprintf(size, sizeof size, "%zx", big.size());
    chunked += std::string(size) + "\r\n" + big + "\r\n0\r\n\r\n";
    d.Send(chunked);
    EXPECT_EQ(d.Read().body(), std::to_string(0));
    std::lock_guard lock(seen->mu);
    EXPECT_EQ(seen->error, "request body too large");
  }
}

TEST_F(ServerTest, AClientThatStopsReadingIsCutAndStaleConnectionsMakeRoom) {
  router_->Root().GET("/big", [](Context& c) { c.String(200, std::string(8 << 20, 'x')); });
  router_->Root().GET("/ok", [](Context& c) { c.String(200, "ok"); });
  ServerOptions opts;
  opts.write_timeout = 1s;
  opts.max_connections = 4;
  Start(std::move(opts));
  // Never reads its reply: the write makes no progress and the connection is cut.
  Client stuck(port_);
  stuck.Send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n");
  std::this_thread::sleep_for(2500ms);
  const long long got = stuck.DrainUntilClosed();
  EXPECT_GE(got, 0);
  EXPECT_LT(got, 8ll << 20);  // cut before the whole reply went out

  // At the connection limit, idle keep-alive connections give way to new ones.
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    EXPECT_EQ(idle.back()->Do("GET", "/ok").body(), "ok");
  }
  for (int i = 0; i < 3; ++i) {
    Client fresh(port_);
    EXPECT_EQ(fresh.Do("GET", "/ok").body(), "ok");
  }
  EXPECT_TRUE(idle.front()->Closed());
}

TEST_F(ServerTest, InlineRowsAnswerWhileEveryWorkerIsBusy) {
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0;
  bool open = false;
  router_->Root().GET("/slow", [&](Context& c) {
    // A blocking call, as handlers make them: on the blocking pool.
    fiber::Offload([&] {
      std::unique_lock lock(mu);
      ++entered;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    });
    c.String(200, "slow");
  });
  router_->Root().Inline("GET", "/info", [](Context& c) { c.String(200, "info"); });
  Start();  // 4 blocking-pool workers
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Client>(port_));
    slow.back()->Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return entered == 4; });
  }
  Client info(port_);
  EXPECT_EQ(info.Do("GET", "/info").body(), "info");
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  for (auto& c : slow) EXPECT_EQ(c->Read().body(), "slow");
  EXPECT_FALSE(router_->RunsInline("GET", "/slow"));
}

// A wait on a descriptor lets go of what it was given (its callback, and all the callback holds)
// once it has ended: the descriptor ready or the deadline passed, with a deadline the loop's
// ticker checks and with a near one that has a timer of its own.
TEST_F(ServerTest, AnEndedDescriptorWaitKeepsNothingOfIt) {
  router_->Root().GET("/wait", [](Context& c) {
    const bool write_first = c.Query("ready") == "1";
    const auto ms = std::chrono::milliseconds(std::stoi(c.Query("ms")));
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe");
    if (write_first && ::write(p[1], "x", 1) != 1) throw std::runtime_error("write");
    fiber::Fiber* f = fiber::Current();
    auto held = std::make_shared<int>(0);  // stands for what a waiting call's callback holds
    std::weak_ptr<int> seen = held;
    bool finished = false, ready = false;
    {
      std::unique_ptr<fiber::FdWatch> watch = f->loop().Watch(p[0]);
      watch->Wait(false, std::chrono::steady_clock::now() + ms,
                  [f, &finished, &ready, held = std::move(held)](bool r) {
                    ready = r;
                    finished = true;
                    f->Resume();
                  });
      while (!finished) f->Suspend();
    }
    // What the wait's end left queued (a cancelled operation, a cancelled timer) runs first.
    for (int i = 0; i < 20 && !seen.expired(); ++i) fiber::Yield();
    ::close(p[0]);
    ::close(p[1]);
    c.JSON(200, json{{"ready", ready}, {"released", seen.expired()}});
  });
  Start();

  struct Case {
    const char* name;
    bool ready;
    int deadline_ms;  // 100 ms or more: the ticker's; less: a timer of its own
  };
  const std::vector<Case> cases = {
      {"ready, ticker deadline", true, 10000},
      {"expired, ticker deadline", false, 150},
      {"ready, own timer", true, 60},
      {"expired, own timer", false, 20},
  };
  Client client(port_);
  for (const auto& k : cases) {
    Reply r = client.Do("GET", std::string("/wait?ready=") + (k.ready ? "1" : "0") +
                                   "&ms=" + std::to_string(k.deadline_ms));
    ASSERT_EQ(r.result_int(), 200) << k.name;
    EXPECT_EQ(json::parse(r.body()), json({{"ready", k.ready}, {"released", true}})) << k.name;
  }
}

// A database pool outlives the server whose loops made its connections' watches: a watch
// destroyed after the server touches nothing of it, and the descriptor stays open.
TEST_F(ServerTest, ADescriptorWatchOutlivesTheServer) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::unique_ptr<fiber::FdWatch> kept;
  router_->Root().GET("/watch", [&](Context& c) {
    kept = fiber::Current()->loop().Watch(p[0]);
    c.Status(204);
  });
  Start();
  {
    Client client(port_);
    EXPECT_EQ(client.Do("GET", "/watch").result_int(), 204);
  }
  TearDown();
  ASSERT_NE(kept, nullptr);
  kept.reset();
  char byte = 0;
  EXPECT_EQ(::write(p[1], "x", 1), 1);
  EXPECT_EQ(::read(p[0], &byte, 1), 1);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(ServerListenTest, ReportsAddressesThatCannotBeBound) {
  auto router = std::make_shared<Router>();
  ServerOptions first_opts;
  first_opts.addr = "127.0.0.1:0";
  Server first(first_opts, router);
  first.Listen();
  const std::string taken = "127.0.0.1:" + std::to_string(first.Port());

  struct Case {
    std::string addr, message;
  };
  const std::vector<Case> cases = {
      {taken, "listen tcp " + taken + ": bind: address already in use"},
      {"nonsense", "listen tcp nonsense: missing port in address"},
      {"127.0.0.1:70000", "listen tcp 127.0.0.1:70000: invalid port"},
  };
  for (const auto& c : cases) {
    ServerOptions opts;
    opts.addr = c.addr;
    Server s(opts, router);
    try {
      s.Listen();
      ADD_FAILURE() << c.addr << " bound";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // An empty host listens on every interface.
  ServerOptions any;
  any.addr = ":0";
  Server all(any, router);
  all.Listen();
  EXPECT_NE(all.Port(), 0);
}

}  // namespace
}  // namespace orvella::web
