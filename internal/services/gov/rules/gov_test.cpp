/*
 * Checks the start-time reading and the rate arithmetic on fixed values, without a store or a
 * server.
 */
#include "internal/services/gov/rules/gov.h"

#include <gtest/gtest.h>

namespace orvella::gov {
namespace {

TEST(GovWeekTime, FollowsTheOffsetTheStartWasSentWith) {
  struct Case {
    const char* sent;
    int weekday;
    const char* time;
  };
  // The -05:30 row also shows seconds being cut, not rounded; the +14:00 row keeps its own late
  // evening.
  const Case cases[] = {
      {"2026-03-02T16:00:00+08:00", 1, "16:00"},  // a Monday
      {"2026-03-02T01:00:00+08:00", 1, "01:00"},  // Sunday in UTC
      {"2026-03-01T17:00:00Z", 0, "17:00"},      {"2026-03-02T18:01:30-05:30", 1, "18:01"},
      {"2026-03-07T23:59:00+14:00", 6, "23:59"},
  };
  for (const Case& c : cases) {
    std::optional<SentTime> t = ParseSentTime(c.sent);
    ASSERT_TRUE(t) << c.sent;
    WeekTime w = WeekTimeOf(*t);
    EXPECT_EQ(w.weekday, c.weekday) << c.sent;
    EXPECT_EQ(w.time_of_day, c.time) << c.sent;
  }
  // A time without "T" and offset is refused, as is empty text.
  EXPECT_FALSE(ParseSentTime("2026-03-02 16:00"));
  EXPECT_FALSE(ParseSentTime(""));
}

TEST(GovRates, OverTheRequiredItems) {
  // Three of four items were opened (75); the second and fourth reach their requirement, the
  // second because 0 counts as 1 (50); the same two have good reports (50).
  const SankaiRates r = Rates({{2, 1, 0}, {0, 1, 1}, {3, 0, 0}, {1, 5, 2}});
  EXPECT_DOUBLE_EQ(r.opened, 75);
  EXPECT_DOUBLE_EQ(r.enough, 50);
  EXPECT_DOUBLE_EQ(r.good, 50);
  EXPECT_DOUBLE_EQ(r.average, 175.0 / 3);
  const SankaiRates none = Rates({});
  EXPECT_EQ(none.opened + none.enough + none.good + none.average, 0);
}

}  // namespace
}  // namespace orvella::gov
