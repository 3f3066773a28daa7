/*
 * Checks the parsers and calculations behind the snapshot against hand-made /proc text and volume
 * sizes, so the expected figures do not depend on the machine that runs them. Only the last test
 * goes through Collect, with no storage clients, and reads the result back as JSON.
 */
#include "internal/services/ops/sysmonitor/sysmonitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvella::sysmonitor {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(SysMonitorDisk, LowSpaceAtEightyFivePercentOrUnderFiveGiB) {
  struct Case {
    uint64_t total, free;
    bool low;
  };
  // The sizes sit on both sides of the limits: 15 of 100 GiB free is exactly 85 % used and warns,
  // 16 free is 84 % and does not. The 37.5 GiB volume with 6 GiB free is also 84 % used.
  const std::vector<Case> cases = {
      {100 * kGiB * 100 / 14, 100 * kGiB, true},  // 86 % used, 100 GiB free
      {8 * kGiB, 4 * kGiB, true},                 // 50 % used, 4 GiB free
      {600 * kGiB / 16 * 100 / 100, 6 * kGiB, false},
      {100 * kGiB, 15 * kGiB, true},   // 85 % exactly
      {100 * kGiB, 16 * kGiB, false},  // 84 %, 16 GiB free
  };
  for (const Case& c : cases) {
    StorageMetrics m;
    FillDisk(m, c.total, c.free);
    EXPECT_EQ(m.low_space_warning, c.low) << c.total << " " << c.free;
    EXPECT_DOUBLE_EQ(m.disk_total_gb, static_cast<double>(c.total) / kGiB);
    EXPECT_DOUBLE_EQ(m.disk_free_gb, static_cast<double>(c.free) / kGiB);
  }
  StorageMetrics none;
  // A volume of zero bytes must give 0 % and no warning, although 0 bytes free is under 5 GiB.
  FillDisk(none, 0, 0);
  EXPECT_FALSE(none.low_space_warning);
  EXPECT_EQ(none.disk_used_percent, 0);
}

TEST(SysMonitorHost, ProcessorAndMemoryFromProc) {
  const auto a = ParseProcStat("cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 1 2 3 4\n");
  const auto b = ParseProcStat("cpu  160 0 90 880 70 0 0 0 0 0\n");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->total, 1000u);
  EXPECT_EQ(a->idle, 850u);
  // 200 ticks, 100 of them idle or waiting.
  EXPECT_DOUBLE_EQ(CPUPercent(*a, *b), 50.0);
  EXPECT_EQ(CPUPercent(*a, *a), 0.0);
  // In reverse order the total falls from 1200 to 1000; the unsigned difference must not wrap into
  // a huge tick count.
  EXPECT_EQ(CPUPercent(*b, *a), 0.0);
  EXPECT_FALSE(ParseProcStat("intr 1 2 3\n"));
  EXPECT_FALSE(ParseProcStat(""));

  const auto mem =
      ParseMeminfo("MemTotal:       8000000 kB\nMemFree: 1 kB\nMemAvailable:   2000000 kB\n");
  ASSERT_TRUE(mem);
  const HostMetrics h = MemoryFigures(mem);
  EXPECT_EQ(h.mem_used_percent, 75);
  EXPECT_DOUBLE_EQ(h.mem_total_mb, 8000000.0 / 1024);
  EXPECT_DOUBLE_EQ(h.mem_used_mb, 6000000.0 / 1024);
  // Memory that cannot be read: the three figures stay 0.
  const HostMetrics unread = MemoryFigures(ParseMeminfo("MemTotal: 10 kB\n"));
  EXPECT_EQ(unread.mem_used_percent, 0);
  EXPECT_EQ(unread.mem_total_mb, 0);
  EXPECT_EQ(unread.mem_used_mb, 0);
}

TEST(SysMonitorJSON, NoObjectStoreGivesNullBuckets) {
  const Snapshot s = Collect(nullptr, "");
  const web::ojson j = ToJSON(s);
  EXPECT_TRUE(j["storage"]["object_buckets"].is_null());
  EXPECT_EQ(j["storage"]["object_total_bytes"], 0);
  EXPECT_EQ(j["storage"]["data_path"], "");
  EXPECT_TRUE(j["services"].empty());
  EXPECT_EQ(j["runtime"]["process_online"], true);
}

}  // namespace
}  // namespace orvella::sysmonitor
