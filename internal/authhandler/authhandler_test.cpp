/*
 * Runs ParseDays over a table of texts and expects 0 for everything but a plain positive decimal
 * number.
 */
#include "internal/authhandler/authhandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::authhandler {
namespace {

TEST(ParseDays, DecimalNonNegativeElseZero) {
  struct Case {
    std::string in;
    int64_t want;
  };
  // The twenty-digit entry exceeds the int64_t maximum of about 9.2e18, and " 7" shows that spaces
  // are not trimmed.
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"7", 7},
                                         {"0", 0},
                                         {"-3", 0},
                                         {"abc", 0},
                                         {"7d", 0},
                                         {" 7", 0},
                                         {"99999999999999999999", 0},
                                         {"36500", 36500}}) {
    // Streaming the input names the failing row.
    EXPECT_EQ(ParseDays(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace orvella::authhandler
