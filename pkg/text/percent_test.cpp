#include "pkg/text/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::text {
namespace {

// One input through every set; the columns are the sets in the order of percent.h.
struct PercentCase {
  std::string in;
  std::string unreserved, unreserved_slash, form, segment, path, host, non_ascii;
};

TEST(PercentEncodeTest, EverySetOnTrickyInput) {
  const std::string controls("\0\t\n\x1f\x7f", 5);
  const std::string controls_out = "%00%09%0A%1F%7F";
  const PercentCase cases[] = {
      {"", "", "", "", "", "", "", ""},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~", "AZaz09-._~",
       "AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b", "a%20b", "a+b", "a%20b", "a%20b", "a%20b", "a b"},
      // "+" is data: only the form set writes a blank as "+", so a "+" there must be encoded.
      {"a b+c", "a%20b%2Bc", "a%20b%2Bc", "a+b%2Bc", "a%20b+c", "a%20b+c", "a%20b+c", "a b+c"},
      {"dir/file", "dir%2Ffile", "dir/file", "dir%2Ffile", "dir%2Ffile", "dir/file", "dir%2Ffile",
       "dir/file"},
      {"100%", "100%25", "100%25", "100%25", "100%25", "100%25", "100%25", "100%"},
      {"%41", "%2541", "%2541", "%2541", "%2541", "%2541", "%2541", "%41"},  // never decoded
      // The general delimiters.
      {":/?#[]@", "%3A%2F%3F%23%5B%5D%40", "%3A/%3F%23%5B%5D%40", "%3A%2F%3F%23%5B%5D%40",
       ":%2F%3F%23%5B%5D@", ":/%3F%23%5B%5D@", ":%2F%3F%23[]%40", ":/?#[]@"},
      // The sub-delimiters.
      {"!$&'()*+,;=", "%21%24%26%27%28%29%2A%2B%2C%3B%3D", "%21%24%26%27%28%29%2A%2B%2C%3B%3D",
       "%21%24%26%27%28%29%2A%2B%2C%3B%3D",
       "%21$&%27%28%29%2A+%2C%3B=", "!$&'()*+,;=", "!$&'()*+,;=", "!$&'()*+,;="},
      // The rest of printable ASCII.
      {"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D",
       "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D",
       "\"<>%5C%5E%60%7B%7C%7D", "\"<>\\^`{|}"},
      {controls, controls_out, controls_out, controls_out, controls_out, controls_out, controls_out,
       controls},
      // UTF-8 byte by byte, upper-case hex; malformed bytes alike.
      {"中é", "%E4%B8%AD%C3%A9", "%E4%B8%AD%C3%A9", "%E4%B8%AD%C3%A9", "%E4%B8%AD%C3%A9",
       "%E4%B8%AD%C3%A9", "%E4%B8%AD%C3%A9", "%E4%B8%AD%C3%A9"},
      {"\x80/\xff", "%80%2F%FF", "%80/%FF", "%80%2F%FF", "%80%2F%FF", "%80/%FF", "%80%2F%FF",
       "%80/%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncode(c.in, kPercentUnreserved), c.unreserved) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentUnreservedAndSlash), c.unreserved_slash) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentForm), c.form) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentPathSegment), c.segment) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentPath), c.path) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentHost), c.host) << c.in;
    EXPECT_EQ(PercentEncode(c.in, kPercentNonAscii), c.non_ascii) << c.in;
  }
}

// Over all 256 bytes: the unreserved set is exactly RFC 3986's, every set holds it (but the
// non-ASCII one, which keeps all of ASCII and nothing else), and the form set differs from it
// only in writing a blank as "+".
TEST(PercentEncodeTest, SetsOverEveryByte) {
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    EXPECT_EQ(kPercentUnreserved.Keeps(c), unreserved) << i;
    EXPECT_EQ(kPercentForm.Keeps(c), unreserved) << i;
    EXPECT_EQ(kPercentNonAscii.Keeps(c), i < 0x80) << i;
    for (const PercentKeep& k :
         {kPercentUnreservedAndSlash, kPercentPathSegment, kPercentPath, kPercentHost}) {
      if (unreserved) {
        EXPECT_TRUE(k.Keeps(c)) << i;
      }
      if (i >= 0x80 || i < 0x20 || i == 0x7f || c == ' ' || c == '%') {
        EXPECT_FALSE(k.Keeps(c)) << i;
      }
    }
    const std::string one(1, static_cast<char>(c));
    const std::string escaped = PercentEncode(one, kPercentUnreserved);
    EXPECT_EQ(escaped.size(), unreserved ? 1u : 3u) << i;
    EXPECT_EQ(PercentEncode(one, kPercentForm), c == ' ' ? "+" : escaped) << i;
  }
  EXPECT_FALSE(kPercentUnreserved.blank_as_plus());
  EXPECT_TRUE(kPercentForm.blank_as_plus());
}

}  // namespace
}  // namespace orvella::text
