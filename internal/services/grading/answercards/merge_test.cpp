/*
 * Pins down the option letters built from question bodies and the rule for which stored answers a
 * recognised one may replace. Both tests compare parsed JSON, so key order and spacing in the text
 * do not matter.
 */
#include "internal/services/grading/answercards/merge.h"

#include <gtest/gtest.h>

namespace orvella::omranswer {
namespace {

using nlohmann::json;

repository::QuestionBankItem Item(int64_t id, std::string body) {
  repository::QuestionBankItem it;
  it.id = id;
  it.body_json = std::move(body);
  return it;
}

// Options are read as the paper's parser reads them: one without an ID is named by its place
// ("o3"), as answer-sheet marking names it.
TEST(AnswerCardOptionMap, LettersAndIDs) {
  // Builds options x0 to x26, which is 27 of them, one more than the alphabet has letters.
  std::string many = R"({"card_questions":[{"id":"m","options":[)";
  for (int k = 0; k < 27; ++k)
    many += (k ? "," : "") + std::string(R"({"id":"x)") + std::to_string(k) + R"("})";
  many += "]}]}";
  const json got = BuildOptionMap({
      Item(7, R"({"card_questions":[{"id":"q1","options":[{"id":"o1"},{"id":"o2"},{"id":""}]},
                                    {"id":"q2"},
                                    {"id":"q3","options":[{"id":"o1"}]},
                                    {"id":"q3","options":[{"id":"p1"},{"id":"p2"}]}]})"),
      Item(8, "not json"),
      Item(9, many),
  });
  // The option with the empty ID arrives as "o3" because the body parser has already named it; the
  // letter fallback in BuildOptionMap is not what answers here.
  EXPECT_EQ(got["7:q1"], (json{{"A", "o1"}, {"B", "o2"}, {"C", "o3"}}));
  EXPECT_FALSE(got.contains("7:q2"));                        // no options
  EXPECT_EQ(got["7:q3"], (json{{"A", "p1"}, {"B", "p2"}}));  // the later question wins
  // Z is the 26th letter, index 25, hence x25.
  EXPECT_EQ(got["9:m"]["Z"], "x25");
  EXPECT_EQ(got["9:m"]["x26"], "x26");  // the 27th option is named by its ID
  // The keys are 7:q1, 7:q3 and 9:m. Item 8, whose body is not JSON, adds none and does not stop
  // the items after it.
  EXPECT_EQ(got.size(), 3u);
}

TEST(AnswerCardMerge, FillsOnlyOpenQuestions) {
  // Each key tries one kind of stored entry against the same recognised "B"; 1:g is the reverse
  // case, an open entry for which nothing was recognised.
  const std::map<std::string, std::optional<json>> recognised = {
      {"1:a", json("B")}, {"1:b", json("B")}, {"1:c", json("B")},    {"1:d", json("B")},
      {"1:e", json("B")}, {"1:f", json("B")}, {"1:g", std::nullopt}, {"1:h", json("B")}};
  // 1:h is missing from the sheet on purpose: a key that was not there before must be added.
  const std::string stored =
      R"({"version":1,"answers":{"1:a":"","1:b":"C","1:c":null,"1:d":[],"1:e":0,"1:f":{},"1:g":""}})";
  EXPECT_EQ(json::parse(MergeAnswers(stored, recognised, true)), (json{{"answers",
                                                                        {{"1:a", "B"},
                                                                         {"1:b", "C"},
                                                                         {"1:c", "B"},
                                                                         {"1:d", json::array()},
                                                                         {"1:e", 0},
                                                                         {"1:f", json::object()},
                                                                         {"1:g", ""},
                                                                         {"1:h", "B"}}},
                                                                       {"version", 1}}));
  // Without fill-only every recognised answer is set; a missing answer still changes nothing.
  EXPECT_EQ(json::parse(MergeAnswers(stored, recognised, false))["answers"]["1:b"], "B");
  EXPECT_EQ(json::parse(MergeAnswers(stored, recognised, false))["answers"]["1:g"], "");
  // Empty text, JSON null and an array all hold no readable answers, so the merge starts from an
  // empty sheet and writes a new envelope with version 1.
  for (const std::string empty : {"", "null", "[1]"}) {
    EXPECT_EQ(json::parse(MergeAnswers(empty, {{"2:q1", json("A")}}, true)),
              (json{{"answers", {{"2:q1", "A"}}}, {"version", 1}}))
        << empty;
  }
}

}  // namespace
}  // namespace orvella::omranswer
