/*
 * Covers the host check, the way a statement's ID follows its content, and the zone of the
 * timestamp, on rows built in memory. IDs are compared with each other, since a fixed UUID would
 * hold in just one time zone. The last test changes the TZ of the whole process and restores it,
 * so that tests run after it see the zone they started with.
 */
#include "internal/services/learning/xapi/statements.h"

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
  // Several cases sit on both sides of a limit, such as ports 65535 and 65536. "2026.example"
  // passes because one label holds letters, while "1.2.3" is digits only and so would have to be
  // four numbers.
  for (const Case& c : {Case{"lrs.school.example", true},
                        Case{"school-1.local:8443", true},
                        Case{"10.0.0.7", true},
                        Case{"", false},
                        Case{"a b", false},
                        Case{"host/path", false},
                        Case{"host?q", false},
                        Case{"user@host", false},
                        Case{"host:", false},
                        Case{"host:80x", false},
                        Case{"host:123456", false},
                        Case{".host", false},
                        Case{"-host", false},
                        Case{"主机.example", false},
                        Case{"host:65535", true},
                        Case{"host:65536", false},
                        Case{"host:0", false},
                        Case{"1.2.3.4.5", false},
                        Case{"1.2.3", false},
                        Case{"256.0.0.1", false},
                        Case{"01.2.3.4", false},
                        Case{"255.255.255.255", true},
                        Case{"a..b", false},
                        Case{"x.", false},
                        Case{"a-.example", false},
                        Case{"a.-b", false},
                        Case{"v1.2.example", true},
                        Case{"2026.example", true}}) {
    EXPECT_EQ(ValidStatementHost(c.host), c.ok) << c.host;
  }
  // The length of the whole name is tested before its labels, so 254 characters are refused there.
  EXPECT_FALSE(ValidStatementHost(std::string(254, 'a')));
  EXPECT_FALSE(ValidStatementHost(std::string(64, 'a') + ".example"));  // a label above 63
}

// The ID covers what the statement states; a statement voided at a store gets the next one.
TEST(XAPIStatementID, CoversTheContent) {
  repository::XAPIEvidenceRow row{.id = 9,
                                  .org_student_id = 4,
                                  .student_name = "甲",
                                  .evidence_type = "quiz",
                                  .occurred_at = text::ParseRFC3339("2026-03-01T08:30:45Z")};
  const web::ojson first = BuildXAPIStatement(row, "h.example", 1);
  // The whole statement must match, not just its ID, because a record store takes no other content
  // under a known ID.
  EXPECT_EQ(BuildXAPIStatement(row, "h.example", 1), first);
  EXPECT_EQ(first["actor"]["account"]["name"], "4");
  const std::string id = first["id"];
  const web::ojson content = XAPIStatementContent(row, "h.example", 1);
  EXPECT_EQ(XAPIStatementID("h.example", content), id);
  // The content is unchanged here; the count of voided IDs alone must change the ID.
  EXPECT_NE(XAPIStatementID("h.example", content, 1), id);
  EXPECT_EQ(WithStatementID("h.example", content, 1)["id"],
            XAPIStatementID("h.example", content, 1));
  // The copies below each differ from the row in one fact, the name or the score; the last check
  // changes only the class, which is stated in the context.
  repository::XAPIEvidenceRow renamed = row;
  renamed.student_name = "乙";
  EXPECT_NE(BuildXAPIStatement(renamed, "h.example", 1)["id"], id);
  repository::XAPIEvidenceRow scored = row;
  scored.score = 50;
  EXPECT_NE(BuildXAPIStatement(scored, "h.example", 1)["id"], id);
  EXPECT_NE(BuildXAPIStatement(row, "h.example", 2)["id"], id);

  const web::ojson v = VoidingStatement("h.example", id);
  EXPECT_EQ(v["verb"]["id"], "http://adlnet.gov/expapi/verbs/voided");
  EXPECT_EQ(v["object"], web::ojson({{"objectType", "StatementRef"}, {"id", id}}));
  EXPECT_EQ(VoidingStatement("h.example", id)["id"], v["id"]);
  EXPECT_NE(v["id"], id);
}

// The timestamp carries the server's own zone.
TEST(XAPIStatementTime, WritesTheLocalZoneOffset) {
  const char* old = std::getenv("TZ");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  repository::XAPIEvidenceRow row{.id = 9,
                                  .org_student_id = 4,
                                  .evidence_type = "quiz",
                                  .occurred_at = text::ParseRFC3339("2026-03-01T08:30:45.5Z")};
  struct Case {
    const char* tz;
    const char* want;
  };
  // The sign in a POSIX TZ value runs westward, so "CST-8" is eight hours ahead of UTC and
  // 08:30:45 becomes 16:30:45+08:00. The half second of the input is dropped.
  for (const Case& c :
       {Case{"UTC0", "2026-03-01T08:30:45Z"}, Case{"CST-8", "2026-03-01T16:30:45+08:00"}}) {
    setenv("TZ", c.tz, 1);
    // localtime_r need not read TZ again by itself, so the new value is loaded explicitly.
    tzset();
    EXPECT_EQ(BuildXAPIStatement(row, "h.example", 1)["timestamp"], c.want) << c.tz;
  }
  // A TZ that was not set must be removed, not set to empty text, which the C library can take as
  // UTC.
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace orvella::learninglrs
