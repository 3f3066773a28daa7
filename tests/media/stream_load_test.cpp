// Streamed replies hold no thread. Slow readers of stored objects (the terminal media proxy and the
// staff object route) and live players of the media proxy (HTTP and websocket) leave other requests
// fast and the server's thread count flat; the media proxy gives up on a media server that does
// not answer in time (504 {"error":"go2rtc timeout"}) and ends its call to the media server when
// the client leaves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/harness/media_suite.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using LoadClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kReaderRate = 256 * 1024;  // bytes a second of a slow reader
// Every event loop takes its share of the database connections; on a machine with many cores
// the default 32 leaves each loop too few for a burst of 140 requests to start within the
// acquire limit.
constexpr const char* kPoolYaml = "  max_conns: 128\n";

// The server's thread count, from /proc/<pid>/status.
int ProcessThreads(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The names of the server's threads with how many bear each ("io:2 pool:8 ..."), for a message.
std::string ThreadNames(int pid) {
  std::map<std::string, int> names;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(t.path() / "comm");
    std::string name;
    if (std::getline(in, name)) ++names[name];
  }
  std::string out;
  for (const auto& [name, n] : names)
    out += (out.empty() ? "" : " ") + name + ":" + std::to_string(n);
  return out;
}

std::string BearerToken(const httpclient::Headers& as) {
  for (const auto& [name, value] : as) {
    if (name == "Authorization") return value.substr(std::string("Bearer ").size());
  }
  return "";
}

// A GET on a connection of its own, its body read at most `rate` bytes a second (0: as fast as
// it comes) until `stop` or the body's end. A small receive buffer makes the server feel the pace.
struct PacedGet {
  int status = 0;
  size_t body = 0;  // body bytes read (with the head's framing for a chunked reply)
  bool connected = false;

  // Connects and sends the request.
  bool Open(uint16_t port, const std::string& target, const httpclient::Headers& headers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    int rcvbuf = 64 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    timeval tv{0, 200 * 1000};  // recv waits at most this, so `stop` is seen
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    req += "Connection: close\r\n\r\n";
    connected =
        ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
    return connected;
  }

