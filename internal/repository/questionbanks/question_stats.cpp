/*
 * Loads a bank's difficulty rows in one query and keys them by card question ID, so a caller can
 * look up each question without another read.
 */
#include "internal/repository/questionbanks/question_stats.h"

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::map<std::string, QuestionDifficultyStat> ListDifficultyStatsByBank(Store& store,
                                                                        int64_t bank_id) {
  std::map<std::string, QuestionDifficultyStat> out;
  pg::Result rows = store.pool.Query(
      "SELECT card_question_id, answered_count, wrong_count, correct_count, difficulty_auto, " +
          pg::Micros("last_answered_at") + " FROM question_difficulty_stats WHERE bank_id = $1",
      bank_id);
  for (const auto& r : rows) {
    QuestionDifficultyStat s;
    s.bank_id = bank_id;
    s.card_question_id = r[0].as<std::string>();
    s.answered_count = r[1].as<int64_t>();
    s.wrong_count = r[2].as<int64_t>();
    s.correct_count = r[3].as<int64_t>();
    s.difficulty_auto = pg::OptFloat(r[4]);
    s.last_answered_at = pg::OptTime(r[5]);
    // The map takes its own copy of the key before the move assignment empties s, so the key is
    // still intact when it is read here.
    out[s.card_question_id] = std::move(s);
  }
  return out;
}

}  // namespace orvella::repository
