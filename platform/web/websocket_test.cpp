// Websockets in the engine: upgrade, inbound messages to the owner, outgoing ones pulled from
// its outbox (text or binary), the close frame of a closed outbox, and the pong deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

#include "platform/web/web.h"

namespace orvella::web {
namespace {

namespace wsnet = boost::asio;
namespace wsbeast = boost::beast;
using namespace std::chrono_literals;

// The owner's outbox: a locked list of messages and a closed flag.
struct Outbox {
  std::mutex mu;
  std::deque<std::pair<std::string, bool>> items;  // message, binary
  bool closed = false;
  std::weak_ptr<WebSocket> socket;

  void Push(std::string m, bool binary = false) {
    {
      std::lock_guard lock(mu);
      items.emplace_back(std::move(m), binary);
    }
    if (auto s = socket.lock()) s->Wake();
  }
  void Close() {
    {
      std::lock_guard lock(mu);
      closed = true;
    }
    if (auto s = socket.lock()) s->Wake();
  }
  WebSocketOut Next() {
    std::lock_guard lock(mu);
    WebSocketOut out;
    if (!items.empty()) {
      out.text = std::make_shared<const std::string>(std::move(items.front().first));
      out.binary = items.front().second;
      items.pop_front();
    } else {
      out.closed = closed;
    }
    return out;
  }
};

// A websocket client whose every wait is bounded.
class WsTestClient {
 public:
  bool Connect(uint16_t port) {
    wsbeast::error_code ec;
    wsbeast::get_lowest_layer(ws_).socket().connect(
        wsnet::ip::tcp::endpoint(wsnet::ip::address_v4::loopback(), port), ec);
    if (ec) return false;
    ws_.handshake("127.0.0.1", "/ws", ec);
    return !ec;
  }
  // The next message; nullopt when the connection ended or nothing came within `limit`.
  std::optional<std::string> Read(std::chrono::milliseconds limit = 5s) {
    std::optional<std::string> out;
    bool done = false;
    ws_.async_read(buf_, [&](wsbeast::error_code e, size_t) {
      done = true;
      error = e;
      if (!e) out = wsbeast::buffers_to_string(buf_.data());
      last_binary = ws_.got_binary();
      buf_.consume(buf_.size());
    });
    ioc_.restart();
    ioc_.run_for(limit);
    timed_out = !done;
    if (!done) {
      wsbeast::get_lowest_layer(ws_).socket().cancel();
      ioc_.restart();
      ioc_.run_for(2s);
    }
    return out;
  }
  void Write(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(wsnet::buffer(text));
  }

  wsbeast::error_code error;
  bool last_binary = false;
  bool timed_out = false;

 private:
  wsnet::io_context ioc_;
  wsbeast::websocket::stream<wsbeast::tcp_stream> ws_{ioc_};
  wsbeast::flat_buffer buf_;
};

class WebSocketEngineTest : public ::testing::Test {
 protected:
  // With `frames`, inbound messages go to on_frame and are echoed in their own kind.
  void Start(WebSocketOptions options, bool frames = false) {
    router_->Root().GET("/ws", [this, options, frames](Context& c) {
      std::shared_ptr<WebSocket> ws = c.UpgradeWebSocket(options);
      if (!ws) return;
      outbox_->socket = ws;
      outbox_->Push("hello");  // before Run: taken once it runs
      WebSocketCallbacks cb;
      auto box = outbox_;
      cb.next = [box] { return box->Next(); };
      cb.on_message = [box](std::string_view data) {
        if (data == "bye") {
          box->Push("last");
          box->Close();
        } else {
          box->Push("echo:" + std::string(data));
        }
      };
      if (frames) {
        cb.on_message = nullptr;
        cb.on_frame = [box](std::string_view data, bool binary) {
          box->Push((binary ? "bin:" : "text:") + std::string(data), binary);
        };
      }
      cb.on_close = [this] { closed_.set_value(); };
      ws->Run(std::move(cb));
    });
    ServerOptions opts;
    opts.addr = "127.0.0.1:0";
    opts.worker_threads = 2;
    server_ = std::make_unique<Server>(opts, router_);
    server_->Listen();
    serve_ = std::thread([this] { server_->ListenAndServe(); });
  }
  void TearDown() override {
    if (!server_) return;
    server_->Shutdown(std::chrono::steady_clock::now() + 2s);
    serve_.join();
  }
  bool ClosedWithin(std::chrono::milliseconds limit) {
    return closed_future_.wait_for(limit) == std::future_status::ready;
  }

