/*
 * Tests the peer review rules through their public functions: rounding, reading of rubric
 * snapshots and score maps, demonstration scores, and the keys that the reply forms leave out. The
 * form tests compare dumped text where key order matters and look up single keys elsewhere.
 */
#include "pkg/peerreview/peerreview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::peerreview {
namespace {

TEST(PeerReviewRules, RoundsToOneDecimalHalvesAwayFromZero) {
  EXPECT_DOUBLE_EQ(Round1(8.25), 8.3);
  EXPECT_DOUBLE_EQ(Round1(8.5), 8.5);
  EXPECT_DOUBLE_EQ(Round1(-2.25), -2.3);
  EXPECT_DOUBLE_EQ(Percent1(2, 3), 66.7);
  // 1000 / 8 is exactly 125, so no rounding takes place.
  EXPECT_DOUBLE_EQ(Percent1(1, 8), 12.5);
  // A whole of 0 must give 0, not the NaN of a floating-point 0 / 0.
  EXPECT_DOUBLE_EQ(Percent1(0, 0), 0);
  EXPECT_EQ(OneDecimal(8.5), "8.5");
  EXPECT_EQ(OneDecimal(9), "9.0");
}

TEST(PeerReviewRules, ReadsARubricSnapshot) {
  auto items = ParseRubric(R"([{"id":"a","title":"读数","max_score":10},{"id":"b"}])");
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].title, "读数");
  EXPECT_EQ((*items)[0].max_score, 10);
  // The second item has no "max_score" and keeps the default.
  EXPECT_EQ((*items)[1].max_score, 0);
  EXPECT_TRUE(ParseRubric("[]")->empty());
  // These stop at different checks: text that does not parse, a document that is not an array, a
  // member of the wrong type, a fractional mark, and an element that is not an object.
  for (const char* bad :
       {"", "{}", "null", "nope", R"([{"id":1}])", R"([{"max_score":1.5}])", "[3]"}) {
    EXPECT_FALSE(ParseRubric(bad).has_value()) << bad;
    EXPECT_TRUE(RubricItems(bad).empty()) << bad;
  }
  // The task form: [] for "[]", null for what is not an array.
  Task t;
  t.rubric = ParseRubric("[]");
  EXPECT_EQ(ToJSON(t)["rubric"], ojson::array());
  t.rubric = ParseRubric("x");
  EXPECT_TRUE(ToJSON(t)["rubric"].is_null());
  EXPECT_FALSE(ToJSON(t).contains("closed_at"));
}

TEST(PeerReviewRules, ReadsAScoreMapCuttingTowardZero) {
  // "c" holds digits but is a string, so it is skipped like the null.
  auto m = ParseRubricScoreMap(R"({"a":7.9,"b":-2.5,"c":"9","d":null,"e":3})");
  EXPECT_EQ(m, (std::map<std::string, int64_t>{{"a", 7}, {"b", -2}, {"e", 3}}));
  for (const char* none : {"", "null", "[1]", "{}", "garbage"}) {
    EXPECT_TRUE(ParseRubricScoreMap(none).empty()) << none;
  }
}

TEST(PeerReviewRules, SimulatedScoresFollowTheSeat) {
  const std::vector<RubricItem> three{{"a", "A", 10}, {"b", "B", 10}, {"c", "C", 10}};
  SimulatedScores s = SimulatedPeerScores(three, " 03 ");
  // Variant 1 shifts the pattern by one: the remainders are 1, 2, 0, hence one below, nothing,
  // full marks.
  EXPECT_EQ(s.scores, (std::map<std::string, int64_t>{{"a", 9}, {"b", 0}, {"c", 10}}));
  EXPECT_EQ(s.total, 19);
  EXPECT_EQ(s.comment, "条纹间距读数略有偏差");

  s = SimulatedPeerScores({}, "01");
  EXPECT_TRUE(s.scores.empty());
  EXPECT_EQ(s.total, 8);
  EXPECT_EQ(s.comment, "操作规范，测量数据完整");

  struct Case {
    const char* seat;
    int64_t total_without_items;
  };
  // Variants: "" and "01" 0; "03" 1; "04" 2; otherwise the last byte modulo 3.
  for (const Case& c :
       {Case{"", 8}, Case{"02", 6}, Case{"04", 6}, Case{"05", 6}, Case{"06", 8}, Case{"07", 7}}) {
    // For "05" the last byte is 53, 53 mod 3 is 2, and 8 - 2 gives 6; "06" gives 54, 0 and 8.
    EXPECT_EQ(SimulatedPeerScores({}, c.seat).total, c.total_without_items) << c.seat;
  }
  // One below full marks is full marks when that is not above 0.
  s = SimulatedPeerScores({{"x", "X", 1}}, "03");
  EXPECT_EQ(s.scores.at("x"), 1);
  EXPECT_EQ(SimulatedPeerScores({}, "04").comment, "波长计算步骤正确，光屏距离偏小");
}

TEST(PeerReviewRules, FormsLeaveOutEmptyKeys) {
  Assignment a;
  a.id = 1;
  a.display_target_label = "同伴-1";
  a.status = "pending";
  // Numbers at 0 are still written; empty texts, absent optionals and the null score map are not.
  EXPECT_EQ(ToJSON(a).dump(), R"({"id":1,"task_id":0,"session_id":0,"target_submission_id":0,)"
                              R"("display_target_label":"同伴-1","status":"pending"})");
  DeviceState d;
  EXPECT_EQ(ToJSON(d).dump(), R"({"being_reviewed":0})");
  Summary s;
  const ojson j = ToJSON(s);
  for (const char* k : {"target_summaries", "pending_reviewers", "reviewer_rows", "rubric_stats"}) {
    EXPECT_FALSE(j.contains(k)) << k;
  }
}

}  // namespace
}  // namespace orvella::peerreview
