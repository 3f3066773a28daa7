/*
 * Tracks terminals by the existence of Redis keys, one prefix for presence and another for a
 * pending bandwidth test. Marking writes a key with an expiry, asking tests that the key exists,
 * and clearing deletes it, so the stored value is not read back here. Counting has no single key
 * to ask and walks the keyspace by prefix instead.
 */
#include "internal/online/online.h"

#include <exception>
#include <stdexcept>

namespace orvella::online {

std::string OnlineKey(std::string_view device_id) {
  return std::string(kOnlineKeyPrefix).append(device_id);
}

std::string BandwidthPendingKey(std::string_view device_id) {
  return std::string(kBandwidthPendingKeyPrefix).append(device_id);
}

void Tracker::MarkOnline(std::string_view device_id, std::optional<redis::Deadline> deadline) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Value and expiry go in one call, and marking again restarts the full TTL. A terminal that
  // stops being marked therefore drops offline without any cleanup.
  redis_.Set(OnlineKey(device_id), std::to_string(now), ttl_, deadline);
}

bool Tracker::IsOnline(std::string_view device_id, std::optional<redis::Deadline> deadline) {
  return redis_.Exists(OnlineKey(device_id), deadline) > 0;
}

std::int64_t Tracker::OnlineCount(std::optional<redis::Deadline> deadline) {
  // The bandwidth keys start with a different prefix, so this pattern does not count them.
  const std::string match = std::string(kOnlineKeyPrefix) + "*";
  std::int64_t sum = 0;
  std::uint64_t cursor = 0;
  try {
    // Cursor 0 both starts and ends a Redis scan. A page may be empty while the walk is
    // unfinished, so the cursor decides the end, not the page size.
    do {
      redis::ScanPage page = redis_.Scan(cursor, match, 100, deadline);
      sum += static_cast<std::int64_t>(page.keys.size());
      cursor = page.cursor;
    } while (cursor != 0);
  } catch (const std::exception& e) {
    std::throw_with_nested(std::runtime_error(std::string("scan online keys: ") + e.what()));
  }
  return sum;
}

void Tracker::MarkOffline(std::string_view device_id, std::optional<redis::Deadline> deadline) {
  redis_.Del(OnlineKey(device_id), deadline);
}

void Tracker::SetBandwidthPending(std::string_view device_id, std::chrono::milliseconds ttl,
                                  std::optional<redis::Deadline> deadline) {
  redis_.Set(BandwidthPendingKey(device_id), "1", ttl, deadline);
}

bool Tracker::IsBandwidthPending(std::string_view device_id,
                                 std::optional<redis::Deadline> deadline) {
  return redis_.Exists(BandwidthPendingKey(device_id), deadline) > 0;
}

void Tracker::ClearBandwidthPending(std::string_view device_id,
                                    std::optional<redis::Deadline> deadline) {
  redis_.Del(BandwidthPendingKey(device_id), deadline);
}

}  // namespace orvella::online
