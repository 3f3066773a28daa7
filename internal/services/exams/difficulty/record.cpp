/*
 * Marks a submitted sheet against its grading items and hands the verdicts to the repository,
 * which counts them and flags the sheet in a single call.
 */
#include "internal/services/exams/difficulty/record.h"

#include <vector>

#include "internal/repository/questionbanks/difficulty.h"
#include "internal/services/exams/wrongbook/grading_items.h"
#include "pkg/examanswer/examanswer.h"

namespace orvella::examdifficulty {

void RecordAnswer(repository::Store& store, const repository::SessionExamAnswer* sheet) {
  // The null test comes first because the others read the sheet.
  if (sheet == nullptr || sheet->difficulty_stats_recorded || !sheet->question_bank_id ||
      *sheet->question_bank_id <= 0) {
    return;
  }
  const std::vector<repository::QuestionBankItem> items =
      examwrongbook::GradingItemsForExamAnswer(store, sheet);
  if (items.empty()) return;
  std::vector<examanswer::Item> marking;
  marking.reserve(items.size());
  for (const auto& it : items) {
    marking.push_back(examanswer::MakeItem(it.id, it.title, it.body_json, it.scoring_points));
  }
  const examanswer::GradedSheet graded =
      examanswer::GradeSheet(marking, examanswer::ParseAnswers(sheet->answers_json));
  std::vector<repository::DifficultyDelta> deltas;
  for (const auto& q : graded.questions) {
    // Tests whether a verdict exists, not its value: a wrong answer is counted, an essay is not.
    if (!q.correct) continue;
    deltas.push_back(repository::DifficultyDelta{q.question_id, *q.correct});
  }
  // Called even with no deltas, since the sheet must still be flagged.
  repository::RecordSheetDifficulty(store, sheet->id, *sheet->question_bank_id, deltas);
}

}  // namespace orvella::examdifficulty
