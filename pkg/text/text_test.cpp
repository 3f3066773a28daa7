/*
 * Pins the text package's exact output with tables of inputs and expected results, run mostly by a
 * loop at the end of each test. The tables lean on boundaries: the values on either side of a
 * format switch, the largest integer that fits, cuts inside a multi-byte character, and malformed
 * UTF-8. Tests share no state and can run in any order. Non-ASCII input appears either as literal
 * characters or as hex escapes, the latter where the bytes are invisible or broken.
 */
#include "pkg/text/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvella::text {
namespace {

using namespace std::chrono_literals;

// Holds std::string rather than a character pointer so that an input may contain a NUL byte.
struct Case {
  std::string in;
  std::string want;
};

TEST(QuoteTest, EscapesLikeThePercentQVerb) {
  const Case cases[] = {
      {"", R"("")"},
      {"School", R"("School")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"中文 é ✓", "\"中文 é ✓\""},                     // printable characters stay as UTF-8
      {"\xc2\xa0|\xe3\x80\x80", R"("\u00a0|\u3000")"},  // spaces other than U+0020
      {"\xc2\xad", R"("\u00ad")"},                      // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},                  // zero-width space (format)
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},          // language tag (format, above BMP)
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},             // a real U+FFFD is printable
      {"\xff", R"("\xff")"},                            // malformed bytes, one each
      {"a\xe4\xb8", R"("a\xe4\xb8")"},                  // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // encoded surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},                    // overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

TEST(FormatFloatTest, ShortestWithExponentOutsideMinus4To5) {
  // 999999 and 1000000 sit on either side of the upper switch (decimal exponents 5 and 6), 0.0001
  // and 0.00001 on either side of the lower one (-4 and -5). Negative zero can be checked only
  // because text is compared; as numbers, 0 and -0.0 are equal.
  struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-7.5, "-7.5"},
      {0.1, "0.1"},
      {0.7, "0.7"},
      {0.85, "0.85"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000025, "2.5e-05"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {123456789, "1.23456789e+08"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.in), c.want) << c.want;
    // Runs over the same table so that the two functions cannot drift apart.
    EXPECT_EQ(FormatFloatG(c.in), c.want) << c.want;
  }
}

