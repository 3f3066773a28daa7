/*
 * Checks that ShuffleIndex reduces a time point's nanosecond count modulo the given count and
 * throws std::invalid_argument for a count of zero.
 */
#include "internal/repository/examday/exam_onsite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace orvella::repository {
namespace {

TEST(ExamSeatShuffleIndex, IsTheClockInNanosecondsModuloTheCount) {
  using std::chrono::nanoseconds;
  const std::chrono::system_clock::time_point at{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(nanoseconds(1'000'000'007))};
  // Read back from the time point, since a clock with coarser ticks drops the trailing 7
  // nanoseconds and would change the expected remainders.
  const auto ns = std::chrono::duration_cast<nanoseconds>(at.time_since_epoch()).count();
  const struct {
    std::size_t n;
    std::size_t want;
  } cases[] = {
      {1, 0},
      {2, static_cast<std::size_t>(ns % 2)},
      {5, static_cast<std::size_t>(ns % 5)},
      {1000, static_cast<std::size_t>(ns % 1000)},
  };
  for (const auto& tc : cases) EXPECT_EQ(ShuffleIndex(tc.n, at), tc.want) << tc.n;
  EXPECT_THROW(ShuffleIndex(0, at), std::invalid_argument);
}

}  // namespace
}  // namespace orvella::repository
