// Question tags and measured difficulty of a paper's card questions, as the exam analytics read
// them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

struct QuestionTag {
  int64_t id = 0;
  std::string name;
};

// bank ID → card question ID → its tags (by the tags' sort order, then name).
using QuestionTagsByBank = std::map<int64_t, std::map<std::string, std::vector<QuestionTag>>>;

// The tag links of the banks in one statement; none for an empty list.
QuestionTagsByBank ListQuestionTagsByBanks(Store& store, const std::vector<int64_t>& bank_ids);

struct QuestionDifficultyStat {
  int64_t answered_count = 0;
  std::optional<double> difficulty_auto;  // NULL below enough answers
};

// card question ID → its measured difficulty.
std::map<std::string, QuestionDifficultyStat> ListDifficultyStatsByBank(Store& store,
                                                                        int64_t bank_id);

}  // namespace orvella::repository
