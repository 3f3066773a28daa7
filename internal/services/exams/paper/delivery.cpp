/*
 * Computes a seat's delivery from a seed alone, without the store or a clock. DeliverySeed hashes
 * the IDs, Source expands the seed into a number sequence, and ApplyDeliveryRules spends that
 * sequence first on the item order and then on one option seed per item. The order of draws is
 * therefore part of the result: an added or removed draw changes every shuffle after it.
 * MarshalDeliveredItems writes the outcome for storing.
 */
#include "internal/services/exams/paper/delivery.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "pkg/questionbankmedia/body.h"
#include "pkg/text/text.h"

namespace orvella::exampaper {

namespace {

constexpr char kDeliveryTag[] = "exam-delivery-v1";
constexpr uint64_t kFNVOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFNVPrime = 0x100000001b3ULL;

void HashBytes(uint64_t& h, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= kFNVPrime;
  }
}

void HashInt64LE(uint64_t& h, int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  unsigned char b[8];
  // Shifting fixes the byte order whatever the host's: 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  HashBytes(h, b, 8);
}

constexpr int64_t kInt32Max = 2147483647;  // 2^31 - 1, the Lehmer modulus
constexpr int64_t kZeroSeed = 89482311;

// One minimal-standard Lehmer step (x * 48271 mod 2^31 - 1) by Schrage's method.
int32_t LehmerStep(int32_t x) {
  // kQ and kR are the modulus divided by kA and its remainder (48271 * 44488 + 3399 = 2147483647),
  // which keeps both products within 32 bits. For x = 50000, hi is 1 and lo 5512, so next is
  // 266069752 - 3399 = 266066353.
  constexpr int32_t kA = 48271, kQ = 44488, kR = 3399;
  const int32_t hi = x / kQ;
  const int32_t lo = x % kQ;
  int32_t next = kA * lo - kR * hi;
  if (next < 0) next += static_cast<int32_t>(kInt32Max);
  return next;
}

}  // namespace

int64_t DeliverySeed(int64_t session_id, int64_t seat_id, int64_t paper_id) {
  uint64_t h = kFNVOffset;
  // The minus one leaves the terminating zero byte out of the hash.
  HashBytes(h, reinterpret_cast<const unsigned char*>(kDeliveryTag), sizeof(kDeliveryTag) - 1);
  HashInt64LE(h, session_id);
  HashInt64LE(h, seat_id);
  HashInt64LE(h, paper_id);
  return static_cast<int64_t>(h);
}

Source::Source(int64_t seed) {
  int64_t s = seed % kInt32Max;
  // The remainder takes the sign of the seed: -5 becomes 2147483642.
  if (s < 0) s += kInt32Max;
  // A Lehmer state of zero would stay zero and fill every word with zeros.
  if (s == 0) s = kZeroSeed;
  auto x = static_cast<int32_t>(s);
  // A short warm-up, then each state word from three Lehmer steps.
  for (int i = -20; i < kLen; ++i) {
    x = LehmerStep(x);
    if (i < 0) continue;
    // Each step gives 31 bits; the shifts by 40, 20 and 0 overlap so that together they cover the
    // 64-bit word.
    uint64_t u = static_cast<uint64_t>(x) << 40;
    x = LehmerStep(x);
    u ^= static_cast<uint64_t>(x) << 20;
    x = LehmerStep(x);
    u ^= static_cast<uint64_t>(x);
    vec_[static_cast<size_t>(i)] = u;
  }
}

int64_t Source::Int63() {
  // Both indices walk down the ring and keep their distance; the first call uses words 606 and
  // 333. The sum replaces the feed word, and unsigned addition lets it wrap.
  if (--tap_ < 0) tap_ += kLen;
  if (--feed_ < 0) feed_ += kLen;
  const uint64_t x = vec_[static_cast<size_t>(feed_)] + vec_[static_cast<size_t>(tap_)];
  vec_[static_cast<size_t>(feed_)] = x;
  return static_cast<int64_t>(x & ((uint64_t{1} << 63) - 1));
}

int32_t Source::Int31n(int32_t n) {
  const auto un = static_cast<uint32_t>(n);
  auto v = static_cast<uint32_t>(static_cast<uint64_t>(Int63()) >> 31);
  uint64_t prod = static_cast<uint64_t>(v) * un;
  auto low = static_cast<uint32_t>(prod);
  if (low < un) {
    // This is 2^32 mod n, the count of low values to reject for an even spread. For n = 5 it is 1,
    // so only low = 0 is drawn again. The outer test avoids the division for most draws.
    const uint32_t thresh = static_cast<uint32_t>(0u - un) % un;
    while (low < thresh) {
      v = static_cast<uint32_t>(static_cast<uint64_t>(Int63()) >> 31);
      prod = static_cast<uint64_t>(v) * un;
      low = static_cast<uint32_t>(prod);
    }
  }
  // The high half is the result: v = 2^31 with n = 5 gives 2.
  return static_cast<int32_t>(prod >> 32);
}

std::string ShuffleOptionsInBody(std::string_view body_json, int64_t seed) {
  questionbankmedia::Body body = questionbankmedia::ParseBody(body_json);
  if (body.card_questions.empty()) return std::string(body_json);
  Source src(seed);
  bool moved = false;
  for (auto& q : body.card_questions) {
    // Skipped questions take no draw, so they do not affect the shuffle of later ones.
    if (q.type != questionbankmedia::kSingleChoice && q.type != questionbankmedia::kMultiChoice) {
      continue;
    }
    if (q.options.size() < 2) continue;
    src.Shuffle(q.options.size(),
                [&](size_t i, size_t j) { std::swap(q.options[i], q.options[j]); });
    moved = true;
  }
  if (!moved) return std::string(body_json);
  return questionbankmedia::ToJSON(body).dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace);
}

std::vector<repository::QuestionBankItem> ApplyDeliveryRules(
    std::vector<repository::QuestionBankItem> items, bool shuffle_items, bool shuffle_options,
    int64_t seed) {
  if (items.empty()) return items;
  Source src(seed);
  if (shuffle_items) {
    src.Shuffle(items.size(), [&](size_t i, size_t j) { std::swap(items[i], items[j]); });
  }
  if (shuffle_options) {
    for (auto& item : items) {
      // Drawn even for an item without choices, so an item's option seed depends on its position
      // and not on the other bodies.
      const int64_t draw = src.Int63();
      item.body_json = ShuffleOptionsInBody(item.body_json, draw);
    }
  }
  return items;
}

namespace {

// A stored raw JSON value embedded as JSON; unreadable text falls back to `none`.
nlohmann::ordered_json Embedded(const std::string& raw, const char* none) {
  nlohmann::ordered_json v = nlohmann::ordered_json::parse(raw, nullptr, false);
  // Keeps one unreadable member from spoiling the whole stored list.
  if (v.is_discarded()) return nlohmann::ordered_json::parse(none);
  return v;
}

}  // namespace

std::string MarshalDeliveredItems(const std::vector<repository::QuestionBankItem>& items) {
  if (items.empty()) return "[]";
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& it : items) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = it.id;
    o["bank_id"] = it.bank_id;
    o["question_type"] = it.question_type;
    o["title"] = it.title;
    o["body_json"] = Embedded(it.body_json, "{}");
    o["answer_card_type"] = it.answer_card_type;
    o["scoring_points"] = Embedded(it.scoring_points, "[]");
    o["sort_order"] = it.sort_order;
    o["created_at"] = text::FormatRFC3339Nano(it.created_at);
    o["updated_at"] = text::FormatRFC3339Nano(it.updated_at);
    list.push_back(std::move(o));
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace orvella::exampaper
