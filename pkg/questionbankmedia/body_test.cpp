/*
 * Checks the body parser and its helpers by feeding them small JSON literals and comparing the
 * results with exact values. Parsing tests read the parsed fields and in places re-encode them
 * with ToJSON, where the dumped text also pins down key order and which empty keys are left out.
 * Nearly all cases stand alone. The card tag test is the exception: it carries one body through
 * several calls, so its steps depend on their order.
 */
#include "pkg/questionbankmedia/body.h"

#include <gtest/gtest.h>

namespace orvella::questionbankmedia {
namespace {

// The sixth input holds a well-formed question "q1", yet the text value of `bold` in the title
// list empties the whole body, questions included.
TEST(ParseBody, DropsWholeBodyOnTypedMismatch) {
  for (const char* raw :
       {"", "null", "{", "[]", R"({"card_questions":{"id":"q1"}})",
        R"({"title_segments":[{"type":"text","bold":"yes"}],"card_questions":[{"id":"q1"}]})",
        R"({"content_images":[{"bucket":1}]})"}) {
    SCOPED_TRACE(raw);
    Body b = ParseBody(raw);
    EXPECT_TRUE(b.title_segments.empty());
    EXPECT_TRUE(b.card_questions.empty());
    // Empty keys are not written, so "{}" also shows that both image lists, which have no check of
    // their own here, are empty.
    EXPECT_EQ(ToJSON(b).dump(), "{}");
  }
}

TEST(ParseBody, CardQuestionsReadOneByOne) {
  Body b = ParseBody(
      R"({"card_questions":["bare",{"id":"q2","type":"single_choice","title":"T","tag_ids":["1","2"],"score_weight":"x"}],
          "extra":1,"title_segments":[{"type":"image","image":{"bucket":"videos","object_key":"k"}}]})");
  ASSERT_EQ(b.card_questions.size(), 2u);
  // The bare text keeps its place as an empty question, so "q2" stays at index 1. `id`, `type` and
  // `title` are written even when empty, unlike the other keys.
  EXPECT_EQ(ToJSON(b.card_questions[0]).dump(), R"({"id":"","type":"","title":""})");
  const CardQuestion& q = b.card_questions[1];
  EXPECT_EQ(q.id, "q2");
  EXPECT_EQ(q.type, "single_choice");
  EXPECT_EQ(q.title, "T");
  // Text elements do not fit an integer list, so the field ends up empty; "1" and "2" are not
  // converted.
  EXPECT_TRUE(q.tag_ids.empty());
  EXPECT_FALSE(q.score_weight);
  // Re-encoding keeps the format's keys only, in its order.
  EXPECT_EQ(
      ToJSON(b).dump(),
      R"({"title_segments":[{"type":"image","image":{"bucket":"videos","object_key":"k"}}],)"
      R"("card_questions":[{"id":"","type":"","title":""},{"id":"q2","type":"single_choice","title":"T"}]})");
}

TEST(ParseOptionsJSON, BothFormsAndOthers) {
  CardQuestion texts = ParseCardQuestion(R"({"options":["A","B"]})");
  ASSERT_EQ(texts.options.size(), 2u);
  EXPECT_EQ(texts.options[0].id, "o1");
  EXPECT_EQ(texts.options[1].id, "o2");
  EXPECT_EQ(texts.options[1].text, "B");
  CardQuestion objects = ParseCardQuestion(R"({"options":[{"id":"x","text":"A"},{"text":"B"}]})");
  ASSERT_EQ(objects.options.size(), 2u);
  EXPECT_EQ(objects.options[0].id, "x");
  // The generated id follows the position in the list, not the number of missing ids, so the
  // second option is "o2" although it is the first without one.
  EXPECT_EQ(objects.options[1].id, "o2");
  EXPECT_TRUE(ParseCardQuestion(R"({"options":3})").options.empty());
}

TEST(ResolveOptionKey, ByIdThenText) {
  // The second option's text equals the first one's id, so a lookup that tried texts before ids
  // would return "o2" for " o1 ".
  std::vector<QuestionOption> opts = {{"o1", "A", std::nullopt, {}},
                                      {"o2", "o1", std::nullopt, {}}};
  EXPECT_EQ(ResolveOptionKey(opts, " o1 "), "o1");
  EXPECT_EQ(ResolveOptionKey(opts, "A"), "o1");
  EXPECT_EQ(ResolveOptionKey(opts, " C "), "C");
  EXPECT_EQ(ResolveOptionKey(opts, "   "), "");
}

TEST(FillBlankAnswers, SegmentsThenStandardAnswer) {
  CardQuestion stem = ParseCardQuestion(
      R"({"stem_segments":[{"type":"blank","id":"b1","answer":" 1 "},{"type":"blank","id":"b2"}],"standard_answer":"z"})");
  // A blank without an answer still gets an entry with empty text. The standard answer "z" is
  // ignored because the stem has blanks with ids.
  EXPECT_EQ(FillBlankAnswers(stem), (std::map<std::string, std::string>{{"b1", "1"}, {"b2", ""}}));
  EXPECT_EQ(FillBlankAnswers(ParseCardQuestion(R"({"standard_answer":"  x "})")),
            (std::map<std::string, std::string>{{"b1", "x"}}));
  // Numbers are held as reals, but the shortest form prints 2.0 as "2".
  EXPECT_EQ(FillBlankAnswers(ParseCardQuestion(R"({"standard_answer":{"b1":2,"b2":true}})")),
            (std::map<std::string, std::string>{{"b1", "2"}, {"b2", "true"}}));
  // A bare number is neither an object nor a text, so it does not become the answer of "b1".
  EXPECT_TRUE(FillBlankAnswers(ParseCardQuestion(R"({"standard_answer":5})")).empty());
}

TEST(Helpers, SegmentsTagsKeysAndPlainText) {
  EXPECT_FALSE(HasSegmentContent({}));
  EXPECT_FALSE(HasSegmentContent({{.type = "text", .text = "  "}, {.type = "formula"}}));
  EXPECT_TRUE(HasSegmentContent({{.type = "break"}}));
  // Repeats and input order survive: only "x" and -1 are dropped.
  EXPECT_EQ(ParseTagIDsQuery("3, x, -1, 5 ,3"), (std::vector<int64_t>{3, 5, 3}));
  EXPECT_TRUE(ParseTagIDsQuery("").empty());
  EXPECT_EQ(BuildObjectKey(7, "u", ".png"), "question-banks/7/u.png");
  // Removing the one leading dot leaves an empty extension, which then falls back to "bin".
  EXPECT_EQ(BuildObjectKey(7, "u", "."), "question-banks/7/u.bin");
  EXPECT_EQ(BuildPoolObjectKey(3, "u", ""), "question-pool/3/u.bin");
  EXPECT_EQ(PlainText(json(1000000.0)), "1e+06");
  EXPECT_EQ(PlainText(json::parse(R"({"b":[1,null],"a":"x"})")), "map[a:x b:[1 <nil>]]");
}

TEST(ParseOptionsJSON, StoredText) {
  EXPECT_TRUE(ParseOptionsJSON("").empty());
  EXPECT_TRUE(ParseOptionsJSON("null").empty());
  EXPECT_TRUE(ParseOptionsJSON("[").empty());
  EXPECT_TRUE(ParseOptionsJSON("3").empty());
  // A list mixing texts and objects fits neither form, so even the readable "A" is lost.
  EXPECT_TRUE(ParseOptionsJSON(R"(["A",{"id":"x"}])").empty());
  const std::vector<QuestionOption> texts = ParseOptionsJSON(std::string(R"([" A","B"])"));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].id, "o1");
  EXPECT_EQ(texts[0].text, " A");
  const std::vector<QuestionOption> objects = ParseOptionsJSON(R"([{"id":"x"},{"text":"B"}])");
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].id, "x");
  EXPECT_EQ(objects[1].id, "o2");
}

