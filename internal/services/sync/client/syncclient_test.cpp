#include "internal/services/sync/client/syncclient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace orvella::syncclient {
namespace {

// A peer that answers every connection with the same raw bytes, then closes it (the end of a
// reply without a length).
class RawPeer {
 public:
  explicit RawPeer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawPeer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Run() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      size_t off = 0;
      while (off < reply_.size()) {
        const ssize_t n = ::send(c, reply_.data() + off, reply_.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      while (::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    }
  }

  std::string reply_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Client ClientOf(const RawPeer& peer) {
  return Client({.upper_url = peer.URL(),
                 .school_code = "S1",
                 .sync_token = "tok",
                 .timeout = std::chrono::seconds(5),
                 .upload_timeout = std::chrono::seconds(5)});
}

// Downloads the template media the peer answers with, at most `limit` bytes; the bytes that
// reached the sink.
std::string Fetch(const RawPeer& peer, int64_t limit) {
  std::string got;
  ClientOf(peer).DownloadTemplateMedia(
      {.publication_id = 1, .template_id = 2, .object_key = "experiments/2/a.mp4"}, limit,
      [&](std::string_view chunk) {
        got.append(chunk);
        return true;
      });
  return got;
}

std::string Reply(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

TEST(SyncClientDownload, StopsAtItsLimitWithOrWithoutALength) {
  const std::string body(200000, 'v');
  struct Case {
    const char* name;
    std::string headers;
  };
  const Case cases[] = {
      {"length", "Content-Length: 200000\r\n"},
      {"no length", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(Reply("200 OK", "Content-Type: video/mp4\r\n" + c.headers, body));
    std::string got;
    EXPECT_THROW(
        {
          ClientOf(peer).DownloadTemplateMedia(
              {.publication_id = 1, .template_id = 2, .object_key = "experiments/2/a.mp4"}, 100000,
              [&](std::string_view chunk) {
                got.append(chunk);
                return true;
              });
        },
        TooLarge);
    // Nothing past the limit reached the sink.
    EXPECT_LE(got.size(), 100000u);
    // At the limit, the whole body arrives.
    EXPECT_EQ(Fetch(peer, 200000), body);
  }
}

TEST(SyncClientDownload, ARefusalIsReadUpToTheReplyLimit) {
  RawPeer refusal(Reply("403 Forbidden", "Content-Type: application/json\r\n",
                        R"({"error":"publication not pending for school"})"));
  try {
    Fetch(refusal, 1000);
    ADD_FAILURE() << "no error";
  } catch (const TooLarge&) {
    ADD_FAILURE() << "a refusal is not a long download";
  } catch (const Error& e) {
    EXPECT_STREQ(
        e.what(),
        R"(upper sync template-media 403: {"error":"publication not pending for school"})");
  }
  // A refusal longer than any reply may be is not held whole.
  RawPeer endless(Reply("503 Service Unavailable", "", std::string(kMaxReplyBytes + 1, 'x')));
  EXPECT_THROW(Fetch(endless, 1000), Error);
  try {
    PostJSON(endless.URL() + "/api/v1/orvella/org/pull", "{}");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "reply too large");
  }
}

}  // namespace
}  // namespace orvella::syncclient
