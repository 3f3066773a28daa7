/*
 * Checks the batch lookup against a live Redis: one flag per requested id, in request order, with
 * a repeated id answered twice.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internal/services/media/presence/online.h"

namespace orvella::online::online_many_test {
namespace {

TEST(TrackerAreOnline, OneFlagPerIDInOrder) {
  redis::Options o;
  const char* addr = std::getenv("ORVELLA_TEST_REDIS_ADDR");
  o.addr = addr && *addr ? addr : "127.0.0.1:6381";
  redis::Client client(o);
  Tracker tracker(client, std::chrono::seconds(60));
  // The process id keeps the keys of parallel runs apart.
  const std::string p = "many-" + std::to_string(getpid()) + "-";
  tracker.MarkOnline(p + "a");
  tracker.MarkOnline(p + "c");
  EXPECT_EQ(tracker.AreOnline({p + "a", p + "b", p + "c", p + "a"}),
            (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(tracker.AreOnline({}).empty());
  // Left alone, the marks would live on after the test until their 60 seconds ran out.
  tracker.MarkOffline(p + "a");
  tracker.MarkOffline(p + "c");
  EXPECT_EQ(tracker.AreOnline({p + "a"}), std::vector<bool>{false});
}

}  // namespace
}  // namespace orvella::online::online_many_test
