/*
 * Pins the report's figures and its two output forms, JSON and CSV, against expected values
 * written out by hand. The first tests call the helpers alone: rounding, score buckets and the
 * choice of weak questions. The later ones fill a Report field by field, without a store, and
 * compare what is written. JSON is produced by two routes, a tree that is dumped and a direct
 * text, and both must give the same bytes. The two whole-CSV tests compare the complete text, so a
 * new, missing or moved row breaks them.
 */
#include "internal/services/exams/analytics/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/web/json_writer.h"

namespace orvella::examanalytics {
namespace {

// Rate gives a percentage with one decimal. 1/16 is 6.25 and must become 6.3, and -1/16 must
// become -6.3, so halves move away from zero on both sides. A whole of 0 gives 0 instead of a
// division by zero. 3/2000 is 0.15, which as a double lies just below the half: printing it with
// "%.1f" would give 0.1, while 0.2 is expected here.
TEST(AnalyticsFigures, RatesAndAveragesRoundHalfAwayFromZero) {
  struct Case {
    int64_t part, whole;
    double rate;
  };
  const std::vector<Case> rates = {{2, 3, 66.7},   {1, 16, 6.3},  {1, 8, 12.5}, {1, 3, 33.3},
                                   {5, 0, 0},      {0, 7, 0},     {7, 7, 100},  {-1, 16, -6.3},
                                   {3, 2000, 0.2}, {1, 2000, 0.1}};
  for (const auto& c : rates) {
    EXPECT_DOUBLE_EQ(Rate(c.part, c.whole), c.rate) << c.part << "/" << c.whole;
  }
  struct Avg {
    int64_t sum, count;
    double avg;
  };
  // Average divides without the factor of 100 but rounds the same way: 5/4 is 1.25 and becomes
  // 1.3, -5/4 becomes -1.3, and a count of 0 gives 0.
  const std::vector<Avg> avgs = {{5, 4, 1.3},  // scores 1, 1, 1 and 2
                                 {171, 2, 85.5}, {170, 2, 85}, {200, 3, 66.7},
                                 {0, 0, 0},      {-5, 4, -1.3}};
  for (const auto& c : avgs) {
    EXPECT_DOUBLE_EQ(Average(c.sum, c.count), c.avg) << c.sum << "/" << c.count;
  }
  // AverageOf accepts a sum that already has decimals: 561.5 / 8 is 70.1875, which becomes 70.2. A
  // count of 0 gives 0 here too, even with a sum of 3.
  EXPECT_DOUBLE_EQ(AverageOf(561.5, 8), 70.2);
  EXPECT_DOUBLE_EQ(AverageOf(3, 0), 0);
}

// The two forms differ for whole numbers: JSON drops the decimal (85) while the CSV keeps exactly
// one (85.0).
TEST(AnalyticsFigures, NumberFormsOfJsonAndCsv) {
  struct Case {
    double value;
    const char* json;
    const char* csv;
  };
  const std::vector<Case> cases = {{85, "85", "85.0"},  {85.5, "85.5", "85.5"},
                                   {0, "0", "0.0"},     {66.7, "66.7", "66.7"},
                                   {6.3, "6.3", "6.3"}, {100, "100", "100.0"}};
  for (const auto& c : cases) {
    Report r;
    r.avg_score = c.value;
    // The comma after the number, like the line feed in the CSV check, closes the match. Without
    // it an expected "85" would also be found in "85.5".
    EXPECT_NE(web::DumpJSON(ToJSON(r)).find(std::string("\"avg_score\":") + c.json + ","),
              std::string::npos)
        << c.value;
    EXPECT_NE(WriteCSV(r).find(std::string("overview,avg_score,") + c.csv + "\n"),
              std::string::npos)
        << c.value;
  }
}

// The expected labels fit a width of max_total / 5, rounded down and at least 1: 100 gives 20, 12
// gives 2, and 3 gives 1. The last bucket is open, so for 12 it starts at 8 and takes the 11.
// Scores outside the range still count: -3 lands in the first bucket and 120 in the last. A
// max_total of 0 or below gives the same labels as 100, and no scores still give five buckets with
// count 0.
TEST(AnalyticsFigures, ScoreBuckets) {
  struct Case {
    int max_total;
    std::vector<int64_t> scores;
    std::vector<std::string> labels;
    std::vector<int> counts;
  };
  const std::vector<Case> cases = {
      {100,
       {19, 20, 59, 60, 100, 120, -3},
       {"0-19", "20-39", "40-59", "60-79", "80+"},
       {2, 1, 1, 1, 2}},
      {0, {0, 79, 80}, {"0-19", "20-39", "40-59", "60-79", "80+"}, {1, 0, 0, 1, 1}},
      {-5, {}, {"0-19", "20-39", "40-59", "60-79", "80+"}, {0, 0, 0, 0, 0}},
      {50, {9, 10, 39, 40, 50}, {"0-9", "10-19", "20-29", "30-39", "40+"}, {1, 1, 0, 1, 2}},
      {3, {0, 1, 2, 3, 4, 9}, {"0-0", "1-1", "2-2", "3-3", "4+"}, {1, 1, 1, 1, 2}},
      {12, {2, 3, 11}, {"0-1", "2-3", "4-5", "6-7", "8+"}, {0, 2, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_total);
    const std::vector<ScoreBucket> b = BuildScoreDistribution(c.scores, c.max_total);
    // This must stop the test when it fails, because the loop below indexes five buckets whatever
    // the size is.
    ASSERT_EQ(b.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(b[i].label, c.labels[i]);
      EXPECT_EQ(b[i].count, c.counts[i]) << c.labels[i];
    }
  }
}

// Sets only what picking and printing weak questions needs. The rate and the counts are taken as
// given and are not checked against each other, and correct_count keeps its default, so a test
// that prints it has to set it.
QuestionStat Stat(const char* key, int answered, double rate, int wrong, const char* title = "") {
  QuestionStat s;
  s.key = key;
  s.title = title;
  s.answered_count = answered;
  s.correct_rate = rate;
  s.wrong_count = wrong;
  return s;
}

TEST(AnalyticsFigures, WeakQuestionsSkipUnanswered) {
  EXPECT_TRUE(PickWeakQuestions({Stat("a", 0, 0, 0)}, 10).empty());
  // Unanswered b has a rate of 0 and would compete for the first place if it were not skipped. Of
  // the rest, d comes first with the lowest rate. Questions a and c tie at 50, and c goes ahead
  // with 3 wrong against 2 (and 6 answered against 4), so the limit of 2 cuts off a.
  std::vector<QuestionStat> weak = PickWeakQuestions(
      {Stat("a", 4, 50, 2), Stat("b", 0, 0, 0), Stat("c", 6, 50, 3), Stat("d", 2, 0, 2)}, 2);
  ASSERT_EQ(weak.size(), 2u);
  EXPECT_EQ(weak[0].key, "d");
  EXPECT_EQ(weak[1].key, "c");
  std::vector<QuestionStat> many;
  // Twelve answered questions with different rates, two more than the limit lets through. They
  // share one key, so the 10 expected below also shows that equal keys are not merged.
  for (int i = 0; i < 12; ++i) many.push_back(Stat("k", 1, i, 0));
  EXPECT_EQ(PickWeakQuestions(many, kWeakQuestionLimit).size(), 10u);
}

// Which lists are null, which are [] and which are left out.
TEST(AnalyticsJSON, NullListsAndKeyOrder) {
  // Nothing but the head fields is set, which shows three kinds of empty. The distribution,
  // papers, questions and scoring points become null, weak_questions and tag_stats become [], and
  // unset extremes, task IDs, subject and filters lose their keys altogether. Counts and rates
  // stay in as 0.
  Report empty;
  empty.scope = kScopeSession;
  empty.session_id = 4;
  empty.title = "期末";
  empty.total_seats = 3;
  empty.absent_count = 3;
  const std::string empty_text =
      R"({"scope":"session","session_id":4,"title":"期末","total_seats":3,)"
      R"("examined_count":0,"absent_count":3,"objective_total":0,"objective_correct":0,)"
      R"("objective_correct_rate":0,"submissions_reviewed":0,"avg_score":0,)"
      R"("max_total_score":0,"pass_line":0,"pass_count":0,"fail_count":0,)"
      R"("score_distribution":null,"papers":null,"questions":null,"weak_questions":[],)"
      R"("tag_stats":[],"scoring_points":null})";
  EXPECT_EQ(web::DumpJSON(ToJSON(empty)), empty_text);
  EXPECT_EQ(ReportJSON(empty), empty_text);  // the reply, written without the tree

  // Fills the optional parts, so that every key which the empty report leaves out appears, except
  // session_id, which stays unset and must be missing from the key list below.
  Report r;
  r.scope = kScopeUpperSchool;
  r.exam_task_id = 8;
  r.upper_exam_task_id = 2;
  r.title = "会考";
  r.subject = "物理";
  r.grade_level = "初二";
  r.semester_name = "2025-2026上";
  r.min_score = 40;
  r.max_score = 95;
  r.score_distribution = {{"0-19", 1}};
  PaperReport p;
  p.question_bank_id = 5;
  r.papers = std::vector<PaperReport>{p};
  QuestionStat q = Stat("5:q1", 2, 50, 1, "电阻");
  q.item_id = 5;
  q.question_id = "q1";
  q.type = "fill_blank";
  q.scoring_point_id = "sp1";
  q.tags = {"电学"};
  q.tag_ids = {3};
  q.correct_count = 1;
  q.error_rate = 50;
  q.difficulty_preset = 0.4;
  q.difficulty_level = "medium";
  q.difficulty_auto = 0.55;
  q.difficulty_answered_count = 20;
  q.common_wrong_answers = {{"b1=铜", 1}};
  // A list that is set but empty must be written as [], unlike the unset list of the first report,
  // which is null. A client can tell "nothing kept" from "not given" by this.
  r.questions = std::vector<QuestionStat>{};  // a tag filter that kept none
  r.weak_questions = std::vector<QuestionStat>{q};
  // The empty second value has no key in the JSON expected at the end of this test, whereas the
  // zero counts of other entries are kept.
  r.scoring_points = {{"sp1", "", 2, 1, 1, 50}};
  r.school_breakdown = {{1, "S1", "一中", 10, 60, 70.5, 80, "2026-03-01T08:00:00Z"}};
  r.home_school_breakdown = {{"未填写", 2, 50, 0, 0}};
  r.semester_trend = {{"2025-2026上", 1, 10, 60, 70.5}};
  r.filter_home_school_name = "未填写";
  r.filter_school_id = 1;
  const ojson j = ToJSON(r);
  // The direct text and the dumped tree must agree byte for byte, which also covers the parts that
  // have no literal of their own below, such as home_school_breakdown.
  EXPECT_EQ(ReportJSON(r), web::DumpJSON(j));
  std::vector<std::string> keys;
  // The ordered JSON type iterates in insertion order, so this list checks the order of the keys
  // as well as their presence. max_score comes before min_score although the fields were set the
  // other way round.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"scope",
                                            "exam_task_id",
                                            "upper_exam_task_id",
                                            "title",
                                            "subject",
                                            "grade_level",
                                            "semester_name",
                                            "total_seats",
                                            "examined_count",
                                            "absent_count",
                                            "objective_total",
                                            "objective_correct",
                                            "objective_correct_rate",
                                            "submissions_reviewed",
                                            "avg_score",
                                            "max_score",
                                            "min_score",
                                            "max_total_score",
                                            "pass_line",
                                            "pass_count",
                                            "fail_count",
                                            "score_distribution",
                                            "papers",
                                            "questions",
                                            "weak_questions",
                                            "tag_stats",
                                            "scoring_points",
                                            "school_breakdown",
                                            "home_school_breakdown",
                                            "semester_trend",
                                            "filter_home_school_name",
                                            "filter_school_id"}));
  EXPECT_EQ(j["questions"], ojson::array());
  EXPECT_EQ(web::DumpJSON(j["weak_questions"][0]),
            R"({"key":"5:q1","item_id":5,"question_id":"q1","type":"fill_blank","title":"电阻",)"
            R"("scoring_point_id":"sp1","tags":["电学"],"tag_ids":[3],"answered_count":2,)"
            R"("correct_count":1,"wrong_count":1,"skipped_count":0,"correct_rate":50,)"
            R"("error_rate":50,"difficulty_preset":0.4,"difficulty_level":"medium",)"
            R"("difficulty_auto":0.55,"difficulty_answered_count":20,)"
            R"("common_wrong_answers":[{"answer":"b1=铜","count":1}]})");
  // Inside a paper, empty strings keep their keys, unlike the empty subject of the report itself.
  // An unset question list is null and the weak questions are [], as at the top level.
  EXPECT_EQ(web::DumpJSON(j["papers"][0]),
            R"({"question_bank_id":5,"paper_no":"","name":"","subject":"",)"
            R"("examined_count":0,"objective_total":0,"objective_correct":0,)"
            R"("objective_correct_rate":0,"questions":null,"weak_questions":[]})");
  EXPECT_EQ(web::DumpJSON(j["school_breakdown"]),
            R"([{"school_id":1,"school_code":"S1","school_name":"一中","examined_count":10,)"
            R"("objective_correct_rate":60,"avg_score":70.5,"pass_rate":80,)"
            R"("synced_at":"2026-03-01T08:00:00Z"}])");
  EXPECT_EQ(web::DumpJSON(j["semester_trend"]),
            R"([{"semester_name":"2025-2026上","exam_task_count":1,"examined_count":10,)"
            R"("objective_correct_rate":60,"avg_score":70.5}])");
  EXPECT_EQ(web::DumpJSON(j["scoring_points"]),
            R"([{"scoring_point_id":"sp1","objective_total":2,"correct_count":1,)"
            R"("wrong_count":1,"correct_rate":50}])");
}

