/*
 * Opens a blocking TCP connection to a local port, sends the given head and collects what comes
 * back until the answer looks complete, the peer closes or the time is up.
 */
#include "tests/harness/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvella::testing {

std::string AnswerWithoutBody(uint16_t port, const std::string& head,
                              std::chrono::milliseconds wait) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // A refused connection gives the same empty result as a silent server.
    return "";
  }
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string got;
  const auto until = std::chrono::steady_clock::now() + wait;
  while (got.find("\r\n\r\n") == std::string::npos || got.find('}') == std::string::npos) {
    // The rest of the time is worked out anew on each pass, so a reply trickling in cannot stretch
    // the total beyond `wait`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

}  // namespace orvella::testing
