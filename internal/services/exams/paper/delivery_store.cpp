// The delivery of a paper to a seat over the store: the seat's stored delivery, the pool draw of
// a pool-random paper and the storing of the first delivery.
#include <exception>
#include <nlohmann/json.hpp>

#include "internal/repository/answersheets/session_exam_answer.h"
#include "internal/services/exams/paper/delivered.h"
#include "internal/services/exams/paper/delivery.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::exampaper {

namespace {

bool Flag(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  // Only a JSON true counts; 1 and "true" read as false.
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

DeliveryRules ReadDeliveryRules(std::string_view compose_rules) {
  DeliveryRules r;
  // Parsing without exceptions turns empty or broken text into a discarded value, which leaves the
  // defaults.
  const nlohmann::json o = nlohmann::json::parse(compose_rules, nullptr, false);
  if (o.is_discarded() || !o.is_object()) return r;
  auto mode = o.find("delivery_mode");
  r.pool_random = mode != o.end() && mode->is_string() && mode->get<std::string>() == "pool_random";
  auto lock = o.find("lock_items");
  // Read after delivery_mode so that it wins: "pool_random" with lock_items true is fixed, and
  // "fixed" with false draws from the pool. A value that is no boolean leaves the mode's choice.
  if (lock != o.end() && lock->is_boolean()) r.pool_random = !lock->get<bool>();
  r.shuffle_item_order = Flag(o, "shuffle_item_order");
  r.shuffle_option_order = Flag(o, "shuffle_option_order");
  return r;
}

int64_t PoolSeed(int64_t session_id, int64_t seat_id, int64_t paper_id) {
  // Worked out unsigned because signed overflow is undefined. Session 10, seat 2 and paper 7 give
  // 310 + 34 + 7 = 351.
  const uint64_t v = static_cast<uint64_t>(session_id) * 31u +
                     static_cast<uint64_t>(seat_id) * 17u + static_cast<uint64_t>(paper_id);
  return static_cast<int64_t>(v);
}

ResolvedItems ResolveExamDeliveryItems(repository::Store& store,
                                       const repository::QuestionBank* paper,
                                       std::vector<repository::QuestionBankItem> items,
                                       int64_t session_id, int64_t seat_id, PoolDraw* pool) {
  ResolvedItems out;
  // Without a paper the items go back before the store is asked, even for a seat that has a
  // delivery.
  if (paper == nullptr) {
    out.items = std::move(items);
    return out;
  }
  if (seat_id > 0) {
    try {
      // Only a missing sheet is caught. Other read failures pass up to DeliverPaper, which then
      // gives no items instead of a fresh paper that might differ from the one the seat already
      // holds.
      const repository::SessionExamAnswer a =
          repository::GetSessionExamAnswerBySeat(store, session_id, seat_id);
      std::vector<repository::QuestionBankItem> stored =
          ParseDeliveredItems(a.delivered_items_json);
      if (!stored.empty()) {
        out.items = std::move(stored);
        out.reused = true;
        return out;
      }
    } catch (const repository::ExamAnswerNotFound&) {
      // no sheet at the seat yet: the paper is delivered afresh below
    }
  }
  if (ReadDeliveryRules(paper->compose_rules).pool_random && pool != nullptr) {
    std::vector<repository::QuestionBankItem> drawn =
        pool->Draw(*paper, PoolSeed(session_id, seat_id, paper->id));
    // An empty draw falls through to the paper's given items.
    if (!drawn.empty()) {
      out.items = std::move(drawn);
      return out;
    }
  }
  out.items = std::move(items);
  return out;
}

std::vector<repository::QuestionBankItem> DeliverPaper(repository::Store& store,
                                                       const repository::QuestionBank& paper,
                                                       int64_t session_id, int64_t seat_id,
                                                       const std::string& device_id, PoolDraw* pool,
                                                       bool* reused) {
  // Reset first, so the failure return below also leaves it false.
  if (reused != nullptr) *reused = false;
  ResolvedItems r;
  try {
    r = ResolveExamDeliveryItems(store, &paper, paper.items, session_id, seat_id, pool);
  } catch (const std::exception& e) {
    log::Warn("paper delivery failed", {{"session_id", session_id},
                                        {"seat_id", seat_id},
                                        {"bank_id", paper.id},
                                        {"error", pg::ErrorMessage(e)}});
    return {};
  }
  // Returns before the rules are applied: the stored items already have their final order, and a
  // second shuffle would change what the student sees.
  if (r.reused) {
    if (reused != nullptr) *reused = true;
    // The move is written out because a member of a local is not moved implicitly on return.
    return std::move(r.items);
  }
  const DeliveryRules rules = ReadDeliveryRules(paper.compose_rules);
  std::vector<repository::QuestionBankItem> items =
      ApplyDeliveryRules(std::move(r.items), rules.shuffle_item_order, rules.shuffle_option_order,
                         DeliverySeed(session_id, seat_id, paper.id));
  // An empty result is not stored, so the next request resolves the paper again instead of finding
  // an empty delivery.
  if (seat_id > 0 && !items.empty()) {
    try {
      repository::EnsureSessionExamDelivery(store, session_id, seat_id, device_id, paper.id,
                                            MarshalDeliveredItems(items));
    } catch (const std::exception& e) {
      // The seat still gets its items. Since the seed comes from the IDs, the next request repeats
      // the same shuffle as long as the paper and its rules stay unchanged.
      log::Warn("store paper delivery failed",
                {{"session_id", session_id}, {"seat_id", seat_id}, {"error", pg::ErrorMessage(e)}});
    }
  }
  return items;
}

}  // namespace orvella::exampaper