TEST(FormatFloatTest, JSONFormUsesExponentOnlyBelow1eMinus6OrFrom1e21) {
  // The limits differ from the general form: 1000000 stays plain here, and the exponent is not
  // padded, so 1e-7 is expected where the general style would write two exponent digits.
  struct {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {5, "5"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1000000, "1000000"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-123.25, "-123.25"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloatJSON(c.in), c.want) << c.want;
  EXPECT_THROW(FormatFloatJSON(std::nan("")), std::invalid_argument);
}

TEST(RFC3339Test, Formats) {
  // Has whole-second precision. Adding nanoseconds below converts to TimePoint implicitly only
  // where the system clock ticks at least that finely, as in libstdc++.
  auto t = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + 10h + 22min + 56s;
  EXPECT_EQ(FormatRFC3339(t), "2026-12-17T10:22:56Z");
  EXPECT_EQ(FormatRFC3339Nano(t), "2026-12-17T10:22:56Z");
  EXPECT_EQ(FormatRFC3339(t + 123456789ns), "2026-12-17T10:22:56Z");
  // Zeros are dropped only at the end of the fraction: 123400000 ns becomes .1234, while 5 ns in
  // the next check keeps its eight leading zeros.
  EXPECT_EQ(FormatRFC3339Nano(t + 123400000ns), "2026-12-17T10:22:56.1234Z");
  EXPECT_EQ(FormatRFC3339Nano(t + 5ns), "2026-12-17T10:22:56.000000005Z");
  // The offset moves the printed clock, not the instant: 10:22:56 plus 8 hours is 18:22:56, and
  // minus 5:30 it is 04:52:56.
  EXPECT_EQ(FormatRFC3339(t, 8 * 3600), "2026-12-17T18:22:56+08:00");
  EXPECT_EQ(FormatRFC3339(t, -(5 * 3600 + 30 * 60)), "2026-12-17T04:52:56-05:30");
  EXPECT_EQ(FormatRFC3339(t + 14h, 0), "2026-12-18T00:22:56Z");  // day rolls over
  // Before the epoch the fraction still counts forward from the whole second.
  auto before = std::chrono::sys_days(std::chrono::year(1969) / 12 / 31) + 23h + 59min + 59s;
  // This instant is half a second before the epoch. Rounding toward zero would give second 0 and a
  // negative fraction; the expected text needs second -1 plus 0.5.
  EXPECT_EQ(FormatRFC3339Nano(before + 500ms), "1969-12-31T23:59:59.5Z");
}

TEST(RFC3339Test, ParsesAndRejects) {
  auto base = std::chrono::sys_days(std::chrono::year(2026) / 12 / 17) + 10h + 22min + 56s;
  // The first three rows are one instant written with different offsets. The row with ten fraction
  // digits expects the tenth to be dropped, since 123456789 ns already uses nine.
  struct {
    const char* in;
    TimePoint want;
  } ok[] = {
      {"2026-12-17T10:22:56Z", base},
      {"2026-12-17T18:22:56+08:00", base},
      {"2026-12-17T04:52:56-05:30", base},
      {"2026-12-17T10:22:56.5Z", base + 500ms},
      {"2026-12-17T10:22:56.1234567891Z", base + 123456789ns},
      {"2024-02-29T00:00:00Z", std::chrono::sys_days(std::chrono::year(2024) / 2 / 29)},
  };
  for (const auto& c : ok) {
    EXPECT_EQ(ParseRFC3339(c.in), c.want) << c.in;
    // The offset of the input is not kept: a time read with +08:00 is written back in UTC with
    // "Z".
    EXPECT_EQ(FormatRFC3339Nano(ParseRFC3339(c.in)), FormatRFC3339Nano(c.want)) << c.in;
  }
  // Rows mostly break one rule at a time, such as a space for the "T", a lower-case "z", an offset
  // without its colon, a point without digits, or 29 February in a common year.
  const char* bad[] = {"",
                       "2026-12-17",
                       "2026-12-17 10:22:56Z",
                       "2026-12-17T10:22:56",
                       "2026-12-17T10:22:56z",
                       "2026-12-17T10:22:56+0800",
                       "2026-12-17T10:22:56.Z",
                       "2026-12-17T10:22:56Zjunk",
                       "2026-13-01T00:00:00Z",
                       "2023-02-29T00:00:00Z",
                       "2026-12-17T24:00:00Z",
                       "2026-12-17T10:60:00Z",
                       "2026-12-17T10:22:60Z",
                       "26-12-17T10:22:56Z"};
  for (const char* in : bad) {
    EXPECT_FALSE(TryParseRFC3339(in).has_value()) << in;
    EXPECT_THROW(ParseRFC3339(in), std::invalid_argument) << in;
  }
  try {
    ParseRFC3339("2026-13-01T00:00:00Z");
    // Reached only if nothing was thrown; without it a parser that accepted the value would pass
    // unnoticed.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), R"(parsing time "2026-13-01T00:00:00Z": month out of range)");
  }
  try {
    ParseRFC3339("2026-1-01T00:00:00Z");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // A malformed shape is reported differently from a bad range: the message quotes the layout,
    // the rest of the input from the failing element, and the layout element it should match. Here
    // "1-" is not the two digits that "01" asks for.
    EXPECT_STREQ(e.what(), R"(parsing time "2026-1-01T00:00:00Z" as "2006-01-02T15:04:05Z07:00": )"
                           R"(cannot parse "1-01T00:00:00Z" as "01")");
  }
}

TEST(TrimSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x80a" would be read as one escape, not as a byte and the letter a. The rows with a letter at
  // one end and a space at the other must get past the shortcut that looks at both end bytes.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xe3\x80\x80张三\xc2\xa0", "张三"},  // U+3000, U+00A0
      {"\xc2\x85\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8ax\xe2\x80\xa8\xe2\x80\xa9", "x"},
      {"\xe2\x80\xafx\xe2\x81\x9f", "x"},                          // U+202F, U+205F
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},  // zero-width space stays
      {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},                          // byte-order mark stays
      {" \xff ", "\xff"},                                          // malformed byte stays
      // one end a plain letter, the other a space
      {"a\xc2\xa0", "a"},
      {"\xe3\x80\x80"
       "a",
       "a"},
      {"a\r", "a"},
      {"\ta", "a"},
      {"a", "a"},
      {"\x1f\x7f", "\x1f\x7f"},  // control characters that are not spaces stay
  };
  // Failures print through Quote, as most of the differences here would be invisible on a
  // terminal.
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << Quote(c.in);
}

