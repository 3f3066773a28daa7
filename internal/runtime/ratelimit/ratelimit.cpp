/*
 * Keeps one queue of attempt times per key, oldest first, and decides by how many are still inside
 * the window. Allow tests and records in one locked step, while Peek and Record split that in two,
 * so another thread can get in between them. Allow and Record also trigger the sweep that removes
 * idle keys.
 */
#include "internal/runtime/ratelimit/ratelimit.h"

namespace orvella::ratelimit {
namespace {

// An entry exactly one window old is dropped: with 60 s, an attempt at 1000 stops counting at
// 1060. Stopping at the first newer entry relies on ascending times.
void Prune(std::deque<WindowLimiter::Clock::time_point>& times,
           WindowLimiter::Clock::time_point cutoff) {
  while (!times.empty() && times.front() <= cutoff) times.pop_front();
}

}  // namespace

WindowLimiter::WindowLimiter(int limit, Clock::duration window, NowFunc now)
    : limit_(limit), window_(window), now_(now ? std::move(now) : NowFunc(&Clock::now)) {}

bool WindowLimiter::Allow(std::string_view key) {
  std::lock_guard lock(mu_);
  // Read under the lock, so that times are appended in order.
  const Clock::time_point now = now_();
  const Clock::time_point cutoff = now - window_;

  // Keys that are never seen again would keep their entries forever; a sweep once the number of
  // calls since the last one reaches the number of keys keeps the map bounded at a constant
  // amortised cost per call.
  if (++calls_since_sweep_ >= attempts_.size()) PruneAllLocked(cutoff);

  // Looked up after the sweep, which may erase this key and invalidate an earlier iterator.
  auto it = attempts_.find(key);
  if (it == attempts_.end()) {
    if (limit_ <= 0) return false;
    attempts_.emplace(std::string(key), std::deque<Clock::time_point>{now});
    return true;
  }
  auto& times = it->second;
  Prune(times, cutoff);
  if (times.size() < static_cast<std::size_t>(limit_)) {
    times.push_back(now);
    return true;
  }
  // Reached empty only with a limit of 0, after Record's entries for the key have expired.
  if (times.empty()) attempts_.erase(it);
  return false;
}

bool WindowLimiter::Peek(std::string_view key) {
  std::lock_guard lock(mu_);
  if (limit_ <= 0) return false;
  auto it = attempts_.find(key);
  if (it == attempts_.end()) return true;
  auto& times = it->second;
  Prune(times, now_() - window_);
  if (times.empty()) {
    attempts_.erase(it);
    return true;
  }
  return times.size() < static_cast<std::size_t>(limit_);
}

void WindowLimiter::Record(std::string_view key) {
  std::lock_guard lock(mu_);
  const Clock::time_point now = now_();
  const Clock::time_point cutoff = now - window_;
  if (++calls_since_sweep_ >= attempts_.size()) PruneAllLocked(cutoff);
  auto it = attempts_.find(key);
  if (it == attempts_.end()) {
    attempts_.emplace(std::string(key), std::deque<Clock::time_point>{now});
    return;
  }
  Prune(it->second, cutoff);
  it->second.push_back(now);
}

std::size_t WindowLimiter::KeyCount() {
  std::lock_guard lock(mu_);
  return attempts_.size();
}

// The caller must hold mu_; locking it again here would deadlock.
void WindowLimiter::PruneAllLocked(Clock::time_point cutoff) {
  calls_since_sweep_ = 0;
  for (auto it = attempts_.begin(); it != attempts_.end();) {
    Prune(it->second, cutoff);
    it = it->second.empty() ? attempts_.erase(it) : std::next(it);
  }
}

}  // namespace orvella::ratelimit
