// Retention of recordings: completed recordings older than the configured number of days are
// deleted, their object in the object store and then their row. One task runs a pass at start
// and then one at every tick of its interval, for the life of the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "internal/repository/core/store.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::retention {

using TimePoint = std::chrono::system_clock::time_point;

// The present time moved back by `days` calendar days in local time: the same time of day,
// that many days earlier.
TimePoint RetentionCutoff(TimePoint now, int64_t days);

// One plain-text line on standard error, prefixed with the local date and time
// ("2006/01/02 15:04:05 message"), written at once.
void StdLog(const std::string& message);

struct RecordingCleanup {
  repository::Store* store = nullptr;
  const s3::Client* minio = nullptr;
  std::string bucket;  // for rows without a bucket of their own
  int64_t retention_days = 0;
  // Where the pass's messages go; empty: StdLog.
  std::function<void(const std::string&)> log;
  // The present time; empty: the system clock.
  std::function<TimePoint()> now;

  // One retention pass: at most one batch of expired completed recordings. Does nothing when
  // retention is off or the store or the object-store client is missing. Never throws.
  void Run() const;
};

// The running retention task; destroying it stops it (a pass under way is finished first).
class CleanupTask {
 public:
  CleanupTask(RecordingCleanup settings, std::chrono::steady_clock::duration interval);
  ~CleanupTask();
  CleanupTask(const CleanupTask&) = delete;
  CleanupTask& operator=(const CleanupTask&) = delete;

  void Stop();

 private:
  void Loop();

  const RecordingCleanup settings_;
  const std::chrono::steady_clock::duration interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Starts the retention task, or returns null without starting anything when the settings are
// missing, retention_days is 0 or less, the store or the object-store client is missing, or the
// interval is not positive.
std::unique_ptr<CleanupTask> StartRecordingCleanup(const RecordingCleanup* settings,
                                                   std::chrono::steady_clock::duration interval);

}  // namespace orvella::retention
