/*
 * Drives WindowLimiter through a clock that moves only when a test calls Advance, so window edges
 * can be hit to the millisecond without sleeping. The cases cover the sliding edge, refusals that
 * leave no trace, a limit of zero, two limiters in a chain, the sweep of idle keys and the split
 * between Peek and Record.
 */
#include "internal/runtime/ratelimit/ratelimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvella::ratelimit {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A limiter on a hand-driven clock.
class WindowLimiterTest : public ::testing::Test {
 protected:
  // The limiter can't be copied or moved, so it has to be returned as a temporary built directly
  // in the caller's variable. Its clock reads this fixture's now_, so one Advance moves the time
  // of every limiter made here.
  WindowLimiter Make(int limit, WindowLimiter::Clock::duration window) {
    return WindowLimiter(limit, window, [this] { return now_; });
  }
  void Advance(WindowLimiter::Clock::duration d) { now_ += d; }

 private:
  WindowLimiter::Clock::time_point now_{seconds(1000)};
};

TEST_F(WindowLimiterTest, TenPerMinute) {
  WindowLimiter limiter = Make(10, seconds(60));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.Allow("1.2.3.4")) << i;
  EXPECT_FALSE(limiter.Allow("1.2.3.4"));
  EXPECT_TRUE(limiter.Allow("5.6.7.8"));  // keys are independent
  Advance(seconds(60) - milliseconds(1));
  EXPECT_FALSE(limiter.Allow("1.2.3.4"));
  Advance(milliseconds(1));  // the first ten are now exactly one window old
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.Allow("1.2.3.4")) << i;
  EXPECT_FALSE(limiter.Allow("1.2.3.4"));
}

TEST_F(WindowLimiterTest, WindowSlidesWithAcceptedAttemptsOnly) {
  // The last steps trace the slide: at 10 the attempt of 0 expires and a new one is accepted, at
  // 11 those of 5 and 10 fill the window, and at 15 the attempt of 5 expires, which leaves one
  // place and so one acceptance.
  WindowLimiter limiter = Make(2, seconds(10));
  // Accepted at 0 and 5; the refusals at 6..9 must not move the window.
  const struct {
    int advance;
    bool allowed;
  } steps[] = {{0, true},  {5, true}, {1, false}, {1, false}, {1, false},
               {1, false}, {1, true}, {1, false}, {4, true},  {0, false}};
  int t = 0;
  for (const auto& s : steps) {
    Advance(seconds(s.advance));
    t += s.advance;
    EXPECT_EQ(limiter.Allow("k"), s.allowed) << "at " << t;
  }
}

TEST_F(WindowLimiterTest, LimitZeroRefusesEverything) {
  WindowLimiter limiter = Make(0, seconds(60));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(limiter.Allow("k"));
  // A refused key must not be stored, or refusals alone would grow the map.
  EXPECT_EQ(limiter.KeyCount(), 0u);
}

TEST_F(WindowLimiterTest, ChainedLimitersRecordInFirstWhenSecondRefuses) {
  WindowLimiter per_minute = Make(10, seconds(60));
  WindowLimiter per_hour = Make(1, seconds(3600));
  // The && order matters: the second limiter is asked only once the first has accepted and
  // recorded.
  EXPECT_TRUE(per_minute.Allow("ip") && per_hour.Allow("h:ip"));
  int accepted_by_first = 1;
  for (int i = 0; i < 12; ++i) {
    if (per_minute.Allow("ip")) {
      ++accepted_by_first;
      EXPECT_FALSE(per_hour.Allow("h:ip"));
    }
  }
  // One acceptance before the loop and nine in it: the first limiter spends its places even though
  // the second refuses.
  EXPECT_EQ(accepted_by_first, 10);
}

TEST_F(WindowLimiterTest, StaleKeysAreDropped) {
  WindowLimiter limiter = Make(3, seconds(60));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(limiter.Allow("client-" + std::to_string(i)));
  EXPECT_EQ(limiter.KeyCount(), 50u);
  Advance(seconds(61));
  // The first loop leaves the sweep counter at 48 with 50 keys. The first call here adds a 51st
  // key, and the third brings the counter to 51, which starts the sweep that drops the 50 old
  // keys.
  for (int i = 0; i < 60; ++i) limiter.Allow("late");
  EXPECT_EQ(limiter.KeyCount(), 1u);
  // A dropped key starts afresh.
  EXPECT_TRUE(limiter.Allow("client-0"));
}

TEST_F(WindowLimiterTest, PeekRecordsNothingAndRecordCountsAgainstAllow) {
  WindowLimiter limiter = Make(2, seconds(10));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Peek("k"));
  // Peek on an unknown key must not create an entry for it.
  EXPECT_EQ(limiter.KeyCount(), 0u);

  limiter.Record("k");  // at 0
  EXPECT_TRUE(limiter.Peek("k"));
  Advance(seconds(5));
  limiter.Record("k");  // at 5
  EXPECT_FALSE(limiter.Peek("k"));
  EXPECT_FALSE(limiter.Allow("k"));
  // Record counts past the limit too: at 10 the attempts of 5 and 6 still fill the window.
  Advance(seconds(1));
  limiter.Record("k");  // at 6
  Advance(seconds(4));
  EXPECT_FALSE(limiter.Peek("k"));
  Advance(seconds(5));  // at 15 only the attempt of 6 is left
  EXPECT_TRUE(limiter.Peek("k"));
  EXPECT_TRUE(limiter.Peek("other"));
}

TEST_F(WindowLimiterTest, PeekWithLimitZeroRefuses) {
  WindowLimiter limiter = Make(0, seconds(10));
  EXPECT_FALSE(limiter.Peek("k"));
}

}  // namespace
}  // namespace orvella::ratelimit