  std::shared_ptr<Router> router_ = std::make_shared<Router>();
  std::shared_ptr<Outbox> outbox_ = std::make_shared<Outbox>();
  std::promise<void> closed_;
  std::future<void> closed_future_ = closed_.get_future();
  std::unique_ptr<Server> server_;
  std::thread serve_;
};

TEST_F(WebSocketEngineTest, MessagesBothWaysThenTheCloseFrameOfAClosedOutbox) {
  Start({});
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server_->Port()));
  EXPECT_EQ(c.Read(), "hello");
  c.Write("one");
  c.Write("two");
  EXPECT_EQ(c.Read(), "echo:one");
  EXPECT_EQ(c.Read(), "echo:two");
  c.Write("bye");
  // What the outbox held before it closed still goes out, then the close frame.
  EXPECT_EQ(c.Read(), "last");
  EXPECT_FALSE(c.Read());
  EXPECT_EQ(c.error, wsbeast::websocket::error::closed) << c.error.message();
  EXPECT_TRUE(ClosedWithin(5s));
}

TEST_F(WebSocketEngineTest, BinaryMessagesKeepTheirKindBothWays) {
  Start({}, true);
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server_->Port()));
  EXPECT_EQ(c.Read(), "hello");
  EXPECT_FALSE(c.last_binary);
  c.Write(std::string("\x00\xff", 2), true);
  c.Write("plain");
  EXPECT_EQ(c.Read(), std::string("bin:\x00\xff", 6));
  EXPECT_TRUE(c.last_binary);
  EXPECT_EQ(c.Read(), "text:plain");
  EXPECT_FALSE(c.last_binary);
}

TEST_F(WebSocketEngineTest, AClientThatAnswersNoPingIsCut) {
  WebSocketOptions o;
  o.ping_period = std::chrono::seconds(1);
  o.pong_wait = std::chrono::seconds(2);
  Start(o);
  WsTestClient c;
  ASSERT_TRUE(c.Connect(server_->Port()));
  // Reading answers the pings: the connection outlives the pong wait.
  EXPECT_EQ(c.Read(), "hello");
  EXPECT_FALSE(c.Read(3s));
  EXPECT_TRUE(c.timed_out);
  // A client that stops reading answers no ping and is cut after the pong wait.
  EXPECT_TRUE(ClosedWithin(6s));
}

TEST_F(WebSocketEngineTest, APlainRequestGetsTheHandshakeRefusal) {
  Start({});
  wsnet::io_context ioc;
  wsbeast::tcp_stream s(ioc);
  s.connect(wsnet::ip::tcp::endpoint(wsnet::ip::address_v4::loopback(), server_->Port()));
  std::string req = "GET /ws HTTP/1.1\r\nHost: x\r\n\r\n";
  wsnet::write(s, wsnet::buffer(req));
  std::string got;
  wsbeast::error_code ec;
  char buf[1024];
  s.expires_after(5s);
  while (!ec) {
    size_t n = s.read_some(wsnet::buffer(buf), ec);
    got.append(buf, n);
  }
  EXPECT_EQ(got.rfind("HTTP/1.1 400", 0), 0u) << got;
  EXPECT_FALSE(ClosedWithin(200ms));  // never ran
}

}  // namespace
}  // namespace orvella::web
