#include "internal/repository/labs/seat_no.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/repository/labs/device.h"

namespace orvella::repository {
namespace {

TEST(NormalizeSeatNo, PadsSmallNumbersAndKeepsEverythingElse) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"\xE3\x80\x80", ""},  // ideographic space only
      {"7", "07"},
      {" 7 ", "07"},
      {"\xC2\xA0"
       "7\xE3\x80\x80",
       "07"},  // no-break and ideographic spaces trimmed
      {"007", "07"},
      {"0", "00"},
      {"00", "00"},
      {"12", "12"},
      {"012", "12"},
      {"99", "99"},
      {"100", "100"},
      {"0100", "100"},
      {"A1", "A1"},
      {" a1 ", "a1"},  // letters keep their case
      {"1-2", "1-2"},
      {"+5", "+5"},
      {"\xEF\xBC\x91\xEF\xBC\x92", "\xEF\xBC\x91\xEF\xBC\x92"},  // full-width digits
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9223372036854775808"},      // beyond 64 bits: unchanged
      {" 99999999999999999999 ", "99999999999999999999"},  // trimmed only
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeSeatNo(c.in), c.want) << "input: " << c.in;
}

TEST(SeatNoValue, DigitsThatFitOnly) {
  EXPECT_EQ(SeatNoValue("01"), 1);
  EXPECT_EQ(SeatNoValue("100"), 100);
  EXPECT_EQ(SeatNoValue("000"), 0);
  EXPECT_EQ(SeatNoValue(""), std::nullopt);
  EXPECT_EQ(SeatNoValue("+1"), std::nullopt);
  EXPECT_EQ(SeatNoValue("-1"), std::nullopt);
  EXPECT_EQ(SeatNoValue(" 1"), std::nullopt);
  EXPECT_EQ(SeatNoValue("1A"), std::nullopt);
  EXPECT_EQ(SeatNoValue("99999999999999999999"), std::nullopt);
}

TEST(CutSerial, CutsAtAWholeCharacter) {
  const std::string ascii(200, 'a');
  EXPECT_EQ(CutSerial(ascii), std::string(128, 'a'));
  EXPECT_EQ(CutSerial("SEAT-07"), "SEAT-07");
  // 127 ASCII bytes and a three-byte character: the character does not fit and goes whole.
  const std::string mixed = std::string(127, 'b') + "\xE4\xB8\xAD" + "c";
  EXPECT_EQ(CutSerial(mixed), std::string(127, 'b'));
  // 125 bytes and the character make 128: it stays.
  const std::string fits = std::string(125, 'b') + "\xE4\xB8\xAD" + "c";
  EXPECT_EQ(CutSerial(fits), std::string(125, 'b') + "\xE4\xB8\xAD");
}

}  // namespace
}  // namespace orvella::repository
