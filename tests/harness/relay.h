// A TCP relay in front of a server that can stop passing bytes, as a server does that was
// stopped (SIGSTOP) or whose network path holds the packets: connections stay open, nothing
// arrives. Used to show that a hung store stalls nothing that does not need it.
//
//   FreezingRelay relay(TestDatabase::AdminUrl());   // relays to that URL's host and port
//   ... connect to 127.0.0.1:relay.port() ...
//   relay.Freeze();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvella::testing {

class FreezingRelay {
 public:
  // Relays to the host and port of a PostgreSQL URL ("postgresql://user@host:port/db?...").
  explicit FreezingRelay(const std::string& postgres_url);
  FreezingRelay(const std::string& host, uint16_t port);
  ~FreezingRelay();
  FreezingRelay(const FreezingRelay&) = delete;
  FreezingRelay& operator=(const FreezingRelay&) = delete;

  uint16_t port() const { return port_; }
  // The same URL with host and port replaced by the relay's.
  std::string RelayedUrl(const std::string& postgres_url) const;
  void Freeze() { frozen_ = true; }
  void Thaw() { frozen_ = false; }

 private:
  void Run();
  void Pump(int a, int b);

  std::string target_host_;
  uint16_t target_port_ = 0;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> frozen_{false};
  std::mutex mu_;
  std::vector<std::thread> pumps_;
  std::thread thread_;
};

// A relay to the test object store, made before `start` runs: while `start` runs the servers'
// settings name the relay as their object store (ORVELLA_TEST_S3_ENDPOINT), so a server started
// there loses its store when the relay is deleted. The caller owns the relay.
FreezingRelay* StartBehindObjectStoreRelay(const std::function<void()>& start);

}  // namespace orvella::testing
