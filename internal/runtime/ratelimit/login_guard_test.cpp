#include "internal/runtime/ratelimit/login_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvella::ratelimit {
namespace {

using Clock = LoginGuard::Clock;

struct FakeClock {
  Clock::time_point t = Clock::time_point(std::chrono::hours(1));
  LoginGuard::NowFunc Func() {
    return [this] { return t; };
  }
};

int Fail(LoginGuard& g, const std::string& addr, const std::string& name, int times) {
  int reserved = 0;
  for (int i = 0; i < times; ++i) reserved += g.Reserve(addr, name).has_value() ? 1 : 0;
  return reserved;
}

TEST(LoginGuard, CountsPerAddressPerPairAndPerNameWithoutLockingOutOtherAddresses) {
  FakeClock clock;
  LoginGuard g({.per_address = 5, .per_pair = 3, .per_name = 6, .window = std::chrono::minutes(5)},
               clock.Func());
  // The pair fills first: that address can't try this name, but the owner elsewhere can.
  EXPECT_EQ(Fail(g, "1.1.1.1", "alice", 5), 3);
  auto own = g.Reserve("2.2.2.2", "alice");
  ASSERT_TRUE(own.has_value());
  own->Succeeded();
  // The same address may still try other names until its own window is full.
  EXPECT_EQ(Fail(g, "1.1.1.1", "bob", 5), 2);
  EXPECT_FALSE(g.Reserve("1.1.1.1", "carol").has_value());
  // Failures for one name spread over many addresses meet the ceiling.
  for (int i = 0; i < 10; ++i) Fail(g, "9.9.9." + std::to_string(i), "dave", 1);
  EXPECT_FALSE(g.Reserve("8.8.8.8", "dave").has_value());
  // The windows slide.
  clock.t += std::chrono::minutes(5) + std::chrono::seconds(1);
  EXPECT_TRUE(g.Reserve("1.1.1.1", "alice").has_value());
  EXPECT_TRUE(g.Reserve("8.8.8.8", "dave").has_value());
}

TEST(LoginGuard, SuccessGivesThePlaceBackAndRefusalsRecordNothing) {
  FakeClock clock;
  LoginGuard g({.per_address = 2, .per_pair = 2, .per_name = 2}, clock.Func());
  for (int i = 0; i < 10; ++i) {
    auto a = g.Reserve("1.1.1.1", "alice");
    ASSERT_TRUE(a.has_value()) << i;
    a->Succeeded();
  }
  EXPECT_EQ(Fail(g, "1.1.1.1", "alice", 10), 2);
  EXPECT_EQ(g.KeyCount(), 3u);
  clock.t += std::chrono::minutes(6);
  EXPECT_EQ(g.KeyCount(), 0u);
}

TEST(LoginGuard, ParallelAttemptsCannotOutrunTheLimit) {
  LoginGuard g({.per_address = 1000, .per_pair = 10, .per_name = 1000});
  std::atomic<int> reserved{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 64; ++i) {
    threads.emplace_back([&] {
      if (g.Reserve("1.1.1.1", "alice")) reserved.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reserved.load(), 10);
}

}  // namespace
}  // namespace orvella::ratelimit
