#include "internal/repository/questionbanks/question_stats.h"

#include <pqxx/pqxx>

#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {

std::map<std::string, QuestionDifficultyStat> ListDifficultyStatsByBank(Store& store,
                                                                        int64_t bank_id) {
  std::map<std::string, QuestionDifficultyStat> out;
  pqxx::result rows = store.pool.Query(
      "SELECT card_question_id, answered_count, difficulty_auto FROM question_difficulty_stats"
      " WHERE bank_id = $1",
      bank_id);
  for (const auto& r : rows) {
    out[r[0].as<std::string>()] = QuestionDifficultyStat{r[1].as<int64_t>(), pg::OptFloat(r[2])};
  }
  return out;
}

}  // namespace orvella::repository
