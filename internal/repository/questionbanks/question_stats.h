// Question tags and measured difficulty of a paper's card questions, as the exam analytics read
// them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_tags.h"

namespace orvella::repository {

// bank ID → card question ID → its tags (by the tags' sort order, then name), as
// ListQuestionTagsByBanks (question_tags.h) reads them in one statement.
using QuestionTagsByBank = std::map<int64_t, CardTags>;

// One row of question_difficulty_stats: the answers counted for a card question id of a bank.
struct QuestionDifficultyStat {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t bank_id = 0;
  std::string card_question_id;
  int64_t answered_count = 0;
  int64_t wrong_count = 0;
  int64_t correct_count = 0;
  std::optional<double> difficulty_auto;  // NULL below 10 answers
  std::optional<TimePoint> last_answered_at;
};

// card question ID → its measured difficulty: every row of the bank.
std::map<std::string, QuestionDifficultyStat> ListDifficultyStatsByBank(Store& store,
                                                                        int64_t bank_id);

}  // namespace orvella::repository
