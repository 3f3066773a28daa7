#include "internal/services/learning/pull/pull.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::learningpull {
namespace {

TEST(ChildDashboardDecode, OneValueWithinTheNestingBound) {
  EXPECT_EQ(DecodeChildDashboard(R"({"b":1,"a":[true,null]})").dump(),
            R"({"b":1,"a":[true,null]})");
  const int limit = kChildDashboardMaxDepth;
  EXPECT_NO_THROW(DecodeChildDashboard(std::string(limit, '[') + std::string(limit, ']')));
  try {
    DecodeChildDashboard(std::string(limit + 1, '[') + std::string(limit + 1, ']'));
    ADD_FAILURE() << "a deeper value was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "dashboard nested too deep: at most 200 levels");
  }
  for (const char* bad : {"", "<html>", "{\"a\":", "{} {}"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DecodeChildDashboard(bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace orvella::learningpull
