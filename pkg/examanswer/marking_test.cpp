// The prepared marking against GradeSheet over ParseAnswers, on generated papers and sheets of
// every stored shape: the same marked questions, verdicts, units and recorded blank answers.
#include "pkg/examanswer/marking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/examanswer/generated_test.h"
#include "pkg/text/text.h"

namespace orvella::examanswer {
namespace {

using namespace testgen;

std::vector<Item> Items(const std::vector<GenItem>& gen) {
  std::vector<Item> out;
  for (const GenItem& g : gen) {
    out.push_back(MakeItem(g.item.id, g.item.title, g.item.body_json, g.item.scoring_points));
  }
  return out;
}

// Every marked question of GradeSheet's result against the plan's marks of the same sheet.
void ExpectSameMarking(const MarkingPlan& plan, const SheetMarks& marks, const GradedSheet& want,
                       const std::string& stored) {
  SCOPED_TRACE(stored);
  EXPECT_EQ(marks.total_objective, want.total_objective);
  EXPECT_EQ(marks.correct_count, want.correct_count);
  size_t i = 0;
  for (const GradedQuestion& g : want.questions) {
    if (!g.correct) continue;
    ASSERT_LT(i, plan.questions().size());
    const PlannedQuestion& q = plan.questions()[i];
    EXPECT_EQ(q.key, g.key);
    EXPECT_EQ(q.item_id, g.item_id);
    EXPECT_EQ(q.question_id, g.question_id);
    EXPECT_EQ(q.type, g.type);
    EXPECT_EQ(q.title, g.title);
    EXPECT_EQ(q.scoring_point_id, g.scoring_point_id);
    EXPECT_EQ(marks.marks[i].correct, *g.correct) << q.key;
    if (q.type == "fill_blank") {
      json given = json::object();
      for (const auto& [id, text] : plan.Given(i, marks.values[i])) given[id] = text;
      EXPECT_EQ(given, g.user_answer.value_or(json::object())) << q.key;
    } else if (g.user_answer) {
      ASSERT_NE(marks.values[i], nullptr) << q.key;
      EXPECT_EQ(marks.values[i]->Norm(),
                text::TrimSpace(questionbankmedia::PlainText(*g.user_answer)))
          << q.key;
    } else {
      EXPECT_EQ(marks.values[i], nullptr) << q.key;
    }
    ++i;
  }
  EXPECT_EQ(i, plan.questions().size());
}

TEST(PreparedMarking, AsGradeSheetOnGeneratedSheets) {
  Dice d(7);
  SheetAnswers sheet;  // one reader for every sheet, as a report uses it
  SheetMarks marks;
  int marked = 0;
  for (int paper = 0; paper < 40; ++paper) {
    std::vector<GenItem> gen;
    for (int i = 0; i < 3 + d.Below(6); ++i) gen.push_back(MakeGenItem(d, 100 + i));
    const std::vector<Item> items = Items(gen);
    const MarkingPlan plan(items);
    for (int s = 0; s < 30; ++s) {
      const std::string stored = AnswersText(d, gen);
      sheet.Read(stored);
      plan.MarkSheet(sheet, marks);
      ExpectSameMarking(plan, marks, GradeSheet(items, ParseAnswers(stored)), stored);
      marked += marks.total_objective;
    }
  }
  EXPECT_GT(marked, 1000);  // the generated papers do have marked questions
}

TEST(PreparedMarking, StoredShapesAsParseAnswersReadsThem) {
  const std::vector<Item> items = {MakeItem(1, "",
                                            R"({"card_questions":[{"id":"q1","type":"single_choice",
        "options":[{"id":"A","text":"甲"},{"id":"B","text":"乙"}],"standard_answer":"B"}]})",
                                            "[]")};
  const MarkingPlan plan(items);
  struct Case {
    const char* stored;
    bool correct;
  };
  const std::vector<Case> cases = {
      {R"({"answers": {"1:q1": "B"}, "version": 1})", true},
      {R"({"answers": {"1:q1": " 乙 "}, "version": 1})", true},
      {R"({"1:q1": "B"})", true},                                          // bare answers
      {R"({"ANSWERS": {"1:q1": "B"}})", true},                             // the key in any case
      {R"({"answers": {"1:q1": "B"}, "version": 1.5})", false},            // no envelope
      {R"({"answers": {"1:q1": "B"}, "answers": {"1:q1": "A"}})", false},  // the later one
      {R"({"answers": {"1:q1": "A"}, "Answers": {"1:q1": "B"}})", false},  // key order decides
      {R"({"answers": {"1:q1": "B", "1:q1": null}})", false},              // the later null
      {R"({"answers": {"1\u003aq1": "\u0042"}})", true},                   // escapes
      {R"({"answers": {"1:q1": "B"}})"
       "\t\n",
       true},
      {R"({"answers": {"1:q1": "B"}} x)", false},              // not JSON
      {"{\"answers\": {\"1:q1\": \"B\x01\"}}", false},         // a raw control byte
      {"\xEF\xBB\xBF{\"answers\": {\"1:q1\": \"B\"}}", true},  // a byte order mark
      {R"({"answers": {"1:q1": "B"}, "version": 123456789012345678901234567890})", false},
      {"", false},
      {"null", false},
  };
  SheetAnswers sheet;
  SheetMarks marks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    sheet.Read(c.stored);
    plan.MarkSheet(sheet, marks);
    const GradedSheet want = GradeSheet(items, ParseAnswers(c.stored));
    ASSERT_EQ(want.questions.size(), 1u);
    EXPECT_EQ(*want.questions[0].correct, c.correct);  // the table says what GradeSheet says
    EXPECT_EQ(marks.marks[0].correct, c.correct);
  }
}

}  // namespace
}  // namespace orvella::examanswer
