#include "internal/services/media/mediaserver/ws_relay.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

#include "platform/crypto/crypto.h"
#include "platform/fiber/fiber.h"
#include "platform/web/io_context.h"

namespace orvella::media {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kConnectWait{10};
// A message written to the media server must be taken within this, else both ends are cut.
constexpr std::chrono::seconds kUpstreamWriteWait{10};
// The media server's connection: silent this long (a ping goes out half-way), it is cut.
constexpr std::chrono::seconds kUpstreamIdle{60};

// Host and port of "host[:port]" ("[v6]:port" too); the port defaults to 80.
std::pair<std::string, std::string> SplitHostPort(const std::string& hostport) {
  if (hostport.starts_with('[')) {
    size_t end = hostport.find(']');
    if (end == std::string::npos) return {hostport, "80"};
    std::string host = hostport.substr(1, end - 1);
    if (end + 1 < hostport.size() && hostport[end + 1] == ':') {
      return {host, hostport.substr(end + 2)};
    }
    return {host, "80"};
  }
  size_t colon = hostport.rfind(':');
  if (colon == std::string::npos) return {hostport, "80"};
  return {hostport.substr(0, colon), hostport.substr(colon + 1)};
}

// In the calling fiber: starts an asynchronous operation of the fiber's own loop with a completion
// handler and yields until the handler has run.
template <class Start>
beast::error_code AwaitOp(Start start) {
  fiber::Fiber* f = fiber::Current();
  struct Wait {
    bool done = false;
    beast::error_code ec;
  };
  auto w = std::make_shared<Wait>();
  start([f, w](beast::error_code ec, auto&&...) {
    w->ec = ec;
    w->done = true;
    f->Resume();
  });
  while (!w->done) f->Suspend();
  return w->ec;
}

// One relayed connection. Both sides live on the request's I/O thread: the media server's side
// is a websocket client on that thread's Asio context, the browser's side is the engine's
// websocket, whose callbacks run on the same thread (its messages in fibers of that thread). So
// nothing here is shared between threads and no thread is held.
class WsRelay : public std::enable_shared_from_this<WsRelay> {
 public:
  explicit WsRelay(net::io_context& ioc) : ws_(ioc), write_timer_(ioc) {}

  // In the request's fiber: resolve, connect and shake hands within kConnectWait.
  bool Connect(const ProxyTarget& target, const std::string& path_and_query,
               const std::string& forwarded_for) {
    if (!beast::iequals(target.scheme, "http") && !beast::iequals(target.scheme, "ws")) {
      return false;
    }
    auto [host, port] = SplitHostPort(target.host);
    std::string authorization;
    if (size_t at = target.authority.rfind('@'); at != std::string::npos) {
      authorization = "Basic " + crypto::Base64Encode(web::UrlDecode(
                                     std::string_view(target.authority).substr(0, at), false));
    }
    auto& lowest = beast::get_lowest_layer(ws_);
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    std::vector<tcp::endpoint> endpoints;
    beast::error_code ec;
    const net::ip::address literal = net::ip::make_address(host, ec);
    const unsigned long port_number = std::strtoul(port.c_str(), nullptr, 10);
    if (!ec && port_number > 0 && port_number <= 65535) {
      endpoints.emplace_back(literal, static_cast<unsigned short>(port_number));
    } else {
      // A name: Asio resolves it on its resolver thread while the fiber waits, bounded by a
      // timer of the loop.
      auto resolver = std::make_shared<tcp::resolver>(ws_.get_executor());
      net::steady_timer limit(ws_.get_executor());
      limit.expires_at(deadline);
      limit.async_wait([resolver](beast::error_code e) {
        if (!e) resolver->cancel();
      });
      tcp::resolver::results_type found;
      ec = AwaitOp([&](auto done) {
        resolver->async_resolve(host, port,
                                [done = std::move(done), &found](
                                    beast::error_code e, tcp::resolver::results_type r) mutable {
                                  found = std::move(r);
                                  done(e);
                                });
      });
      limit.cancel();
      if (ec) return false;
      for (const auto& entry : found) endpoints.push_back(entry.endpoint());
    }
    lowest.expires_at(deadline);
    ec = AwaitOp([&](auto done) {
      lowest.async_connect(
          endpoints,
          [done = std::move(done)](beast::error_code e, const tcp::endpoint&) mutable { done(e); });
    });
    if (ec) return false;
    lowest.expires_never();
    websocket::stream_base::timeout t;
    t.handshake_timeout = kConnectWait;
    t.idle_timeout = kUpstreamIdle;
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator(
        [forwarded_for, authorization](websocket::request_type& req) {
          req.set(beast::http::field::user_agent, "orvella-go2rtc-relay");
          if (!forwarded_for.empty()) req.set("X-Forwarded-For", forwarded_for);
          if (!authorization.empty()) req.set(beast::http::field::authorization, authorization);
        }));
    ws_.read_message_max(kRelayUpstreamMessageLimit);
    ws_.auto_fragment(false);
    ec = AwaitOp(
        [&](auto done) { ws_.async_handshake(target.host, path_and_query, std::move(done)); });
    return !ec;
  }

