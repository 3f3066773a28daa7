// Appending copies of question pool items at the end of an editable bank.
#include "internal/features/questionbanks/banks/handler.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_pool_compose.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::questionbanks::banks {

void Handler::AppendItemsFromPool(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::vector<int64_t> pool_item_ids;
  web::Binder b(c);
  b.Ints("pool_item_ids", pool_item_ids).Required();
  // A missing or null list fails the binding; an empty one is refused on its own.
  if (!b.Ok()) return b.Fail();
  if (pool_item_ids.empty()) throw web::HttpError(400, "pool_item_ids required");
  repository::PoolComposeResult r;
  try {
    r = repository::AppendQuestionBankItemsFromPool(store, id, pool_item_ids);
  } catch (const repository::QuestionBankNotEditable& e) {
    throw web::HttpError(409, e.what());
  }
  web::ojson j{{"added", r.added}};
  if (!r.skipped.empty()) j["skipped"] = r.skipped;
  c.JSON(200, j);
}

}  // namespace orvella::features::questionbanks::banks
