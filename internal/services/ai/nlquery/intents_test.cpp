/*
 * Pins the prompt texts, the intent names, the keyword fallback and the confidence adjustment
 * without calling a model. The prompt tests compare whole strings with files in testdata, so a
 * change to a prompt, a schema text or an SQL example covered there needs the matching file
 * changed too. The fallback tests go straight from question, input and mode to an IntentParams.
 */
#include "internal/services/ai/nlquery/intents.h"

#include <gtest/gtest.h>

#include "internal/services/ai/nlquery/schema.h"
#include "tests/harness/golden.h"

namespace orvella::nlquery {
namespace {

using testing::ReadSourceFile;

TEST(ModelPrompts, ByteExact) {
  EXPECT_EQ(IntentSystemPrompt("school", ""),
            ReadSourceFile("internal/services/ai/nlquery/testdata/intent_prompt_school.txt"));
  EXPECT_EQ(
      IntentSystemPrompt("upper", "[schema] nl_upper_sessions"),
      ReadSourceFile("internal/services/ai/nlquery/testdata/intent_prompt_upper_knowledge.txt"));
  EXPECT_EQ(SQLExamples("school"),
            ReadSourceFile("internal/services/ai/nlquery/testdata/sql_examples_school.txt"));
  EXPECT_EQ(SQLExamples("upper"),
            ReadSourceFile("internal/services/ai/nlquery/testdata/sql_examples_upper.txt"));
  EXPECT_EQ(SQLSystemPrompt(SchemaText("upper", false), SQLExamples("upper"), "K"),
            ReadSourceFile("internal/services/ai/nlquery/testdata/sql_prompt_upper_knowledge.txt"));
  // Empty knowledge drops the reference section together with its heading. The ending checked next
  // shows that schema and examples go in verbatim: "S\n" keeps its own line break before the
  // separator.
  EXPECT_EQ(SQLSystemPrompt("S\n", "\nE\n", "").find("参考知识"), std::string::npos);
  EXPECT_TRUE(SQLSystemPrompt("S\n", "\nE\n", "")
                  .ends_with("Schema:\nS\n\n\n示例:\n\nE\n\n\n只输出 SQL。"));
}

TEST(IntentCatalogue, NamesAndModes) {
  // "unknown" belongs to the catalogue but cannot be executed, so the two predicates are not
  // interchangeable.
  EXPECT_TRUE(IsKnownIntent("unknown"));
  EXPECT_FALSE(IsExecutableIntent("unknown"));
  EXPECT_FALSE(IsExecutableIntent(""));
  EXPECT_FALSE(IsExecutableIntent("drop_all"));
  EXPECT_TRUE(IsExecutableIntent("upper_org_scale"));
  EXPECT_EQ(NormalizeIntentForMode("upper", "stats_by_class"), "upper_stats_by_class");
  // An intent without an upper counterpart passes through unchanged, even in upper mode.
  EXPECT_EQ(NormalizeIntentForMode("upper", "stats_by_teacher"), "stats_by_teacher");
  EXPECT_EQ(NormalizeIntentForMode("school", "stats_overview"), "stats_overview");
}

TEST(IntentFallback, KeywordRules) {
  struct Case {
    std::string mode, q;
    QueryInput in;
    std::string intent;
    double confidence;
    int days;
  };
  // The same words can give different results through the input: the submission question needs an
  // exam task id, else it stays "unknown" at 0.4. A days value of 0 survives when the question
  // asks for everything ("全部"), otherwise it becomes 30, while 7 is kept.
  const std::vector<Case> cases = {
      {"school", "本学期课次统计", {}, "list_semesters", 0.85, 30},
      {"school", "学校课次统计", {}, "upper_org_scale", 0.85, 30},
      {"upper", "各班课次统计", {}, "upper_stats_by_class", 0.85, 30},
      {"school", "课次 OVERVIEW 统计", {}, "stats_overview", 0.85, 30},
      {"school", "提交情况分析", {.exam_task_id = 4}, "exam_analytics_summary", 0.85, 30},
      {"school", "提交情况分析", {}, "unknown", 0.4, 30},
      {"school", "全部课次概览", {.days = 0}, "stats_overview", 0.85, 0},
      {"school", "课次概览", {.days = 0}, "stats_overview", 0.85, 30},
      {"school", "课次概览", {.days = 7}, "stats_overview", 0.85, 7},
      {"school", "你好", {}, "unknown", 0.4, 30},
      {"school", "咱们有几个班级", {}, "school_org_scale", 0.85, 30},
  };
  for (const Case& c : cases) {
    const IntentParams p = FallbackIntent(c.q, &c.in, c.mode);
    EXPECT_EQ(p.intent, c.intent) << c.q;
    EXPECT_DOUBLE_EQ(p.confidence, c.confidence) << c.q;
    EXPECT_EQ(p.days, c.days) << c.q;
    EXPECT_EQ(p.limit, 20);
  }
  const QueryInput in{.semester_id = 3, .exam_task_id = 0, .limit = 50};
  const IntentParams p = FallbackIntent("课次概览", &in, "school");
  EXPECT_EQ(p.semester_id, 3);
  EXPECT_EQ(p.limit, 50);
}

TEST(IntentFallback, ConfidenceIsSetNotRaised) {
  IntentParams p{.intent = "school_org_scale", .confidence = 0.95};
  ReconcileIntentConfidence("school", "有几个班级", &p);
  EXPECT_DOUBLE_EQ(p.confidence, 0.9);
  p = {.intent = "org_grade_summary", .confidence = 0.3};
  ReconcileIntentConfidence("school", "各学院学生成绩", &p);
  EXPECT_DOUBLE_EQ(p.confidence, 0.85);
  p = {.intent = "stats_by_teacher", .confidence = 0.5};
  ReconcileIntentConfidence("school", "各教师上课次数", &p);
  EXPECT_DOUBLE_EQ(p.confidence, 0.85);
  // The question is about teachers and the intent about labs, so the model's 0.5 stands.
  p = {.intent = "stats_by_lab", .confidence = 0.5};
  ReconcileIntentConfidence("school", "各教师上课次数", &p);
  EXPECT_DOUBLE_EQ(p.confidence, 0.5);
  // "unknown" keeps its low confidence although the question matches the class-count rule.
  p = {.intent = "unknown", .confidence = 0.2};
  ReconcileIntentConfidence("school", "有几个班级", &p);
  EXPECT_DOUBLE_EQ(p.confidence, 0.2);
}

}  // namespace
}  // namespace orvella::nlquery
