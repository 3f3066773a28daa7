// Terminal presence in Redis: a terminal is online while its presence key exists; each mark
// renews the key for the tracker's TTL. Also reads and clears the pending bandwidth-test flag.
// Nothing is kept locally, so any number of trackers over one client agree.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  Tracker(redis::Client& redis, std::chrono::milliseconds ttl) : redis_(redis), ttl_(ttl) {}

  // Sets the presence key to the current Unix time in seconds, expiring after the TTL.
  void MarkOnline(std::string_view device_id, std::optional<redis::Deadline> deadline = {});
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

  std::chrono::milliseconds ttl() const { return ttl_; }

 private:
  redis::Client& redis_;
  std::chrono::milliseconds ttl_;
};

}  // namespace orvella::online
