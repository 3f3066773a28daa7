#include "internal/media/ws_relay.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

// clang-format off
#include <utility>  // Asio's headers use std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

#include "platform/crypto/crypto.h"
#include "platform/fiber/fiber.h"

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

// One relayed connection. The media server's side runs on the relay's own I/O thread; the
// browser's side is the engine's websocket, whose callbacks arrive on the engine's threads.
class WsRelay : public std::enable_shared_from_this<WsRelay> {
 public:
  WsRelay() : ws_(ioc_) {}

  // On the request's thread, before the relay's thread starts: resolve, connect and shake hands.
  bool Connect(const ProxyTarget& target, const std::string& path_and_query,
               const std::string& forwarded_for) {
    namespace beast = boost::beast;
    if (!beast::iequals(target.scheme, "http") && !beast::iequals(target.scheme, "ws")) {
      return false;
    }
    auto [host, port] = SplitHostPort(target.host);
    std::string authorization;
    if (size_t at = target.authority.rfind('@'); at != std::string::npos) {
      authorization = "Basic " + crypto::Base64Encode(web::UrlDecode(
                                     std::string_view(target.authority).substr(0, at), false));
    }
    bool done = false;
    beast::error_code result;
    tcp::resolver resolver(ioc_);
    auto& lowest = beast::get_lowest_layer(ws_);
    lowest.expires_after(kConnectWait);
    resolver.async_resolve(host, port, [&](beast::error_code ec,
                                           tcp::resolver::results_type found) {
      if (ec) {
        result = ec;
        done = true;
        return;
      }
      lowest.async_connect(found, [&](beast::error_code ec2, const tcp::endpoint&) {
        if (ec2) {
          result = ec2;
          done = true;
          return;
        }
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
        ws_.async_handshake(target.host, path_and_query, [&](beast::error_code ec3) {
          result = ec3;
          done = true;
        });
      });
    });
    ioc_.run_for(kConnectWait + 2s);
    if (!done) {
      resolver.cancel();
      beast::error_code ignored;
      lowest.socket().close(ignored);
      ioc_.restart();
      ioc_.run_for(2s);
      return false;
    }
    ioc_.restart();
    return !result;
  }

  // Starts the relay's thread and the engine's side.
  void Start(const std::shared_ptr<web::WebSocket>& client) {
    client_ = client;
    work_.emplace(net::make_work_guard(ioc_));
    std::thread([self = shared_from_this()] { self->ioc_.run(); }).detach();
    Post([self = shared_from_this()] { self->ReadUpstream(); });

    web::WebSocketCallbacks cb;
    cb.next = [self = shared_from_this()] { return self->Next(); };
    cb.on_frame = [self = shared_from_this()](std::string_view data, bool binary) {
      self->ToUpstream(data, binary);
    };
    cb.on_close = [self = shared_from_this()] {
      self->Post([self] {
        self->close_wanted_ = true;
        if (!self->writing_up_) self->CloseUpstream();
      });
    };
    client->Run(std::move(cb));
  }

  // Cuts the media server's side of a relay whose browser side never ran.
  void Abandon() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  // Runs `fn` on the relay's thread unless the relay has finished. A task queued before the
  // finish still runs (the thread runs until none is left); none is queued after it, so no task
  // outlives the thread holding the relay.
  template <class F>
  bool Post(F&& fn) {
    std::lock_guard lock(mu_);
    if (finished_) return false;
    net::post(ioc_, std::forward<F>(fn));
    return true;
  }

  // The engine's write side, on its I/O thread: a call after a message was handed out means its
  // write has completed, so the next upstream message may be read.
  web::WebSocketOut Next() {
    web::WebSocketOut out;
    std::lock_guard lock(mu_);
    if (in_flight_) {
      in_flight_ = false;
      if (!finished_) net::post(ioc_, [self = shared_from_this()] { self->ReadUpstream(); });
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

  // On the relay's thread.
  void ReadUpstream() {
    if (closing_up_ || upstream_done_flag_) return;
    ws_.async_read(rbuf_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->upstream_done_flag_ = true;
        {
          std::lock_guard lock(self->mu_);
          self->upstream_done_ = true;
        }
        self->WakeClient();
        if (self->close_wanted_ && !self->writing_up_) self->CloseUpstream();
        return;
      }
      auto data = std::make_shared<const std::string>(beast::buffers_to_string(self->rbuf_.data()));
      self->rbuf_.consume(self->rbuf_.size());
      {
        std::lock_guard lock(self->mu_);
        self->slot_.emplace(std::move(data), self->ws_.got_binary());
      }
      self->WakeClient();
    });
  }

  // On an engine worker: the browser's message goes upstream before the engine reads the next.
  void ToUpstream(std::string_view data, bool binary) {
    auto held = std::make_shared<const std::string>(data);
    auto done = std::make_shared<std::promise<beast::error_code>>();
    std::future<beast::error_code> written = done->get_future();
    const bool queued = Post([self = shared_from_this(), held, binary, done] {
      self->WriteUpstream(held, binary, done);
    });
    // The wait blocks: in a fiber it runs on the blocking pool.
    if (queued &&
        fiber::Offload([&] { return written.wait_for(kUpstreamWriteWait); }) ==
            std::future_status::ready &&
        !written.get()) {
      return;
    }
    // The media server is gone or stuck: both ends close.
    Post([self = shared_from_this()] { self->Finish(); });
    if (auto c = client_.lock()) c->Close();
  }

  // On the relay's thread.
  void WriteUpstream(std::shared_ptr<const std::string> held, bool binary,
                     std::shared_ptr<std::promise<beast::error_code>> done) {
    if (closing_up_ || upstream_done_flag_) {
      done->set_value(net::error::operation_aborted);
      return;
    }
    writing_up_ = true;
    ws_.binary(binary);
    ws_.async_write(net::buffer(*held), [self = shared_from_this(), held,
                                         done](beast::error_code ec, size_t) {
      self->writing_up_ = false;
      done->set_value(ec);
      if (self->close_wanted_) self->CloseUpstream();
    });
  }

  // On the relay's thread: the close handshake with the media server when it is still open.
  void CloseUpstream() {
    if (closing_up_) return;
    closing_up_ = true;
    if (upstream_done_flag_) {
      Finish();
      return;
    }
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this()](beast::error_code) { self->Finish(); });
  }

  // On the relay's thread: the socket closed and the thread let go.
  void Finish() {
    closing_up_ = true;
    upstream_done_flag_ = true;
    {
      std::lock_guard lock(mu_);
      upstream_done_ = true;
      finished_ = true;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    work_.reset();
    WakeClient();
  }

  net::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer rbuf_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::weak_ptr<web::WebSocket> client_;

  // Shared with the engine's side.
  std::mutex mu_;
  std::optional<std::pair<std::shared_ptr<const std::string>, bool>> slot_;  // message, binary
  bool in_flight_ = false;
  bool upstream_done_ = false;
  bool finished_ = false;  // no task is queued for the relay's thread any more

  // The relay's thread only.
  bool upstream_done_flag_ = false;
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
  auto relay = std::make_shared<WsRelay>();
  if (!relay->Connect(target, path_and_query, forwarded_for)) {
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
