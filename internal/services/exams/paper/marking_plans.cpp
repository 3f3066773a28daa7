/*
 * Builds marking plans and looks them up by the delivered text itself, parsing a text only on its
 * first appearance and falling back to the constructor's plan.
 */
#include "internal/services/exams/paper/marking_plans.h"

#include <utility>

#include "internal/services/exams/paper/delivered.h"

namespace orvella::exampaper {

std::vector<examanswer::Item> MarkingItems(const std::vector<repository::QuestionBankItem>& items) {
  std::vector<examanswer::Item> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    out.push_back(examanswer::MakeItem(it.id, it.title, it.body_json, it.scoring_points));
  }
  return out;
}

PaperPlans::PaperPlans(const std::vector<repository::QuestionBankItem>& paper_items)
    : own_(MarkingItems(paper_items)) {}

const examanswer::MarkingPlan& PaperPlans::ForSheet(std::string_view delivered_json, bool* first) {
  if (first != nullptr) *first = false;
  if (delivered_json.empty() || delivered_json == "null") return own_;
  // The key is a view, not a copy. The entry goes in before parsing, so a text without items stays
  // as null and later sheets with it skip the parse.
  auto [it, fresh] = delivered_.try_emplace(delivered_json);
  if (fresh) {
    std::vector<repository::QuestionBankItem> items = ParseDeliveredItems(delivered_json);
    if (!items.empty()) {
      it->second = std::make_unique<examanswer::MarkingPlan>(MarkingItems(items));
      if (first != nullptr) *first = true;
    }
  }
  return it->second ? *it->second : own_;
}

}  // namespace orvella::exampaper
