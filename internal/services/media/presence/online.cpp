#include "internal/services/media/presence/online.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/log/log.h"

namespace orvella::online {

std::string OnlineKey(std::string_view device_id) {
  return std::string(kOnlineKeyPrefix).append(device_id);
}

std::string BandwidthPendingKey(std::string_view device_id) {
  return std::string(kBandwidthPendingKeyPrefix).append(device_id);
}

namespace {

std::string UnixSeconds() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
}

}  // namespace

void Tracker::MarkOnline(std::string_view device_id, std::optional<redis::Deadline> deadline) {
  redis_.Set(OnlineKey(device_id), UnixSeconds(), ttl_, deadline);
}

Tracker::~Tracker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void Tracker::QueueOnline(std::string_view device_id) {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    if (queued_.size() >= kMaxQueued && !queued_.contains(std::string(device_id))) return;
    queued_.emplace(device_id);
    if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
  }
  cv_.notify_one();
}

void Tracker::Flush() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return (queued_.empty() && !writing_) || !writer_.joinable(); });
}

void Tracker::WriterLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;  // stopped with nothing left
    std::vector<std::string> ids(queued_.begin(), queued_.end());
    queued_.clear();
    writing_ = true;
    lock.unlock();
    WriteBatch(ids);
    lock.lock();
    writing_ = false;
    idle_cv_.notify_all();
  }
}

void Tracker::WriteBatch(const std::vector<std::string>& ids) {
  const std::string now = UnixSeconds();
  const std::string px = std::to_string(ttl_.count());
  for (std::size_t start = 0; start < ids.size(); start += kBatchSize) {
    // Redis is down or slow: the marks left are dropped; the terminals' next heartbeats renew
    // them. An outage is reported once, by the client's breaker; any other failure here.
    if (redis_.Refusing()) return;
    const std::size_t end = std::min(ids.size(), start + kBatchSize);
    std::vector<std::vector<std::string>> commands;
    commands.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      commands.push_back({"SET", OnlineKey(ids[i]), now, "PX", px});
    }
    try {
      redis_.Pipeline(commands, redis::DeadlineIn(kBatchDeadline));
    } catch (const redis::Unavailable&) {
      return;
    } catch (const std::exception& e) {
      log::Warn("presence marks not written",
                {{"marks", static_cast<std::int64_t>(ids.size() - start)},
                 {"error", std::string(e.what())}});
      return;
    }
  }
}

bool Tracker::IsOnline(std::string_view device_id, std::optional<redis::Deadline> deadline) {
  return redis_.Exists(OnlineKey(device_id), deadline) > 0;
}

std::int64_t Tracker::OnlineCount(std::optional<redis::Deadline> deadline) {
  const std::string match = std::string(kOnlineKeyPrefix) + "*";
  std::int64_t sum = 0;
  std::uint64_t cursor = 0;
  try {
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
