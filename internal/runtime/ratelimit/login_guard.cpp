/*
 * Keeps login attempts as queues of timestamped ids, all in one map under one mutex. Reserve drops
 * expired entries, checks the limits that apply and only then records the same id under each key.
 * Succeeded takes that id out again through Give and Release. Each key starts with a letter for
 * its kind, so addresses, pairs and names cannot collide in the map.
 */
#include "internal/runtime/ratelimit/login_guard.h"

#include <algorithm>

namespace orvella::ratelimit {

LoginGuard::LoginGuard(Limits limits, NowFunc now)
    : limits_(limits), now_(now ? std::move(now) : NowFunc([] { return Clock::now(); })) {}

LoginGuard::Window& LoginGuard::Pruned(const std::string& key, Clock::time_point cutoff) {
  // Creates the window when the key is new, so a refused attempt can leave an empty one until the
  // next sweep. Entries are added in clock order, so the expired ones are at the front.
  Window& w = windows_[key];
  while (!w.empty() && w.front().at <= cutoff) w.pop_front();
  return w;
}

void LoginGuard::SweepLocked(Clock::time_point cutoff) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    Window& w = it->second;
    while (!w.empty() && w.front().at <= cutoff) w.pop_front();
    it = w.empty() ? windows_.erase(it) : std::next(it);
  }
}

std::optional<LoginGuard::Attempt> LoginGuard::Reserve(std::string_view address,
                                                       std::string_view name) {
  std::lock_guard lk(mu_);
  const Clock::time_point now = now_();
  const Clock::time_point cutoff = now - limits_.window;
  // Keys that are not asked for again would stay for good, so every 1024th call, refused ones
  // included, sweeps the whole map.
  if (++calls_since_sweep_ >= 1024) {
    calls_since_sweep_ = 0;
    SweepLocked(cutoff);
  }
  const std::string a = "a\x1f" + std::string(address);
  const std::string p =
      name.empty() ? std::string() : "p\x1f" + std::string(address) + "\x1f" + std::string(name);
  const std::string n = name.empty() ? std::string() : "n\x1f" + std::string(name);
  // The reference stays valid while Pruned adds more keys: an unordered_map does not move its
  // elements when it rehashes.
  Window& wa = Pruned(a, cutoff);
  if (static_cast<int>(wa.size()) >= limits_.per_address) return std::nullopt;
  Window* wp = nullptr;
  Window* wn = nullptr;
  if (!name.empty()) {
    wp = &Pruned(p, cutoff);
    wn = &Pruned(n, cutoff);
    // With a limit of 10, ten entries fit and the eleventh attempt is refused.
    if (static_cast<int>(wp->size()) >= limits_.per_pair ||
        static_cast<int>(wn->size()) >= limits_.per_name) {
      return std::nullopt;
    }
  }
  const uint64_t id = ++next_id_;
  wa.push_back({now, id});
  if (wp != nullptr) wp->push_back({now, id});
  if (wn != nullptr) wn->push_back({now, id});
  return Attempt(this, a, p, n, now, id);
}

void LoginGuard::Release(const std::string& key, uint64_t id) {
  if (key.empty()) return;
  auto it = windows_.find(key);
  if (it == windows_.end()) return;
  Window& w = it->second;
  // Matched by id, since attempts may share a timestamp. The entry may already have expired and
  // been dropped.
  auto e = std::find_if(w.begin(), w.end(), [id](const Entry& x) { return x.id == id; });
  if (e != w.end()) w.erase(e);
  if (w.empty()) windows_.erase(it);
}

void LoginGuard::Give(const Attempt& a) {
  std::lock_guard lk(mu_);
  Release(a.address_, a.id_);
  Release(a.pair_, a.id_);
  Release(a.name_, a.id_);
}

void LoginGuard::Attempt::Succeeded() {
  // A repeated call does nothing. The guard is held by plain pointer and must outlive the attempt.
  if (guard_ == nullptr) return;
  guard_->Give(*this);
  guard_ = nullptr;
}

size_t LoginGuard::KeyCount() {
  std::lock_guard lk(mu_);
  SweepLocked(now_() - limits_.window);
  return windows_.size();
}

}  // namespace orvella::ratelimit
