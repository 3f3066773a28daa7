/*
 * Drives the answer sheet code from JSON text to result: parsing and wrapping, marking by question
 * type, the review filter and the media addresses. Paper and Mark build a one-item paper with ID
 * 12, so answer keys in these tests read "12:<question id>", and practical items are added by hand
 * with other IDs. Bodies and answers go through the real parsers, so a marking test also depends
 * on how these read the text. The uploader is the one part replaced by a fake.
 */
#include "pkg/examanswer/examanswer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvella::examanswer {
namespace {

// A paper of one item (ID 12) holding the given card questions.
std::vector<Item> Paper(const std::string& cards) {
  // The cards are pasted in as they are and must form a valid JSON list; otherwise the body reads
  // as empty and the item is marked as a practical one.
  return {MakeItem(12, "item", R"({"card_questions":)" + cards + "}", "[]")};
}

GradedSheet Mark(const std::string& cards, const std::string& answers) {
  // Going through ParseAnswers gives marking the same normalised values as a stored sheet, with
  // numbers as reals.
  return GradeSheet(Paper(cards), ParseAnswers(answers));
}

TEST(ParseAnswers, EnvelopeBareAndUnreadable) {
  EXPECT_TRUE(ParseAnswers("").empty());
  EXPECT_TRUE(ParseAnswers("null").empty());
  EXPECT_TRUE(ParseAnswers(R"({"version":1,"answers":{}})").empty());
  // Valid JSON, but not an object, so it gives no answers just like the broken text below.
  EXPECT_TRUE(ParseAnswers("[1,2]").empty());
  EXPECT_TRUE(ParseAnswers("{broken").empty());
  Answers bare = ParseAnswers(R"({"12:q1":"o1"})");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare["12:q1"], "o1");
  // An envelope without answers reads with "version" as an ordinary key.
  Answers odd = ParseAnswers(R"({"version":1,"answers":null})");
  // The two entries are "version" and "answers" themselves.
  EXPECT_EQ(odd.size(), 2u);
  Answers wrapped = ParseAnswers(R"({"version":1,"answers":{"12:q1":5}})");
  ASSERT_EQ(wrapped.size(), 1u);
  // The 5 was written as an integer; parsing makes it a real.
  EXPECT_TRUE(wrapped["12:q1"].is_number_float());
}

TEST(WrapAnswers, EnvelopeRoundTrip) {
  EXPECT_EQ(WrapAnswers({}), R"({"answers":{},"version":1})");
  Answers a = ParseAnswers(R"({"b":[1,"x"],"a":2.5})");
  // Keys come out sorted although "b" was given first, and the 1, a real in between, is written
  // without a fraction again.
  EXPECT_EQ(WrapAnswers(a), R"({"answers":{"a":2.5,"b":[1,"x"]},"version":1})");
  // Equality holds because the written 1 is read back as the same real.
  EXPECT_EQ(ParseAnswers(WrapAnswers(a)), a);
}

TEST(GradeSheet, EmptyPaperAndNoAnswers) {
  GradedSheet none = GradeSheet({}, {});
  EXPECT_EQ(none.total_objective, 0);
  EXPECT_EQ(none.correct_count, 0);
  EXPECT_EQ(ToJSON(none).dump(), R"({"total_objective":0,"correct_count":0,"questions":[]})");

  GradedSheet s = Mark(
      R"([{"id":"q1","type":"single_choice","title":"t","standard_answer":"o1"},
          {"id":"q2","type":"fill_blank","title":"f","stem_segments":[
              {"type":"blank","id":"b1","answer":"5"},{"type":"blank","id":"b2","answer":"6"}]}])",
      "");
  // One unit for the choice question and one for each of the two blanks, though there are just two
  // entries.
  EXPECT_EQ(s.total_objective, 3);
  EXPECT_EQ(s.correct_count, 0);
  ASSERT_EQ(s.questions.size(), 2u);
  // The unanswered choice question has no user answer, while the fill-in question below shows an
  // empty object, because its marking rebuilds the answer by blank.
  EXPECT_FALSE(s.questions[0].user_answer);
  EXPECT_EQ(*s.questions[0].correct, false);
  EXPECT_EQ(*s.questions[1].user_answer, nlohmann::json::object());
}

