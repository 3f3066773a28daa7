/*
 * Picks the items a stored sheet is marked against and decides which marked questions count as
 * wrong; the sheet form reads the paper and leaves the choice to the paper form.
 */
#include "internal/services/exams/wrongbook/grading_items.h"

#include <set>
#include <string>

#include "internal/services/exams/paper/delivered.h"

namespace orvella::examwrongbook {

std::vector<repository::QuestionBankItem> GradingItemsForExamAnswer(
    repository::Store& store, const repository::SessionExamAnswer* sheet) {
  if (sheet == nullptr || !sheet->question_bank_id || *sheet->question_bank_id <= 0) return {};
  // The paper is read before the delivered items are looked at, so a missing paper throws even for
  // a sheet that carries its own items.
  return GradingItemsFromPaper(repository::GetQuestionBank(store, *sheet->question_bank_id),
                               *sheet);
}

std::vector<repository::QuestionBankItem> GradingItemsFromPaper(
    repository::QuestionBank paper, const repository::SessionExamAnswer& sheet) {
  std::vector<repository::QuestionBankItem> delivered =
      exampaper::ParseDeliveredItems(sheet.delivered_items_json);
  if (!delivered.empty()) return delivered;
  return std::move(paper.items);
}

bool CountsAsWrong(const examanswer::GradedQuestion& q) {
  // A question without a verdict is not counted as wrong.
  return q.correct.has_value() && CountsAsWrong(q.type, *q.correct);
}

bool CountsAsWrong(const std::string& type, bool correct) {
  static const std::set<std::string> kSubjective = {"essay", "subjective", "drawing", "discourse"};
  return !correct && kSubjective.count(type) == 0;
}

}  // namespace orvella::examwrongbook
