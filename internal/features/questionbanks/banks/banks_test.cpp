/*
 * Checks the pure helpers behind the bank view, with no store or web context: the merge of
 * difficulty statistics into item bodies, the parsing of the difficulty bounds and the reading of
 * stored JSON.
 */
#include <gtest/gtest.h>

#include "internal/features/questionbanks/banks/handler.h"
#include "internal/repository/questionbanks/question_bank.h"
#include "internal/repository/questionbanks/question_stats.h"

namespace orvella::features::questionbanks::banks {
namespace {

TEST(BankView, DifficultyStatsGoIntoMatchingCardQuestions) {
  repository::QuestionBankItem matched, other, broken;
  matched.body_json =
      R"({"card_questions": [{"id": "q1", "type": "single_choice", "title": "a"}, {"id": "q9", "type": "essay", "title": "b"}]})";
  other.body_json = R"({"card_questions": [{"id": "q2", "title": "c",   "type": "essay"}]})";
  // Valid JSON but not an object, so it has no card questions to match.
  broken.body_json = "[1]";
  std::map<std::string, repository::QuestionDifficultyStat> stats;
  stats["q1"].answered_count = 12;
  stats["q1"].difficulty_auto = 0.25;
  // No item holds q3, so this row must be passed over without effect.
  stats["q3"].answered_count = 2;

  // With no statistics the odd spacing in the body must survive, which shows that it was not
  // written out again.
  EXPECT_EQ(EnrichItemsWithDifficultyStats({other}, {})[0].body_json, other.body_json);
  const auto out = EnrichItemsWithDifficultyStats({matched, other, broken}, stats);
  // The matched body comes back compact, with the new fields on q1 only; q9 has no row and gains
  // none.
  EXPECT_EQ(
      out[0].body_json,
      R"({"card_questions":[{"id":"q1","type":"single_choice","title":"a","difficulty_auto":0.25,"difficulty_answered_count":12},)"
      R"({"id":"q9","type":"essay","title":"b"}]})");
  EXPECT_EQ(out[1].body_json, other.body_json);  // untouched, byte for byte
  EXPECT_EQ(out[2].body_json, "[1]");
}

TEST(BankView, OptionalFloatAndRawJSON) {
  EXPECT_EQ(ParseOptionalFloat("0.5"), 0.5);
  EXPECT_EQ(ParseOptionalFloat("-2"), -2.0);
  EXPECT_EQ(ParseOptionalFloat(""), std::nullopt);
  EXPECT_EQ(ParseOptionalFloat("abc"), std::nullopt);
  EXPECT_EQ(ParseOptionalFloat("0.5x"), std::nullopt);
  EXPECT_TRUE(RawJSON("").is_null());
  EXPECT_TRUE(RawJSON("{").is_null());
  // The keys stay in the order b, a: an ordered JSON type is needed here, as a sorting one would
  // put a first.
  EXPECT_EQ(RawJSON(R"({"b": 1, "a": 2})").dump(), R"({"b":1,"a":2})");
}

}  // namespace
}  // namespace orvella::features::questionbanks::banks
