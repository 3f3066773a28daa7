#include "internal/authhandler/authhandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::authhandler {
namespace {

FailureWindow::Clock::time_point fake_now;
FailureWindow::Clock::time_point FakeNow() { return fake_now; }

TEST(FailureWindow, CountsOnlyRecordedFailuresWithinTheWindow) {
  fake_now = FailureWindow::Clock::time_point{} + std::chrono::hours(1);
  FailureWindow w(3, std::chrono::minutes(5), &FakeNow);

  // Checking records nothing.
  for (int i = 0; i < 10; i++) EXPECT_FALSE(w.Blocked("a"));
  w.RecordFailure("a");
  fake_now += std::chrono::minutes(2);
  w.RecordFailure("a");
  EXPECT_FALSE(w.Blocked("a"));
  w.RecordFailure("a");
  EXPECT_TRUE(w.Blocked("a"));
  EXPECT_FALSE(w.Blocked("b"));  // keys are independent

  // The first failure leaves the window exactly five minutes after it was recorded.
  fake_now += std::chrono::minutes(3);
  EXPECT_FALSE(w.Blocked("a"));
  w.RecordFailure("a");
  EXPECT_TRUE(w.Blocked("a"));

  // Stale keys are swept, so memory follows the keys of the last window only.
  fake_now += std::chrono::minutes(10);
  for (int i = 0; i < 100; i++) w.RecordFailure("k" + std::to_string(i));
  EXPECT_LE(w.KeyCount(), 101u);
  fake_now += std::chrono::minutes(10);
  for (int i = 0; i < 3; i++) w.RecordFailure("fresh");
  EXPECT_LE(w.KeyCount(), 2u);
  EXPECT_FALSE(w.Blocked("k1"));
  EXPECT_TRUE(w.Blocked("fresh"));
}

TEST(ParseDays, DecimalNonNegativeElseZero) {
  struct Case {
    std::string in;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"7", 7},
                                         {"0", 0},
                                         {"-3", 0},
                                         {"abc", 0},
                                         {"7d", 0},
                                         {" 7", 0},
                                         {"99999999999999999999", 0},
                                         {"36500", 36500}}) {
    EXPECT_EQ(ParseDays(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace orvella::authhandler
