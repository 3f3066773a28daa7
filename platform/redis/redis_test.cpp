#include "platform/redis/redis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fiber/testing_loop.h"

namespace orvella::redis {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string TestAddr() {
  const char* addr = std::getenv("ORVELLA_TEST_REDIS_ADDR");
  return addr && *addr ? addr : "127.0.0.1:6381";
}

Options TestOptions(std::size_t pool_size = 0, int db = 0) {
  Options o;
  o.addr = TestAddr();
  o.pool_size = pool_size;
  o.db = db;
  return o;
}

// Every test works under its own key prefix and removes its keys afterwards.
class RedisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    prefix_ = "test:redis:" + std::to_string(getpid()) + ":" + std::to_string(rd()) + ":";
  }
  void TearDown() override {
    for (int db : dbs_) {
      Client in_db(TestOptions(1, db));
      for (std::uint64_t cursor = 0;;) {
        ScanPage page = in_db.Scan(cursor, prefix_ + "*", 1000);
        in_db.Del(page.keys);
        cursor = page.cursor;
        if (cursor == 0) break;
      }
    }
  }
  std::string Key(const std::string& name) const { return prefix_ + name; }
  void UsesDb(int db) { dbs_.insert(db); }

 private:
  std::string prefix_;
  std::set<int> dbs_{0};
};

std::int64_t ClientId(Client& c) { return c.Command({"CLIENT", "ID"}).integer; }

TEST_F(RedisTest, KeyOperations) {
  Client c(TestOptions());
  c.Ping();
  EXPECT_EQ(c.Get(Key("missing")), std::nullopt);

  const std::string binary("a\0b\r\nc", 6);
  c.Set(Key("bin"), binary);
  EXPECT_EQ(c.Get(Key("bin")), binary);
  EXPECT_EQ(c.Command({"TTL", Key("bin")}).integer, -1);  // no expiry

  c.Set(Key("ex"), "1", seconds(600));
  const auto ttl = c.Command({"TTL", Key("ex")}).integer;
  EXPECT_GT(ttl, 500);
  EXPECT_LE(ttl, 600);
  c.Set(Key("px"), "1", milliseconds(90500));
  const auto pttl = c.Command({"PTTL", Key("px")}).integer;
  EXPECT_GT(pttl, 60000);
  EXPECT_LE(pttl, 90500);

  EXPECT_EQ(c.Exists(Key("bin")), 1);
  EXPECT_EQ(c.Exists({Key("bin"), Key("ex"), Key("missing"), Key("bin")}), 3);
  EXPECT_EQ(c.Del({Key("bin"), Key("missing")}), 1);
  EXPECT_EQ(c.Del(Key("bin")), 0);
  EXPECT_EQ(c.Exists(Key("bin")), 0);
  EXPECT_EQ(c.Exists(std::vector<std::string>{}), 0);
}

TEST_F(RedisTest, CommandRepliesAndServerErrors) {
  Client c(TestOptions(1));
  EXPECT_EQ(c.Command({"INCRBY", Key("n"), "5"}).integer, 5);
  const Reply status = c.Command({"SET", Key("s"), "v"});
  EXPECT_EQ(status.type, Reply::Type::kStatus);
  EXPECT_EQ(status.str, "OK");

  const Reply multi = c.Command({"MGET", Key("s"), Key("none"), Key("n")});
  ASSERT_EQ(multi.type, Reply::Type::kArray);
  ASSERT_EQ(multi.elements.size(), 3u);
  EXPECT_EQ(multi.elements[0].str, "v");
  EXPECT_TRUE(multi.elements[1].IsNil());
  EXPECT_EQ(multi.elements[2].str, "5");

  // An error reply is thrown with the server's text and leaves the connection in use.
  const auto id = ClientId(c);
  try {
    c.Command({"INCR", Key("s")});
    FAIL() << "no error";
  } catch (const ServerError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ERR ", 0), 0u) << e.what();
  }
  c.Command({"LPUSH", Key("list"), "x"});
  EXPECT_THROW(c.Get(Key("list")), ServerError);
  EXPECT_EQ(ClientId(c), id);
  EXPECT_THROW(c.Command({}), Error);
}

