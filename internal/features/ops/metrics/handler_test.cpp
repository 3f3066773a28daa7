/*
 * Checks VerifyBearer against a table of header and token pairs: the scheme's exact spelling,
 * blanks around the token, its length and its content.
 */
#include "internal/features/ops/metrics/handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::features::ops::metrics {
namespace {

TEST(ConsoleMetricsBearer, ExactSchemeTrimmedTokenOfTheSameLength) {
  struct Case {
    std::string header, token;
    bool ok;
  };
  // The last two rows hold the rule that an empty configured token refuses every header, even one
  // whose own token is empty too.
  const std::vector<Case> cases = {
      {"Bearer tok-1", "tok-1", true},
      {"Bearer    tok-1  ", "tok-1", true},
      {"bearer tok-1", "tok-1", false},
      {"Bearertok-1", "tok-1", false},
      {"BEARER tok-1", "tok-1", false},
      {"Bearer tok-2", "tok-1", false},
      {"Bearer tok-11", "tok-1", false},
      {"Bearer ", "tok-1", false},
      {"", "tok-1", false},
      {"Bearer ", "", false},
      {"Bearer x", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyBearer(c.header, c.token), c.ok) << c.header;
}

}  // namespace
}  // namespace orvella::features::ops::metrics
