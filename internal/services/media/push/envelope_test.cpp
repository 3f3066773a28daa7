/*
 * Pins the exact text of encoded envelopes and the rounding of their timestamps. Creation times
 * are passed in as fixed instants, so whole strings can be compared; one test reads the real
 * clock.
 */
#include "internal/services/media/push/envelope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace orvella::push {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;
using Json = nlohmann::ordered_json;

system_clock::time_point At(int64_t unix_ms) {
  return system_clock::time_point(std::chrono::milliseconds(unix_ms));
}

TEST(EnvelopeTest, SerialisesCompactInKeyOrder) {
  struct Case {
    const char* name;
    Json payload;
    const char* want;
  };
  // A null payload drops the key while an empty object keeps it. Infinity has no JSON form and
  // comes out as null.
  const Case cases[] = {
      {"object payload", Json{{"command", "end_practice"}, {"a", 1}},
       R"({"v":1,"type":"t.x","ts":1700000000,"payload":{"command":"end_practice","a":1}})"},
      {"no payload", nullptr, R"({"v":1,"type":"t.x","ts":1700000000})"},
      {"empty object kept", Json::object(), R"({"v":1,"type":"t.x","ts":1700000000,"payload":{}})"},
      {"array payload", Json::array({1, "二"}),
       R"({"v":1,"type":"t.x","ts":1700000000,"payload":[1,"二"]})"},
      {"non-finite number", Json{{"x", std::numeric_limits<double>::infinity()}},
       R"({"v":1,"type":"t.x","ts":1700000000,"payload":{"x":null}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 999 ms are rounded away, so each case expects ts 1700000000.
    auto out = Marshal(NewEnvelope("t.x", c.payload, At(1700000000999)));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.want);
  }
}

TEST(EnvelopeTest, InvalidUTF8IsReplacedNotFatal) {
  // The byte FF cannot occur in UTF-8; it is replaced by U+FFFD, whose encoding is EF BF BD.
  auto out = Marshal(NewEnvelope("t", Json{{"s", std::string("a\xff")}}, At(0)));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "{\"v\":1,\"type\":\"t\",\"ts\":0,\"payload\":{\"s\":\"a\xEF\xBF\xBD\"}}");
}

TEST(EnvelopeTest, TimestampCountsWholeSeconds) {
  const auto base = At(1700000000000);
  EXPECT_EQ(NewEnvelope("a", nullptr, base).ts, 1700000000);
  // Same second, later millisecond: same stamp.
  EXPECT_EQ(NewEnvelope("a", nullptr, base + std::chrono::milliseconds(999)).ts, 1700000000);
  // One minute later: 60 greater, not 60000.
  EXPECT_EQ(NewEnvelope("a", nullptr, base + std::chrono::minutes(1)).ts, 1700000060);
  // Before 1970 the second is rounded down.
  EXPECT_EQ(NewEnvelope("a", nullptr, At(-1500)).ts, -2);
}

TEST(EnvelopeTest, NewEnvelopeUsesTheClock) {
  // Readings before and after the call bound the stamp, so a second that turns over in mid-test
  // does no harm.
  const int64_t before =
      std::chrono::floor<seconds>(system_clock::now().time_since_epoch()).count();
  Envelope e = NewEnvelope("session.sync", Json{{"k", 1}});
  const int64_t after = std::chrono::floor<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(e.v, 1);
  EXPECT_EQ(e.type, "session.sync");
  EXPECT_GE(e.ts, before);
  EXPECT_LE(e.ts, after);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(e.payload, (Json{{"k", 1}}));
}

}  // namespace
}  // namespace orvella::push
