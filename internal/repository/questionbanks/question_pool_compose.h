// Pool items becoming bank items: the conversion of a pool item's stored body into a bank item's
// body, scoring points and answer card type, and the append of copies of chosen pool items at the
// end of an editable bank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The reply of an append: items inserted, and one text per pool item left out (request order).
struct PoolComposeResult {
  int64_t added = 0;
  std::vector<std::string> skipped;
};

// The three values of a bank item made from a pool item's body.
struct PoolComposeBody {
  std::string body_json;         // raw JSON
  std::string scoring_points;    // raw JSON; "[]" when the pool body has none
  std::string answer_card_type;  // "image" when the pool body has none
};

// An empty body gives "{}", "[]", "image"; a body that is not an object of the expected key types
// gives itself, "[]", "image". Otherwise the bank body keeps title_segments, content_images,
// answer_card_images and card_questions (where present) and answer_mode ("both" when empty); the
// scoring points and the answer card type move to their own values. Never fails.
PoolComposeBody ParsePoolComposeBody(std::string_view pool_body);

// Appends copies of the pool items, in order, after the bank's last item, in one transaction under
// the bank row lock. A missing pool item ("#<id> 不存在"), a disabled one ("「<title>」已禁用") and
// one of another subject when both subjects are set ("「<title>」学科不匹配") are skipped. Throws
// QuestionBankNotFound and QuestionBankNotEditable (status neither "draft" nor "disabled"); any
// other failure rolls the whole append back. An empty list touches nothing.
PoolComposeResult AppendQuestionBankItemsFromPool(Store& store, int64_t bank_id,
                                                  const std::vector<int64_t>& pool_item_ids);

}  // namespace orvella::repository