// A title with a comma must be quoted, while the values joined with "|" need no quotes. Lists that
// are not set add no rows. The filter row belongs to the overview section but comes last, after
// the questions.
TEST(AnalyticsCSV, RowsInOrderWithQuoting) {
  Report r;
  r.scope = "session";
  r.session_id = 12;
  r.title = "期末,实操";
  r.total_seats = 3;
  r.examined_count = 2;
  r.absent_count = 1;
  r.avg_score = 75;
  r.filter_home_school_name = "未填写";
  QuestionStat q = Stat("5:q1", 2, 50, 1, "电阻");
  // The question row prints correct=1 from this field. It is not worked out from answered minus
  // wrong.
  q.correct_count = 1;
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

// An upper node's one-school view: every section the CSV knows, and none of the keys it leaves
// out (subject, extremes, tags, the papers' questions).
TEST(AnalyticsCSV, EverySectionOfAnUpperSchoolView) {
  Report r;
  r.scope = kScopeUpperSchool;
  r.exam_task_id = 8;
  r.upper_exam_task_id = 2;
  // The leading space is deliberate input: the expected row has the title in quotes although it
  // contains no comma.
  r.title = " 会考";
  r.subject = "物理";
  r.total_seats = 40;
  r.examined_count = 38;
  r.absent_count = 2;
  r.objective_correct_rate = 66.7;
  r.submissions_reviewed = 30;
  // Unrounded on purpose. The CSV only prints the figure, and the exact tie 71.25 comes out as
  // 71.2, not the 71.3 that Average's rule would give; 6.25 in the paper likewise prints as 6.2.
  // Figures therefore have to be rounded before they reach the report.
  r.avg_score = 71.25;
  r.max_score = 99;
  r.pass_count = 25;
  r.fail_count = 5;
  r.score_distribution = {{"0-19", 1}, {"80+", 9}};
  // The question bank ID becomes part of the section name, paper_5, which keeps the rows of
  // several papers apart.
  PaperReport p;
  p.question_bank_id = 5;
  p.paper_no = "P-5";
  p.name = "甲卷";
  p.examined_count = 38;
  p.objective_correct_rate = 6.25;
  p.questions = {Stat("9:q1", 1, 0, 1)};
  r.papers = std::vector<PaperReport>{p};
  r.scoring_points = {{"sp1", "电路", 4, 3, 1, 75}};
  r.tag_stats = std::vector<TagStat>{{3, "电学", 1, 4, 3, 1, 75}};
  // A school's row is keyed by its code, with the name moved into the value, while a home school's
  // row is keyed by its name. The sync time is not written.
  r.school_breakdown = {{1, "S1", "一中", 38, 66.7, 71.3, 83.3, "2026-03-01T08:00:00Z"}};
  r.home_school_breakdown = {{"二中", 38, 66.7, 71.3, 83.3}};
  r.filter_school_id = 1;
  EXPECT_EQ(WriteCSV(r),
            "section,key,value\n"
            "overview,scope,upper_school\n"
            "overview,title,\" 会考\"\n"
            "overview,exam_task_id,8\n"
            "overview,total_seats,40\n"
            "overview,examined_count,38\n"
            "overview,absent_count,2\n"
            "overview,objective_correct_rate,66.7\n"
            "overview,submissions_reviewed,30\n"
            "overview,avg_score,71.2\n"
            "overview,pass_count,25\n"
            "overview,fail_count,5\n"
            "score_distribution,0-19,1\n"
            "score_distribution,80+,9\n"
            "paper_5,paper_no,P-5\n"
            "paper_5,name,甲卷\n"
            "paper_5,examined,38\n"
            "paper_5,objective_correct_rate,6.2\n"
            "scoring_point,sp1,rate=75.0|correct=3|wrong=1\n"
            "school,S1,一中|examined=38|obj_rate=66.7|avg=71.3|pass=83.3\n"
            "home_school,二中,examined=38|obj_rate=66.7|avg=71.3|pass=83.3\n"
            "overview,filter_school_id,1\n");
}

}  // namespace
}  // namespace orvella::examanalytics
