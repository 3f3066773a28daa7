#include "internal/learningpull/pull.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::learningpull {
namespace {

TEST(ChildCallbackURL, OnlyHttpAddressesWithAHostAndNoUserInformation) {
  struct Case {
    std::string url;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"http://school.example", true},
      {"https://school.example:8443/base", true},
      {"HTTPS://School.Example", true},
      {"http://10.0.0.5:8080?x=1", true},
      {"http://[fd00::1]:8080/api", true},
      {"ftp://school.example", false},
      {"file:///etc/passwd", false},
      {"gopher://school.example", false},
      {"school.example", false},
      {"http://", false},
      {"http://:8080/x", false},
      {"http:///path", false},
      {"http://user@school.example", false},
      {"http://user:pass@school.example/", false},
      {"http://evil.example\\@school.example", false},
      {"http://school.example /x", false},
      {"http://school.example\n/x", false},
      {"http://[fd00::1", false},
      {"http://[fd00::1]x", false},
      {"ht-tp://school.example", false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.url);
    EXPECT_EQ(ChildCallbackURLProblem(tc.url).empty(), tc.usable);
  }
}

TEST(ChildDashboardDecode, OneValueWithinTheNestingBound) {
  EXPECT_EQ(DecodeChildDashboard(R"({"b":1,"a":[true,null]})").dump(), R"({"b":1,"a":[true,null]})");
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
