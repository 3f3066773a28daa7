/*
 * Checks that the startup guard names the first service holder left unset, and that the slot list
 * made from a Services covers its holders one for one.
 */
#include "internal/server/services.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orvella::server {
namespace {

std::string Refusal(const std::vector<ServiceSlot>& slots) {
  try {
    RequireServicesSet(slots);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ServiceSlots, AnUnsetHolderIsNamed) {
  EXPECT_EQ(Refusal({{"online", true}, {"streams", true}}), "");
  EXPECT_EQ(Refusal({{"online", true}, {"streams", false}, {"push", false}}),
            "service not set: streams");

  // Nothing set yet: the first holder is named. Each slot reports its own holder.
  Services s;
  EXPECT_EQ(Refusal(Slots(s)), "service not set: online");
  s.exam_timer = std::make_unique<examtimer::UnavailableTimer>();
  const std::vector<ServiceSlot> slots = Slots(s);
  // Services is taken to be made of unique_ptr members alone, so its size gives their number: a
  // holder added without a slot fails here.
  ASSERT_EQ(slots.size(), sizeof(Services) / sizeof(std::unique_ptr<int>));
  for (const ServiceSlot& slot : slots) EXPECT_EQ(slot.set, slot.name == "exam_timer") << slot.name;
}

}  // namespace
}  // namespace orvella::server
