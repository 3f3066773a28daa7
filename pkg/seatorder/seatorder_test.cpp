#include "pkg/seatorder/seatorder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace orvella::seatorder {
namespace {

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(SeatOrder, ComparesByValueThenText) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"2", "10", -1},   {"10", "2", 1},     {"07", "8", -1},   {"7", "7", 0},
      {"007", "07", -1}, {"07", "7", -1},    {"7", "007", 1},   {"0", "1", -1},
      {"0", "00", -1},   {"3-2", "3-10", 1}, {"A10", "A9", -1}, {"+5", "4", 1},
      {"-1", "0", -1},   {"9", "1A", 1},     {"", "1", -1},     {"99999999999999999999", "1", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(Compare(c.a, c.b)), c.want) << c.a << " vs " << c.b;
  }
}

TEST(SeatOrder, SortsStablyAndSafelyOverMixtures) {
  std::vector<std::string> seats = {"10", "2", "07", "8", "7", "007"};
  Sort(seats);
  EXPECT_EQ(seats, (std::vector<std::string>{"2", "007", "07", "7", "8", "10"}));
  std::vector<std::string> rows = {"3-2", "3-10", "3-1"};
  Sort(rows);
  EXPECT_EQ(rows, (std::vector<std::string>{"3-1", "3-10", "3-2"}));
  // An order the comparison does not make consistent still ends with the same seats.
  std::vector<std::string> mixed;
  for (int i = 0; i < 200; ++i) {
    mixed.push_back(i % 3 == 0 ? std::to_string(i) + "A" : std::to_string(i));
  }
  std::vector<std::string> sorted = mixed;
  Sort(sorted);
  std::sort(sorted.begin(), sorted.end());
  std::sort(mixed.begin(), mixed.end());
  EXPECT_EQ(sorted, mixed);
}

}  // namespace
}  // namespace orvella::seatorder
