#include "internal/learninglrs/statements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "internal/repository/learningxapi/xapi_evidence.h"
#include "pkg/text/text.h"

namespace orvella::learninglrs {
namespace {

TEST(XAPIStatementHost, AcceptsHostNamesAndPortsOnly) {
  struct Case {
    const char* host;
    bool ok;
  };
  for (const Case& c : {Case{"lrs.school.example", true}, Case{"school-1.local:8443", true},
                        Case{"10.0.0.7", true}, Case{"", false}, Case{"a b", false},
                        Case{"host/path", false}, Case{"host?q", false}, Case{"user@host", false},
                        Case{"host:", false}, Case{"host:80x", false}, Case{"host:123456", false},
                        Case{".host", false}, Case{"-host", false}, Case{"主机.example", false}}) {
    EXPECT_EQ(ValidStatementHost(c.host), c.ok) << c.host;
  }
  EXPECT_FALSE(ValidStatementHost(std::string(254, 'a')));
}

// The timestamp carries the server's own zone.
TEST(XAPIStatementTime, WritesTheLocalZoneOffset) {
  const char* old = std::getenv("TZ");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  repository::XAPIEvidenceRow row{.id = 9, .org_student_id = 4, .student_no = "S9",
                                  .evidence_type = "quiz",
                                  .occurred_at = text::ParseRFC3339("2026-03-01T08:30:45.5Z")};
  struct Case {
    const char* tz;
    const char* want;
  };
  for (const Case& c : {Case{"UTC0", "2026-03-01T08:30:45Z"},
                        Case{"CST-8", "2026-03-01T16:30:45+08:00"}}) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(BuildXAPIStatement(row, "h.example", 1)["timestamp"], c.want) << c.tz;
  }
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace orvella::learninglrs
