// A websocket client for tests: one connection on its own I/O context, every wait bounded, so a
// server that never answers fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvella::testing {

class WsClient {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens `target` on the loopback port with the request headers; false when the connection or
  // the handshake fails (status() and body() then tell the refusal).
  bool Connect(uint16_t port, const std::string& target, const Headers& headers = {});
  int status() const;
  std::string body() const;

  // The next message within `timeout`; nullopt when the connection ended (closed() tells whether
  // by a close frame) or nothing came in time (timed_out()).
  std::optional<std::string> Read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Read, parsed; null when nothing came or the message is not JSON.
  nlohmann::json ReadJSON(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads until a JSON message whose "type" is `type` arrives; the others are kept in skipped().
  // Null when none came within the time.
  nlohmann::json ReadType(const std::string& type,
                          std::chrono::seconds within = std::chrono::seconds(15));
  const std::vector<nlohmann::json>& skipped() const { return skipped_; }

  bool Write(const std::string& data, bool binary = false);
  // Sends a normal close and waits for the peer's.
  bool Close();

  bool last_binary() const;  // the kind of the last message read
  bool closed() const;       // the connection ended with a close frame
  bool timed_out() const;    // the last Read timed out
  std::error_code error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<nlohmann::json> skipped_;
};

}  // namespace orvella::testing
