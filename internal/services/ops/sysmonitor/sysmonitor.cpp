/*
 * Gathers a snapshot of the process, the host, the services and the storage, and turns it into
 * JSON. Collect drives everything: it reads small files under /proc, hands their text to parsers
 * that return nothing when a needed figure is absent, and passes the results to functions that
 * only calculate. Keeping reading apart from calculating lets the parsers and formulas run on
 * literal input. Without storage clients the snapshot ends after the process and host figures. A
 * call blocks for at least the CPU sampling time, and bucket listings can make it much longer.
 */
#include "internal/services/ops/sysmonitor/sysmonitor.h"

#include <malloc.h>
#include <sched.h>
#include <sys/statvfs.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "internal/runtime/storage/clients.h"
#include "pkg/text/text.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"

namespace orvella::sysmonitor {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
// 5 shifted left by 30 is 5 GiB, or 5368709120 bytes.
constexpr uint64_t kLowFreeBytes = uint64_t{5} << 30;
constexpr auto kCPUSample = std::chrono::milliseconds(200);
// A bucket's listing at most; past it the figures counted so far are reported.
constexpr auto kBucketListing = std::chrono::seconds(60);

// A file that cannot be opened gives an empty string, which the parsers below turn into "no
// value".
std::string ReadSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::optional<CPUTimes> ReadCPU() { return ParseProcStat(ReadSmallFile("/proc/stat")); }

RuntimeMetrics Runtime() {
  RuntimeMetrics r;
#if defined(__clang__)
  // The field carries the compiler's name and version, joined at compile time from string
  // literals.
  r.go_version = "clang " __clang_version__;
#elif defined(__GNUC__)
  r.go_version = "gcc " __VERSION__;
#endif
  std::istringstream status(ReadSmallFile("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    // "Threads:" is 8 characters long, and atoll skips the blanks before the number. The figure is
    // the process's count of system threads.
    if (line.rfind("Threads:", 0) == 0) r.goroutines = std::atoll(line.c_str() + 8);
  }
  // A running process has at least one thread, so 1 stands in when the status could not be read.
  if (r.goroutines < 1) r.goroutines = 1;
  r.num_cpu = fiber::UsableCPUs();
  const struct mallinfo2 m = mallinfo2();
  // Large blocks that malloc maps directly (hblkhd) are outside the arena figures, so they are
  // added to both the memory in use and the memory obtained from the system.
  r.alloc_mb = static_cast<double>(m.uordblks + m.hblkhd) / kMiB;
  r.sys_mb = static_cast<double>(m.arena + m.hblkhd) / kMiB;
  return r;
}

// Adds to total_bytes without resetting it, so the caller must pass it in at its starting value. A
// bucket whose listing fails still gets an entry and still counts towards the total.
std::vector<BucketUsage> Buckets(storage::Clients& clients, int64_t& total_bytes) {
  std::vector<BucketUsage> out;
  s3::ListOptions all;
  all.recursive = true;
  for (const std::string& name : clients.buckets()) {
    BucketUsage u{.name = name};
    try {
      // The deadline is set anew for each bucket, so several slow buckets add up: three may take
      // three minutes.
      clients.minio().ListObjects(
          name, all,
          [&u](const s3::ObjectInfo& o) {
            ++u.object_count;
            u.total_bytes += o.size;
            return true;
          },
          s3::Clock::now() + kBucketListing);
    } catch (const std::exception& e) {
      log::Warn("system monitor: list bucket failed",
                {{"bucket", name}, {"error", std::string(e.what())}});
    }
    total_bytes += u.total_bytes;
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

// Reads only the first line, the sum over all CPUs; a label such as "cpu0" is refused. At least
// four numbers are required, since the fourth is the idle time. At most eight are used, because
// the guest times after them are already part of the user times.
std::optional<CPUTimes> ParseProcStat(std::string_view text) {
  std::istringstream in{std::string(text.substr(0, text.find('\n')))};
  std::string label;
  if (!(in >> label) || label != "cpu") return std::nullopt;
  uint64_t v[8] = {};
  int n = 0;
  while (n < 8 && (in >> v[n])) ++n;
  if (n < 4) return std::nullopt;
  CPUTimes t;
  for (int i = 0; i < n; ++i) t.total += v[i];
  // Waiting for I/O counts as idle. "cpu 10 0 10 70 10" gives a total of 100 and an idle time of
  // 80.
  t.idle = v[3] + (n > 4 ? v[4] : 0);
  return t;
}

// The counters grow from boot, so only the difference of two readings means anything. From total
// 100, idle 80 to total 300, idle 230, the span is 200 with 150 idle, so 50 busy gives 25 percent.
// The checks keep the unsigned subtractions from wrapping when a counter goes backwards.
double CPUPercent(const CPUTimes& before, const CPUTimes& after) {
  const uint64_t total = after.total >= before.total ? after.total - before.total : 0;
  if (total == 0) return 0;
  const uint64_t idle = after.idle >= before.idle ? after.idle - before.idle : 0;
  const uint64_t busy = idle >= total ? 0 : total - idle;
  return 100.0 * static_cast<double>(busy) / static_cast<double>(total);
}

std::optional<MemStatus> ParseMeminfo(std::string_view text) {
  std::istringstream in{std::string(text)};
  MemStatus m;
  bool total = false, available = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key;
    uint64_t kb = 0;
    // Lines without a number after the key are skipped. The key is read with its colon, which is
    // why the names below include it.
    if (!(fields >> key >> kb)) continue;
    // The file counts in kB units of 1024 bytes. The comma makes both assignments part of the if.
    if (key == "MemTotal:") m.total = kb * 1024, total = true;
    if (key == "MemAvailable:") m.available = kb * 1024, available = true;
  }
  if (!total || !available) return std::nullopt;
  return m;
}

HostMetrics MemoryFigures(const std::optional<MemStatus>& mem) {
  HostMetrics h;
  if (!mem || mem->total == 0) return h;
  // With 8 GiB in total and 2 GiB available, 6 GiB are used, or 75 percent. Available memory at or
  // above the total counts as nothing used, which avoids unsigned wrap.
  const uint64_t used = mem->available >= mem->total ? 0 : mem->total - mem->available;
  h.mem_used_percent =
      std::round(100.0 * static_cast<double>(used) / static_cast<double>(mem->total));
  h.mem_total_mb = static_cast<double>(mem->total) / kMiB;
  h.mem_used_mb = static_cast<double>(used) / kMiB;
  return h;
}

// A total of zero leaves the output as it was, which also avoids dividing by zero. Free space is
// capped at the total so that the subtraction cannot wrap.
void FillDisk(StorageMetrics& out, uint64_t total, uint64_t free) {
  if (total == 0) return;
  if (free > total) free = total;
  const uint64_t used = total - free;
  out.disk_total_gb = static_cast<double>(total) / kGiB;
  out.disk_used_gb = static_cast<double>(used) / kGiB;
  out.disk_free_gb = static_cast<double>(free) / kGiB;
  out.disk_used_percent = 100.0 * static_cast<double>(used) / static_cast<double>(total);
  // Either test is enough: 10 GiB free of 100 warns at 90 percent used, and 4 GiB free of 20 warns
  // at only 80 percent because it is under 5 GiB.
  out.low_space_warning = out.disk_used_percent >= 85 || free < kLowFreeBytes;
}

Snapshot Collect(storage::Clients* clients, const std::string& data_path) {
  Snapshot s;
  s.collected_at = std::chrono::system_clock::now();
  s.runtime = Runtime();

  const std::optional<CPUTimes> before = ReadCPU();
  // The two CPU readings need time between them, or the difference would be about zero.
  fiber::SleepFor(kCPUSample);
  const std::optional<CPUTimes> after = ReadCPU();
  s.host = MemoryFigures(ParseMeminfo(ReadSmallFile("/proc/meminfo")));
  s.host.cpu_usage_percent = before && after ? CPUPercent(*before, *after) : 0;

  if (clients == nullptr) return s;
  s.services = clients->Ping();
  const pg::Pool::Stats pool = clients->postgres().GetStats();
  s.db_pool.idle = pool.idle;
  // Ten connections with four idle give six acquired; the comparison keeps the figure from going
  // below zero.
  s.db_pool.acquired = pool.total > pool.idle ? pool.total - pool.idle : 0;
  s.db_pool.constructing = 0;
  s.db_pool.total_conns = s.db_pool.constructing + s.db_pool.acquired + s.db_pool.idle;
  s.db_pool.max_conns = clients->postgres().MaxConns();

  s.storage.data_path = data_path;
  if (s.storage.data_path.empty()) {
    std::error_code ec;
    // The error code form does not throw for a failed lookup; the path then stays empty and the
    // disk figures are skipped.
    s.storage.data_path = std::filesystem::current_path(ec).string();
  }
  if (!s.storage.data_path.empty()) {
    struct statvfs vfs {};
    if (::statvfs(s.storage.data_path.c_str(), &vfs) == 0) {
      // Block counts are in units of f_frsize. f_bavail leaves out blocks reserved for the
      // superuser, so these show up as used space.
      FillDisk(s.storage, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize,
               static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
    }
  }
  s.storage.object_buckets = Buckets(*clients, s.storage.object_total_bytes);
  return s;
}

web::ojson ToJSON(const Snapshot& s) {
  web::ojson services = web::ojson::object();
  for (const auto& [k, v] : s.services) services[k] = v;
  // Stays null when the buckets were not collected, so a reader can tell that from an empty array,
  // which means no buckets are configured.
  web::ojson buckets = nullptr;
  if (s.storage.object_buckets) {
    buckets = web::ojson::array();
    for (const BucketUsage& b : *s.storage.object_buckets) {
      buckets.push_back(web::ojson{
          {"name", b.name}, {"object_count", b.object_count}, {"total_bytes", b.total_bytes}});
    }
  }
  const RuntimeMetrics& r = s.runtime;
  const HostMetrics& h = s.host;
  const DBPoolMetrics& p = s.db_pool;
  const StorageMetrics& st = s.storage;
  return web::ojson{{"collected_at", text::FormatRFC3339(s.collected_at)},
                    {"runtime",
                     {{"go_version", r.go_version},
                      {"goroutines", r.goroutines},
                      {"num_cpu", r.num_cpu},
                      {"alloc_mb", r.alloc_mb},
                      {"sys_mb", r.sys_mb},
                      {"process_online", r.process_online}}},
                    {"host",
                     {{"cpu_usage_percent", h.cpu_usage_percent},
                      {"mem_used_percent", h.mem_used_percent},
                      {"mem_total_mb", h.mem_total_mb},
                      {"mem_used_mb", h.mem_used_mb}}},
                    {"services", std::move(services)},
                    {"db_pool",
                     {{"total_conns", p.total_conns},
                      {"acquired", p.acquired},
                      {"idle", p.idle},
                      {"max_conns", p.max_conns},
                      {"constructing", p.constructing}}},
                    {"storage",
                     {{"data_path", st.data_path},
                      {"disk_total_gb", st.disk_total_gb},
                      {"disk_used_gb", st.disk_used_gb},
                      {"disk_used_percent", st.disk_used_percent},
                      {"disk_free_gb", st.disk_free_gb},
                      {"low_space_warning", st.low_space_warning},
                      {"object_buckets", std::move(buckets)},
                      {"object_total_bytes", st.object_total_bytes}}}};
}

}  // namespace orvella::sysmonitor
