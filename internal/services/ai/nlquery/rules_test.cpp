/*
 * Checks the keyword rules with small question tables, where neighbouring rows often differ by a
 * single condition. Clarifications are compared as whole strings, so rewording a sample question
 * in schema.cpp fails the Chitchat test. The rules keep no state, so the tests need no setup and
 * don't depend on their order.
 */
#include "internal/services/ai/nlquery/rules.h"

#include <gtest/gtest.h>

namespace orvella::nlquery {
namespace {

TEST(QuestionRules, Chitchat) {
  // The limit for "hi" is two plus four characters: "hiyou!" has six once trimmed and passes, "hi
  // there" has eight. "多少人" and "学期" are short but hold a statistics word.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"  \t ", true},
      {"你好", true},
      {"你好呀我想问", true},     // four more characters
      {"你好呀我想问问", false},  // five more, and longer than three
      {"HI", true},
      {"Hi there", false},
      {"  hiyou!  ", true},
      {"多少人", false},
      {"天气好", true},
      {"学期", false},
      {"帮我看看数据情况", false},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(IsChitchat(q), want) << q;

  const std::optional<Result> clar = PrecheckQuestion("school", "谢谢");
  ASSERT_TRUE(clar.has_value());
  EXPECT_EQ(clar->intent, "unknown");
  EXPECT_EQ(clar->clarification,
            "我是智能问数助手，请用数据相关问题提问。例如：最近30天各学科实验课次数；各班级课次和"
            "提交数；这学期各教师上课次数；咱们学校有几个班级、几个学生；在读学生名单；最近30天课"
            "次趋势；某次考试各班平均分；组织成绩汇总");
  // Not chit-chat according to the table above; it is turned back for lack of a statistics word,
  // and the samples are those of upper mode.
  EXPECT_EQ(PrecheckQuestion("upper", "帮我看看数据情况")->clarification,
            "我是智能问数助手，请用数据相关问题提问。例如：各校课次汇总；按学校统计课次；按年级班级"
            "统计课次；有多少学校、多少班级；各校课次趋势；各校考务及格率对比");
  EXPECT_FALSE(PrecheckQuestion("school", "各班级课次和提交数").has_value());
}

TEST(QuestionRules, ListsTrendsAndCounts) {
  // "列表" is a list word, but "课次" is not among the entity words; both kinds are required.
  EXPECT_FALSE(QuestionIsEntityList("课次列表"));
  EXPECT_TRUE(QuestionIsEntityList("所有学生"));
  EXPECT_TRUE(QuestionPrefersText2SQL("school", "在读学生名单"));
  EXPECT_TRUE(QuestionPrefersText2SQL("school", "每天提交数"));
  // The same question in both modes: monthly wording counts for upper alone.
  EXPECT_FALSE(QuestionPrefersText2SQL("school", "按月课次"));
  EXPECT_TRUE(QuestionPrefersText2SQL("upper", "按月课次"));
  EXPECT_FALSE(MentionsClass("各班平均分"));
  EXPECT_TRUE(QuestionIsOrgCount("有几个班级"));
  EXPECT_TRUE(MentionsOrgScale("各校有多少班级"));
  EXPECT_FALSE(MentionsOrgScale("各校课次"));
}

TEST(QuestionRules, SQLFallback) {
  struct Case {
    std::string mode, q, intent;
    bool want;
  };
  // Intents without a branch of their own are covered as well: "school_org_scale" needs SQL for a
  // name list but not for a count, and "upper_org_scale" not even when classes and students are
  // named.
  const std::vector<Case> cases = {
      {"school", "随便", "unknown", true},
      {"school", "各班级有多少学生", "stats_by_class", true},
      {"school", "各班级课次", "stats_by_class", false},
      {"school", "班级学生情况", "stats_overview", true},
      {"school", "班级情况", "stats_overview", false},
      {"school", "学生名单", "school_org_scale", true},
      {"school", "有几个班级", "school_org_scale", false},
      {"upper", "各校课次趋势", "upper_stats_by_school", true},
      {"upper", "各校及格率", "upper_stats_overview", true},
      {"upper", "各校学生", "upper_stats_by_school", true},
      {"upper", "各校课次", "upper_stats_by_school", false},
      {"upper", "学科班级", "upper_stats_by_subject", true},
      {"upper", "班级学生", "upper_org_scale", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntentNeedsSQLFallback(c.mode, c.q, c.intent), c.want) << c.mode << " " << c.q;
  }
  Result empty;
  // MarshalRows with no rows leaves a list that is present but empty, whereas none has no list at
  // all; the fallback must tell the two apart.
  empty.MarshalRows({"a"}, {});
  Result none;
  EXPECT_TRUE(IntentResultNeedsSQLFallback(&empty, "有几个班级"));
  EXPECT_FALSE(IntentResultNeedsSQLFallback(&empty, "课次汇总"));
  EXPECT_FALSE(IntentResultNeedsSQLFallback(&none, "有几个班级"));
  EXPECT_FALSE(IntentResultNeedsSQLFallback(nullptr, "有几个班级"));
}

TEST(QuestionRules, CoverageAndRemap) {
  EXPECT_EQ(CheckIntentCoverage("upper", "学生总数", "upper_stats_overview")->clarification,
            "上级平台无全校学籍学生总数。可问：各校课次汇总、按学校统计课次；学生人数请在学校管理端"
            "查询。");
  // Naming "各校" is what lifts the clarification given just above.
  EXPECT_FALSE(CheckIntentCoverage("upper", "各校学生总数", "upper_stats_overview"));
  const std::optional<Result> school = CheckIntentCoverage("school", "学生情况", "stats_overview");
  ASSERT_TRUE(school);
  EXPECT_EQ(school->intent, "stats_overview");
  EXPECT_EQ(school->clarification, "学生明细请使用「组织成绩汇总」或指定考务/班级后查询。");
  // Class and student together qualify for the organisation summary, so no clarification is due.
  EXPECT_FALSE(CheckIntentCoverage("school", "各班级学生成绩", "stats_overview"));

  struct Case {
    std::string mode, q, from, want;
  };
  // "所有学生的班级" names students and classes but keeps its intent, because "所有" makes it a list.
  // "各班级课次明细" shows class wording replacing a by-school intent.
  const std::vector<Case> cases = {
      {"school", "咱们有几个班级", "stats_overview", "school_org_scale"},
      {"school", "各学院学生成绩", "stats_overview", "org_grade_summary"},
      {"school", "所有学生的班级", "stats_overview", "stats_overview"},
      {"upper", "各校班级情况", "upper_stats_by_subject", "upper_org_scale"},
      {"upper", "按学校统计课次", "upper_stats_overview", "upper_stats_by_school"},
      {"upper", "各班级课次明细", "upper_stats_by_school", "upper_stats_by_class"},
      {"upper", "班级课次", "upper_stats_overview", "upper_stats_by_class"},
      {"upper", "年级课次", "stats_overview", "upper_stats_by_grade"},
      {"upper", "课次概览", "stats_overview", "upper_stats_overview"},
  };
  for (const Case& c : cases) {
    // Confidence and days get non-default values so that a remap which reset them would be
    // noticed.
    IntentParams p{.intent = c.from, .confidence = 0.7, .days = 30};
    RemapIntentFromQuestion(c.mode, &p, c.q);
    EXPECT_EQ(p.intent, c.want) << c.q;
    EXPECT_EQ(p.confidence, 0.7);
    EXPECT_EQ(p.days, 30);
  }
  // Nothing to compare: the call just has to return without touching the null pointer.
  RemapIntentFromQuestion("school", nullptr, "有几个班级");
}

}  // namespace
}  // namespace orvella::nlquery