TEST_F(RedisTest, ScanWalksEveryPage) {
  Client c(TestOptions());
  std::set<std::string> made;
  for (int i = 0; i < 250; ++i) {
    made.insert(Key("scan:" + std::to_string(i)));
    c.Set(Key("scan:" + std::to_string(i)), "x");
  }
  c.Set(Key("other"), "x");
  std::set<std::string> seen;
  int pages = 0;
  std::uint64_t cursor = 0;
  do {
    ScanPage page = c.Scan(cursor, Key("scan:*"), 100);
    seen.insert(page.keys.begin(), page.keys.end());
    cursor = page.cursor;
    ++pages;
  } while (cursor != 0);
  EXPECT_EQ(seen, made);
  EXPECT_GT(pages, 1);
}

TEST_F(RedisTest, SelectsDatabase) {
  UsesDb(5);
  Client db0(TestOptions());
  Client db5(TestOptions(0, 5));
  db5.Set(Key("db"), "five");
  EXPECT_EQ(db5.Get(Key("db")), "five");
  EXPECT_EQ(db0.Exists(Key("db")), 0);
}

TEST_F(RedisTest, ConnectionFailures) {
  // Creating a client never connects; the first call reports the failure.
  Options refused = TestOptions();
  refused.addr = "127.0.0.1:1";
  Client c(refused);
  try {
    c.Ping();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  EXPECT_THROW(c.Ping(Clock::now() - seconds(1)), DeadlineExceeded);

  Options bad_addr = TestOptions();
  bad_addr.addr = "no-port";
  EXPECT_THROW(Client(bad_addr).Ping(), Error);

  // A password makes the client authenticate; the test server has none, so AUTH is refused.
  Options auth = TestOptions();
  auth.password = "not-the-password";
  try {
    Client(auth).Ping();
    FAIL() << "AUTH was not sent";
  } catch (const ServerError& e) {
    EXPECT_NE(std::string(e.what()).find("AUTH"), std::string::npos) << e.what();
  }
}

TEST_F(RedisTest, TimedOutConnectionIsReplaced) {
  Client c(TestOptions(1));
  c.Set(Key("v"), "value");
  const auto id = ClientId(c);
  // BLPOP would block for ten seconds; the call gives up at its deadline.
  EXPECT_THROW(c.Command({"BLPOP", Key("empty"), "10"}, DeadlineIn(milliseconds(200))),
               DeadlineExceeded);
  // The next call must not read the abandoned command's reply.
  EXPECT_EQ(c.Get(Key("v")), "value");
  EXPECT_NE(ClientId(c), id);
}

TEST_F(RedisTest, KilledConnectionIsReplaced) {
  Client c(TestOptions(1));
  const auto id = ClientId(c);
  Client admin(TestOptions());
  EXPECT_EQ(admin.Command({"CLIENT", "KILL", "ID", std::to_string(id)}).integer, 1);
  c.Set(Key("after"), "kill");
  EXPECT_EQ(c.Get(Key("after")), "kill");
  EXPECT_NE(ClientId(c), id);
}

TEST_F(RedisTest, ConcurrentCallsShareThePool) {
  Client c(TestOptions(3));
  std::mutex mu;
  std::set<std::int64_t> connections;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        try {
          c.Command({"INCR", Key("counter")});
          const auto id = ClientId(c);
          std::lock_guard lock(mu);
          connections.insert(id);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(c.Get(Key("counter")), "1600");
  EXPECT_GE(connections.size(), 1u);
  EXPECT_LE(connections.size(), 3u);  // never more connections than the pool size
}

TEST_F(RedisTest, ClosedClientRefusesCalls) {
  Client c(TestOptions());
  c.Ping();
  c.Close();
  try {
    c.Ping();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "redis: client is closed");
  }
  c.Close();
}

TEST_F(RedisTest, PipelineSendsManyCommandsInOneRoundTrip) {
  Client c(TestOptions(1));
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 50; ++i)
    commands.push_back({"SET", Key(std::to_string(i)), "v", "PX", "60000"});
  commands.push_back({"INCR", Key("0")});  // not a number: an error reply among the others
  commands.push_back({"GET", Key("49")});
  const std::vector<Reply> replies = c.Pipeline(commands);
  ASSERT_EQ(replies.size(), commands.size());
  EXPECT_EQ(replies[0].str, "OK");
  EXPECT_EQ(replies[50].type, Reply::Type::kError);
  EXPECT_EQ(replies[51].str, "v");
  // The connection stays usable and in step.
  EXPECT_EQ(c.Get(Key("7")), "v");
  EXPECT_TRUE(c.Pipeline({}).empty());
}

