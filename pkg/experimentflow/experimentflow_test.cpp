/*
 * Covers the two ways of treating bad input, an empty list for flow documents and an exception for
 * usage columns, as well as grading and the exact JSON that is written. The grading cases pass
 * through Parse first, so they also exercise the reading of questions.
 */
#include "pkg/experimentflow/experimentflow.h"

#include <gtest/gtest.h>

namespace orvella::experimentflow {
namespace {

TEST(ExperimentFlow, ParseIsLenientAboutTheDocumentAndStrictAboutTypes) {
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(Parse("not json").empty());
  EXPECT_TRUE(Parse("[]").empty());
  EXPECT_TRUE(Parse(R"({"items":null})").empty());
  // A numeric id is of the wrong type, which empties the result instead of skipping that one item.
  EXPECT_TRUE(Parse(R"({"items":[{"id":5}]})").empty());
  const auto items = Parse(
      R"({"items":[{"id":"q1","type":"quiz","step_order":2,"sort_order":1,"position":"top",)"
      R"("trigger":"on_enter","title":"T","questions":[{"id":"a","question_type":"single_choice",)"
      R"("title":"x","options":[{"key":"A","label":"a"}],"standard_answer":"A","score":2}]},)"
      R"({"id":"n","type":"note","content":"c"}]})");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].step_order, 2);
  // The expected text includes the quotes because standard_answer holds raw JSON.
  EXPECT_EQ(items[0].questions[0].standard_answer, "\"A\"");
  EXPECT_TRUE(IsGradableQuiz(items[0]));
  EXPECT_FALSE(IsGradableQuiz(items[1]));
}

TEST(ExperimentFlow, GradeQuestion) {
  struct Case {
    const char* question;
    const char* answer;  // nullptr: absent
    std::optional<bool> correct;
    double score, max;
  };
  const Case cases[] = {
      {R"({"question_type":"single_choice","options":[{"key":"A"},{"key":"B"}],"standard_answer":"B","score":2})",
       R"("B")", true, 2, 2},
      {R"({"question_type":"single_choice","options":[{"key":"A"},{"key":"B"}],"standard_answer":"B","score":3})",
       R"("A")", false, 0, 3},
      {R"({"question_type":"essay","score":4})", R"("text")", std::nullopt, 0, 4},
      {R"({"question_type":"true_false","standard_answer":"true","score":1})", R"("正确")", true, 1,
       1},
      {R"({"question_type":"true_false","standard_answer":"true","score":1})", nullptr, false, 0,
       1},
      {R"({"question_type":"single_choice","options":[{"key":"A"}],"standard_answer":"A","score":-1})",
       R"("A")", true, 0, 0},
  };
  // Each question is wrapped in an item with no type or trigger; GradeQuestion looks only at the
  // question, so IsGradableQuiz plays no part here.
  for (const Case& c : cases) {
    const auto items =
        Parse(std::string(R"({"items":[{"id":"x","questions":[)") + c.question + "]}]}");
    ASSERT_EQ(items.size(), 1u) << c.question;
    std::optional<Value> ans;
    if (c.answer) ans = Value::parse(c.answer);
    const Grade g = GradeQuestion(ans ? &*ans : nullptr, items[0].questions[0]);
    EXPECT_EQ(g.correct, c.correct) << c.question;
    EXPECT_EQ(g.score, c.score) << c.question;
    EXPECT_EQ(g.max_score, c.max) << c.question;
  }
}

TEST(ExperimentFlow, RoundingAndUsageColumns) {
  // 0.125 is exact in binary, so times 100 it is exactly 12.5, a true half that rounds away from
  // zero to 13.
  EXPECT_EQ(Round2(0.125), 0.13);
  EXPECT_EQ(Round2(-0.125), -0.13);
  EXPECT_EQ(Round2(1.75), 1.75);
  for (const char* empty : {"", " ", "null"}) {
    EXPECT_TRUE(ParseStepHintUsage(empty).empty());
  }
  // The three bad inputs fail at different steps: valid JSON that is no list, a list whose item is
  // no object, and text that does not parse.
  EXPECT_THROW(ParseStepHintUsage("{}"), UsageUnreadable);
  EXPECT_THROW(ParseDemoAutoplayUsage("[1]"), UsageUnreadable);
  EXPECT_THROW(ParseStepFlowQuizUsage("[{"), UsageUnreadable);

  std::vector<StepHintUsageItem> hints{{2, true, false, 0.5, 0}, {3, false, true, 0, 1.25}};
  const auto back = ParseStepHintUsage(EncodeUsage(hints));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].view_deduct, 1.25);
  // The first hint adds 0.5 + 0 and the second 0 + 1.25, which makes 1.75.
  EXPECT_EQ(DeductTotal(back), 1.75);

  // With neither user_answer nor correct set, both keys must be missing from the output. Comparing
  // text also fixes the key order and the 0.0 form of the scores.
  StepFlowQuizUsageItem q{"q1", 2, "on_enter", "T", {{"a", std::nullopt, 0, 3, std::nullopt}},
                          0,    3};
  EXPECT_EQ(
      EncodeUsage(std::vector{q}),
      R"([{"flow_item_id":"q1","step_order":2,"trigger":"on_enter","title":"T","answers":)"
      R"([{"question_id":"a","score":0.0,"max_score":3.0}],"score_total":0.0,"max_score":3.0}])");
  EXPECT_EQ(ToJSON(DemoAutoplayUsageItem{"v", "", 1}).dump(), R"({"video_id":"v","deduct":1.0})");
}

}  // namespace
}  // namespace orvella::experimentflow
