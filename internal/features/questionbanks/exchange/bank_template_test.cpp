/*
 * Exercises the template from JSON text through parsing and conversion to the stored strings,
 * reading each card back out of body_json. The cases cover the sample, the accepted forms of each
 * question type, the exact refusal texts, and the defaults and tag handling of groups.
 */
#include "internal/features/questionbanks/exchange/bank_template.h"

#include <gtest/gtest.h>

#include "pkg/questionbankmedia/body.h"

namespace orvella::features::questionbanks::exchange {
namespace {

using json = nlohmann::json;
namespace qbm = questionbankmedia;

// One group of one question, given as JSON.
TemplateBundle OneQuestion(const std::string& question_json) {
  // The wrapper gives only what conversion demands, a bank name; format_version, group title and
  // group type are left to their defaults. The argument has to be the text of one question object.
  return ParseTemplateBundle(R"({"bank":{"name":"P"},"items":[{"questions":[)" + question_json +
                             "]}]}");
}

// Gives an empty string when the conversion succeeds, so a case that should have been refused
// fails on the comparison of texts. Exceptions other than TemplateError pass through.
std::string ErrorOf(const TemplateBundle& t) {
  try {
    ConvertTemplate(t);
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "";
}

// Both positions count from 0, and at() throws when the item or card is not there, which fails the
// test instead of comparing with nothing.
json Card(const ConvertedTemplate& c, size_t item = 0, size_t q = 0) {
  return json::parse(c.items.at(item).body_json)["card_questions"].at(q);
}

TEST(BankTemplateTest, SampleConvertsIntoSixItems) {
  const TemplateBundle sample = SampleTemplateBundle();
  // The sample survives its own JSON form unchanged.
  const TemplateBundle again = ParseTemplateBundle(ToJSON(sample).dump());
  // Compared in JSON form because the template structs define no equality.
  EXPECT_EQ(ToJSON(again), ToJSON(sample));
  const auto doc = ToJSON(sample);
  EXPECT_EQ(doc["bank"]["name"], "示例试卷（请修改后导入）");
  // Guards the key order: with sorted keys "bank" would come first.
  EXPECT_EQ(doc.begin().key(), "format_version");

  const ConvertedTemplate c = ConvertTemplate(sample);
  // An ASSERT, since the lines below index the items directly and must not run with fewer.
  ASSERT_EQ(c.items.size(), 6u);
  const std::vector<std::string> titles = {"一、单选题", "二、多选题", "三、判断题",
                                           "四、填空题", "五、简答题", "六、论述题"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c.items[i].title, titles[i]);
    EXPECT_EQ(c.items[i].sort_order, static_cast<int>(i + 1));
    EXPECT_EQ(c.items[i].answer_card_type, "image");
    // Each sample group holds one question and numbering restarts per group, so the ID is the same
    // in all six.
    EXPECT_EQ(Card(c, i)["id"], "q1");
  }
  // The sample's answer_index 1 counts from 0 and option IDs from 1, hence "o2".
  EXPECT_EQ(Card(c, 0)["standard_answer"], "o2");
  EXPECT_EQ(Card(c, 0)["scoring_point_id"], "p1");
  EXPECT_EQ(Card(c, 0)["difficulty_preset"], 0.35);
  EXPECT_EQ(Card(c, 1)["standard_answer"], json::parse(R"(["o1","o3"])"));
  EXPECT_EQ(Card(c, 2)["standard_answer"], "true");
  EXPECT_EQ(Card(c, 2)["options"][0]["content"][0]["text"], "正确");
  const auto fill =
      qbm::ParseCardQuestion(json::parse(c.items[3].body_json)["card_questions"][0].dump());
  EXPECT_EQ(qbm::FillBlankAnswers(fill), (std::map<std::string, std::string>{{"b1", "H2O"}}));
  // Compared as text, which also fixes the key order and the compact form of the stored string.
  EXPECT_EQ(c.items[0].scoring_points,
            R"([{"id":"p1","title":"基础知识","max_score":2,"rubric_detail":""}])");
  EXPECT_EQ(json::parse(c.items[4].scoring_points)[0]["max_score"], 5);
  EXPECT_EQ(json::parse(c.items[5].scoring_points)[0]["max_score"], 10);
  EXPECT_EQ(c.items[1].scoring_points, "[]");
  // All six questions are called q1 but only the first has tags; the later ones without tags must
  // not erase its entry.
  EXPECT_EQ(c.tags_by_question,
            (std::map<std::string, std::vector<std::string>>{{"q1", {"基础知识", "物质分类"}}}));
}

TEST(BankTemplateTest, QuestionForms) {
  // The question is given as JSON text, key names the card's member to look at and want is its
  // expected value.
  struct Case {
    std::string question;
    std::string key;
    json want;
  };
  // Less obvious rows: 1.9 is cut to index 1, "x" is skipped while the repeated 0 stays, and a
  // single choice with "answer":1 still gives "o1" because only answer_index counts there.
  const std::vector<Case> cases = {
      {R"({"type":"subjective","title":"t"})", "type", "essay"},
      {R"({"type":"essay","title":" t "})", "stem_segments",
       json::parse(R"([{"type":"text","text":"t"}])")},
      {R"({"type":"multi_choice","title":"t","options":["a","b","c"],"answer":1.9})",
       "standard_answer", json::parse(R"(["o2"])")},
      {R"({"type":"multi_choice","title":"t","options":["a","b"],"answer":["x",0,0]})",
       "standard_answer", json::parse(R"(["o1","o1"])")},
      {R"({"type":"true_false","title":"t","answer":"对"})", "standard_answer", "true"},
      {R"({"type":"true_false","title":"t","answer":" FALSE "})", "standard_answer", "false"},
      {R"({"type":"true_false","title":"t","answer":"1"})", "standard_answer", "true"},
      {R"({"type":"single_choice","title":"t","options":["a","b"],"answer":1})", "standard_answer",
       "o1"},
      {R"({"type":"fill_blank","title":"x","blanks":["a"," b "]})", "standard_answer",
       json::parse(R"({"b1":"a","b2":"b"})")},
      {R"({"type":"fill_blank","title":"x","blanks":["a","b"]})", "stem_segments",
       json::parse(
           R"([{"type":"text","text":"x "},{"type":"blank","id":"b1","answer":"a"},{"type":"blank","id":"b2","answer":"b"}])")},
      {R"({"type":"fill_blank","title":"x___","answer":" y "})", "stem_segments",
       json::parse(R"([{"type":"text","text":"x___"},{"type":"blank","id":"b1","answer":"y"}])")},
      {R"({"type":"essay","title":"t","hint":" h ","difficulty_level":"  ","score_weight":2})",
       "hint_segments", json::parse(R"([{"type":"text","text":"h"}])")},
  };
  for (const Case& c : cases) {
    // value() falls back to null for a missing key, so an absent member shows up as a mismatch
    // along with the question's text.
    const json card = Card(ConvertTemplate(OneQuestion(c.question)));
    EXPECT_EQ(card.value(c.key, json()), c.want) << c.question;
  }
  // Blank or untitled input must leave the keys out altogether: the level is only spaces, and the
  // scoring has 3 points but no title.
  const json card = Card(ConvertTemplate(OneQuestion(
      R"({"type":"essay","title":"t","difficulty_level":"  ","scoring":{"max_score":3}})")));
  EXPECT_FALSE(card.contains("difficulty_level"));
  EXPECT_FALSE(card.contains("scoring_point_id"));
}

TEST(BankTemplateTest, Refusals) {
  // Pairs a question with its bare reason; the loop adds the index prefix. The number 1 is no
  // true/false answer although the text "1" is, the text "0,1" yields no indexes, and -1.5 is cut
  // to -1 and so falls out of range.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"title":"t"})", "type required"},
      {R"({"type":"essay","title":"  "})", "title required"},
      {R"({"type":"matching","title":"t"})", "unsupported card type matching"},
      {R"({"type":"fill_blank","title":"t","answer":"  "})",
       "blanks or answer required for fill_blank"},
      {R"({"type":"true_false","title":"t","answer":1})", "answer required for true_false"},
      {R"({"type":"true_false","title":"t","answer":"maybe"})", "answer required for true_false"},
      {R"({"type":"single_choice","title":"t","options":["a"]})", "options need at least 2 items"},
      {R"({"type":"single_choice","title":"t","options":["a","b"],"answer_index":2})",
       "answer_index out of range"},
      {R"({"type":"single_choice","title":"t","options":["a","b"],"answer_index":-1})",
       "answer_index out of range"},
      {R"({"type":"multi_choice","title":"t","options":["a","b"],"answer":"0,1"})",
       "answer required for multi_choice"},
      {R"({"type":"multi_choice","title":"t","options":["a","b"],"answer":[0,2]})",
       "answer index out of range"},
      {R"({"type":"multi_choice","title":"t","options":["a","b"],"answer":-1.5})",
       "answer index out of range"},
  };
  for (const auto& [question, want] : cases) {
    EXPECT_EQ(ErrorOf(OneQuestion(question)), "items[0]: questions[0]: " + want) << question;
  }
  // Indexes of the failing group and question, 0-based.
  const auto t = ParseTemplateBundle(R"({"bank":{"name":"P"},"items":[{},{},
      {"questions":[{"type":"essay","title":"ok"},{"type":"essay"}]}]})");
  // The two empty groups convert without complaint and still count, which puts the failing
  // question at items[2].
  EXPECT_EQ(ErrorOf(t), "items[2]: questions[1]: title required");
  EXPECT_EQ(ErrorOf(ParseTemplateBundle(R"({"format_version":2,"bank":{"name":"P"}})")),
            "unsupported format_version");
  EXPECT_EQ(ErrorOf(ParseTemplateBundle(R"({"bank":{"name":"  "}})")), "bank.name required");
  // Wrong JSON types are caught while parsing, so these throw std::invalid_argument and never
  // reach ConvertTemplate. The version 1.5 is refused and not cut to 1.
  EXPECT_THROW(ParseTemplateBundle(R"({"bank":{"name":5}})"), std::invalid_argument);
  EXPECT_THROW(ParseTemplateBundle(R"({"format_version":1.5})"), std::invalid_argument);
  EXPECT_THROW(ParseTemplateBundle(R"([1])"), std::invalid_argument);
  EXPECT_THROW(ParseTemplateBundle("{"), std::invalid_argument);
}

