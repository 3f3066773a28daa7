/*
 * Checks the report figures, the weak-question pick and the JSON and CSV output on small
 * hand-built input. The last test compares the whole CSV text, so a changed row order or number
 * format fails it as well as a wrong value.
 */
#include "internal/examanalytics/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvella::examanalytics {
namespace {

TEST(AnalyticsFigures, RatesAndAveragesRoundHalfAwayFromZero) {
  EXPECT_DOUBLE_EQ(Rate(2, 3), 66.7);
  // 1 of 16 is 6.25 percent, exactly halfway, which tells rounding away from zero (6.3) from
  // rounding to even (6.2).
  EXPECT_DOUBLE_EQ(Rate(1, 16), 6.3);
  EXPECT_DOUBLE_EQ(Rate(5, 0), 0);
  EXPECT_DOUBLE_EQ(Average(5, 4), 1.3);  // scores 1, 1, 1 and 2
  EXPECT_DOUBLE_EQ(Average(0, 0), 0);
}

TEST(AnalyticsFigures, ScoreBuckets) {
  // Values beyond both ends still count: -3 joins 19 in the first bucket and 120 joins 100 in the
  // last.
  std::vector<ScoreBucket> b = BuildScoreDistribution({19, 20, 59, 60, 100, 120, -3}, 0);
  ASSERT_EQ(b.size(), 5u);
  const char* labels[] = {"0-19", "20-39", "40-59", "60-79", "80+"};
  const int counts[] = {2, 1, 1, 1, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b[i].label, labels[i]);
    EXPECT_EQ(b[i].count, counts[i]) << labels[i];
  }
}

TEST(AnalyticsFigures, WeakQuestionsSkipUnanswered) {
  auto q = [](const char* key, int answered, double rate, int wrong) {
    QuestionStat s;
    s.key = key;
    s.answered_count = answered;
    s.correct_rate = rate;
    s.wrong_count = wrong;
    return s;
  };
  EXPECT_TRUE(PickWeakQuestions({q("a", 0, 0, 0)}, 10).empty());
  // d leads with the lowest rate; a and c tie at 50 and c's 3 wrong answers beat a's 2, so the
  // limit of 2 cuts a. b has no answers and is passed over.
  std::vector<QuestionStat> weak =
      PickWeakQuestions({q("a", 4, 50, 2), q("b", 0, 0, 0), q("c", 6, 50, 3), q("d", 2, 0, 2)}, 2);
  ASSERT_EQ(weak.size(), 2u);
  EXPECT_EQ(weak[0].key, "d");
  EXPECT_EQ(weak[1].key, "c");
  // The two lists must be arrays even when empty. The other three read as null, which operator[]
  // here also gives for an absent key.
  ojson j = ToJSON(Report{});
  EXPECT_TRUE(j["weak_questions"].is_array());
  EXPECT_TRUE(j["tag_stats"].is_array());
  EXPECT_TRUE(j["questions"].is_null());
  EXPECT_TRUE(j["papers"].is_null());
  EXPECT_TRUE(j["score_distribution"].is_null());
}

TEST(AnalyticsCSV, RowsInOrderWithQuoting) {
  Report r;
  r.scope = "session";
  r.session_id = 12;
  // The comma makes the CSV writer quote this field.
  r.title = "期末,实操";
  r.total_seats = 3;
  r.examined_count = 2;
  r.absent_count = 1;
  r.avg_score = 75;
  r.filter_home_school_name = "未填写";
  QuestionStat q;
  q.key = "5:q1";
  q.title = "电阻";
  q.correct_rate = 50;
  q.correct_count = 1;
  q.wrong_count = 1;
  q.answered_count = 2;
  r.questions = std::vector<QuestionStat>{q};
  r.weak_questions = std::vector<QuestionStat>{q};
  EXPECT_EQ(WriteCSV(r),
            "section,key,value\n"
            "overview,scope,session\n"
            "overview,title,\"期末,实操\"\n"
            "overview,session_id,12\n"
            "overview,total_seats,3\n"
            "overview,examined_count,2\n"
            "overview,absent_count,1\n"
            "overview,objective_correct_rate,0.0\n"
            "overview,submissions_reviewed,0\n"
            "overview,avg_score,75.0\n"
            "overview,pass_count,0\n"
            "overview,fail_count,0\n"
            "question,5:q1,电阻|rate=50.0|correct=1|wrong=1|answered=2\n"
            "weak_question,5:q1,电阻|rate=50.0\n"
            "overview,filter_home_school_name,未填写\n");
}

}  // namespace
}  // namespace orvella::examanalytics
