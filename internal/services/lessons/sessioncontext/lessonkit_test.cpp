#include "internal/services/lessons/sessioncontext/lessonkit.h"

#include <gtest/gtest.h>

#include "pkg/text/text.h"

namespace orvella::lessonkit {
namespace {

repository::SessionDevice Row(std::string device_id, std::string seat_no) {
  repository::SessionDevice d;
  d.device_id = std::move(device_id);
  d.seat_no = std::move(seat_no);
  return d;
}

std::vector<std::string> Devices(const std::vector<repository::SessionDevice>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.device_id);
  return out;
}

TEST(AddressedTerminals, WholeSessionOrTargetSeats) {
  const std::vector<repository::SessionDevice> rows = {Row("a", "01"), Row("", "02"),
                                                       Row("c", " 03 "), Row("d", "04")};
  struct Case {
    std::vector<std::string> targets;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, {"a", "c", "d"}},       // no targets: every row with a terminal, in order
      {{"03", "01"}, {"a", "c"}},  // the seat number is trimmed; row order kept
      {{"02"}, {}},                // a seat without a terminal is never addressed
      {{"1"}, {}},                 // exact comparison of the cleaned numbers
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Devices(AddressedTerminals(rows, k.targets)), k.want);
  }
}

TEST(LessonkitPresence, MissingReadsOffline) {
  const std::map<std::string, bool> presence = {{"a", true}, {"b", false}};
  EXPECT_TRUE(IsOnline(presence, "a"));
  EXPECT_FALSE(IsOnline(presence, "b"));
  EXPECT_FALSE(IsOnline(presence, "zz"));
}

// Seat numbers as the teacher's console sends them (normalised): rows without a device are never
// addressed, and "3" does not match "03".
TEST(AddressedTerminals, NormalisedTargetsAndRowsWithoutDevice) {
  const std::vector<repository::SessionDevice> rows = {Row("a", "03"), Row("", "03"),
                                                       Row("b", " 04 "), Row("c", "05")};
  EXPECT_EQ(Devices(AddressedTerminals(rows, {})), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Devices(AddressedTerminals(rows, text::NormalizeSeatNos({" 03", "03", ""}))),
            (std::vector<std::string>{"a"}));
  EXPECT_EQ(Devices(AddressedTerminals(rows, {"04", "05"})), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Devices(AddressedTerminals(rows, {"3"})), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace orvella::lessonkit
