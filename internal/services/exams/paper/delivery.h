// The delivery rules of a seat's paper: the per-seat seed, the shuffles of item order and of the
// options of choice questions, and the stored form of a delivered paper. Pure functions; the
// same seed always gives the same paper.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/questionbanks/question_bank.h"

namespace orvella::exampaper {

// 64-bit FNV-1a over "exam-delivery-v1" and the session, seat and paper IDs, each as 8 bytes
// little-endian; read as a signed seed.
int64_t DeliverySeed(int64_t session_id, int64_t seat_id, int64_t paper_id);

// A seedable source of non-negative 63-bit numbers: an additive lagged Fibonacci generator
// (lags 607 and 273) over 64-bit words, its state filled from the seed's residue modulo
// 2^31 - 1 by the minimal-standard Lehmer generator.
class Source {
 public:
  explicit Source(int64_t seed);
  int64_t Int63();
  // Uniform in [0, n) for 0 < n < 2^31, by the 32-bit multiply-and-reject draw.
  int32_t Int31n(int32_t n);
  // Fisher-Yates from the end over n elements.
  template <class Swap>
  void Shuffle(size_t n, Swap swap) {
    for (size_t i = n; i-- > 1;) {
      const size_t j = static_cast<size_t>(Int31n(static_cast<int32_t>(i + 1)));
      swap(i, j);
    }
  }

 private:
  static constexpr int kLen = 607;
  static constexpr int kTap = 273;
  std::array<uint64_t, kLen> vec_{};
  int tap_ = 0;
  int feed_ = kLen - kTap;
};

// The options of every single- and multi-choice card question with more than one option,
// shuffled with a source seeded by `seed` (the questions share it in body order). The body is
// written anew only when a question was shuffled; otherwise the given bytes come back.
std::string ShuffleOptionsInBody(std::string_view body_json, int64_t seed);

// A copy of the items in delivery form: the item order shuffled when `shuffle_items`; then, when
// `shuffle_options`, one draw per item (in the new order) seeds the shuffle of its options.
std::vector<repository::QuestionBankItem> ApplyDeliveryRules(
    std::vector<repository::QuestionBankItem> items, bool shuffle_items, bool shuffle_options,
    int64_t seed);

// The stored JSON of a delivered paper: a list of items with "id", "bank_id", "question_type",
// "title", "body_json", "answer_card_type", "scoring_points", "sort_order", "created_at",
// "updated_at"; "[]" for an empty list.
std::string MarshalDeliveredItems(const std::vector<repository::QuestionBankItem>& items);

}  // namespace orvella::exampaper

namespace orvella::repository {
struct Store;
}

namespace orvella::exampaper {

// What a paper's composition rules say about delivery. Empty, "{}", "null" and unreadable rules
// are a fixed paper without shuffling. "lock_items" true forces fixed, false forces pool-random.
struct DeliveryRules {
  bool pool_random = false;
  bool shuffle_item_order = false;
  bool shuffle_option_order = false;
};
DeliveryRules ReadDeliveryRules(std::string_view compose_rules);

// The seat's own selection from the question pool for a pool-random paper (filled by the pool's
// composition). Returns no items when the selection is empty; throws when the pool cannot be
// read or the items cannot be built.
class PoolDraw {
 public:
  virtual ~PoolDraw() = default;
  virtual std::vector<repository::QuestionBankItem> Draw(const repository::QuestionBank& paper,
                                                         int64_t seed) = 0;
};

// The pool selection seed: 31 × session + 17 × seat + paper, wrapping.
int64_t PoolSeed(int64_t session_id, int64_t seat_id, int64_t paper_id);

struct ResolvedItems {
  std::vector<repository::QuestionBankItem> items;
  bool reused = false;  // the seat's stored delivery
};

// The items a seat receives: for a seat above 0 its stored delivery when that is a non-empty list;
// else for a pool-random paper the seat's pool draw when it names items (without `pool` none is
// drawn); else the given items. Throws when the pool draw fails.
ResolvedItems ResolveExamDeliveryItems(repository::Store& store,
                                       const repository::QuestionBank* paper,
                                       std::vector<repository::QuestionBankItem> items,
                                       int64_t session_id, int64_t seat_id, PoolDraw* pool);

// The whole delivery of a paper (with its items) to a seat: the stored delivery, or a fresh one
// with the delivery rules applied, stored for a seat above 0 (the first stored stays; a failed
// write is not reported). A failed resolution gives no items. The bodies are as stored,
// explanations included. `reused`, when given, tells whether the items are the seat's stored
// delivery.
std::vector<repository::QuestionBankItem> DeliverPaper(repository::Store& store,
                                                       const repository::QuestionBank& paper,
                                                       int64_t session_id, int64_t seat_id,
                                                       const std::string& device_id, PoolDraw* pool,
                                                       bool* reused = nullptr);

}  // namespace orvella::exampaper
