// Retention of recordings: completed recordings older than the configured number of days are
// deleted, their object in the object store and then their row. One task runs a pass at start
// and then one at every tick of its interval, for the life of the server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/repository/core/store.h"
#include "internal/runtime/jobticker/ticker.h"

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
  repository::Store& store;
  const s3::Client& minio;
  std::string bucket;  // for rows without a bucket of their own
  int64_t retention_days = 0;
  // Where the pass's messages go; empty: StdLog.
  std::function<void(const std::string&)> log;
  // The present time; empty: the system clock.
  std::function<TimePoint()> now;

  // One retention pass: at most one batch of expired completed recordings. Does nothing when
  // retention is off. Never throws.
  void Run() const;
};

// Starts the retention task on a thread of its own: a pass at once, then one at every point of
// the interval's grid (a point that passes during a pass brings the next pass at once when it
// ends). Returns null without starting anything when retention_days is 0 or less or the interval
// is not positive. Destroying the task stops it (a pass under way is finished first).
std::unique_ptr<jobticker::ThreadTicker> StartRecordingCleanup(const RecordingCleanup& settings,
                                                               std::chrono::milliseconds interval);

}  // namespace orvella::retention
