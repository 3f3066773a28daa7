/*
 * Checks the composition engine on small hand-made candidate lists whose results can be worked out
 * by hand. The deterministic tests compare exact IDs, scores and shortages, while the seeded ones
 * check repeatability, counts and uniqueness instead of a particular draw. Rule normalisation and
 * the choice of an item's difficulty are covered here as well. Two helpers build the candidates
 * and single-quota rules that many of the cases start from.
 */
#include "pkg/papercompose/engine.h"

#include <gtest/gtest.h>

#include <set>

namespace orvella::papercompose {
namespace {

Candidate C(int64_t id, std::string type, double difficulty, std::vector<int64_t> tags = {}) {
  Candidate c;
  c.id = id;
  c.question_type = std::move(type);
  c.title = "item " + std::to_string(id);
  c.difficulty = difficulty;
  c.tag_ids = std::move(tags);
  return c;
}

// Leaves the tolerance at its default, which Normalize turns into 0.1; cases that need another
// width set it afterwards.
ComposeRules Quota(std::string type, int64_t count, double score_each = 0, double target = 0.5) {
  ComposeRules r;
  r.target_difficulty = target;
  r.type_quotas.push_back(TypeQuota{std::move(type), count, score_each});
  return r;
}

std::vector<int64_t> IDs(const Result& r) { return r.pool_item_ids; }

TEST(Select, NoCandidatesReportsEveryCountShort) {
  // The target 1.4 is clamped to 1, and the mean of an empty paper is 0, hence the delta of -1
  // below.
  ComposeRules rules = Quota("single_choice", 3, 2, 1.4);
  rules.tag_rules.push_back(TagRule{{3, 5}, {7}, "", 2});
  rules.tag_rules.push_back(TagRule{{}, {}, "all", 1});
  rules.tag_rules.push_back(TagRule{{9}, {}, "", 0});  // ignored
  Result r = Select({}, rules);
  EXPECT_TRUE(r.items.empty());
  EXPECT_TRUE(r.pool_item_ids.empty());
  EXPECT_EQ(r.total_score, 0);
  EXPECT_EQ(r.average_difficulty, 0);
  EXPECT_EQ(r.target_difficulty, 1);
  EXPECT_EQ(r.difficulty_delta, -1);
  // Two tag rules and one quota are short. The rule with count 0 is skipped before picking, so it
  // leaves no entry.
  ASSERT_EQ(r.shortages.size(), 3u);
  EXPECT_EQ(r.shortages[0].kind, "tag");
  EXPECT_EQ(r.shortages[0].detail, "含标签3,5 不含7");
  EXPECT_EQ(r.shortages[0].missing, 2);
  EXPECT_EQ(r.shortages[1].detail, "标签规则");
  EXPECT_EQ(r.shortages[2].kind, "type");
  EXPECT_EQ(r.shortages[2].detail, "single_choice");
  EXPECT_EQ(r.shortages[2].missing, 3);
}

TEST(Select, ToleranceAndProximity) {
  std::vector<Candidate> cands{C(3, "single_choice", 0.6), C(1, "single_choice", 0.75),
                               C(2, "single_choice", 0.4)};
  // Items 2 and 3 lie 0.1 from the target and fit, while item 1 lies 0.25 away and is left out, so
  // one of three is missing.
  Result r = Select(cands, Quota("single_choice", 3));  // tolerance 0 reads as 0.1
  EXPECT_EQ(IDs(r), (std::vector<int64_t>{2, 3}));
  ASSERT_EQ(r.shortages.size(), 1u);
  EXPECT_EQ(r.shortages[0].kind, "type");
  EXPECT_EQ(r.shortages[0].missing, 1);
  // Equal distances go by the lower ID.
  EXPECT_EQ(IDs(Select(cands, Quota("single_choice", 1))), (std::vector<int64_t>{2}));
  // Exactly at target ± tolerance is taken, despite the inexact sum.
  ComposeRules edge = Quota("x", 2, 0, 0.3);
  // 0.4 - 0.3 exceeds 0.1 by a rounding error, so item 1 is taken only thanks to the engine's
  // epsilon.
  edge.difficulty_tolerance = 0.1;
  Result e = Select({C(1, "x", 0.4), C(2, "x", 0.2)}, edge);
  EXPECT_EQ(IDs(e), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(e.shortages.empty());
}

TEST(Select, TagRulesCountTowardQuotasAndScores) {
  std::vector<Candidate> cands;
  // Only IDs 1 and 2 carry tag 7 here; the essay added next is the third item to carry it, which
  // exactly fills the tag rule.
  for (int64_t id = 1; id <= 8; ++id)
    cands.push_back(C(id, "single_choice", 0.5, {id <= 2 ? 7 : 0}));
  cands.push_back(C(20, "essay", 0.5, {7}));
  ComposeRules rules;
  rules.target_difficulty = 0.5;
  rules.tag_rules.push_back(TagRule{{7}, {}, "", 3});
  rules.type_quotas.push_back(TypeQuota{"single_choice", 5, 0});
  rules.type_quotas.push_back(TypeQuota{"single_choice", 6, 2});
  Result r = Select(cands, rules);
  // The tag rule took 1, 2 and the essay; the first quota 3 more; the second one more.
  ASSERT_EQ(r.items.size(), 7u);
  // Items are sorted by type before ID, and "essay" precedes "single_choice", so 20 comes first.
  EXPECT_EQ(IDs(r), (std::vector<int64_t>{20, 1, 2, 3, 4, 5, 6}));
  for (const SelectedItem& it : r.items) {
    SCOPED_TRACE(it.pool_item_id);
    // No quota names essay, so it scores 0. The single-choice items all score 2, even those picked
    // by the tag rule or by the quota with score 0, because the first positive score of the type
    // is used. Six of them make the total of 12.
    EXPECT_EQ(it.score, it.question_type == "essay" ? 0 : 2);
  }
  EXPECT_EQ(r.items[0].reason, "tag_rule");
  EXPECT_EQ(r.items[1].reason, "tag_rule");
  EXPECT_EQ(r.items[3].reason, "type_quota");
  EXPECT_EQ(r.total_score, 12);
  EXPECT_TRUE(r.shortages.empty());
}

TEST(Select, MatchModesAndExcludes) {
  std::vector<Candidate> cands{C(1, "t", 0.5, {1}), C(2, "t", 0.5, {1, 2}), C(3, "t", 0.5, {2, 9})};
  auto pick = [&](TagRule rule) {
    ComposeRules r;
    r.target_difficulty = 0.5;
    // More than the three candidates, so the rule takes every match; the shortage this causes is
    // not checked. It also replaces the 0 written in the calls below.
    rule.count = 5;
    r.tag_rules.push_back(rule);
    return IDs(Select(cands, r));
  };
  EXPECT_EQ(pick({{1, 2}, {}, "all", 0}), (std::vector<int64_t>{2}));
  EXPECT_EQ(pick({{1, 2}, {}, "ALL", 0}), (std::vector<int64_t>{1, 2, 3}));  // upper case: any
  // Item 3 carries tag 2 but is rejected for tag 9: exclusion outweighs inclusion.
  EXPECT_EQ(pick({{1, 2}, {9}, "", 0}), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(pick({{}, {1}, "", 0}), (std::vector<int64_t>{3}));
  EXPECT_EQ(pick({{}, {}, "", 0}), (std::vector<int64_t>{1, 2, 3}));
}

TEST(Select, OrdersByTypeThenIDAndWeighsDifficulty) {
  std::vector<Candidate> cands{C(9, "b", 0.2), C(4, "a", 0.6), C(2, "b", 0.3), C(7, "a", 0.5)};
  ComposeRules rules;
  rules.target_difficulty = 0.45;
  // Wide enough to admit all four, so only ordering and weighting are under test.
  rules.difficulty_tolerance = 0.5;
  rules.type_quotas = {{"b", 2, 1}, {"a", 2, 3}};
  Result r = Select(cands, rules);
  EXPECT_EQ(IDs(r), (std::vector<int64_t>{4, 7, 2, 9}));
  // (0.6*3 + 0.5*3 + 0.3 + 0.2) / 8 = 0.475
  EXPECT_DOUBLE_EQ(r.average_difficulty, 0.475);
  EXPECT_DOUBLE_EQ(r.difficulty_delta, 0.025);
  EXPECT_EQ(r.total_score, 8);
  // Items without a score weigh 1; the mean is rounded to four places.
  Result u = Select({C(1, "x", 0.1), C(2, "x", 0.2), C(3, "x", 0.2)}, [] {
    ComposeRules q = Quota("x", 3, 0, 0.2);
    q.difficulty_tolerance = 1;
    return q;
  }());
  // The mean is 0.5 / 3. The delta is rounded from the exact mean, 0.16667 - 0.2, giving -0.0333.
  EXPECT_DOUBLE_EQ(u.average_difficulty, 0.1667);
  EXPECT_DOUBLE_EQ(u.difficulty_delta, -0.0333);
}

TEST(Rules, NormalizeDeliveryMode) {
  struct Case {
    std::optional<bool> lock;
    std::string mode;
    bool pool_random;
    std::string normalized;
  } cases[] = {
      {false, "fixed", true, "pool_random"},   {true, "pool_random", false, "fixed"},
      {std::nullopt, "", false, "fixed"},      {std::nullopt, "pool_random", true, "pool_random"},
      {std::nullopt, "other", false, "other"},
  };
  // A set lock_items overrides the mode in both directions. Without it an empty mode becomes
  // "fixed", and an unknown one is kept as it stands.
  for (const Case& c : cases) {
    ComposeRules r;
    r.lock_items = c.lock;
    r.delivery_mode = c.mode;
    r.target_difficulty = -2;
    // This call normalises the rules in place, and the checks after it rely on that.
    EXPECT_EQ(r.IsPoolRandom(), c.pool_random) << c.mode;
    EXPECT_EQ(r.delivery_mode, c.normalized);
    EXPECT_EQ(r.difficulty_tolerance, 0.1);
    EXPECT_EQ(r.target_difficulty, 0);
  }
}

TEST(SelectWithRelax, WidensUntilNothingIsShort) {
  std::vector<Candidate> cands{C(1, "x", 0.5), C(2, "x", 0.85)};
  ComposeRules rules = Quota("x", 2);
  // A maximum of 0 means a ceiling of 0.5. Item 2 lies 0.35 from the target, so the passes at 0.1,
  // 0.2 and 0.3 fall short and the one at 0.4 takes it.
  Result r = SelectWithRelax(cands, 0, rules);
  EXPECT_TRUE(r.shortages.empty());
  EXPECT_NEAR(r.applied_tolerance, 0.4, 1e-9);
  EXPECT_EQ(r.items.size(), 2u);
  // A ceiling below the tolerance: one pass at the tolerance.
  Result one = SelectWithRelax(cands, 0.05, rules);
  // The ceiling of 0.05 is raised to the normalised tolerance of 0.1.
  EXPECT_NEAR(one.applied_tolerance, 0.1, 1e-12);
  EXPECT_EQ(one.shortages.size(), 1u);
  // Twenty passes at most.
  Result many = SelectWithRelax({C(1, "x", 0.5)}, 3, rules);
  // One candidate cannot fill two places, so widening goes on: pass 1 uses 0.1 and pass 20 uses
  // 2.0, still below the ceiling of 3.
  EXPECT_NEAR(many.applied_tolerance, 2.0, 1e-6);
  EXPECT_EQ(many.shortages.size(), 1u);
  // Plain composition sets no tolerance.
  EXPECT_EQ(Select(cands, rules).applied_tolerance, 0);
}

TEST(SelectWithSeed, SameSeedSameDraw) {
  std::vector<Candidate> cands;
  // Odd IDs are single choice and even ones true/false; multiples of 3 carry tag 5, so the tag
  // rule can draw from both types.
  for (int64_t id = 1; id <= 40; ++id) {
    cands.push_back(C(id, id % 2 ? "single_choice" : "true_false", 0.5, {id % 3 == 0 ? 5 : 6}));
  }
  ComposeRules rules;
  rules.target_difficulty = 0.5;
  rules.tag_rules.push_back(TagRule{{5}, {}, "", 2});
  rules.type_quotas = {{"single_choice", 4, 2}, {"true_false", 3, 1}};
  Result a = SelectWithSeed(cands, 31 * 7 + 17 * 3 + 11, rules);
  Result b = SelectWithSeed(cands, 31 * 7 + 17 * 3 + 11, rules);
  EXPECT_EQ(a.pool_item_ids, b.pool_item_ids);
  // Quotas of 4 and 3 make 7. Two tag items cannot overfill either type, whichever way they fall.
  ASSERT_EQ(a.items.size(), 7u);  // the tag items count toward their type's quota
  EXPECT_TRUE(a.shortages.empty());
  std::set<int64_t> unique(a.pool_item_ids.begin(), a.pool_item_ids.end());
  EXPECT_EQ(unique.size(), a.pool_item_ids.size());
  int tagged = 0;
  for (const SelectedItem& it : a.items) tagged += it.reason == kReasonTagRule ? 1 : 0;
  EXPECT_EQ(tagged, 2);
  // Other seeds give other papers.
  int differing = 0;
  for (int64_t seed = 1; seed <= 10; ++seed) {
    differing += SelectWithSeed(cands, seed, rules).pool_item_ids != a.pool_item_ids ? 1 : 0;
  }
  // Leaves room for one seed to give the same paper by chance.
  EXPECT_GE(differing, 9);
  // The extreme seeds are fine too.
  EXPECT_EQ(SelectWithSeed(cands, INT64_MIN, rules).items.size(), 7u);
  // Nothing fits: an empty draw with its shortage.
  ComposeRules hard = rules;
  // Every candidate has difficulty 0.5, out of reach of target 1 with tolerance 0.1, so the tag
  // rule and both quotas are short.
  hard.target_difficulty = 1;
  Result none = SelectWithSeed(cands, 5, hard);
  EXPECT_TRUE(none.pool_item_ids.empty());
  EXPECT_EQ(none.shortages.size(), 3u);
}

TEST(EffectiveDifficulty, MeasuredThenPresetThenBody) {
  // The measured value wins over the preset and is clamped from 1.3 to 1.
  EXPECT_EQ(EffectiveDifficulty(0.2, 1.3, ""), 1);
  EXPECT_EQ(EffectiveDifficulty(-0.5, std::nullopt, ""), 0);
  EXPECT_EQ(EffectiveDifficulty(0.3, std::nullopt, R"({"difficulty_preset":0.9})"), 0.3);
  // With neither number given, the body decides: wrong types, missing keys and bad JSON fall back
  // to 0.5, while an explicit null gives 0.
  struct Case {
    const char* body;
    double want;
  } cases[] = {
      {"", 0.5},
      {R"({"difficulty_preset":"0.3"})", 0.5},
      {R"({"difficulty_preset":0.7})", 0.7},
      {R"({"difficulty_preset":7})", 1},
      {R"({"difficulty_preset":null})", 0},
      {R"({"card_questions":[]})", 0.5},
      {"[1]", 0.5},
      {"{", 0.5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectiveDifficulty(std::nullopt, std::nullopt, c.body), c.want) << c.body;
}

}  // namespace
}  // namespace orvella::papercompose
