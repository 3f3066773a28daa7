#include "internal/services/grading/queues/rounds.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvella::grading {
namespace {

using repository::GradingAssignment;
using Kind = RoundDecision::Kind;

// An assignment of `role` by user `user`: marked with `score` unless the status says otherwise.
GradingAssignment A(const std::string& role, int64_t user, std::optional<int64_t> score,
                    const std::string& status = "submitted") {
  GradingAssignment a;
  a.role = role;
  a.user_id = user;
  a.score = score;
  a.status = status;
  a.rubric_scores = "{\"u\":" + std::to_string(user) + "}";
  return a;
}

repository::GradingConfig Config(const std::string& policy, int threshold = 5) {
  repository::GradingConfig c;
  c.review_policy = policy;
  c.score_threshold = threshold;
  return c;
}

TEST(GradingDecision, RoundsResolveByTheirFirstTwoMarks) {
  struct Case {
    const char* name;
    std::vector<GradingAssignment> round;
    int round_no;
    repository::GradingConfig config;
    Kind kind;
    int64_t score;
    std::string comment;
    int next_round;
    int64_t decided_by;
  };
  const std::vector<Case> cases = {
      {"agreeing marks give their mean",
       {A("grader", 1, 70), A("grader", 2, 75)},
       1,
       Config("double"),
       Kind::kFinalize,
       72,
       kCommentMean,
       0,
       2},
      {"marks just inside the threshold",
       {A("grader", 1, 80), A("grader", 2, 85)},
       1,
       Config("double"),
       Kind::kFinalize,
       82,
       kCommentMean,
       0,
       2},
      {"marks beyond the threshold open round 2",
       {A("grader", 1, 70), A("grader", 2, 76)},
       1,
       Config("double"),
       Kind::kOpenRound,
       0,
       "",
       2,
       2},
      {"a wider threshold lets them agree",
       {A("grader", 1, 70), A("grader", 2, 76)},
       1,
       Config("double", 10),
       Kind::kFinalize,
       73,
       kCommentMean,
       0,
       2},
      {"arbitrators disagreeing open round 3",
       {A("arbitrator", 3, 60), A("arbitrator", 4, 90)},
       2,
       Config("double"),
       Kind::kOpenRound,
       0,
       "",
       3,
       4},
      {"round 3 disagreeing stays in round 3",
       {A("chief", 5, 60), A("chief", 6, 90)},
       3,
       Config("double"),
       Kind::kOpenRound,
       0,
       "",
       3,
       6},
      {"one mark under double marking waits",
       {A("grader", 1, 70), A("grader", 2, std::nullopt, "pending")},
       1,
       Config("double"),
       Kind::kNone,
       0,
       "",
       0,
       1},
      {"one mark under single marking is final",
       {A("grader", 1, 64)},
       1,
       Config("single"),
       Kind::kFinalize,
       64,
       kCommentSingle,
       0,
       1},
      {"single marking in round 2 waits for two",
       {A("arbitrator", 3, 64)},
       2,
       Config("single"),
       Kind::kNone,
       0,
       "",
       0,
       3},
      {"the chief's only mark is final",
       {A("chief", 5, 91)},
       3,
       Config("double"),
       Kind::kFinalize,
       91,
       kCommentChiefFinal,
       0,
       5},
      {"a mark without a score does not count",
       {A("grader", 1, std::nullopt), A("grader", 2, 70)},
       1,
       Config("double"),
       Kind::kNone,
       0,
       "",
       0,
       2},
      {"cancelled marks do not count",
       {A("grader", 1, 70, "cancelled"), A("grader", 2, 90)},
       1,
       Config("double"),
       Kind::kNone,
       0,
       "",
       0,
       2},
      {"only the first two marks decide",
       {A("grader", 1, 70), A("grader", 2, 72), A("grader", 7, 10)},
       1,
       Config("double"),
       Kind::kFinalize,
       71,
       kCommentMean,
       0,
       7},
      {"nothing marked",
       {A("grader", 1, std::nullopt, "pending")},
       1,
       Config("single"),
       Kind::kNone,
       0,
       "",
       0,
       0},
  };
  for (const Case& c : cases) {
    const RoundDecision d = DecideRound(c.round, c.round_no, c.config);
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind == Kind::kFinalize) {
      EXPECT_EQ(d.score, c.score) << c.name;
      EXPECT_EQ(d.comment, c.comment) << c.name;
    }
    if (c.kind == Kind::kOpenRound) {
      EXPECT_EQ(d.next_round, c.next_round) << c.name;
    }
    if (c.decided_by != 0) {
      EXPECT_EQ(d.decided_by, c.decided_by) << c.name;
      EXPECT_EQ(d.rubric_scores, "{\"u\":" + std::to_string(c.decided_by) + "}") << c.name;
    }
  }
}

TEST(GradingDecision, RoundOneRotatesOverTheGraders) {
  using Pairs = std::vector<std::pair<int64_t, int64_t>>;
  const std::vector<int64_t> abc = {101, 102, 103};
  struct Case {
    const char* name;
    std::vector<int64_t> queue;
    std::set<int64_t> covered;
    std::vector<int64_t> graders;
    int per_submission;
    Pairs want;
  };
  const std::vector<Case> cases = {
      {"double marking",
       {1, 2, 3},
       {},
       abc,
       2,
       {{1, 101}, {1, 102}, {2, 102}, {2, 103}, {3, 103}, {3, 101}}},
      {"single marking", {1, 2, 3}, {}, abc, 1, {{1, 101}, {2, 102}, {3, 103}}},
      {"one grader takes each once", {1, 2}, {}, {101}, 2, {{1, 101}, {2, 101}}},
      {"covered submissions are passed over and the rotation restarts",
       {1, 2, 3},
       {1},
       abc,
       1,
       {{2, 101}, {3, 102}}},
      {"no graders", {1, 2}, {}, {}, 2, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanRound1(c.queue, c.covered, c.graders, c.per_submission), c.want) << c.name;
  }
}

TEST(GradingDecision, FinalNotesNameTheDecidingRole) {
  EXPECT_EQ(FinalNoteForRole("chief"), "主审已定稿");
  EXPECT_EQ(FinalNoteForRole("grader"), "评卷已定稿");
  EXPECT_EQ(FinalNoteForRole("arbitrator"), "仲裁员已定稿");
  EXPECT_EQ(FinalNoteForRole(""), "成绩已定稿，复核自动结案");
}

}  // namespace
}  // namespace orvella::grading
