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

TEST(ChildCallbackURL, RefusesThisMachineAndItsLinkButNotPrivateRanges) {
  struct Case {
    std::string ip;
    bool refused;
  };
  const std::vector<Case> cases = {
      // This machine, its link and multicast, in every form.
      {"127.0.0.1", true},
      {"127.8.9.10", true},
      {"0.0.0.0", true},
      {"169.254.169.254", true},
      {"224.0.0.1", true},
      {"239.255.255.250", true},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fe80::1%eth0", true},
      {"ff02::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:169.254.1.1", true},
      // No address at all.
      {"school.example", true},
      // Private ranges and the rest stay.
      {"10.0.0.5", false},
      {"172.16.1.1", false},
      {"192.168.3.4", false},
      {"100.64.0.1", false},
      {"8.8.8.8", false},
      {"fd00::1", false},
      {"fec0::1", false},
      {"2001:db8::1", false},
      {"::ffff:10.1.2.3", false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.ip);
    EXPECT_EQ(RefusedAddress(tc.ip), tc.refused);
  }
  EXPECT_EQ(Host("http://[::1]:8080/x"), "::1");
  EXPECT_EQ(Host("https://School.Example?x=1"), "School.Example");
  EXPECT_EQ(Host("http://2130706433:80"), "2130706433");
}

}  // namespace
}  // namespace orvella::callbackurl
