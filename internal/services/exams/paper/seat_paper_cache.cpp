/*
 * Keeps a map of entries and a recency list of their slots in step under one mutex, with bytes_
 * totalling the sizes callers declare. Find moves a hit to the front and drops a stale entry;
 * PutShared replaces the slot's entry, then evicts from the back until the new block fits.
 */
#include "internal/services/exams/paper/seat_paper_cache.h"

#include <utility>

namespace orvella::exampaper {

// The caller holds mu_. The map entry goes last because its size and list iterator are read
// through it.
void SeatPaperCache::EraseLocked(std::unordered_map<Slot, Entry, SlotHash>::iterator it) {
  bytes_ -= it->second.bytes;
  lru_.erase(it->second.lru);
  entries_.erase(it);
}

std::shared_ptr<const SeatPaperBlock> SeatPaperCache::Find(const SeatPaperKey& key, TimePoint now) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(Slot{key.bank_id, key.session_id, key.seat_id});
  if (it == entries_.end()) return nullptr;
  Entry& e = it->second;
  // Slot leaves out version and practice start, so a changed paper meets its old entry here.
  if (e.version != key.version || e.practice_started != key.practice_started ||
      now >= e.fresh_until) {
    EraseLocked(it);
    return nullptr;
  }
  // Relinks the node without invalidating e.lru.
  lru_.splice(lru_.begin(), lru_, e.lru);
  return e.block;
}

void SeatPaperCache::Put(const SeatPaperKey& key, SeatPaperBlock block, std::size_t bytes,
                         TimePoint fresh_until, TimePoint now) {
  PutShared(key, std::make_shared<const SeatPaperBlock>(std::move(block)), bytes, fresh_until, now);
}

void SeatPaperCache::PutShared(const SeatPaperKey& key,
                               std::shared_ptr<const SeatPaperBlock> shared, std::size_t bytes,
                               TimePoint fresh_until, TimePoint now) {
  // A refused block leaves the slot's earlier entry in place.
  if (now >= fresh_until || bytes > max_bytes_ || max_entries_ == 0 || shared == nullptr) return;
  const Slot slot{key.bank_id, key.session_id, key.seat_id};
  std::lock_guard lock(mu_);
  if (auto it = entries_.find(slot); it != entries_.end()) EraseLocked(it);
  // With a 1000-byte bound, 200 held and 900 coming, evicting 100 is enough.
  while (!lru_.empty() && (entries_.size() >= max_entries_ || bytes_ + bytes > max_bytes_)) {
    EraseLocked(entries_.find(lru_.back()));
  }
  lru_.push_front(slot);
  entries_.emplace(slot, Entry{key.practice_started, key.version, std::move(shared), bytes,
                               fresh_until, lru_.begin()});
  bytes_ += bytes;
}

std::size_t SeatPaperCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t SeatPaperCache::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

SeatPaperCache& SeatPaperCache::Shared() {
  static SeatPaperCache cache(4096, 64u << 20);
  return cache;
}

}  // namespace orvella::exampaper