TEST(GradeSheet, ChoiceQuestions) {
  // Keys and texts differ here, so the cases can answer by either: "氧气" and "  o2 " both resolve
  // to o2.
  const std::string single =
      R"([{"id":"q1","type":"single_choice","title":"气体","standard_answer":"o2",
           "options":[{"id":"o1","text":"氮气"},{"id":"o2","text":"氧气"}]}])";
  // Options given as plain strings; the cases below reach "A" and "B" by o1 and o2 as well.
  // Repeated and empty choices must count as wrong.
  const std::string multi =
      R"([{"id":"q1","type":"multi_choice","title":"m","standard_answer":["A","B"],
           "options":["A","B","C"]}])";
  const struct {
    std::string cards;
    std::string answers;
    bool right;
  } cases[] = {
      {single, R"({"12:q1":"氧气"})", true},
      {single, R"({"12:q1":"  o2 "})", true},
      {single, R"({"12:q1":"o1"})", false},
      {multi, R"({"12:q1":["B","A"]})", true},
      {multi, R"({"12:q1":["o2","o1"]})", true},
      {multi, R"({"12:q1":["A"]})", false},
      {multi, R"({"12:q1":["A","A"]})", false},
      {multi, R"({"12:q1":["A","B",""]})", false},
      {R"([{"id":"q1","type":"true_false","title":"t","standard_answer":true}])",
       R"({"12:q1":"true"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    GradedSheet s = Mark(c.cards, c.answers);
    // Each case is a single question and so a single unit, whatever number of options was chosen.
    EXPECT_EQ(s.total_objective, 1);
    EXPECT_EQ(s.correct_count, c.right ? 1 : 0);
    ASSERT_EQ(s.questions.size(), 1u);
    EXPECT_EQ(*s.questions[0].correct, c.right);
  }
}

TEST(GradeSheet, FillBlanks) {
  const std::string one =
      R"([{"id":"q1","type":"fill_blank","title":"f","stem_segments":[{"type":"blank","id":"b1","answer":"5"}]}])";
  // No blank in a stem here: the one expected value comes from a text standard answer and still
  // makes one unit.
  const std::string one_million =
      R"([{"id":"q1","type":"fill_blank","title":"f","standard_answer":"1000000"}])";
  // With two blanks a bare "5" fills neither and scores 0 of 2, while {"b1":"5"} scores 1 of 2.
  const std::string two =
      R"([{"id":"q1","type":"fill_blank","title":"f","stem_segments":[
          {"type":"blank","id":"b1","answer":"5"},{"type":"blank","id":"b2","answer":"x"}]}])";
  const struct {
    std::string cards;
    std::string answers;
    int units;
    int right;
  } cases[] = {
      {one, R"({"12:q1":" 5 "})", 1, 1},
      {one, R"({"12:q1":{"b1":"5"}})", 1, 1},
      {one_million, R"({"12:q1":{"b1":1000000}})", 1, 0},
      {two, R"({"12:q1":"5"})", 2, 0},
      {two, R"({"12:q1":{"b1":"5","b2":" x"}})", 2, 2},
      {two, R"({"12:q1":{"b1":"5"}})", 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    GradedSheet s = Mark(c.cards, c.answers);
    EXPECT_EQ(s.total_objective, c.units);
    EXPECT_EQ(s.correct_count, c.right);
    // The question is right just when all its blanks are: 1 of 2 adds one to the count but leaves
    // "correct" false.
    EXPECT_EQ(*s.questions[0].correct, c.units == c.right);
  }
  // The entry shows the expected and the given blanks.
  GradedSheet s = Mark(two, R"({"12:q1":{"b1":"5"}})");
  // The expected side lists both blanks, the given side just the one that was sent, so b2 shows up
  // here alone.
  EXPECT_EQ(s.questions[0].standard_answer->dump(), R"({"b1":"5","b2":"x"})");
  EXPECT_EQ(s.questions[0].user_answer->dump(), R"({"b1":"5"})");
  // A number as the only expected answer gives nothing to mark.
  GradedSheet n = Mark(R"([{"id":"q1","type":"fill_blank","title":"f","standard_answer":5}])",
                       R"({"12:q1":"5"})");
  // Marking returns early, so neither the totals nor "correct" are set.
  EXPECT_EQ(n.total_objective, 0);
  EXPECT_FALSE(n.questions[0].correct);
}

