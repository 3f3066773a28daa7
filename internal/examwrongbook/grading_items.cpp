/*
 * Picks the items an answer sheet is marked against, converts them for marking and decides which
 * graded questions count as wrong.
 */
#include "internal/examwrongbook/grading_items.h"

#include <set>
#include <string>

#include "internal/exampaper/delivered.h"

namespace orvella::examwrongbook {

std::vector<repository::QuestionBankItem> GradingItemsForExamAnswer(
    repository::Store& store, const repository::SessionExamAnswer* sheet) {
  // A sheet without a usable bank ID gives no items and never reaches the store.
  if (sheet == nullptr || !sheet->question_bank_id || *sheet->question_bank_id <= 0) return {};
  return GradingItemsFromPaper(repository::GetQuestionBank(store, *sheet->question_bank_id),
                               *sheet);
}

std::vector<repository::QuestionBankItem> GradingItemsFromPaper(
    repository::QuestionBank paper, const repository::SessionExamAnswer& sheet) {
  std::vector<repository::QuestionBankItem> delivered =
      exampaper::ParseDeliveredItems(sheet.delivered_items_json);
  // The delivered copy wins because it is what the seat was given; the bank's own items serve only
  // when that copy yields none.
  if (!delivered.empty()) return delivered;
  return std::move(paper.items);
}

std::vector<examanswer::Item> MarkingItems(const std::vector<repository::QuestionBankItem>& items) {
  std::vector<examanswer::Item> out;
  out.reserve(items.size());
  for (const auto& it : items) {
    out.push_back(examanswer::MakeItem(it.id, it.title, it.body_json, it.scoring_points));
  }
  return out;
}

// A question without a verdict is not wrong, and neither is an "essay" marked incorrect.
bool CountsAsWrong(const examanswer::GradedQuestion& q) {
  static const std::set<std::string> kSubjective = {"essay", "subjective", "drawing",
                                                    "discourse"};
  return q.correct.has_value() && !*q.correct && kSubjective.count(q.type) == 0;
}

}  // namespace orvella::examwrongbook
