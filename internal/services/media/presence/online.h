// Terminal presence in Redis: a terminal is online while its presence key exists; each mark
// renews the key for the tracker's TTL. Also reads and clears the pending bandwidth-test flag.
// Nothing but a queue of marks not yet written is kept locally, so any number of trackers over
// one client agree.
//
// Request paths never wait for a presence write: QueueOnline puts the mark in a small queue that
// a background thread of the tracker writes in batches (one round trip each). While Redis is down
// (the client's breaker is open) queued marks are dropped; the next heartbeat renews them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/redis/redis.h"

namespace orvella::online {

inline constexpr char kOnlineKeyPrefix[] = "device:online:";
inline constexpr char kBandwidthPendingKeyPrefix[] = "device:bandwidth:pending:";

// "device:online:<device id>" and "device:bandwidth:pending:<device id>".
std::string OnlineKey(std::string_view device_id);
std::string BandwidthPendingKey(std::string_view device_id);

// Every call runs under the given deadline (the client's own timeout when none is given). Redis
// failures are thrown as the client throws them.
class Tracker {
 public:
  // Marks waiting to be written at most; more are dropped.
  static constexpr std::size_t kMaxQueued = 20000;
  // Presence keys written in one round trip at most.
  static constexpr std::size_t kBatchSize = 500;
  // The deadline of one batch write.
  static constexpr std::chrono::seconds kBatchDeadline{2};

  Tracker(redis::Client& redis, std::chrono::milliseconds ttl) : redis_(redis), ttl_(ttl) {}
  // Stops the writer; marks still queued are written once more within the batch deadline.
  ~Tracker();
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Sets the presence key to the current Unix time in seconds, expiring after the TTL.
  void MarkOnline(std::string_view device_id, std::optional<redis::Deadline> deadline = {});
  // MarkOnline done by the background writer; returns at once and never throws.
  void QueueOnline(std::string_view device_id);
  // Waits until every mark queued so far has been written or dropped (tests).
  void Flush();
  bool IsOnline(std::string_view device_id, std::optional<redis::Deadline> deadline = {});
  // Presence keys counted over a whole SCAN walk (repeats the scan returns are counted again).
  // Throws "scan online keys: <cause>" with the cause nested.
  std::int64_t OnlineCount(std::optional<redis::Deadline> deadline = {});
  void MarkOffline(std::string_view device_id, std::optional<redis::Deadline> deadline = {});
  // IsOnline of each device ID, in the order given, in one round trip (online_many.cpp).
  std::vector<bool> AreOnline(const std::vector<std::string>& device_ids,
                              std::optional<redis::Deadline> deadline = {});

  // Sets the bandwidth-test flag ("1") for `ttl`.
  void SetBandwidthPending(std::string_view device_id, std::chrono::milliseconds ttl,
                           std::optional<redis::Deadline> deadline = {});
  bool IsBandwidthPending(std::string_view device_id, std::optional<redis::Deadline> deadline = {});
  void ClearBandwidthPending(std::string_view device_id,
                             std::optional<redis::Deadline> deadline = {});

  // Whether Redis is known to be down: a call made now would be refused with Unavailable
  // (redis::Client::Refusing).
  bool Refusing() const { return redis_.Refusing(); }

  std::chrono::milliseconds ttl() const { return ttl_; }

 private:
  void WriterLoop();
  void WriteBatch(const std::vector<std::string>& ids);

  redis::Client& redis_;
  std::chrono::milliseconds ttl_;

  std::mutex mu_;
  std::condition_variable cv_;       // the writer waits for marks
  std::condition_variable idle_cv_;  // Flush waits for the writer
  std::unordered_set<std::string> queued_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread writer_;  // started by the first QueueOnline
};

}  // namespace orvella::online
