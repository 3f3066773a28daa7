/*
 * Turns Beast's asynchronous websocket operations into blocking calls. Handshake, read, write and
 * close each start an operation whose handler sets a local flag, then drive the private io_context
 * until that flag is set or the limit passes. No handler runs between calls. ReadType builds on
 * ReadJSON, which builds on Read, and Read alone records the error and timeout state that the
 * accessors report.
 */
#include "tests/harness/ws_client.h"

// clang-format off
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
// clang-format on

namespace orvella::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct WsClient::Impl {
  net::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  websocket::response_type response;
  beast::flat_buffer buf;
  beast::error_code error;
  bool timed_out = false;
  bool last_binary = false;

  // Runs the context until `done` or the limit; whether it was done.
  bool Run(std::chrono::steady_clock::duration limit, bool& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // A context that ran out of work stays stopped, and running it would return at once without
    // calling handlers.
    ioc.restart();
    while (!done && std::chrono::steady_clock::now() < until) {
      // Short slices let the loop recheck the deadline, so a wait can overrun its limit by about
      // 50 ms.
      ioc.run_one_for(std::chrono::milliseconds(50));
      if (ioc.stopped()) ioc.restart();
    }
    return done;
  }
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

bool WsClient::Connect(uint16_t port, const std::string& target, const Headers& headers) {
  Impl& m = *impl_;
  beast::error_code ec;
  beast::get_lowest_layer(m.ws).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(m.ws).socket().connect(
      net::ip::tcp::endpoint(net::ip::address_v4::loopback(), port), ec);
  if (ec) return false;
  // Must be set before the handshake, which calls it while building the upgrade request. A name
  // given twice keeps its last value, as set() replaces.
  m.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    for (const auto& [name, value] : headers) req.set(name, value);
  }));
  bool done = false;
  m.ws.async_handshake(m.response, "127.0.0.1", target, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  m.Run(std::chrono::seconds(10), done);
  // Lifts the ten-second expiry, which would otherwise also cut off later reads and writes.
  beast::get_lowest_layer(m.ws).expires_never();
  return done && !ec;
}

// 101 after a successful upgrade.
int WsClient::status() const { return impl_->response.result_int(); }
std::string WsClient::body() const { return impl_->response.body(); }

std::optional<std::string> WsClient::Read(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  std::optional<std::string> out;
  bool done = false;
  m.ws.async_read(m.buf, [&](beast::error_code ec, size_t) {
    done = true;
    m.error = ec;
    if (!ec) {
      out = beast::buffers_to_string(m.buf.data());
      m.last_binary = m.ws.got_binary();
      // async_read appends to the buffer, so a message left here would be prepended to the next
      // one.
      m.buf.consume(m.buf.size());
    }
  });
  m.timed_out = !m.Run(timeout, done);
  if (m.timed_out) {
    // The pending handler refers to this call's locals; cancelling makes it complete, and the
    // second Run lets it do so before they go away.
    beast::get_lowest_layer(m.ws).cancel();
    m.Run(std::chrono::seconds(5), done);
  }
  return out;
}

nlohmann::json WsClient::ReadJSON(std::chrono::milliseconds timeout) {
  std::optional<std::string> msg = Read(timeout);
  if (!msg) return nullptr;
  // With exceptions off, bad input gives a discarded value, mapped to null below. A literal JSON
  // null looks the same to callers.
  nlohmann::json j = nlohmann::json::parse(*msg, nullptr, false);
  return j.is_discarded() ? nlohmann::json(nullptr) : j;
}

nlohmann::json WsClient::ReadType(const std::string& type, std::chrono::seconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    // Passes only the time left, so skipped messages don't extend the limit: with 15 s and a first
    // message after 4 s, the next read gets about 11 s.
    nlohmann::json m = ReadJSON(std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now()));
    if (m.is_null()) return nullptr;
    // The object check comes first because value() throws on arrays and scalars.
    if (m.is_object() && m.value("type", "") == type) return m;
    skipped_.push_back(std::move(m));
  }
  return nullptr;
}

bool WsClient::Write(const std::string& data, bool binary) {
  Impl& m = *impl_;
  // The kind sticks to the stream, so it is set for every message.
  m.ws.binary(binary);
  bool done = false;
  beast::error_code ec;
  m.ws.async_write(net::buffer(data), [&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  });
  return m.Run(std::chrono::seconds(10), done) && !ec;
}

bool WsClient::Close() {
  Impl& m = *impl_;
  bool done = false;
  beast::error_code ec;
  m.ws.async_close(websocket::close_code::normal, [&](beast::error_code e) {
    ec = e;
    done = true;
  });
  return m.Run(std::chrono::seconds(10), done) && !ec;
}

bool WsClient::last_binary() const { return impl_->last_binary; }
// Reflects the last Read; errors from Connect, Write and Close show only in their return values.
bool WsClient::closed() const { return impl_->error == websocket::error::closed; }
bool WsClient::timed_out() const { return impl_->timed_out; }
std::error_code WsClient::error() const { return impl_->error; }

}  // namespace orvella::testing
