// Dashboard suggestions, the evidence spreadsheet and the report page's escaping, without a
// database.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_analytics.h"
#include "internal/repository/learning/learning_dashboard.h"
#include "internal/repository/learning/learning_report.h"

namespace orvella::repository {
namespace {

// A node with only the fields these rules are tested on; the state counts keep their defaults.
// Textbook 0 means the node names none, which exercises the fallback to the textbook passed to the
// builder.
ClassLearningNodeStat WeakNode(int64_t id, double rate, int64_t students, int64_t textbook = 0) {
  ClassLearningNodeStat n;
  n.node_type = "section";
  n.node_id = id;
  n.node_title = "节" + std::to_string(id);
  n.unit_title = "单元";
  n.mastery_rate = rate;
  n.student_count = students;
  n.textbook_id = textbook;
  return n;
}

TEST(LearningSuggestionRules, NodeLevelsFollowTheThresholds) {
  struct Case {
    double rate;
    int64_t students;
    std::string level;  // empty: no suggestion for the node
    std::string detail;
  };
  // The bounds are exclusive: 0.4 is already "warn" and 0.6 gives nothing. 0.35 without students
  // drops to "warn", because "critical" also needs students. 0.599 prints as 60% yet still warns,
  // so the level is taken from the unrounded rate.
  const std::vector<Case> cases = {
      {0.0, 3, "critical", "单元 / 节1 掌握率仅 0%，建议安排补救课或分组辅导。"},
      {0.35, 3, "critical", "单元 / 节1 掌握率仅 35%，建议安排补救课或分组辅导。"},
      {0.35, 0, "warn", "节1 掌握率 35%，可增加随堂测或实验巩固。"},
      {0.4, 3, "warn", "节1 掌握率 40%，可增加随堂测或实验巩固。"},
      {0.599, 3, "warn", "节1 掌握率 60%，可增加随堂测或实验巩固。"},
      {0.6, 3, "", ""},
      {0.9, 3, "", ""},
  };
  for (const Case& c : cases) {
    LearningDashboardResult r;
    r.weak_nodes = {WeakNode(1, c.rate, c.students)};
    const std::vector<LearningSuggestion> got = BuildLearningSuggestions(r, 7, 9);
    ASSERT_EQ(got.size(), 1u) << c.rate;
    // With no node over the line, the list still holds one entry, the general "info", which
    // carries neither class nor node.
    if (c.level.empty()) {
      EXPECT_EQ(got[0].level, "info") << c.rate;
      EXPECT_EQ(got[0].title, "学情整体平稳");
      EXPECT_EQ(got[0].org_class_id, 0);
      EXPECT_TRUE(got[0].node_key.empty());
      continue;
    }
    EXPECT_EQ(got[0].level, c.level) << c.rate;
    EXPECT_EQ(got[0].detail, c.detail) << c.rate;
    EXPECT_EQ(got[0].title, (c.level == "critical" ? "薄弱课次：" : "关注：") + std::string("节1"));
    EXPECT_EQ(got[0].node_key, "section:1");
    EXPECT_EQ(got[0].org_class_id, 7);
    EXPECT_EQ(got[0].textbook_id, 9);  // the node names no textbook: the resolved one
  }
}

TEST(LearningSuggestionRules, RemedialStudentsComeLastAndTheListIsCapped) {
  LearningDashboardResult r;
  // Rates 0.1 to 0.5: the first three are critical, the last two warn. 0.1 * 4 is exactly the
  // double 0.4, so the fourth sits on the bound without rounding noise.
  for (int64_t i = 1; i <= 5; ++i) r.weak_nodes.push_back(WeakNode(i, 0.1 * i, 2, 4));
  // Two of three students have remedial nodes, three nodes in total; the expected title says 2, so
  // it counts students.
  r.students.resize(3);
  r.students[0].remedial = 2;
  r.students[2].remedial = 1;
  std::vector<LearningSuggestion> got = BuildLearningSuggestions(r, 7, 9);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].level, "critical");
  EXPECT_EQ(got[0].textbook_id, 4);  // the node's own textbook
  EXPECT_EQ(got[3].level, "warn");   // 0.4
  EXPECT_EQ(got[4].level, "warn");   // 0.5
  EXPECT_EQ(got[5].title, "2 名学生存在需补救节点");
  EXPECT_EQ(got[5].action, "导出 CSV 或打开班级学情");
  EXPECT_EQ(got[5].textbook_id, 9);
  EXPECT_TRUE(got[5].node_key.empty());

  // Ten weak nodes now qualify, which with the remedial entry would make eleven; the cap leaves 8.
  for (int64_t i = 6; i <= 10; ++i) r.weak_nodes.push_back(WeakNode(i, 0.2, 2));
  got = BuildLearningSuggestions(r, 7, 9);
  EXPECT_EQ(got.size(), 8u);
}

TEST(LearningEvidenceSheet, ColumnsScoresAndMatchFacts) {
  LearningEvidence a;
  a.occurred_at = std::chrono::system_clock::now();
  a.student_name = "张三";
  a.evidence_type = "experiment";
  a.title = "实验, 一";
  a.node_title = "电功率";
  a.score = 85;
  a.payload_json = R"({"weak_match":true,"match_score":0.6,"matched_tokens":["电功率"]})";
  a.detail = "=1+1";
  LearningEvidence b;
  b.occurred_at = a.occurred_at;
  b.student_name = "李四";
  b.evidence_type = "teacher_note";
  b.payload_json = "{}";
  // Formatted by the same helper as the sheet, so the expected text holds in any time zone.
  const std::string want_time = FormatLearningLocalTime(a.occurred_at, "%Y-%m-%d %H:%M:%S");
  const std::string got = LearningEvidenceCSV({a, b});
  // The title is quoted for its comma, the quotes inside the token list are doubled, and the
  // detail starting with "=" gets an apostrophe so that a spreadsheet reads it as text. The second
  // row has no score or match facts and keeps its empty cells, so both rows have nine columns.
  EXPECT_EQ(got, "时间,学生,类型,标题,关联节点,分数,匹配分,命中词,详情\n" + want_time +
                     ",张三,experiment,\"实验, 一\",电功率,85.0,0.6,\"[\"\"电功率\"\"]\",'=1+1\n" +
                     want_time + ",李四,teacher_note,,,,,,\n");
  EXPECT_NE(got.substr(0, 3), "\xEF\xBB\xBF");  // the mark is the download's, not the text's
}

TEST(LearningReportEscape, EscapesMarkupCharactersOnly) {
  struct Case {
    std::string in, want;
  };
  // Text that already looks escaped is escaped again, and the apostrophe stays as it is.
  const std::vector<Case> cases = {
      {"<b>王&李</b>", "&lt;b&gt;王&amp;李&lt;/b&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeReportHTML(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvella::repository
