#include "internal/lessonkit/lessonkit.h"

#include <gtest/gtest.h>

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
      {{}, {"a", "c", "d"}},          // no targets: every row with a terminal, in order
      {{"03", "01"}, {"a", "c"}},     // the seat number is trimmed; row order kept
      {{"02"}, {}},                   // a seat without a terminal is never addressed
      {{"1"}, {}},                    // exact comparison of the cleaned numbers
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

}  // namespace
}  // namespace orvella::lessonkit