TEST(CardTags, ExtractApplyAndResolve) {
  const std::vector<CardTagLink> links = ExtractCardTagLinks(
      {{R"({"card_questions":[{"id":"q1","tag_ids":[3,3]},{"id":"","tag_ids":[4]},{"id":"q2"}]})"},
       {"not json"},
       {R"({"card_questions":[{"id":"q1","tag_ids":[5]}]})"}});
  // Two links remain from three items: the question with an empty id, the one without tags and the
  // unreadable body add nothing, while "q1" comes once for each item that has it.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].card_question_id, "q1");
  EXPECT_EQ(links[0].tag_ids, (std::vector<int64_t>{3, 3}));
  EXPECT_EQ(links[1].tag_ids, (std::vector<int64_t>{5}));

  Body body = ParseBody(
      R"({"card_questions":[{"id":"q1","type":"essay","title":"","tag_ids":[2,9,1]},{"id":"q2","type":"essay","title":"","tag_names":["keep"]}]})");
  // An empty map must leave the IDs in place; otherwise a failed name lookup would wipe the tags.
  ApplyTagNamesToBody(&body, {});
  EXPECT_EQ(body.card_questions[0].tag_ids, (std::vector<int64_t>{2, 9, 1}));
  // IDs 2, 9, 1 give the names of 2 and 1 in that order, not in map order; 9 drops out because its
  // name is blank.
  ApplyTagNamesToBody(&body, {{1, "力"}, {2, "热"}, {7, "x"}, {9, "  "}});
  EXPECT_TRUE(body.card_questions[0].tag_ids.empty());
  EXPECT_EQ(body.card_questions[0].tag_names, (std::vector<std::string>{"热", "力"}));
  EXPECT_EQ(body.card_questions[1].tag_names, (std::vector<std::string>{"keep"}));
  ApplyTagNamesToBody(nullptr, {{1, "x"}});

  // Works on the names left by the step above: "热" is not in the map and is dropped, "力" becomes
  // 11.
  ResolveTagNamesInBody(&body, {{"力", 11}, {"keep", 12}});
  EXPECT_EQ(body.card_questions[0].tag_ids, (std::vector<int64_t>{11}));
  EXPECT_TRUE(body.card_questions[0].tag_names.empty());
  EXPECT_EQ(body.card_questions[1].tag_ids, (std::vector<int64_t>{12}));
  Body named = ParseBody(R"({"card_questions":[{"id":"q1","tag_names":[" a "]}]})");
  // Unlike ApplyTagNamesToBody, an empty map here still clears the names.
  ResolveTagNamesInBody(&named, {});
  EXPECT_TRUE(named.card_questions[0].tag_ids.empty());
  EXPECT_TRUE(named.card_questions[0].tag_names.empty());
  ResolveTagNamesInBody(nullptr, {});
}

TEST(ObjectKeys, ValidatePrefixes) {
  EXPECT_NO_THROW(ValidateObjectKey(7, "question-banks/7/u.png"));
  EXPECT_THROW(ValidateObjectKey(7, "question-banks/70/u.png"), InvalidObjectKey);
  // Without the closing slash the key names only the folder, so it is refused.
  EXPECT_THROW(ValidateObjectKey(7, "question-banks/7"), InvalidObjectKey);
  EXPECT_THROW(ValidateObjectKey(7, "question-pool/7/u.png"), InvalidObjectKey);
  EXPECT_NO_THROW(ValidatePoolObjectKey(3, "question-pool/3/x"));
  // Catches by hand because the message is checked as well as the type.
  try {
    ValidatePoolObjectKey(3, "question-pool/30/x");
    FAIL() << "accepted";
  } catch (const InvalidObjectKey& e) {
    EXPECT_STREQ(e.what(), "invalid object key prefix");
  }
}

}  // namespace
}  // namespace orvella::questionbankmedia