TEST(GradeSheet, UnmarkedQuestionsPracticalItemsAndMetadata) {
  std::vector<Item> items = Paper(
      R"([{"id":"q1","type":"subjective","title":"论述","explanation_segments":[{"type":"text","text":"解"}],
           "score_weight":2.5,"hint_segments":[{"type":"text","text":"h"}]}])");
  // The blank title forces the fallback to the title segments. Of the three scoring points, the
  // first has a detail, the second just a title, and the third a number as title, which yields no
  // line.
  items.push_back(MakeItem(
      7, "  ",
      R"({"title_segments":[{"type":"text","text":"连接"},{"type":"text","text":"电路 "}]})",
      R"([{"title":"接线","rubric_detail":" 正确接线 "},{"title":"读数"},{"title":3}])"));
  GradedSheet s = GradeSheet(items, ParseAnswers(R"({"12:q1":"文字","practical_7":"done"})"));
  EXPECT_EQ(s.total_objective, 0);
  ASSERT_EQ(s.questions.size(), 2u);
  const GradedQuestion& essay = s.questions[0];
  EXPECT_EQ(essay.type, "subjective");
  // Unset, not false: the answer was carried along without being marked.
  EXPECT_FALSE(essay.correct);
  EXPECT_EQ(*essay.score_weight, 2.5);
  ASSERT_EQ(essay.explanation_segments.size(), 1u);
  EXPECT_EQ(essay.hint_segments.size(), 1u);
  const GradedQuestion& practical = s.questions[1];
  EXPECT_EQ(practical.key, "practical_7");
  EXPECT_EQ(practical.question_id, "practical_7");
  // The type says true/false, yet the entry is unmarked, as the total of 0 above shows.
  EXPECT_EQ(practical.type, "true_false");
  EXPECT_EQ(practical.title, "连接电路");
  EXPECT_EQ(*practical.user_answer, "done");
  EXPECT_FALSE(practical.correct);
  const std::string desc = questionbankmedia::ToJSON(practical.description_segments).dump();
  // The segment "电路 " keeps its trailing space here, although the joined title above lost it. The
  // detail wins over the title "接线" and is trimmed.
  EXPECT_EQ(desc, R"([{"type":"text","text":"连接"},{"type":"text","text":"电路 "},)"
                  R"({"type":"text","text":"· 正确接线"},{"type":"break"},)"
                  R"({"type":"text","text":"· 读数"},{"type":"break"}])");
  // An unreadable body is a practical item too.
  GradedSheet bad = GradeSheet({MakeItem(9, "实验", "{", "null")}, {});
  // Both the broken body and the "null" scoring points must be taken without an error.
  ASSERT_EQ(bad.questions.size(), 1u);
  EXPECT_EQ(bad.questions[0].key, "practical_9");
  EXPECT_EQ(bad.questions[0].title, "实验");
}

