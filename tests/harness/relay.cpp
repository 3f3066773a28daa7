/*
 * Passes bytes between clients and one target server through threads: one accepts connections, and
 * each accepted connection gets a pump that copies in both directions. The pumps read two shared
 * flags, one that pauses copying while the sockets stay open and one that ends the loops.
 * Construction starts the accepting thread, so the relay takes connections as soon as it exists;
 * destruction joins the threads. A helper slips such a relay between a starting server and the
 * test object store.
 */
#include "tests/harness/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "platform/pg/conninfo.h"
#include "tests/harness/testserver.h"

namespace orvella::testing {

FreezingRelay::FreezingRelay(const std::string& postgres_url)
    : FreezingRelay(
          [&] {
            pg::ConnConfig c = pg::ParseConnString(postgres_url);
            return c.Get("host").empty() ? std::string("127.0.0.1") : c.Get("host");
          }(),
          [&] {
            pg::ConnConfig c = pg::ParseConnString(postgres_url);
            return static_cast<uint16_t>(std::stoi(c.Get("port").empty() ? "5432" : c.Get("port")));
          }()) {}

FreezingRelay::FreezingRelay(const std::string& host, uint16_t port)
    : target_host_(host), target_port_(port) {
  listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 64) != 0) {
    throw std::runtime_error("relay: cannot listen");
  }
  // The address was bound with port 0, so the kernel chose a free port; it is read back here for
  // port() and RelayedUrl().
  socklen_t len = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

FreezingRelay::~FreezingRelay() {
  // The flag goes up before the shutdown that wakes the blocked accept. The accepting thread is
  // joined first, so that no pump is added while the list is being joined.
  stop_ = true;
  ::shutdown(listen_, SHUT_RDWR);
  ::close(listen_);
  thread_.join();
  std::lock_guard lk(mu_);
  // Pump never takes mu_, so joining under the lock cannot deadlock.
  for (auto& t : pumps_) t.join();
}

std::string FreezingRelay::RelayedUrl(const std::string& postgres_url) const {
  pg::ConnConfig c = pg::ParseConnString(postgres_url);
  return c.ConnInfo({{"host", "127.0.0.1"}, {"port", std::to_string(port_)}});
}

void FreezingRelay::Run() {
  while (!stop_) {
    int client = ::accept(listen_, nullptr, nullptr);
    if (client < 0) break;
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, target_host_ == "localhost" ? "127.0.0.1" : target_host_.c_str(),
                &a.sin_addr);
    a.sin_port = htons(target_port_);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      // An unreachable target costs only this client its connection; the relay goes on accepting.
      continue;
    }
    std::lock_guard lk(mu_);
    pumps_.emplace_back([this, client, server] { Pump(client, server); });
  }
}

void FreezingRelay::Pump(int a, int b) {
  char buf[16384];
  while (!stop_) {
    // While frozen nothing is read, so bytes wait in the kernel's socket buffers and go on after
    // Thaw().
    if (frozen_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // The 50 ms limit lets an idle pump notice a freeze or the stop flag.
    if (::poll(fds, 2, 50) <= 0) continue;
    bool done = false;
    for (int i = 0; i < 2 && !done; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // End of stream, an error or a short write on either side ends the whole connection; 1 - i
      // is the opposite socket.
      done = n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n;
    }
    if (done) break;
  }
  ::close(a);
  ::close(b);
}

FreezingRelay* StartBehindObjectStoreRelay(const std::function<void()>& start) {
  const std::string endpoint = EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
  const size_t colon = endpoint.rfind(':');
  auto* relay = new FreezingRelay(endpoint.substr(0, colon),
                                  static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
  // The harness writes the store's address from this variable into the server's settings.
  ::setenv("ORVELLA_TEST_S3_ENDPOINT", ("127.0.0.1:" + std::to_string(relay->port())).c_str(), 1);
  start();
  ::setenv("ORVELLA_TEST_S3_ENDPOINT", endpoint.c_str(), 1);
  return relay;
}

}  // namespace orvella::testing
