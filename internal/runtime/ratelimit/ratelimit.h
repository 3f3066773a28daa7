// Sliding-window rate limiting in memory: at most `limit` accepted attempts per key within any
// period of length `window` ending now.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvella::ratelimit {

class WindowLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunc = std::function<Clock::time_point()>;

  // now defaults to the steady clock; tests pass their own.
  WindowLimiter(int limit, Clock::duration window, NowFunc now = nullptr);

  WindowLimiter(const WindowLimiter&) = delete;
  WindowLimiter& operator=(const WindowLimiter&) = delete;

  // True when the attempt is accepted (and then recorded); refused attempts are never recorded.
  bool Allow(std::string_view key);

  // Whether Allow would accept an attempt now, without recording anything. With Record this
  // limits only some outcomes (failed logins, say) or checks several keys before recording any.
  bool Peek(std::string_view key);
  // Records an attempt now, whatever the key already holds.
  void Record(std::string_view key);

  // Number of keys that currently hold recorded attempts (bounded: stale keys are dropped).
  std::size_t KeyCount();

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  void PruneAllLocked(Clock::time_point cutoff);

  std::mutex mu_;
  const int limit_;
  const Clock::duration window_;
  const NowFunc now_;
  std::unordered_map<std::string, std::deque<Clock::time_point>, KeyHash, std::equal_to<>>
      attempts_;
  std::size_t calls_since_sweep_ = 0;
};

}  // namespace orvella::ratelimit
