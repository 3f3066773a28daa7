// A snapshot of a running node for the operations page: the server process, the host's processor
// and memory (from /proc), the storage checks, the database pool, the data disk and the object
// store's buckets. Collect never fails: what cannot be measured stays 0, false or empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"

namespace orvella::storage {
class Clients;
}

namespace orvella::sysmonitor {

struct RuntimeMetrics {
  std::string go_version;  // the compiler the server was built with
  int64_t goroutines = 0;  // threads of the process
  int64_t num_cpu = 0;     // processors the process may run on
  double alloc_mb = 0;     // live heap bytes / 2^20
  double sys_mb = 0;       // heap bytes obtained from the system / 2^20
  bool process_online = true;
};

struct HostMetrics {
  double cpu_usage_percent = 0;
  double mem_used_percent = 0;  // a whole number, 0 to 100
  double mem_total_mb = 0;
  double mem_used_mb = 0;
};

struct DBPoolMetrics {
  int32_t total_conns = 0;
  int32_t acquired = 0;
  int32_t idle = 0;
  int32_t max_conns = 0;
  int32_t constructing = 0;
};

struct BucketUsage {
  std::string name;
  int64_t object_count = 0;
  int64_t total_bytes = 0;
};

struct StorageMetrics {
  std::string data_path;
  double disk_total_gb = 0;
  double disk_used_gb = 0;
  double disk_used_percent = 0;
  double disk_free_gb = 0;
  bool low_space_warning = false;
  std::optional<std::vector<BucketUsage>> object_buckets;  // none without an object store
  int64_t object_total_bytes = 0;
};

struct Snapshot {
  std::chrono::system_clock::time_point collected_at;
  RuntimeMetrics runtime;
  HostMetrics host;
  std::map<std::string, std::string> services;
  DBPoolMetrics db_pool;
  StorageMetrics storage;
};

// Takes the snapshot; the processor sample waits 200 ms (only the calling fiber waits). Without
// storage clients "services" is {}, the pool and the storage figures 0 and the path empty.
Snapshot Collect(storage::Clients* clients, const std::string& data_path);

// ---- The pure parts, for tests

// The first "cpu" line of /proc/stat: busy and total ticks.
struct CPUTimes {
  uint64_t idle = 0;   // idle and waiting for I/O
  uint64_t total = 0;  // every state
};
std::optional<CPUTimes> ParseProcStat(std::string_view text);
// 100 × busy / total between two readings; 0 when no tick passed.
double CPUPercent(const CPUTimes& before, const CPUTimes& after);

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct MemStatus {
  uint64_t total = 0;
  uint64_t available = 0;
};
std::optional<MemStatus> ParseMeminfo(std::string_view text);
HostMetrics MemoryFigures(const std::optional<MemStatus>& mem);

// The disk figures of a volume of `total` bytes with `free` bytes free to the server: the low
// space warning at 85 % used or under 5 GiB free.
void FillDisk(StorageMetrics& out, uint64_t total, uint64_t free);

web::ojson ToJSON(const Snapshot& s);

}  // namespace orvella::sysmonitor
