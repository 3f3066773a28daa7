// Measured difficulty of card questions: answers counted per bank and card question id (shared
// by card questions of different items with the same id), and the automatic difficulty, the share
// of wrong answers once a question has 10 answers. Rows only grow; they go with their bank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"
#include "internal/repository/questionbanks/question_stats.h"

namespace orvella::repository {

// One counted answer.
struct DifficultyDelta {
  std::string card_question_id;
  bool correct = false;
};

// wrong / answered rounded to 4 decimals (halves away from zero); none below 10 answers.
std::optional<double> ComputeDifficultyAuto(int64_t wrong, int64_t answered);

// Adds the answers to the bank's rows in one transaction (a new row starts with this call's
// answers), stamping the last answer with the transaction's time, and writes each changed row's
// automatic difficulty. Deltas without a card question id are skipped; an id that occurs several
// times counts each time. An empty list does nothing. Any failure rolls every delta back.
void ApplyDifficultyDeltas(Store& store, int64_t bank_id,
                           const std::vector<DifficultyDelta>& deltas);

// Counts one answer sheet exactly once: in one transaction claims the sheet's
// difficulty_stats_recorded flag (only while it is false, with updated_at now) and, when this
// call got it, applies the deltas (none: only the flag). Returns whether this call counted the
// sheet; any failure rolls the claim back too.
bool RecordSheetDifficulty(Store& store, int64_t sheet_id, int64_t bank_id,
                           const std::vector<DifficultyDelta>& deltas);

}  // namespace orvella::repository