  // Reads the reply's head; false when the connection ended or `stop` came first.
  bool ReadHead(LoadClock::time_point stop) {
    char buf[4096];
    while (LoadClock::now() < stop) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return false;
      }
      if (n < 0) continue;
      head_.append(buf, static_cast<size_t>(n));
      const size_t end = head_.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (head_.size() > 12) status = std::stoi(head_.substr(9, 3));
      body = head_.size() - end - 4;
      reply_head_ = head_.substr(0, end);
      head_ = head_.substr(end + 4);  // the body's first bytes
      return true;
    }
    return false;
  }

  // Reads the body at `rate` until `stop` or its end.
  void ReadBody(size_t rate, LoadClock::time_point stop) {
    const auto start = LoadClock::now();
    const size_t first = body;
    char buf[16384];
    while (LoadClock::now() < stop) {
      size_t want = sizeof buf;
      if (rate > 0) {
        const double elapsed = std::chrono::duration<double>(LoadClock::now() - start).count();
        const double allowed =
            static_cast<double>(rate) * elapsed - static_cast<double>(body - first);
        if (allowed < 1) {
          std::this_thread::sleep_for(10ms);
          continue;
        }
        want = std::min(want, static_cast<size_t>(allowed));
      }
      const ssize_t n = ::recv(fd_, buf, want, 0);
      if (n == 0) return;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return;
      }
      body += static_cast<size_t>(n);
      if (reply_body_.size() < 4096) reply_body_.append(buf, std::min<size_t>(n, 4096));
    }
  }

  // The whole body of a short reply that ends with the connection.
  std::string ReadToEnd(LoadClock::time_point stop) {
    std::string out = head_;
    char buf[4096];
    while (LoadClock::now() < stop) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  const std::string& reply_head() const { return reply_head_; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~PacedGet() { Close(); }

 private:
  int fd_ = -1;
  std::string head_;
  std::string reply_head_;
  std::string reply_body_;
};

// Calls a route every `every` until `stop`, keeping each call's time; p99 and failures after.
class LatencyProbe {
 public:
  explicit LatencyProbe(std::function<HttpResult()> call) : call_(std::move(call)) {}
  void Run(LoadClock::time_point stop, std::chrono::milliseconds every) {
    while (LoadClock::now() < stop) {
      const auto t0 = LoadClock::now();
      const HttpResult r = call_();
      times_.push_back(LoadClock::now() - t0);
      if (r.status != 200) ++failed_;
      std::this_thread::sleep_for(every);
    }
  }
  std::chrono::milliseconds P99() const {
    if (times_.empty()) return 0ms;
    std::vector<LoadClock::duration> t = times_;
    std::sort(t.begin(), t.end());
    const size_t i = std::min(t.size() - 1, (t.size() * 99) / 100);
    return std::chrono::duration_cast<std::chrono::milliseconds>(t[i]);
  }
  size_t count() const { return times_.size(); }
  int failed() const { return failed_; }

 private:
  std::function<HttpResult()> call_;
  std::vector<LoadClock::duration> times_;
  int failed_ = 0;
};

// Waits up to `within` for `done`.
bool WaitUntil(const std::function<bool()>& done, LoadClock::duration within) {
  const auto until = LoadClock::now() + within;
  while (LoadClock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// ---- Slow readers and live players

class StreamLoad : public MediaSuite {
 protected:
  static void SetUpTestSuite() {
    StartMediaServer({.hold_streams = true, .videos_bucket = true, .postgres_yaml = kPoolYaml});
    go2rtc_->AddStream("cam");
  }
};

TEST_F(StreamLoad, SlowReadersAndLivePlayersHoldNoThread) {
  // An enabled experiment's object, open to every terminal and to staff; larger than what the
  // sockets' buffers hold, so every copy is still running while the probes run.
  const int64_t experiment = SeedExperiment(Store(), {.name = "流"});
  const int64_t lab = SeedLab(Store(), "流实验室");
  const std::string device = TerminalID("stream", "t1");
  RegisterTerminal(Store(), device, SeedSeat(Store(), lab, "01"));
  std::random_device rd;
  const std::string key =
      "experiments/" + std::to_string(experiment) + "/load-" + std::to_string(rd()) + ".mp4";
  std::string object(8 << 20, '\0');
  for (size_t i = 0; i < object.size(); ++i) object[i] = static_cast<char>(i * 13 % 251);
  s3_->PutObject("videos", key, object, {.content_type = "video/mp4"});
  const std::string query = "?bucket=videos&key=" + httpclient::QueryEscape(key);
  const std::string token = BearerToken(admin_);
  const std::string heartbeat = R"({"app_version":"1.0.0"})";

  // Warm up everything a request may start the first time (the blocking pool, the presence
  // writer, the store's and the media server's connections), then count the threads.
  ASSERT_EQ(Get("/api/v1/auth/me").status, 200);
  ASSERT_EQ(Srv().Do("POST", "/api/v1/device/heartbeat", heartbeat, TerminalHeaders(device)).status,
            200);
  {
    HttpResult r = Srv().Do("GET", "/api/v1/device/media/object" + query, "",
                            {{"X-Device-ID", device},
                             {"Authorization", "Bearer tok-" + device},
                             {"Range", "bytes=0-99"}});
    ASSERT_EQ(r.status, 206) << r.body;
    EXPECT_EQ(r.body, object.substr(0, 100));
  }
  std::this_thread::sleep_for(500ms);
  const int baseline = ProcessThreads(Srv().Pid());
  ASSERT_GT(baseline, 0);

  // Long enough for every stream to begin on a busy machine and still run for a while; shorter
  // than the objects take at the readers' pace.
  const auto load_end = LoadClock::now() + 20s;
  std::vector<std::unique_ptr<PacedGet>> readers;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  auto start_reader = [&](const std::string& target, const httpclient::Headers& headers,
                          size_t rate) {
    auto g = std::make_unique<PacedGet>();
    PacedGet* raw = g.get();
    readers.push_back(std::move(g));
    threads.emplace_back([&, raw, target, headers, rate] {
      if (!raw->Open(Srv().Port(), target, headers)) return;
      if (!raw->ReadHead(load_end)) return;
      ++opened;
      raw->ReadBody(rate, load_end);
      raw->Close();
    });
  };
  for (int i = 0; i < 40; ++i) {
    start_reader("/api/v1/device/media/object" + query, TerminalHeaders(device), kReaderRate);
    start_reader("/api/v1/media/object" + query, admin_, kReaderRate);
    start_reader("/go2rtc/api/stream.mp4?src=cam&token=" + token, {}, 0);
  }
  // Players on the media proxy's websocket.
  std::vector<std::unique_ptr<WsClient>> players(20);
  std::atomic<int> ws_messages{0}, ws_connected{0};
  std::mutex ws_mu;
  std::vector<std::string> ws_ends;  // how players' reads ended before the load did
  for (auto& p : players) {
    p = std::make_unique<WsClient>();
    threads.emplace_back([&, ws = p.get()] {
      if (!ws->Connect(Srv().Port(), "/go2rtc/api/ws?src=cam&token=" + token)) return;
      ++ws_connected;
      while (LoadClock::now() < load_end) {
        if (!ws->Read(3s)) {
          std::lock_guard lock(ws_mu);
          ws_ends.push_back(ws->timed_out() ? "timed out" : ws->error().message());
          return;
        }
        ++ws_messages;
      }
    });
  }
  // (No early return from here on: the readers' threads use this frame until they are joined.)
  EXPECT_TRUE(WaitUntil([&] { return opened.load() == 120 && ws_connected.load() == 20; }, 12s))
      << opened.load() << " streams and " << ws_connected.load() << " websockets began";

  // Meanwhile the account check and heartbeats stay fast, and the threads stay as they were.
  const auto probe_end = load_end - 1s;
  LatencyProbe me([] { return Get("/api/v1/auth/me"); });
  LatencyProbe beat([&] {
    return Srv().Do("POST", "/api/v1/device/heartbeat", heartbeat, TerminalHeaders(device));
  });
  std::thread me_thread([&] { me.Run(probe_end, 40ms); });
  std::thread beat_thread([&] { beat.Run(probe_end, 40ms); });
  int most_threads = 0;
  std::string most_names;
  while (LoadClock::now() < probe_end) {
    const int now = ProcessThreads(Srv().Pid());
    if (now > most_threads) {
      most_threads = now;
      most_names = ThreadNames(Srv().Pid());
    }
    std::this_thread::sleep_for(100ms);
  }
  me_thread.join();
  beat_thread.join();
  for (auto& t : threads) t.join();
  const int ws_read = ws_messages.load();
  players.clear();  // their connections close

  EXPECT_GT(me.count(), 10u);
  EXPECT_EQ(me.failed(), 0);
  EXPECT_EQ(beat.failed(), 0);
  // A generous bound for a busy machine; a request queued behind the streams would wait for
  // them (tens of seconds).
  EXPECT_LT(me.P99(), 2s) << "GET /auth/me p99 during the streams";
  EXPECT_LT(beat.P99(), 2s) << "heartbeat p99 during the streams";
  // No thread per stream: 140 streams, and far fewer threads more than before them (a busy
  // machine keeps a few short-lived helper threads alive longer than an idle one).
  EXPECT_LE(most_threads, baseline + 16)
      << "threads before: " << baseline << "; at the most: " << most_names;

  // Every stream ran: the objects at about their pace, the players as the media server sent.
  for (size_t i = 0; i < readers.size(); ++i) {
    const PacedGet& r = *readers[i];
    const bool object_reader = i % 3 != 2;
    EXPECT_EQ(r.status, 200) << "stream " << i;
    if (object_reader) {
      EXPECT_GT(r.body, kReaderRate) << "stream " << i;
      EXPECT_LT(r.body, object.size()) << "stream " << i;
    } else {
      EXPECT_GT(r.body, 0u) << "stream " << i;
    }
  }
  EXPECT_GT(ws_read, 20 * 10);
  EXPECT_TRUE(ws_ends.empty()) << ws_ends.size() << " players stopped early: " << ws_ends.front();
  // The readers left: each call to the media server ended with them.
  EXPECT_TRUE(WaitUntil([] { return go2rtc_->OpenStreams() == 0; }, 10s))
      << go2rtc_->OpenStreams() << " media server streams still open";
  EXPECT_TRUE(WaitUntil([] { return go2rtc_->OpenWebSockets() == 0; }, 20s))
      << go2rtc_->OpenWebSockets() << " media server websockets still open";
}

// ---- A media server that stalls

class Go2rtcStall : public MediaSuite {
 protected:
  static constexpr auto kFirstByte = 5000ms;
  static void SetUpTestSuite() {
    StartMediaServer({.hold_streams = true,
                      .media_yaml = "  proxy_first_byte_timeout_ms: 5000\n"
                                    "  proxy_idle_timeout_ms: 60000\n",
                      .postgres_yaml = kPoolYaml});
    go2rtc_->AddStream("cam");
    go2rtc_->SetStall("/api/stream.flv", FakeMediaServer::Stall::kSilent);
    go2rtc_->SetStall("/api/stream.ts", FakeMediaServer::Stall::kAfterHead);
  }
};

TEST_F(Go2rtcStall, SilentMediaServerAnswers504AndOthersStayFast) {
  const std::string token = BearerToken(admin_);
  struct Outcome {
    int status = 0;
    std::string body;
    LoadClock::duration took{};
  };
  std::vector<Outcome> outcomes(40);
  std::vector<std::thread> threads;
  const auto start = LoadClock::now();
  for (Outcome& o : outcomes) {
    threads.emplace_back([&o, &token] {
      const auto t0 = LoadClock::now();
      PacedGet g;
      if (!g.Open(Srv().Port(), "/go2rtc/api/stream.flv?src=cam&token=" + token, {})) return;
      if (!g.ReadHead(LoadClock::now() + 20s)) return;
      o.status = g.status;
      o.body = g.ReadToEnd(LoadClock::now() + 5s);
      o.took = LoadClock::now() - t0;
    });
  }
  // While the forty wait for the media server, the API and terminals' heartbeats (whose presence
  // marks go through Redis) answer at once: far sooner than the media server's deadline.
  const int64_t lab = SeedLab(Store(), "停顿实验室");
  const std::string device = TerminalID("stall", "t1");
  RegisterTerminal(Store(), device, SeedSeat(Store(), lab, "01"));
  const std::string heartbeat = R"({"app_version":"1.0.0"})";
  LatencyProbe me([] { return Get("/api/v1/auth/me"); });
  LatencyProbe beat([&] {
    return Srv().Do("POST", "/api/v1/device/heartbeat", heartbeat, TerminalHeaders(device));
  });
  std::thread beat_thread([&] { beat.Run(start + kFirstByte - 500ms, 40ms); });
  me.Run(start + kFirstByte - 500ms, 40ms);
  beat_thread.join();
  for (auto& t : threads) t.join();

  EXPECT_EQ(me.failed(), 0);
  EXPECT_EQ(beat.failed(), 0);
  EXPECT_GT(beat.count(), 10u);
  EXPECT_LT(me.P99(), 2s) << "GET /auth/me p99 while the proxy waits";
  EXPECT_LT(beat.P99(), 2s) << "heartbeat p99 while the proxy waits";
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.status, 504);
    EXPECT_EQ(o.body, R"({"error":"go2rtc timeout"})");
    EXPECT_GE(o.took, kFirstByte - 100ms);
    EXPECT_LT(o.took, kFirstByte + 5s);
  }
  // Each call to the media server was closed at its deadline.
  EXPECT_TRUE(WaitUntil([] { return go2rtc_->StalledOpen() == 0; }, 5s))
      << go2rtc_->StalledOpen() << " stalled calls still open";
}

// A client that leaves ends the media server's call, whether the media server has not answered
// yet, stopped mid-reply, or streams live; long before any deadline of the call.
TEST_F(Go2rtcStall, ClientThatLeavesEndsTheMediaServersCall) {
  const std::string token = BearerToken(admin_);
  const struct {
    const char* name;
    std::string path;
    bool head;  // the client reads the reply's head and first bytes before it leaves
    std::function<int()> open_upstream;
  } cases[] = {
      {"no reply yet", "/go2rtc/api/stream.flv?src=cam", false,
       [] { return go2rtc_->StalledOpen(); }},
      {"stalled mid-reply", "/go2rtc/api/stream.ts?src=cam", true,
       [] { return go2rtc_->StalledOpen(); }},
      {"live stream", "/go2rtc/api/stream.mp4?src=cam", true,
       [] { return go2rtc_->OpenStreams(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacedGet g;
    const auto opened = LoadClock::now();
    ASSERT_TRUE(g.Open(Srv().Port(), c.path + "&token=" + token, {}));
    ASSERT_TRUE(WaitUntil([&] { return c.open_upstream() == 1; }, 2s));
    if (c.head) {
      ASSERT_TRUE(g.ReadHead(LoadClock::now() + 5s));
      EXPECT_EQ(g.status, 200);
    }
    g.Close();
    EXPECT_TRUE(WaitUntil([&] { return c.open_upstream() == 0; }, 2500ms))
        << "the media server's call outlived its client";
    // Before the first-byte deadline of a call that had no reply yet.
    EXPECT_LT(LoadClock::now() - opened, kFirstByte - 200ms);
  }
}

}  // namespace
}  // namespace orvella::testing