TEST(BankTemplateTest, GroupsDefaultsAndTags) {
  // The second group has no questions and the other two no question_type, so each default is met
  // once or more. The template_type is one the sample does not use; conversion does not look at
  // it.
  const auto t = ParseTemplateBundle(R"({"Format_Version":1,"template_type":"experiment",
      "bank":{"name":"P"},"items":[
      {"title":"A","questions":[{"type":"essay","title":"a","tags":["x"]}]},
      {"question_type":" essay ","questions":[]},
      {"questions":[{"type":"essay","title":"b","tags":["y","z"]}]}]})");
  const ConvertedTemplate c = ConvertTemplate(t);
  ASSERT_EQ(c.items.size(), 3u);
  // The default applies although the group's only question is an essay.
  EXPECT_EQ(c.items[0].question_type, "single_choice");
  EXPECT_EQ(c.items[1].question_type, "essay");
  // The number in a default title is the group's position in the template, not a count of untitled
  // groups.
  EXPECT_EQ(c.items[1].title, "第 2 大题");
  EXPECT_EQ(c.items[1].body_json, "{}");
  EXPECT_EQ(c.items[2].title, "第 3 大题");
  // q1 of the third group replaces the tags of q1 of the first.
  EXPECT_EQ(c.tags_by_question,
            (std::map<std::string, std::vector<std::string>>{{"q1", {"y", "z"}}}));
}

}  // namespace
}  // namespace orvella::features::questionbanks::exchange
