#include "pkg/classquiz/classquiz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvella::classquiz {
namespace {

Value J(const std::string& s) { return Value::parse(s); }

Question Q(const std::string& type, std::vector<Option> options, std::optional<std::string> std,
           int64_t id = 1) {
  Question q;
  q.id = id;
  q.question_type = type;
  q.options = std::move(options);
  q.standard_answer = std::move(std);
  return q;
}

// nullopt: no verdict; else the verdict.
std::optional<bool> Grade(const Question& q, const std::string& answer, bool survey = false) {
  if (answer.empty()) return GradeQuestion(q, nullptr, survey);
  Value a = J(answer);
  return GradeQuestion(q, &a, survey);
}

TEST(ClassQuizRender, Forms) {
  struct Case {
    std::string json, want;
  };
  const std::vector<Case> cases = {
      {"null", ""},
      {"\"  氧气 \"", "氧气"},
      {"true", "true"},
      {"9.8", "9.8"},
      {"1000000", "1e+06"},
      {"0.000025", "2.5e-05"},
      {"123456", "123456"},
      {"0.0001", "0.0001"},
      {"[\"a\",\"b\"]", "[a b]"},
      {"[1,null,true]", "[1 <nil> true]"},
      {"{\"b\":2,\"a\":\"x\",\"c\":null}", "map[a:x b:2 c:<nil>]"},
      {"[{\"k\":[1]}]", "[map[k:[1]]]"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Render(J(c.json)), c.want);
  }
  EXPECT_EQ(Render(nullptr), "");
}

TEST(ClassQuizGrade, ChoiceByKeyOrLabel) {
  const Question sc = Q(kSingleChoice, {{"A", "氧气"}, {"B", "氮气"}}, "\"A\"");
  EXPECT_EQ(Grade(sc, "\"A\""), true);
  EXPECT_EQ(Grade(sc, "\"氧气\""), true);
  EXPECT_EQ(Grade(sc, "\"a\""), false);
  EXPECT_EQ(Grade(sc, "\"B\""), false);
  // A standard given as a label grades like its key.
  EXPECT_EQ(Grade(Q(kSingleChoice, {{"A", "氧气"}, {"B", "氮气"}}, "\"氮气\""), "\"B\""), true);
  // A value equal to the first option's label and the second's key: the first option.
  const Question tricky = Q(kSingleChoice, {{"A", "B"}, {"B", "x"}}, "\"A\"");
  EXPECT_EQ(Grade(tricky, "\"B\""), true);
  // No standard: a non-empty answer is wrong.
  EXPECT_EQ(Grade(Q(kSingleChoice, {{"A", "1"}}, std::nullopt), "\"A\""), false);
  EXPECT_EQ(Grade(Q(kSingleChoice, {{"A", "1"}}, "not json"), "\"A\""), false);
  // Ungraded types and surveys give no verdict.
  EXPECT_EQ(Grade(sc, "\"A\"", true), std::nullopt);
  EXPECT_EQ(Grade(Q(kEssay, {}, "\"x\""), "\"x\""), std::nullopt);
  EXPECT_EQ(Grade(Q("ranking", {}, "\"x\""), "\"x\""), std::nullopt);
}

TEST(ClassQuizGrade, MultiChoiceAndTrueFalse) {
  const Question mc = Q(kMultiChoice, {{"A", "a"}, {"B", "b"}, {"C", "c"}}, "[\"A\",\"C\"]");
  EXPECT_EQ(Grade(mc, "[\"C\",\"A\"]"), true);
  EXPECT_EQ(Grade(mc, "[\"c\",\"A\"]"), true);
  EXPECT_EQ(Grade(mc, "[\"A\",\"C\",\"C\"]"), false);
  EXPECT_EQ(Grade(mc, "[\"A\"]"), false);
  EXPECT_EQ(Grade(Q(kMultiChoice, {{"A", "a"}}, "[\"A\"]"), "\"A\""), true);

  const Question tf = Q(kTrueFalse, {}, "\"true\"");
  EXPECT_EQ(Grade(tf, "true"), true);
  EXPECT_EQ(Grade(tf, "\"true\""), true);
  EXPECT_EQ(Grade(tf, "\"正确\""), true);
  EXPECT_EQ(Grade(tf, "\"错误\""), false);
  EXPECT_EQ(Grade(Q(kTrueFalse, {}, "false"), "\"错误\""), true);
}

TEST(ClassQuizGrade, FillBlank) {
  const Question fb = Q(kFillBlank, {}, R"({"1":"氧气","2":"水"})");
  EXPECT_EQ(Grade(fb, R"({"1":"  氧气 ","2":"水"})"), true);
  EXPECT_EQ(Grade(fb, R"({"1":"氧气"})"), false);
  EXPECT_EQ(Grade(fb, R"({"1":"氧气","2":"水","3":"x"})"), true);
  EXPECT_EQ(Grade(fb, R"({"1":"氧气","2":"Water"})"), false);
  const Question num = Q(kFillBlank, {}, "\"9.8\"");
  EXPECT_EQ(Grade(num, "9.8"), true);
  EXPECT_EQ(Grade(num, "\" 9.8 \""), true);
  const Question million = Q(kFillBlank, {}, "1000000");
  EXPECT_EQ(Grade(million, "\"1e+06\""), true);
  EXPECT_EQ(Grade(million, "\"1000000\""), false);
  // A standard of empty blanks: a missing blank reads as empty, and an empty object still
  // renders ("map[]"), so it counts as an answer; an absent one does not.
  EXPECT_EQ(Grade(Q(kFillBlank, {}, R"({"1":""})"), "{}"), true);
  EXPECT_EQ(Grade(Q(kFillBlank, {}, R"({"1":""})"), ""), false);
}

TEST(ClassQuizSeat, MatchesSeat) {
  Quiz q;
  q.status = kStatusActive;
  EXPECT_TRUE(q.MatchesSeat("07"));
  EXPECT_TRUE(q.MatchesSeat(""));
  q.target_seat_nos = {"07", " 08"};
  EXPECT_TRUE(q.MatchesSeat("07"));
  EXPECT_TRUE(q.MatchesSeat("08 "));
  EXPECT_FALSE(q.MatchesSeat("7"));
  EXPECT_FALSE(q.MatchesSeat(""));
  EXPECT_FALSE(q.MatchesSeat("  "));
  q.target_seat_nos.clear();
  for (const char* s : {kStatusDraft, kStatusClosed}) {
    q.status = s;
    EXPECT_FALSE(q.MatchesSeat("07")) << s;
  }
}

TEST(ClassQuizAnswers, ParseAndWrap) {
  const std::string bare = R"({"q1":"A","q2":["B"]})";
  EXPECT_EQ(ParseAnswers(bare), J(bare));
  EXPECT_EQ(ParseAnswers(WrapAnswers(J(bare))), J(bare));
  EXPECT_EQ(WrapAnswers(J(bare)), R"({"answers":{"q1":"A","q2":["B"]},"version":1})");
  EXPECT_EQ(WrapAnswers(nullptr), R"({"answers":{},"version":1})");
  for (const char* raw : {"", "null", "[1]", "not json", "\"x\""}) {
    EXPECT_EQ(ParseAnswers(raw), Value::object()) << raw;
  }
  EXPECT_EQ(ParseAnswers(R"({"answers":null,"q1":"A"})"), J(R"({"answers":null,"q1":"A"})"));
}

Response R(const std::string& status, const std::string& answers) {
  Response r;
  r.status = status;
  r.answers_json = answers;
  return r;
}

const QuestionStat& StatOf(const Stats& s, int64_t id) {
  for (const QuestionStat& q : s.questions) {
    if (q.question_id == id) return q;
  }
  static QuestionStat none;
  ADD_FAILURE() << "no stat for question " << id;
  return none;
}

TEST(ClassQuizStats, CountsRatesAndTexts) {
  Quiz quiz;
  quiz.mode = kModeTest;
  std::vector<Question> qs = {
      Q(kSingleChoice, {{"A", "氧气"}, {"B", "氮气"}}, "\"A\"", 1),
      Q(kFillBlank, {}, R"({"1":"氧气","2":"水"})", 2),
      Q(kTrueFalse, {}, "\"true\"", 3),
      Q(kSingleChoice, {{"A", "x"}}, "\"A\"", 4),  // nobody answers
      Q(kEssay, {}, std::nullopt, 5),
  };
  std::vector<Response> rs = {
      R("submitted",
        R"({"answers":{"q1":"A","q2":{"1":"氧气","2":"水"},"q3":false,"q5":"  好 "},"version":1})"),
      R("submitted",
        R"({"answers":{"q1":"a","q2":{"1":" ","2":"火"},"q3":"错误","q5":""},"version":1})"),
      R("draft", R"({"answers":{"q1":"B","q5":"草稿"},"version":1})"),
  };
  Stats s = BuildStats(quiz, qs, rs, {});
  EXPECT_EQ(s.submitted_count, 2);
  EXPECT_EQ(s.draft_count, 1);
  EXPECT_EQ(s.target_count, 3);
  EXPECT_DOUBLE_EQ(s.participation_rate, 200.0 / 3.0);
  EXPECT_DOUBLE_EQ(BuildStats(quiz, qs, rs, {"01", "02", "03", "04"}).participation_rate, 50.0);

  const QuestionStat& q1 = StatOf(s, 1);
  EXPECT_EQ(q1.response_count, 2);
  EXPECT_EQ(q1.option_counts,
            (std::vector<std::pair<std::string, int>>{{"A", 1}, {"B", 0}, {"a", 1}}));
  EXPECT_EQ(q1.option_labels,
            (std::vector<std::pair<std::string, std::string>>{{"A", "氧气"}, {"B", "氮气"}}));
  EXPECT_EQ(q1.correct_count, 1);
  EXPECT_DOUBLE_EQ(*q1.correct_rate, 50.0);

  const QuestionStat& q2 = StatOf(s, 2);
  EXPECT_EQ(q2.correct_count, 1);
  std::vector<std::string> texts;
  for (const auto& t : q2.text_answers) texts.push_back(t.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"氧气", "水", "火"}));

  const QuestionStat& q3 = StatOf(s, 3);  // both wrong: rate 0, no count
  EXPECT_EQ(q3.correct_count, 0);
  ASSERT_TRUE(q3.correct_rate.has_value());
  EXPECT_EQ(*q3.correct_rate, 0.0);
  EXPECT_EQ(q3.option_counts,
            (std::vector<std::pair<std::string, int>>{{"true", 0}, {"false", 2}}));

  EXPECT_FALSE(StatOf(s, 4).correct_rate.has_value());
  EXPECT_EQ(StatOf(s, 4).response_count, 0);

  const QuestionStat& q5 = StatOf(s, 5);
  EXPECT_EQ(q5.response_count, 1);
  ASSERT_EQ(q5.text_answers.size(), 1u);
  EXPECT_EQ(q5.text_answers[0].text, "好");
  EXPECT_FALSE(q5.correct_rate.has_value());

  // A survey counts options and texts but grades nothing.
  quiz.mode = kModeSurvey;
  Stats sv = BuildStats(quiz, qs, rs, {});
  for (const QuestionStat& q : sv.questions) {
    EXPECT_FALSE(q.correct_rate.has_value()) << q.question_id;
    EXPECT_EQ(q.correct_count, 0);
  }
  EXPECT_EQ(StatOf(sv, 1).option_counts.size(), 3u);
  EXPECT_EQ(StatOf(sv, 5).text_answers.size(), 1u);

  // No responses and no targets: nothing to divide by.
  Stats empty = BuildStats(quiz, qs, {}, {});
  EXPECT_EQ(empty.target_count, 0);
  EXPECT_EQ(empty.participation_rate, 0.0);
}

TEST(ClassQuizStats, WithoutStandardAnswersHidesTestsOnly) {
  Quiz quiz;
  quiz.mode = kModeTest;
  quiz.questions = {Q(kSingleChoice, {{"A", "x"}}, "\"A\"")};
  EXPECT_FALSE(WithoutStandardAnswers(quiz).questions[0].standard_answer.has_value());
  quiz.mode = kModeSurvey;
  EXPECT_TRUE(WithoutStandardAnswers(quiz).questions[0].standard_answer.has_value());
}

}  // namespace
}  // namespace orvella::classquiz
