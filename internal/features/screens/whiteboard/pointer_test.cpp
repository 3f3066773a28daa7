/*
 * Checks that ClampPointerCoord brings a coordinate into the range 0 to 1.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/features/screens/whiteboard/handler.h"

namespace orvella::features::screens::whiteboard {
namespace {

TEST(PointerCoord, ClampedToTheView) {
  EXPECT_EQ(ClampPointerCoord(-0.2), 0);
  EXPECT_EQ(ClampPointerCoord(1.7), 1);
  EXPECT_EQ(ClampPointerCoord(0.5), 0.5);
  EXPECT_EQ(ClampPointerCoord(1), 1);
  // NaN and both infinities give 0, so positive infinity does not stop at 1 the way 1.7 does.
  EXPECT_EQ(ClampPointerCoord(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(ClampPointerCoord(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(ClampPointerCoord(-std::numeric_limits<double>::infinity()), 0);
}

}  // namespace
}  // namespace orvella::features::screens::whiteboard
