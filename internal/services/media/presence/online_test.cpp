/*
 * Runs the tracker against a live Redis and reads the keys back directly, so the key names, stored
 * values and lifetimes are fixed here as well as the return values. The fixture gives each test
 * its own key prefix and deletes whatever carries it afterwards. Counting cannot be confined to a
 * prefix, so that test also takes a lock shared between processes. Two tests build clients of
 * their own for a server that hangs and one that refuses connections.
 */
#include "internal/services/media/presence/online.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orvella::online {
namespace {

using std::chrono::seconds;

// Presence is counted over the whole database, so these tests keep to a database of their own.
constexpr int kTestDb = 11;

redis::Options TestOptions() {
  redis::Options o;
  const char* addr = std::getenv("ORVELLA_TEST_REDIS_ADDR");
  o.addr = addr && *addr ? addr : "127.0.0.1:6381";
  o.db = kTestDb;
  return o;
}

class TrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Process id and random number together keep a test's keys apart from those of other tests and
    // of concurrent runs.
    prefix_ = "t" + std::to_string(getpid()) + "-" + std::to_string(rd()) + "-";
  }
  void TearDown() override {
    for (std::uint64_t cursor = 0;;) {
      // The prefix sits behind different key heads, so the leading wildcard is needed to catch
      // presence, bandwidth and look-alike keys in one walk.
      auto page = redis_.Scan(cursor, "device:*" + prefix_ + "*", 1000);
      redis_.Del(page.keys);
      cursor = page.cursor;
      // SCAN may return an empty page in mid-walk; only cursor 0 marks the end.
      if (cursor == 0) break;
    }
  }
  std::string Device(const std::string& name) const { return prefix_ + name; }

  // Must stay declared before tracker_, which is constructed from it: members are initialised in
  // declaration order.
  redis::Client redis_{TestOptions()};
  Tracker tracker_{redis_, seconds(60)};

 private:
  std::string prefix_;
};

