// The rendered question-bank block of a seat (what AttachSeatPaper adds to a payload), kept
// between polls. An entry is used only while everything that determines it is unchanged — the
// paper, the session's practice start, the seat, and the store's version of the paper, its items,
// its equipment and the seat's stored delivery — and while every picture link in it would still
// be reused by the question media service. Bounded in entries and bytes (least recently used
// first out); safe across the I/O threads (its lock is never held across a yield: nothing inside
// waits).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace orvella::exampaper {

struct SeatPaperKey {
  int64_t bank_id = 0;
  int64_t session_id = 0;
  int64_t seat_id = 0;
  std::string practice_started;  // the session's classroom practice start, as rendered
  std::string version;           // the store's version of what the block shows
};

// A kept block: its keys, and its "question_items" already written as reply JSON (web::DumpJSON).
struct SeatPaperBlock {
  nlohmann::ordered_json keys;
  std::string items_json;
};

class SeatPaperCache {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  SeatPaperCache(std::size_t max_entries, std::size_t max_bytes)
      : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The block stored for the key, or null when there is none, it was stored for another version
  // (it is dropped) or its links are due for signing anew at `now`.
  std::shared_ptr<const SeatPaperBlock> Find(const SeatPaperKey& key, TimePoint now);
  // Stores the block (of about `bytes` bytes) until `fresh_until`; a block larger than the whole
  // bound, or already due, is not stored.
  void Put(const SeatPaperKey& key, SeatPaperBlock block, std::size_t bytes, TimePoint fresh_until,
           TimePoint now);
  // The same for a block the caller goes on using.
  void PutShared(const SeatPaperKey& key, std::shared_ptr<const SeatPaperBlock> block,
                 std::size_t bytes, TimePoint fresh_until, TimePoint now);

  std::size_t size() const;
  std::size_t bytes() const;

  // The process's cache of seat blocks (4096 entries, 64 MiB).
  static SeatPaperCache& Shared();

 private:
  struct Slot {
    int64_t bank_id, session_id, seat_id;
    bool operator==(const Slot&) const = default;
  };
  struct SlotHash {
    std::size_t operator()(const Slot& s) const {
      return std::hash<int64_t>()(s.bank_id * 1000003 ^ s.session_id * 10007 ^ s.seat_id);
    }
  };
  struct Entry {
    std::string practice_started;
    std::string version;
    std::shared_ptr<const SeatPaperBlock> block;
    std::size_t bytes = 0;
    TimePoint fresh_until;
    std::list<Slot>::iterator lru;
  };
  void EraseLocked(std::unordered_map<Slot, Entry, SlotHash>::iterator it);

  const std::size_t max_entries_;
  const std::size_t max_bytes_;
  mutable std::mutex mu_;
  std::unordered_map<Slot, Entry, SlotHash> entries_;
  std::list<Slot> lru_;  // most recently used first
  std::size_t bytes_ = 0;
};

}  // namespace orvella::exampaper
