// A hung Redis over HTTP: the suite's server talks to a redis-server of its own, started on a free
// port and stopped with SIGSTOP (the shared stack's Redis is never touched). While it is stopped,
// heartbeats, terminal pings and staff requests stay fast and the outage is logged once; after
// SIGCONT presence is written again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/redis/redis.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A redis-server child on a free loopback port, without persistence.
class OwnRedis {
 public:
  OwnRedis() : port_(FreePort()) {
    const std::string port = std::to_string(port_);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::execlp("redis-server", "redis-server", "--port", port.c_str(), "--bind", "127.0.0.1",
               "--save", "", "--appendonly", "no", "--loglevel", "warning",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    redis::Options o;
    o.addr = Addr();
    o.timeout = milliseconds(500);
    client_ = std::make_unique<redis::Client>(o);
    for (int i = 0; i < 200; ++i) {
      try {
        client_->Ping();
        return;
      } catch (const redis::Error&) {
        std::this_thread::sleep_for(milliseconds(25));
      }
    }
    throw std::runtime_error("redis-server did not start (is it installed?)");
  }
  ~OwnRedis() {
    client_.reset();
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  void Stop() { ::kill(pid_, SIGSTOP); }
  void Continue() { ::kill(pid_, SIGCONT); }
  redis::Client& client() { return *client_; }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
  std::unique_ptr<redis::Client> client_;
};

class RedisOutage : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    redis_ = new OwnRedis();
    StartServer({.redis_addr = redis_->Addr()});
    lab_ = SeedLab(Store(), "断连室");
    for (int i = 0; i < 12; ++i) {
      devices_.push_back(RegisterSeatTerminal(Store(), lab_, "S" + std::to_string(i), "ro"));
    }
  }
  static void TearDownTestSuite() {
    ServerSuite::TearDownTestSuite();
    delete redis_;
    redis_ = nullptr;
  }

  static HttpResult Heartbeat(const std::string& device) {
    return Srv().Do("POST", "/api/v1/device/heartbeat", "{}", TerminalHeaders(device));
  }
  static bool Online(const std::string& device) {
    return redis_->client().Exists("device:online:" + device) > 0;
  }
  // Heartbeats until the presence key shows up.
  static bool AwaitPresence(const std::string& device) {
    for (int i = 0; i < 100; ++i) {
      Heartbeat(device);
      if (Online(device)) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  static inline OwnRedis* redis_ = nullptr;
  static inline int64_t lab_ = 0;
  static inline std::vector<std::string> devices_;
};

TEST_F(RedisOutage, AStoppedRedisSlowsNothingAndPresenceResumes) {
  const std::string& first = devices_[0];
  ASSERT_EQ(Heartbeat(first).status, 200);
  ASSERT_TRUE(AwaitPresence(first));
  std::unique_ptr<WsClient> ws = ConnectTerminal(Srv().Port(), devices_[1]);
  ASSERT_NE(ws, nullptr);

  redis_->Stop();
  // Every worker of the server (8) would be held by heartbeats if they waited for Redis.
  std::atomic<bool> done{false};
  std::atomic<int64_t> slowest_ms{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> terminals;
  for (size_t i = 2; i < devices_.size(); ++i) {
    terminals.emplace_back([&, device = devices_[i]] {
      while (!done) {
        const auto start = Clock::now();
        const int status = Heartbeat(device).status;
        const int64_t took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        if (status != 200) ++failures;
        int64_t seen = slowest_ms;
        while (took > seen && !slowest_ms.compare_exchange_weak(seen, took)) {
        }
      }
    });
  }
  const auto until = Clock::now() + std::chrono::seconds(4);
  int pongs = 0, pings = 0;
  int64_t slowest_me_ms = 0;
  while (Clock::now() < until) {
    const auto start = Clock::now();
    EXPECT_EQ(Get("/api/v1/auth/me").status, 200);
    slowest_me_ms = std::max<int64_t>(
        slowest_me_ms, std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
    ++pings;
    ASSERT_TRUE(ws->Write(R"({"type":"ping"})"));
    if (!ws->ReadType("pong", std::chrono::seconds(2)).is_null()) ++pongs;
    std::this_thread::sleep_for(milliseconds(100));
  }
  done = true;
  for (auto& t : terminals) t.join();

  EXPECT_EQ(failures.load(), 0);
  // Before, each heartbeat waited up to 3 s for each Redis call and the rest queued behind them.
  EXPECT_LT(slowest_ms.load(), 1500);
  EXPECT_LT(slowest_me_ms, 1500);
  EXPECT_EQ(pongs, pings);
  // One line for the outage, however many calls were skipped.
  const std::string log = Srv().Log();
  size_t told = 0;
  for (size_t at = log.find("redis unavailable"); at != std::string::npos;
       at = log.find("redis unavailable", at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 1u) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);

  redis_->Continue();
  redis_->client().Del("device:online:" + first);
  ASSERT_FALSE(Online(first));
  EXPECT_TRUE(AwaitPresence(first));
  // The pings of the terminal write its presence again too.
  redis_->client().Del("device:online:" + devices_[1]);
  for (int i = 0; i < 100 && !Online(devices_[1]); ++i) {
    ws->Write(R"({"type":"ping"})");
    ws->ReadType("pong", std::chrono::seconds(2));
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(Online(devices_[1]));
}

}  // namespace
}  // namespace orvella::testing
