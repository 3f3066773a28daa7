/*
 * Checks the parsing of the "days" query value and the JSON reply forms of the teaching figures.
 * Records are filled by hand and converted directly, with no store or server involved. Where the
 * whole dumped text is compared, the key order, the number formats and the defaults of untouched
 * fields are all pinned, so renaming or reordering a key breaks these tests.
 */
#include "internal/features/identity/login/handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/identity/teaching_stats.h"

namespace orvella::features::identity::login {
namespace {

using web::ojson;

TEST(Days, DecimalNonNegativeElseZero) {
  struct Case {
    std::string query;
    int64_t want;
  };
  // The whole value has to be a number: "7d" and "%207" (a blank before the 7 once decoded) give
  // 0, not 7. Twenty nines do not fit in int64_t and also give 0 rather than the largest value.
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"days=", 0},
                                         {"days=7", 7},
                                         {"days=0", 0},
                                         {"days=-3", 0},
                                         {"days=abc", 0},
                                         {"days=7d", 0},
                                         {"days=%207", 0},
                                         {"days=99999999999999999999", 0},
                                         {"days=36500", 36500},
                                         {"other=5&days=12", 12}}) {
    web::Request req;
    req.raw_query = c.query;
    web::Response res;
    web::Context ctx(req, res);
    EXPECT_EQ(Days(ctx), c.want) << c.query;
  }
}

// With ended false the three optional fields stay unset. Fields not assigned here keep the
// record's defaults, which the full dump below shows as 0 or "".
repository::UserRecentExamScoreRow Exam(bool ended) {
  repository::UserRecentExamScoreRow r;
  r.session_id = 9;
  r.title = "Quiz";
  if (ended) {
    // The 123456 microseconds after second 1714557845 must vanish from the reply, which reads
    // 10:04:05Z without a fraction.
    r.ended_at = std::chrono::system_clock::time_point(std::chrono::microseconds(1714557845123456));
    r.max_score = 80;
    r.min_score = 60;
  }
  return r;
}

TEST(TeachingJSON, RecentExamScoresLeaveOutWhatIsAbsent) {
  ojson with = ToJSON(Exam(true));
  ojson without = ToJSON(Exam(false));
  EXPECT_FALSE(without.contains("ended_at"));
  EXPECT_FALSE(without.contains("max_score"));
  EXPECT_FALSE(without.contains("min_score"));
  std::string ended = with["ended_at"].get<std::string>();
  EXPECT_EQ(ended.size(), 20u) << ended;  // whole seconds, UTC
  EXPECT_EQ(ended.back(), 'Z');
  EXPECT_EQ(ended, "2024-05-01T10:04:05Z");
  // The average is a floating-point value and prints as 0.0, while the highest and lowest scores
  // are integers and print as 80 and 60.
  EXPECT_EQ(with.dump(),
            R"({"session_id":9,"title":"Quiz","experiment_id":0,"experiment_name":"",)"
            R"("ended_at":"2024-05-01T10:04:05Z","avg_score":0.0,"max_score":80,"min_score":60,)"
            R"("scored_count":0,"submit_count":0})");
}

TEST(TeachingJSON, ExperimentDetail) {
  repository::UserTeachingExperimentDetail never;
  never.experiment_id = 4;
  never.experiment_name = "Delta";
  ojson j = ToJSON(never);
  // A detail without exam scores still carries the key, with [] rather than null.
  EXPECT_TRUE(j["recent_exam_scores"].is_array() && j["recent_exam_scores"].empty());
  EXPECT_EQ(j.begin().key(), "experiment_id");

  never.recent_exam_scores = {Exam(false)};
  EXPECT_EQ(ToJSON(never)["recent_exam_scores"][0]["title"], "Quiz");
}

TEST(TeachingJSON, TeacherWithoutSessions) {
  repository::UserTeachingStats s;
  // A negative window is written out unchanged: turning it into 0 is the work of Days, not of the
  // reply form.
  s.days = -5;
  EXPECT_EQ(ToJSON(s).dump(),
            R"({"overview":{"lesson_session_count":0,"finished_lesson_count":0,)"
            R"("total_duration_minutes":0.0,"submission_count":0,"completion_rate":0.0},)"
            R"("by_experiment":[],"recent_exam_scores":[],"days":-5})");
}

TEST(TeachingJSON, ExperimentRowsInOrder) {
  repository::UserTeachingStats s;
  repository::UserTeachingExperimentRow row;
  row.experiment_id = 3;
  row.experiment_name = "Alpha";
  // Set from an integer but printed as 165.0, because the field is floating-point.
  row.duration_minutes = 165;
  s.by_experiment = {row};
  s.recent_exam_scores = {Exam(true)};
  ojson j = ToJSON(s);
  EXPECT_EQ(j["by_experiment"][0].dump(),
            R"({"experiment_id":3,"experiment_name":"Alpha","subject":"","session_count":0,)"
            R"("finished_count":0,"duration_minutes":165.0,"submission_count":0,)"
            R"("exam_session_count":0,"exam_finished_count":0,"exam_avg_score":0.0,)"
            R"("exam_scored_count":0})");
  EXPECT_EQ(j["recent_exam_scores"].size(), 1u);
}

}  // namespace
}  // namespace orvella::features::identity::login
