/*
 * Checks EndpointOrigin against a table of endpoint texts and the server each must name, since a
 * stored credential is kept only while that server stays the same.
 */
#include "internal/services/learning/xapi/lrs.h"

#include <gtest/gtest.h>

namespace orvella::learninglrs {
namespace {

TEST(LRSEndpointOrigin, NamesTheServerAnAddressReaches) {
  struct Case {
    const char* endpoint;
    const char* origin;
  };
  for (const Case& c : {
           Case{"https://lrs.example/xapi/statements", "https://lrs.example:443"},
           Case{" HTTPS://LRS.Example:443/x?y#z ", "https://lrs.example:443"},
           Case{"http://lrs.example", "http://lrs.example:80"},
           Case{"http://lrs.example:080/", "http://lrs.example:80"},
           Case{"https://lrs.example:8443/x", "https://lrs.example:8443"},
           Case{"https://user:pw@lrs.example/x", "https://lrs.example:443"},
           Case{"https://lrs.example@evil.example/x", "https://evil.example:443"},
           Case{"https://[::1]:9000/x", "https://[::1]:9000"},
           Case{"https://[::1]/x", "https://[::1]:443"},
           Case{"ftp://files.example/x", "ftp://files.example:"},
           Case{"Lrs.Example/x", "lrs.example/x"},
           Case{"", ""},
       }) {
    EXPECT_EQ(EndpointOrigin(c.endpoint), c.origin) << c.endpoint;
  }
}

}  // namespace
}  // namespace orvella::learninglrs
