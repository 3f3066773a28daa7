// Question tags and measured difficulty of a paper's card questions, as the exam analytics read
// them.
#pragma once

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

struct QuestionDifficultyStat {
  int64_t answered_count = 0;
  std::optional<double> difficulty_auto;  // NULL below enough answers
};

// card question ID → its measured difficulty.
std::map<std::string, QuestionDifficultyStat> ListDifficultyStatsByBank(Store& store,
                                                                        int64_t bank_id);

}  // namespace orvella::repository