  // Starts both directions.
  void Start(const std::shared_ptr<web::WebSocket>& client) {
    client_ = client;
    ReadUpstream();

    web::WebSocketCallbacks cb;
    cb.next = [self = shared_from_this()] { return self->Next(); };
    cb.on_frame = [self = shared_from_this()](std::string_view data, bool binary) {
      self->ToUpstream(data, binary);
    };
    cb.on_close = [self = shared_from_this()] {
      self->close_wanted_ = true;
      if (!self->writing_up_) self->CloseUpstream();
    };
    client->Run(std::move(cb));
  }

  // Cuts the media server's side of a relay whose browser side never ran.
  void Abandon() { Cut(); }

 private:
  // The engine's write side: a call after a message was handed out means its write has
  // completed, so the next upstream message may be read.
  web::WebSocketOut Next() {
    web::WebSocketOut out;
    if (in_flight_) {
      in_flight_ = false;
      ReadUpstream();
    }
    if (slot_) {
      out.text = std::move(slot_->first);
      out.binary = slot_->second;
      slot_.reset();
      in_flight_ = true;
      return out;
    }
    out.closed = upstream_done_;
    return out;
  }

  void WakeClient() {
    if (auto c = client_.lock()) c->Wake();
  }

  void ReadUpstream() {
    if (closing_up_ || upstream_done_ || reading_) return;
    reading_ = true;
    ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->reading_ = false;
      if (ec) {
        self->upstream_done_ = true;
        self->WakeClient();
        if (self->close_wanted_ && !self->writing_up_) self->CloseUpstream();
        return;
      }
      auto data = std::make_shared<const std::string>(beast::buffers_to_string(self->rbuf_.data()));
      self->rbuf_.consume(self->rbuf_.size());
      self->slot_.emplace(std::move(data), self->ws_.got_binary());
      self->WakeClient();
    });
  }

  // In a fiber of the relay's thread: the browser's message goes upstream before the engine reads
  // the next one; the fiber waits for the write, at most kUpstreamWriteWait.
  void ToUpstream(std::string_view data, bool binary) {
    if (!closing_up_ && !upstream_done_) {
      auto held = std::make_shared<const std::string>(data);
      writing_up_ = true;
      const uint64_t write = ++writes_;
      ws_.binary(binary);
      write_timer_.expires_after(kUpstreamWriteWait);
      write_timer_.async_wait([self = shared_from_this(), write](beast::error_code ec) {
        // The media server takes nothing: its connection is cut, which ends the write.
        if (!ec && self->writing_up_ && self->writes_ == write) self->Cut();
      });
      const beast::error_code ec = AwaitOp([&](auto done) {
        ws_.async_write(net::buffer(*held), [held, done = std::move(done)](
                                                beast::error_code e, size_t) mutable { done(e); });
      });
      writing_up_ = false;
      write_timer_.cancel();
      if (!ec) {
        if (close_wanted_) CloseUpstream();
        return;
      }
    }
    // The media server is gone or stuck: both ends close.
    Finish();
    if (auto c = client_.lock()) c->Close();
  }

  // The close handshake with the media server when it is still open.
  void CloseUpstream() {
    if (closing_up_) return;
    closing_up_ = true;
    if (upstream_done_) {
      Finish();
      return;
    }
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](beast::error_code) { self->Finish(); });
  }

  void Cut() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // The media server's side is over: its socket closed, the browser told.
  void Finish() {
    closing_up_ = true;
    upstream_done_ = true;
    write_timer_.cancel();
    Cut();
    WakeClient();
  }

  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer write_timer_;
  beast::flat_buffer rbuf_;
  std::weak_ptr<web::WebSocket> client_;
  std::optional<std::pair<std::shared_ptr<const std::string>, bool>> slot_;  // message, binary
  uint64_t writes_ = 0;  // messages written upstream so far
  bool in_flight_ = false;
  bool reading_ = false;
  bool upstream_done_ = false;
  bool writing_up_ = false;
  bool close_wanted_ = false;
  bool closing_up_ = false;
};

web::WebSocketOptions ClientOptions() {
  web::WebSocketOptions o;
  o.read_limit = kRelayClientMessageLimit;
  o.pong_wait = std::chrono::seconds(60);
  o.ping_period = std::chrono::seconds(45);
  o.write_wait = std::chrono::seconds(10);
  o.write_buffer = 4096;
  return o;
}

}  // namespace

void RelayWebSocket(web::Context& c, const ProxyTarget& target, const std::string& path_and_query,
                    const std::string& forwarded_for) {
  net::io_context* ioc = web::CurrentIoContext();
  if (ioc == nullptr || !fiber::InFiber()) {
    c.String(502, "go2rtc unavailable");
    return;
  }
  auto relay = std::make_shared<WsRelay>(*ioc);
  if (!relay->Connect(target, path_and_query, forwarded_for)) {
    relay->Abandon();
    c.String(502, "go2rtc unavailable");
    return;
  }
  std::shared_ptr<web::WebSocket> client = c.UpgradeWebSocket(ClientOptions());
  if (!client) {
    relay->Abandon();
    return;
  }
  relay->Start(client);
}

}  // namespace orvella::media
