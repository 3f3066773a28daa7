// The marking plans of one paper's sheets, for a report that marks a task's sheets by the
// thousand: the paper's own items prepared once, and the items delivered to seats prepared once
// per stored text (a seat without stored items, or with text that holds none, answers the
// paper's own).
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/repository/questionbanks/question_bank.h"
#include "pkg/examanswer/marking.h"

namespace orvella::exampaper {

// The items in the form the marking reads, in order.
std::vector<examanswer::Item> MarkingItems(const std::vector<repository::QuestionBankItem>& items);

class PaperPlans {
 public:
  explicit PaperPlans(const std::vector<repository::QuestionBankItem>& paper_items);

  const examanswer::MarkingPlan& Own() const { return own_; }
  // The plan a sheet is marked against: the items of its stored delivered-items JSON when that
  // holds at least one item (ParseDeliveredItems), else the paper's own. `first` (when given)
  // tells whether this text made a new plan. The text must outlive this object.
  const examanswer::MarkingPlan& ForSheet(std::string_view delivered_json, bool* first = nullptr);

 private:
  examanswer::MarkingPlan own_;
  // Stored text → its plan; null for a text without items.
  std::unordered_map<std::string_view, std::unique_ptr<examanswer::MarkingPlan>> delivered_;
};

}  // namespace orvella::exampaper
