/*
 * Checks the pure helpers behind the remediation quiz with literal inputs, so nothing here needs a
 * Store or a database. One table drives card bodies through CardBodyToDraft, which also exercises
 * option parsing and the default answers, while the other tests call the answer, keyword and
 * template helpers directly. Expected answers are written as stored JSON text, so a plain string
 * carries its own quotes.
 */
#include "internal/repository/learning/remediation_quiz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::repository {
namespace {

using nlohmann::json;

TEST(RemediationQuizDrafts, CardBodiesBecomeQuestionsOrAreSkipped) {
  // When made is false the want fields are not compared, so the skipped cases leave them empty.
  struct Case {
    std::string name;
    std::string type;
    std::string title;
    std::string body;
    bool made;
    std::string want_type;
    std::string want_title;
    std::vector<classquiz::Option> want_options;
    std::string want_answer;
  };
  // The first case shows why scalar answers become text: option id 2 turns into the key "2" and
  // answer 2 into the JSON string "2", so both still name the same option. Three cases without a
  // standard answer pin the defaults: the first option key for multi_choice, "true" for true_false
  // and an empty string for fill_blank.
  const std::vector<Case> cases = {
      {"card replaces type and title",
       "essay",
       "外层",
       R"({"card_questions":[{"type":" single_choice ","title":" 内层 ","options":[{"id":1,"content":"甲"},{"id":2,"content":"乙"}],"standard_answer":2}]})",
       true,
       "single_choice",
       "内层",
       {{"1", "甲"}, {"2", "乙"}},
       "\"2\""},
      {"essay card skipped",
       "single_choice",
       "题",
       R"({"card_questions":[{"type":"essay"}]})",
       false,
       "",
       "",
       {},
       ""},
      {"empty title skipped", "single_choice", "  ", R"({})", false, "", "", {}, ""},
      {"true_false without card",
       "true_false",
       "判断",
       "not json",
       true,
       "true_false",
       "判断",
       {{"true", "正确"}, {"false", "错误"}},
       "\"true\""},
      {"options without ids, answer from first key",
       "multi_choice",
       "多选",
       R"({"card_questions":[{"options":[{"content":[{"text":"a"},{"text":"b"}]},{"label":"L"},{}]}]})",
       true,
       "multi_choice",
       "多选",
       {{"A", "ab"}, {"B", "L"}, {"C", "C"}},
       "\"A\""},
      {"list answer kept",
       "multi_choice",
       "多选",
       R"({"card_questions":[{"options":[{"id":"A"},{"id":"C"}],"standard_answer":["A","C"]}]})",
       true,
       "multi_choice",
       "多选",
       {{"A", "A"}, {"C", "C"}},
       R"(["A","C"])"},
      {"fill blank without answer",
       "fill_blank",
       "填空",
       R"({"card_questions":[]})",
       true,
       "fill_blank",
       "填空",
       {},
       "\"\""},
      {"boolean answer as text",
       "true_false",
       "判断",
       R"({"card_questions":[{"standard_answer":false}]})",
       true,
       "true_false",
       "判断",
       {{"true", "正确"}, {"false", "错误"}},
       "\"false\""},
  };
  for (const Case& c : cases) {
    const std::optional<ClassQuizQuestionDraft> d = CardBodyToDraft(c.type, c.title, c.body, 4);
    // A mismatch ends the whole test here, so later cases do not run; past this line an empty
    // draft is one the case expected.
    ASSERT_EQ(d.has_value(), c.made) << c.name;
    if (!d) continue;
    EXPECT_EQ(d->question_type, c.want_type) << c.name;
    EXPECT_EQ(d->title, c.want_title) << c.name;
    EXPECT_EQ(d->options, c.want_options) << c.name;
    // The placeholder keeps a missing answer apart from the fill_blank default, which is a present
    // answer holding an empty JSON string.
    EXPECT_EQ(d->standard_answer.value_or("<none>"), c.want_answer) << c.name;
    EXPECT_TRUE(d->required) << c.name;
    EXPECT_EQ(d->sort_order, 4) << c.name;
  }
}

TEST(RemediationQuizDrafts, StandardAnswerForms) {
  // A default-constructed json is null, the one input in this test that yields no stored answer.
  EXPECT_FALSE(NormalizeStandardAnswer(json()).has_value());
  EXPECT_EQ(NormalizeStandardAnswer(json(2)), "\"2\"");
  EXPECT_EQ(NormalizeStandardAnswer(json(2.5)), "\"2.5\"");
  EXPECT_EQ(NormalizeStandardAnswer(json(true)), "\"true\"");
  EXPECT_EQ(NormalizeStandardAnswer(json("B")), "\"B\"");
  EXPECT_EQ(NormalizeStandardAnswer(json::parse(R"({"a":1})")), R"({"a":1})");
}

TEST(RemediationQuizDrafts, KeywordsKeepLongerTokensOnce) {
  EXPECT_EQ(RemediationKeywords("", ""), std::vector<std::string>{});
  // The single character takes three bytes in UTF-8, so the empty result shows that length is
  // counted in characters, not bytes.
  EXPECT_EQ(RemediationKeywords("", "光"), std::vector<std::string>{});
  EXPECT_EQ(RemediationKeywords("电路", "电路"), std::vector<std::string>{"电路"});
  EXPECT_EQ(RemediationKeywords("电路", "欧姆定律"),
            (std::vector<std::string>{"电路", "欧姆定律"}));
}

TEST(RemediationQuizDrafts, TemplateQuestionsNameTheFocus) {
  RemediationNodeMeta meta;
  meta.unit_title = "电路";
  meta.title = "欧姆定律";
  // Starting at 3 numbers the questions 3, 4 and 5, which the sort_order check on the last one
  // relies on.
  const std::vector<ClassQuizQuestionDraft> t = RemediationTemplateQuestions(meta, 3);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].title, "关于「电路 / 欧姆定律」，我已能独立完成相关实验/练习。");
  EXPECT_EQ(t[0].question_type, "true_false");
  EXPECT_EQ(t[0].standard_answer, "\"true\"");
  EXPECT_EQ(t[1].title, "巩固「电路 / 欧姆定律」时，你最需要的支持是？");
  EXPECT_EQ(t[1].options.size(), 4u);
  EXPECT_EQ(t[2].options[2], (classquiz::Option{"C", "数据记录与分析"}));
  EXPECT_EQ(t[2].sort_order, 5);
  // With both titles empty the focus becomes a fixed phrase instead of an empty pair of brackets.
  EXPECT_EQ(RemediationTemplateQuestions({}, 1)[2].title,
            "「本课知识点」中，你觉得最容易出错的环节是？");
}

}  // namespace
}  // namespace orvella::repository