TEST(RunesTest, CountsAndCutsAtWholeCharacters) {
  EXPECT_EQ(RuneCount(""), 0u);
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("实验报告"), 4u);
  // The truncated sequence E4 B8 counts as two, so the total is a, FF, E4 and B8.
  EXPECT_EQ(RuneCount("a\xff\xe4\xb8"), 4u);  // each malformed byte counts once
  EXPECT_EQ(RuneCount("😀"), 1u);

  EXPECT_EQ(TruncateRunes("实验报告", 2), "实验");
  EXPECT_EQ(TruncateRunes("实验", 5), "实验");
  EXPECT_EQ(TruncateRunes("a😀b", 2), "a😀");
  EXPECT_EQ(TruncateRunes("abc", 0), "");

  // The Chinese characters take 3 bytes and the emoji 4, so a limit of 11 keeps 9 bytes, and "ab"
  // plus the emoji needs exactly 6.
  struct {
    const char* in;
    std::size_t max;
    const char* want;
  } cuts[] = {
      {"实验报告", 12, "实验报告"},
      {"实验报告", 11, "实验报"},
      {"实验报告", 7, "实验"},
      {"实验报告", 6, "实验"},
      {"实验报告", 2, ""},
      {"ab😀", 5, "ab"},
      {"ab😀", 6, "ab😀"},
      {"a\xff"
       "b",
       2, "a\xff"},
  };
  for (const auto& c : cuts) EXPECT_EQ(TruncateBytesAtRune(c.in, c.max), c.want) << c.in;

  EXPECT_TRUE(ValidUTF8(""));
  EXPECT_TRUE(ValidUTF8("实验 😀 \xef\xbf\xbd"));
  EXPECT_FALSE(ValidUTF8("a\xff"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));      // surrogate
  // These bytes would be U+110000, the first value past the Unicode range.
  EXPECT_FALSE(ValidUTF8("\xf4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(ValidUTF8("\xe4\xb8"));          // truncated
}

TEST(CaseTest, MapsAndFoldsUnicode) {
  EXPECT_EQ(ToLower("ABC xyz 123"), "abc xyz 123");
  EXPECT_EQ(ToUpper("abc XYZ 123"), "ABC XYZ 123");
  EXPECT_EQ(ToLower("ÀÉÎ ΑΒΓ АБВ"), "àéî αβγ абв");
  EXPECT_EQ(ToUpper("àéî αβγ абв ｘ"), "ÀÉÎ ΑΒΓ АБВ Ｘ");
  EXPECT_EQ(ToUpper("straße"), "STRAßE");  // simple mapping keeps ß
  // The accented letter rules out the ASCII shortcut, so the stray byte goes through the decoder
  // and comes out as U+FFFD.
  EXPECT_EQ(ToLower("A\xffÉ"),
            "a\xef\xbf\xbd"
            "é");

  // Includes classes with more than two members: final sigma, the long s and the Kelvin sign match
  // only if folding goes through both case mappings. The dotted and dotless i rows expect no match
  // with the plain letter.
  struct {
    const char* a;
    const char* b;
    bool want;
  } folds[] = {
      {"Go", "GO", true},
      {"School", "school", true},
      {"σ", "Σ", true},
      {"ς", "Σ", true},
      {"k", "\u212a", true},
      {"ſ", "S", true},
      {"straße", "STRASSE", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"é", "É", true},
      {"a", "b", false},
      {"ß", "ẞ", true},
      {"İ", "i", false},
      {"ı", "I", false},
      {"ǅ", "ǆ", true},
  };
  for (const auto& c : folds) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(SplitJoinTest, Pieces) {
  using V = std::vector<std::string>;
  // The parentheses around V{...} are needed because the macro would take the commas inside the
  // braces as argument separators.
  EXPECT_EQ(Split("a,b,,c", ","), (V{"a", "b", "", "c"}));
  EXPECT_EQ(Split("", ","), (V{""}));
  EXPECT_EQ(Split("abc", ","), (V{"abc"}));
  EXPECT_EQ(Split(",", ","), (V{"", ""}));
  EXPECT_EQ(Split("a::b", "::"), (V{"a", "b"}));
  EXPECT_EQ(Split("a实b", ""), (V{"a", "实", "b"}));
  EXPECT_EQ(Split("", ""), V{});
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_EQ(Join({"a"}, ","), "a");
  EXPECT_EQ(Join({"a", "", "c"}, "; "), "a; ; c");
}

TEST(NormalizeTest, SeatNumbers) {
  // The 19-digit rows are the largest signed 64-bit value and the one after it, which must come
  // back untouched. The long run of zeros ending in 7 shows that value, not length, decides what
  // fits.
  const Case cases[] = {
      {"", ""},
      {" \t\xe3\x80\x80", ""},
      {"7", "07"},
      {" 7 ", "07"},
      {"007", "07"},
      {"\xc2\xa0"
       "7\xe3\x80\x80",
       "07"},
      {"0", "00"},
      {"00", "00"},
      {"12", "12"},
      {"012", "12"},
      {"99", "99"},
      {"100", "100"},
      {"0100", "100"},
      {"A1", "A1"},
      {" a1 ", "a1"},
      {"1-2", "1-2"},
      {"+5", "+5"},
      {"-5", "-5"},
      {"１２", "１２"},  // full-width digits are not ASCII digits
      {"9223372036854775807", "9223372036854775807"},
      {"00000000000000000000000000007", "07"},
      {"9223372036854775808", "9223372036854775808"},
      {"99999999999999999999", "99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSeatNo(c.in), c.want) << Quote(c.in);
}

TEST(NormalizeTest, SeatNumberLists) {
  using V = std::vector<std::string>;
  EXPECT_EQ(NormalizeSeatNos({}), V{});
  EXPECT_EQ(NormalizeSeatNos({" ", ""}), V{});
  // "7" and "07" both remain: entries are compared as trimmed text, without the padding that
  // NormalizeSeatNo applies.
  EXPECT_EQ(NormalizeSeatNos({" 7", "07", "7 ", "A1", "", "07"}), (V{"7", "07", "A1"}));
}

TEST(NormalizeTest, IDCardNumbers) {
  // In "abcXyzx" the capital X and the final x survive, the latter after upper-casing, which gives
  // "XX".
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" 11010519491231002x ", "11010519491231002X"},
      {"110105 1949-1231 002X", "11010519491231002X"},
      {"\xe3\x80\x80"
       "110105194912310021\xc2\xa0",
       "110105194912310021"},
      {"abcXyzx", "XX"},
      {"１１0", "0"},  // full-width digits go
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeIDCardNo(c.in), c.want) << Quote(c.in);
}

TEST(NormalizeTest, IDCardNumberForm) {
  for (const char* ok : {"11010519491231002X", "11010519491231002x", "110105194912310021",
                         " 110105 19491231 0021 ", "110105-1949-1231-002X", "110105491231002",
                         "\xe3\x80\x80"
                         "110105194912310021"}) {
    EXPECT_TRUE(IsIDCardNo(ok)) << Quote(ok);
  }
  // Covers 17 and 19 digits, an X in first or seventeenth place, an X ending the 15-character
  // form, and a full-width digit. The spreadsheet forms fail because the point, the E and the plus
  // sign are not separators.
  for (const char* bad :
       {"", "1.1010120080101E+017", "1.10101200801012E+017", "1.1E+17", "11010519491231002",
        "1101051949123100211", "X10105194912310021", "1101051949123100X1", "11010549123100X",
        "１１0105194912310021", "110105194912310021.0"}) {
    EXPECT_FALSE(IsIDCardNo(bad)) << Quote(bad);
  }
}

}  // namespace
}  // namespace orvella::text

namespace orvella::text {
namespace {

TEST(ParseInt64, DecimalWithOptionalSignWithin64Bits) {
  // Hides the outer Case inside this test, since the expected value here may be absent.
  struct Case {
    std::string in;
    std::optional<std::int64_t> want;
  };
  for (const Case& c : std::vector<Case>{{"7", 7},
                                         {"+7", 7},
                                         {"-3", -3},
                                         {"0", 0},
                                         {"9223372036854775807", INT64_MAX},
                                         {"9223372036854775808", std::nullopt},
                                         {"", std::nullopt},
                                         {"+", std::nullopt},
                                         {"+-1", std::nullopt},
                                         {" 7", std::nullopt},
                                         {"7d", std::nullopt},
                                         {"abc", std::nullopt}}) {
    // Compares optionals, so an empty expectation is met only by an empty result; returning 0 for
    // bad input would fail.
    EXPECT_EQ(ParseInt64(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace orvella::text