TEST_F(RedisTest, BreakerFailsFastWhileTheServerHangs) {
  // A listener that never accepts: connections are made, no reply ever comes (a stopped server).
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(fd, 64), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

  Options o = TestOptions();
  o.addr = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  o.timeout = milliseconds(200);
  o.breaker_retry = milliseconds(500);
  std::atomic<int> opened{0}, closed{0};
  o.on_state = [&](bool available, const std::string&) { ++(available ? closed : opened); };
  Client c(o);

  EXPECT_THROW(c.Ping(), DeadlineExceeded);
  EXPECT_TRUE(c.Down());
  EXPECT_TRUE(c.Refusing());
  // Further calls are not tried: they fail at once, and the outage was told once.
  const auto start = Clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_THROW(c.Set(Key("x"), "1"), Unavailable);
  EXPECT_LT(Clock::now() - start, milliseconds(100));
  EXPECT_EQ(opened.load(), 1);
  // After the retry period one call is tried again (and fails again, still told once).
  std::this_thread::sleep_for(milliseconds(550));
  EXPECT_FALSE(c.Refusing());  // the try is due
  EXPECT_THROW(c.Ping(), DeadlineExceeded);
  EXPECT_THROW(c.Ping(), Unavailable);
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(closed.load(), 0);
  close(fd);

  // A server error is an answer, not an outage.
  Options live = TestOptions();
  live.breaker_retry = milliseconds(500);
  Client ok(live);
  EXPECT_THROW(ok.Command({"NO-SUCH-COMMAND"}), ServerError);
  EXPECT_FALSE(ok.Down());
}

// A loop that counts the descriptors it is asked to watch.
class CountingLoop : public fiber::testing::PollLoop {
 public:
  std::unique_ptr<fiber::FdWatch> Watch(int fd) override {
    ++watched;
    return PollLoop::Watch(fd);
  }
  int watched = 0;
};

TEST_F(RedisTest, FibersRunCommandsOnTheirLoopsConnection) {
  Client c(TestOptions(2));
  Client admin(TestOptions(1));
  CountingLoop loop;
  loop.RunFiber([&] {
    // No connection yet: the blocking pool dials one; from then on the loop keeps it.
    c.Set(Key("a"), "1");
    EXPECT_EQ(loop.watched, 0);
    const auto id = ClientId(c);
    EXPECT_EQ(loop.watched, 1);
    EXPECT_EQ(ClientId(c), id);
    EXPECT_EQ(c.Get(Key("a")), "1");
    EXPECT_EQ(c.Exists(Key("a")), 1);
    EXPECT_EQ(c.Get(Key("none")), std::nullopt);
    // An error reply leaves the connection in step.
    EXPECT_THROW(c.Command({"INCR", Key("a"), "extra"}), ServerError);
    EXPECT_EQ(ClientId(c), id);
    EXPECT_EQ(loop.watched, 1);

    // The deadline ends the wait; the connection goes and the next call reads its own reply.
    EXPECT_THROW(c.Command({"BLPOP", Key("empty"), "10"}, DeadlineIn(milliseconds(200))),
                 DeadlineExceeded);
    EXPECT_EQ(c.Get(Key("a")), "1");
    const auto fresh = ClientId(c);
    EXPECT_NE(fresh, id);

    // A connection the server closed while idle: the call is tried once more on a new one.
    EXPECT_EQ(admin.Command({"CLIENT", "KILL", "ID", std::to_string(fresh)}).integer, 1);
    EXPECT_EQ(c.Get(Key("a")), "1");
    EXPECT_NE(ClientId(c), fresh);
  });
  c.Close();
  loop.RunFiber([&] { EXPECT_THROW(c.Ping(), Error); });
}