std::int64_t UnixNow() {
  return std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(TrackerTest, MarkOnlineWritesExpiringKey) {
  const std::string id = Device("a");
  EXPECT_FALSE(tracker_.IsOnline(id));  // never marked: offline, no error

  const auto before = UnixNow();
  tracker_.MarkOnline(id);
  const auto after = UnixNow();
  EXPECT_TRUE(tracker_.IsOnline(id));
  const auto value = redis_.Get("device:online:" + id);
  ASSERT_TRUE(value.has_value());
  // The value is the time of the mark in Unix seconds, so it must lie between the clock readings
  // taken around the call.
  EXPECT_GE(std::stoll(*value), before);
  EXPECT_LE(std::stoll(*value), after);
  const auto ttl = redis_.Command({"TTL", "device:online:" + id}).integer;
  // TTL counts down in whole seconds; the ten seconds of slack allow for a slow run.
  EXPECT_GT(ttl, 50);
  EXPECT_LE(ttl, 60);

  // A new mark renews the lifetime to the full TTL.
  redis_.Command({"EXPIRE", "device:online:" + id, "5"});
  tracker_.MarkOnline(id);
  // Without renewal at most 5 seconds would be left.
  EXPECT_GT(redis_.Command({"TTL", "device:online:" + id}).integer, 50);

  tracker_.MarkOnline(id);
  tracker_.MarkOffline(id);
  EXPECT_FALSE(tracker_.IsOnline(id));
  EXPECT_FALSE(tracker_.IsOnline(Device("b")));
}

TEST_F(TrackerTest, QueuedMarksAreWrittenInBatchesByTheTracker) {
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back(Device("q" + std::to_string(i)));  // three batches
  const auto before = UnixNow();
  for (const auto& id : ids) tracker_.QueueOnline(id);
  tracker_.QueueOnline(ids[0]);  // a repeat is one mark
  tracker_.Flush();
  const std::vector<bool> online = tracker_.AreOnline(ids);
  EXPECT_EQ(std::count(online.begin(), online.end(), true), 1200);
  const auto value = redis_.Get("device:online:" + ids[7]);
  ASSERT_TRUE(value.has_value());
  EXPECT_GE(std::stoll(*value), before);
  // Index 1199 was queued last, so its lifetime covers the end of the final batch.
  const auto ttl = redis_.Command({"TTL", "device:online:" + ids[1199]}).integer;
  EXPECT_GT(ttl, 50);
  EXPECT_LE(ttl, 60);
}

TEST_F(TrackerTest, QueueingNeverWaitsForAHungServer) {
  // A listener that never accepts stands for a stopped Redis.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the kernel picks a free one, which getsockname reads back below.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without an accept, so a client can connect
  // but gets no reply.
  ASSERT_EQ(listen(fd, 64), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  redis::Options o;
  o.addr = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  o.breaker_retry = std::chrono::milliseconds(500);
  redis::Client hung(o);
  {
    // The inner scope ends the tracker's life before the listener is closed.
    Tracker t(hung, seconds(60));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) t.QueueOnline(Device("h" + std::to_string(i)));
    // One bound covers all 100 calls, which leaves each under a millisecond on average.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    t.Flush();  // the batch fails within its deadline and is dropped
    EXPECT_TRUE(hung.Down());
  }
  close(fd);
}

TEST_F(TrackerTest, BandwidthPendingFlag) {
  const std::string id = Device("bw");
  EXPECT_FALSE(tracker_.IsBandwidthPending(id));
  redis_.Set("device:bandwidth:pending:" + id, "1", seconds(600));
  tracker_.MarkOnline(id);
  EXPECT_TRUE(tracker_.IsBandwidthPending(id));
  tracker_.ClearBandwidthPending(id);
  EXPECT_FALSE(tracker_.IsBandwidthPending(id));
  EXPECT_TRUE(tracker_.IsOnline(id));  // clearing the flag leaves presence alone

  // The tracker's own write: "1" with the given lifetime.
  tracker_.SetBandwidthPending(id, seconds(600));
  EXPECT_TRUE(tracker_.IsBandwidthPending(id));
  EXPECT_EQ(redis_.Command({"GET", "device:bandwidth:pending:" + id}).str, "1");
  EXPECT_GT(redis_.Command({"TTL", "device:bandwidth:pending:" + id}).integer, 590);
}

// Counting sees every presence key of the database, so runs of this test in several processes at
// once take turns through a lock key.
class CountLock {
 public:
  CountLock(redis::Client& redis, std::string token) : redis_(redis), token_(std::move(token)) {
    for (;;) {
      // NX sets the key only when it is absent, and a nil reply means that another run holds it.
      // PX lets the lock lapse after 30 seconds, so a run that dies before its destructor does not
      // block the others for good.
      auto r = redis_.Command({"SET", kKey, token_, "NX", "PX", "30000"});
      if (!r.IsNil()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~CountLock() {
    // After those 30 seconds the key may carry another run's token, so it is compared before the
    // delete.
    if (redis_.Get(kKey) == token_) redis_.Del(kKey);
  }

 private:
  static constexpr char kKey[] = "test:online:count-lock";
  redis::Client& redis_;
  std::string token_;
};

TEST_F(TrackerTest, OnlineCountWalksAllPages) {
  CountLock lock(redis_, Device("lock"));
  // Other presence keys may already exist, so the checks compare with this baseline and not with
  // fixed totals.
  const std::int64_t before = tracker_.OnlineCount();
  for (int i = 0; i < 250; ++i) tracker_.MarkOnline(Device(std::to_string(i)));
  // Keys outside the presence pattern are not counted.
  redis_.Set("device:bandwidth:pending:" + Device("x"), "1");
  // Has an x where the presence head has its colon, so a scan pattern lacking that colon would
  // count it.
  redis_.Set("device:onlinex" + Device("x"), "1");
  EXPECT_EQ(tracker_.OnlineCount(), before + 250);
  tracker_.MarkOffline(Device("0"));
  EXPECT_EQ(tracker_.OnlineCount(), before + 249);
}

TEST(TrackerFailureTest, RedisErrors) {
  redis::Options o;
  // Relies on nothing listening on port 1, so that the connect itself fails.
  o.addr = "127.0.0.1:1";
  redis::Client down(o);
  Tracker tracker(down, seconds(60));
  EXPECT_THROW(tracker.IsOnline("d"), redis::Error);
  EXPECT_THROW(tracker.MarkOnline("d"), redis::Error);
  try {
    tracker.OnlineCount();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    // rfind from position 0 tests for a prefix; the system's own wording after it is left open.
    EXPECT_EQ(text.rfind("scan online keys: dial tcp 127.0.0.1:1: connect: ", 0), 0u) << text;
    try {
      // Returns normally when no cause is attached, so reaching the next line means the cause was
      // lost.
      std::rethrow_if_nested(e);
      FAIL() << "cause not kept";
    } catch (const redis::Error&) {
      // the cause, kept
    }
  }
}

}  // namespace
}  // namespace orvella::online