TEST(BuildReviewSheet, ShowsWrongAndSubjectiveQuestionsWithExplanations) {
  // A bare member without braces, to be spliced into the question objects below.
  const std::string why = R"("explanation_segments":[{"type":"text","text":"因为"}])";
  // Each question tests one rule: "right" falls out as correct, "bare" because its explanation is
  // just spaces, "draw" because it has none, while "essay" stays without having been answered.
  std::vector<Item> items =
      Paper(R"([{"id":"right","type":"single_choice","standard_answer":"o1",)" + why + R"(},
          {"id":"wrong","type":"single_choice","standard_answer":"o1",)" +
            why + R"(},
          {"id":"bare","type":"single_choice","standard_answer":"o1",
           "explanation_segments":[{"type":"text","text":"  "}]},
          {"id":"essay","type":"essay",)" +
            why + R"(},
          {"id":"draw","type":"drawing"},
          {"id":"blank","type":"fill_blank","stem_segments":[{"type":"blank","id":"b1","answer":"5"}],)" +
            why + "}]");
  // A practical item, which must not appear in the review.
  items.push_back(MakeItem(7, "实验", "{}", "[]"));
  const ReviewSheet r = BuildReviewSheet(
      items, ParseAnswers(R"({"12:right":"o1","12:wrong":"o2","12:bare":"o2","12:blank":"6"})"));
  // The totals cover the whole sheet: four marked units, one right.
  EXPECT_EQ(r.total_objective, 4);
  // The units are "right", "wrong", "bare" and "blank"; "bare" counts although it is not shown.
  EXPECT_EQ(r.correct_count, 1);
  std::vector<std::string> shown;
  for (const auto& q : r.questions) shown.push_back(q.question_id);
  // Paper order is kept after filtering.
  EXPECT_EQ(shown, (std::vector<std::string>{"wrong", "essay", "blank"}));
  const ojson j = ToJSON(r);
  EXPECT_EQ(j["published"], true);
  EXPECT_EQ(j["questions"][0]["standard_answer"], "o1");
  EXPECT_EQ(j["questions"][0]["explanation_segments"][0]["text"], "因为");
  EXPECT_EQ(ToJSON(BuildReviewSheet({}, {})).dump(),
            R"({"published":true,"total_objective":0,"correct_count":0,"questions":[]})");
}

// Spells bucket and key into the address, so a test can see which bucket was chosen. The key "bad"
// throws a std::runtime_error, which EnrichAnswersMedia catches as a std::exception.
class FakeUploader : public MediaUploader {
 public:
  std::string PresignedGetURL(std::string_view bucket, std::string_view key) override {
    if (key == "bad") throw std::runtime_error("presign failed");
    return "https://s3/" + std::string(bucket) + "/" + std::string(key);
  }
};

TEST(EnrichAnswersMedia, PresignsMediaObjects) {
  FakeUploader up;
  Answers a = ParseAnswers(
      R"({"a":{"object_key":"k1"},"b":{"object_key":"k2","bucket":""},"c":{"object_key":"k3","bucket":"pics","play_url":"old"},
          "d":{"object_key":""},"e":{"object_key":"bad"},"f":[{"object_key":"k4"}],"g":"text"})");
  Answers out = EnrichAnswersMedia(&up, a);
  // No bucket and an empty bucket both fall back to "videos".
  EXPECT_EQ(out["a"]["play_url"], "https://s3/videos/k1");
  EXPECT_EQ(out["b"]["play_url"], "https://s3/videos/k2");
  // A named bucket is used, and the "play_url" that came with the answer is replaced.
  EXPECT_EQ(out["c"]["play_url"], "https://s3/pics/k3");
  EXPECT_FALSE(out["d"].contains("play_url"));
  // The failed address leaves its answer as it was, and the other answers are still signed.
  EXPECT_FALSE(out["e"].contains("play_url"));
  // The list holds a media object, but lists are not searched.
  EXPECT_EQ(out["f"], a["f"]);
  EXPECT_EQ(out["g"], "text");
  EXPECT_FALSE(a["a"].contains("play_url"));  // the input is left alone
  EXPECT_EQ(EnrichAnswersMedia(nullptr, a), a);
}

}  // namespace
}  // namespace orvella::examanswer
