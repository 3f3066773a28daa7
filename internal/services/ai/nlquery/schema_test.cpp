/*
 * Holds the schema catalogue to golden text files and to spot checks of its JSON form. The first
 * test compares rendered text exactly and the second checks sizes, order and a few dumps, so a
 * changed view, example or glossary entry must be matched in the golden files or in the counts
 * here.
 */
#include "internal/services/ai/nlquery/schema.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/harness/golden.h"

namespace orvella::nlquery {
namespace {

using testing::ReadSourceFile;

TEST(QueryViews, SchemaTextOfEachVariant) {
  EXPECT_EQ(SchemaText("school", false),
            ReadSourceFile("internal/services/ai/nlquery/testdata/schema_school.txt"));
  EXPECT_EQ(SchemaText("school", true),
            ReadSourceFile("internal/services/ai/nlquery/testdata/schema_school_summary.txt"));
  EXPECT_EQ(SchemaText("upper", true),
            ReadSourceFile("internal/services/ai/nlquery/testdata/schema_upper.txt"));
  // Only the exact text "upper" selects the upper variant.
  EXPECT_EQ(SchemaText("Upper", false), SchemaText("school", false));
  const std::string upper = SchemaText("upper", false);
  // Each view and each column takes one line, so 23 newlines are the 4 upper views plus 19
  // columns.
  EXPECT_EQ(std::count(upper.begin(), upper.end(), '\n'), 23);
}

TEST(QueryViews, SchemaResponse) {
  const nlohmann::ordered_json school = SchemaResponse("school", false);
  ASSERT_EQ(school["tables"].size(), 10u);
  EXPECT_EQ(school["tables"][1]["name"], "nl_exam_scores");
  EXPECT_EQ(SchemaResponse("school", true)["tables"][1]["name"], "nl_class_exam_stats");
  EXPECT_EQ(school["tables"][0]["columns"][0].dump(),
            R"({"name":"session_id","type":"bigint","description":"课次 ID"})");
  EXPECT_EQ(school["examples"].size(), 8u);
  // ASSERT ends the test here, before index 6 is read from a list that is too short.
  ASSERT_EQ(school["glossary"].size(), 11u);
  EXPECT_EQ(
      school["glossary"][6].dump(),
      R"({"term":"反例-几个班级","definition":"几个班级/几个学生/几个老师 → school_org_scale，不是课次统计或成绩汇总"})");

  const nlohmann::ordered_json upper = SchemaResponse("upper", true);
  // ordered_json keeps insertion order; a plain nlohmann::json would sort its keys and begin with
  // "examples".
  EXPECT_EQ(upper.begin().key(), "tables");
  EXPECT_EQ(upper["tables"].size(), 4u);
  EXPECT_EQ(upper["examples"].size(), 6u);
  ASSERT_EQ(upper["glossary"].size(), 10u);
  EXPECT_EQ(upper["glossary"][9]["term"], "反例-你好");
  EXPECT_EQ(upper["glossary"][0].dump(),
            R"({"term":"及格率","definition":"score >= pass_line 的人数 / 参考人数"})");
}

}  // namespace
}  // namespace orvella::nlquery