// A loop whose watch leaves the descriptor non-blocking, as the engine's loop does.
class NonBlockingLoop : public fiber::testing::PollLoop {
 public:
  std::unique_ptr<fiber::FdWatch> Watch(int fd) override {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return PollLoop::Watch(fd);
  }
};

// The connections of database `db` blocked in a command, from CLIENT LIST.
int BlockedIn(Client& admin, int db) {
  const std::string list = admin.Command({"CLIENT", "LIST"}).str;
  const std::string in_db = " db=" + std::to_string(db) + " ";
  int n = 0;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    const std::string line = list.substr(at, end - at);
    if (line.find(in_db) != std::string::npos && line.find(" flags=b ") != std::string::npos) ++n;
    at = end + 1;
  }
  return n;
}

// Waits (up to ten seconds) until `n` connections of `db` are blocked, then pushes to each key.
void ReleaseWhenBlocked(Client& admin, int db, int n, const std::vector<std::string>& keys) {
  const auto give_up = Clock::now() + seconds(10);
  while (BlockedIn(admin, db) < n && Clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(BlockedIn(admin, db), n);
  for (const auto& k : keys) admin.Command({"RPUSH", k, "x"});
}

TEST_F(RedisTest, ConnectionsALoopGivesBackServeBlockingCalls) {
  // More connections in use on one loop than it keeps: the surplus goes back to the shared pool
  // after the loop's watch made it non-blocking. A blocking call on it must still wait for its
  // reply instead of reading "nothing yet" as a missed deadline (and opening the breaker).
  constexpr int kDb = 9;
  constexpr int kBusy = 5;  // one more than a loop keeps
  UsesDb(kDb);
  Options o = TestOptions(kBusy + 1, kDb);
  o.breaker_retry = seconds(5);
  std::atomic<int> opened{0};
  o.on_state = [&](bool available, const std::string&) { opened += available ? 0 : 1; };
  Client c(o);
  Client admin(TestOptions(1, kDb));
  std::vector<std::string> keys;
  for (int i = 0; i < kBusy; ++i) keys.push_back(Key("busy" + std::to_string(i)));

  // kBusy connections in the shared pool: kBusy threads blocked at once.
  {
    std::vector<std::thread> threads;
    for (const auto& k : keys) {
      threads.emplace_back([&c, k] {
        EXPECT_EQ(c.Command({"BLPOP", k, "10"}).elements.size(), 2u);
      });
    }
    ReleaseWhenBlocked(admin, kDb, kBusy, keys);
    for (auto& t : threads) t.join();
  }
  // The loop takes all of them at once, then keeps what it may.
  {
    std::thread release([&] { ReleaseWhenBlocked(admin, kDb, kBusy, keys); });
    NonBlockingLoop loop;
    loop.RunFiber([&] {
      for (const auto& k : keys) {
        loop.Go([&c, k] { EXPECT_EQ(c.Command({"BLPOP", k, "10"}).elements.size(), 2u); });
      }
    });
    release.join();
  }
  // The surplus connection serves a call whose reply takes a while.
  EXPECT_TRUE(c.Command({"BLPOP", Key("empty"), "0.1"}, DeadlineIn(seconds(5))).IsNil());
  EXPECT_EQ(opened.load(), 0);
  EXPECT_FALSE(c.Down());
}

TEST_F(RedisTest, ACallPastItsDeadlineWhileOthersAreAnsweredFailsAlone) {
  // The server answers every other call while one waits past its deadline: that call fails, the
  // breaker stays closed, and the others go on.
  Options o = TestOptions();
  o.breaker_retry = seconds(5);
  std::atomic<int> opened{0};
  o.on_state = [&](bool available, const std::string&) { opened += available ? 0 : 1; };
  Client c(o);
  std::atomic<bool> done{false};
  std::thread slow([&] {
    EXPECT_THROW(c.Command({"BLPOP", Key("never"), "5"}, DeadlineIn(milliseconds(300))),
                 DeadlineExceeded);
    done = true;
  });
  int refused = 0;
  while (!done) {
    try {
      c.Ping();
    } catch (const Unavailable&) {
      ++refused;
    }
  }
  slow.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(opened.load(), 0);
  EXPECT_FALSE(c.Down());
  EXPECT_FALSE(c.Refusing());
  c.Ping();
}

}  // namespace
}  // namespace orvella::redis
