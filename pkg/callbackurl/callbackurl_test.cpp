#include "pkg/callbackurl/callbackurl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::callbackurl {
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
    EXPECT_EQ(Problem(tc.url).empty(), tc.usable);
  }
}

}  // namespace
}  // namespace orvella::callbackurl
