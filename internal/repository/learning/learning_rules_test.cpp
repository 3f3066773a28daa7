// The vocabularies, ranks, weak name match and mastery rules, without a database.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/learning/mastery_rules.h"
#include "internal/repository/learning/write_back.h"

namespace orvella::repository {
namespace {

// Each row carries its normalizer as a function pointer, so one loop serves them all. Empty `want`
// can stand for a refusal because no accepted value is empty: a blank status becomes "not_started"
// and a blank source "manual".
TEST(LearningVocabulary, NormalizesOrRefusesEachValue) {
  struct Case {
    std::string (*normalize)(std::string_view);
    std::string in;
    std::string want;  // empty: refused with `error`
    std::string error;
  };
  const std::vector<Case> cases = {
      {NormalizeLearningStatus, "  learning ", "learning", ""},
      {NormalizeLearningStatus, "", "not_started", ""},
      {NormalizeLearningStatus, "remedial", "remedial", ""},
      {NormalizeLearningStatus, "Learning", "", "invalid learning status"},
      {NormalizeLearningStatus, "done", "", "invalid learning status"},
      {NormalizeLearningNodeType, " section ", "section", ""},
      {NormalizeLearningNodeType, "knowledge_point", "knowledge_point", ""},
      {NormalizeLearningNodeType, "", "", "invalid learning node"},
      {NormalizeLearningNodeType, "chapter", "", "invalid learning node"},
      {NormalizeLearningSource, " evidence", "evidence", ""},
      {NormalizeLearningSource, "teacher", "manual", ""},
      {NormalizeLearningSource, "", "manual", ""},
      {NormalizeEvidenceType, " quiz ", "quiz", ""},
      {NormalizeEvidenceType, "teacher_note", "teacher_note", ""},
      {NormalizeEvidenceType, "note", "", "invalid evidence type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.want.empty()) {
      try {
        c.normalize(c.in);
        // Records the failure without leaving the loop, so the remaining rows are still tried.
        ADD_FAILURE() << "accepted";
      } catch (const LearningRefused& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    } else {
      EXPECT_EQ(c.normalize(c.in), c.want);
    }
  }
}

TEST(LearningVocabulary, RanksKeepRemedialWithLearning) {
  struct Case {
    std::string status;
    int rank;
  };
  for (const Case& c : std::vector<Case>{{"not_started", 1},
                                         {"anything", 1},
                                         {"learning", 2},
                                         {"remedial", 2},
                                         {"practiced", 3},
                                         {"mastered", 4}}) {
    EXPECT_EQ(LearningStatusRank(c.status), c.rank) << c.status;
  }
  // The SQL text is pinned in full because the database compares ranks by it; it has to give the
  // same numbers as the rows above, the ELSE branch included.
  EXPECT_EQ(LearningStatusRankSQL("x"),
            "(CASE x WHEN 'not_started' THEN 1 WHEN 'learning' THEN 2 WHEN 'remedial' THEN 2"
            " WHEN 'practiced' THEN 3 WHEN 'mastered' THEN 4 ELSE 1 END)");
}

TEST(LearningWeakMatch, TokensOfNames) {
  struct Case {
    std::string name;
    std::vector<std::string> want;
  };
  // The rows fix that Latin text comes back in lower case, that brackets, hyphens and Chinese
  // punctuation split a name, and that words such as 测量, 探究 and 的 do not survive as tokens.
  const std::vector<Case> cases = {
      {"测量小灯泡的电功率", {"小灯泡", "电功率"}},
      {"Experiment (Virtual)-A", {"experiment", "virtual"}},
      {"探究凸透镜成像规律", {"凸透镜成像规律"}},
      {"酸、碱，盐/溶液_性质", {"溶液", "性质"}},  // one-character pieces are dropped
      {"  ", {}},
  };
  // Vector equality checks the order of the tokens as well as their content.
  for (const Case& c : cases) EXPECT_EQ(WeakMatchTokens(c.name), c.want) << c.name;
}

// An empty `status` stands for "not_started", so a case names a status only where it matters, as
// with "mastered".
LearningState Node(int64_t id, std::string unit, std::string title, std::string status = "") {
  LearningState s;
  s.node_type = "section";
  s.node_id = id;
  s.unit_title = std::move(unit);
  s.node_title = std::move(title);
  s.status = status.empty() ? "not_started" : status;
  return s;
}

TEST(LearningWeakMatch, ScoresNodesAndFallsBack) {
  struct Case {
    const char* name;
    std::vector<LearningState> states;
    std::string experiment;
    std::optional<WeakMatchHit> want;
  };
  // The expected scores add up as character counts, not bytes. In the first case 小灯泡 (3), 电功率 (3)
  // and the whole node title (9) make 15; in the second the unit title 光学 counts double, 2 × 2,
  // and the title 反射 adds 2, making 6. In the tie both nodes reach 3 + 3 = 6 through the token and
  // the title, which is why 电流表 is listed twice.
  const std::vector<Case> cases = {
      {"tokens and the node title inside the name",
       {Node(1, "第十七章 欧姆定律", "电阻"), Node(2, "第十八章 电功率", "测量小灯泡的电功率")},
       "测量小灯泡的电功率",
       WeakMatchHit{"section", 2, 15,
                    std::vector<std::string>{"小灯泡", "电功率", "测量小灯泡的电功率"}, false}},
      {"a unit title inside the name counts twice",
       {Node(1, "力学", "摩擦"), Node(2, "光学", "反射")},
       "光学反射",
       WeakMatchHit{"section", 2, 6, std::vector<std::string>{"光学", "反射"}, false}},
      {"mastered nodes are skipped, the first other one is the fallback",
       {Node(1, "力学", "摩擦", "mastered"), Node(2, "力学", "杠杆"), Node(3, "热学", "比热容")},
       "未知名称",
       WeakMatchHit{"section", 2, 0, std::nullopt, true}},
      {"equal scores keep the earlier node",
       {Node(1, "电学", "电流表"), Node(2, "电学", "电流表")},
       "电流表",
       WeakMatchHit{"section", 1, 6, std::vector<std::string>{"电流表", "电流表"}, false}},
      {"every node mastered: no hit", {Node(1, "力学", "摩擦", "mastered")}, "摩擦", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<WeakMatchHit> got = ScoreWeakMatchNodes(c.states, c.experiment);
    // Has to be an ASSERT: the lines below read through both optionals, which is valid only when
    // both hold a hit.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->node_id, c.want->node_id);
    EXPECT_EQ(got->score, c.want->score);
    EXPECT_EQ(got->fallback, c.want->fallback);
    // A fallback hit expects no token list at all, which differs from an empty list.
    EXPECT_EQ(got->matched_tokens, c.want->matched_tokens);
  }
}

TEST(LearningMastery, BumpStatusUnderTheDefaultsAndChangedRules) {
  LearningMasteryRules practiced50 = DefaultLearningMasteryRules();
  practiced50.practiced_min_score = 50;
  LearningMasteryRules manual = DefaultLearningMasteryRules();
  manual.auto_master_on_pass = false;
  // Starts from the bare struct, not from DefaultLearningMasteryRules; "mastered" for math at 60
  // relies on the struct's own values having automatic mastery on and a threshold no higher than
  // 60.
  LearningMasteryRules overrides;
  overrides.practiced_min_score = 50;
  overrides.by_subject["math"].mastered_min_score = 0;        // leaves 60 in force
  overrides.by_subject["math"].practiced_min_score = 0;       // replaces 50
  overrides.by_subject["Chemistry"].mastered_min_score = 90;  // never applies
  struct Case {
    const char* name;
    LearningMasteryRules rules;
    std::string subject;
    std::optional<int64_t> score;
    std::string want;
  };
  const LearningMasteryRules d = DefaultLearningMasteryRules();
  // The subject asked for is trimmed and put in lower case, as " English " shows, but stored keys
  // are taken as written. Hence chemistry at 80 misses the "Chemistry" override of 90 and is
  // "mastered" under the general threshold; had the override applied, it would be "practiced".
  const std::vector<Case> cases = {
      {"physics 65", d, "physics", 65, "mastered"},
      {"english 65 under its 70", d, " English ", 65, "practiced"},
      {"math 70", d, "math", 70, "mastered"},
      {"no score", d, "math", std::nullopt, "practiced"},
      {"below the practiced threshold", practiced50, "physics", 40, "learning"},
      {"at the practiced threshold", practiced50, "physics", 50, "practiced"},
      {"automatic mastery off", manual, "physics", 100, "practiced"},
      {"override mastered 0 keeps the general one", overrides, "math", 60, "mastered"},
      {"override practiced 0 replaces 50", overrides, "math", 10, "practiced"},
      {"general practiced 50 elsewhere", overrides, "physics", 10, "learning"},
      {"a key not in lower case never applies", overrides, "chemistry", 80, "mastered"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BumpStatusForScore(c.rules.ForSubject(c.subject), c.score), c.want) << c.name;
  }
}

TEST(LearningMastery, DecodesAndEncodesTheRecord) {
  // Fields absent from the record decode to 0 and false rather than to the default rules, so a
  // partial record switches automatic mastery off.
  const LearningMasteryRules r = DecodeLearningMasteryRules(
      R"({"mastered_min_score":80,"by_subject":{"math":{"practiced_min_score":10}}})");
  EXPECT_EQ(r.mastered_min_score, 80);
  EXPECT_EQ(r.practiced_min_score, 0);
  EXPECT_FALSE(r.auto_master_on_pass);
  // Comparing the dumped text pins the key order, the thresholds written as decimals (80.0), and
  // that a subject lists only the thresholds set for it.
  EXPECT_EQ(ToJSON(r).dump(),
            R"({"mastered_min_score":80.0,"practiced_min_score":0.0,"auto_master_on_pass":false,)"
            R"("by_subject":{"math":{"practiced_min_score":10.0}}})");
  EXPECT_EQ(ToJSON(DefaultLearningMasteryRules()).dump(),
            R"({"mastered_min_score":60.0,"practiced_min_score":0.0,"auto_master_on_pass":true,)"
            R"("by_subject":{"english":{"mastered_min_score":70.0},)"
            R"("math":{"mastered_min_score":70.0}}})");
  // Covers text that does not parse, a top level that is no object, and fields of the wrong type:
  // a string for a number, a number for a boolean, a number for a subject's object.
  for (const char* bad : {"not json", "[]", R"({"mastered_min_score":"80"})",
                          R"({"auto_master_on_pass":1})", R"({"by_subject":{"math":3}})"}) {
    EXPECT_THROW(DecodeLearningMasteryRules(bad), MasteryRulesDecodeError) << bad;
  }
}

TEST(LearningWeakestNodes, ExchangeSortTakesFiveLowest) {
  std::vector<ClassLearningNodeStat> nodes;
  for (double rate : {0.5, 0.2, 0.2, 0.9, 0.1, 0.3, 0.0}) {
    ClassLearningNodeStat s;
    // The ID is the position counted from 1, so the rate 0.5 belongs to node 1 and 0.0 to node 7.
    s.node_id = static_cast<int64_t>(nodes.size()) + 1;
    s.mastery_rate = rate;
    nodes.push_back(s);
  }
  // Node order after each of the first passes: 7 1 3 4 2 6 5, then 7 5 1 4 2 6 3, then 7 5 2 4 1 6
  // 3. Node 3 has been swapped behind node 2 and back to the end by then, so the tie order depends
  // on the swaps, not on the input order.
  std::vector<int64_t> ids;
  for (const auto& s : WeakestLearningNodes(nodes)) ids.push_back(s.node_id);
  // The order the exchange sort leaves: its swaps put tied node 2 before node 3.
  EXPECT_EQ(ids, (std::vector<int64_t>{7, 5, 2, 3, 6}));
  EXPECT_TRUE(WeakestLearningNodes({}).empty());
}

}  // namespace
}  // namespace orvella::repository
