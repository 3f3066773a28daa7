/*
 * Runs Rounds against the store to check what the decisions leave in submissions and disputes.
 * MakeExam builds one submission with two graders, AssignRound1 gives both of them work, and Mark
 * submits a score and resolves the round as a caller would. A fake recorder shows when a final
 * score is written back to learning. One test follows a double marking and its live re-marking,
 * the other a dispute until a final score closes it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/examplanning/exam_staff.h"
#include "internal/repository/examplanning/exam_task.h"
#include "internal/repository/grading/grading_disputes.h"
#include "internal/repository/grading/grading_refusal.h"
#include "internal/repository/identity/users.h"
#include "internal/repository/submissions/submission.h"
#include "internal/services/grading/queues/rounds.h"
#include "internal/services/learning/evidence/learning.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::grading {
namespace {

// Keeps every learning write-back it is asked for.
class FakeRecorder : public learning::Recorder {
 public:
  // Does nothing, since Rounds writes back submissions only.
  void RecordLearningFromClassQuiz(int64_t, int64_t, std::string_view, std::string_view) override {}
  void RecordLearningFromSubmission(int64_t id, std::optional<int64_t> score) override {
    calls.emplace_back(id, score);
  }
  std::vector<std::pair<int64_t, std::optional<int64_t>>> calls;
};

class GradingRoundsStore : public testing::StoreSuite {
 protected:
  GradingRoundsStore()
      : StoreSuite({"grading_disputes", "grading_assignments", "submissions", "exam_group_graders",
                    "exam_slots", "exam_groups", "exam_tasks"}) {}

  // A task whose one finished exam session holds one submitted submission; its graders.
  void MakeExam() {
    // The session must be tied to the task through the slot, because Resolve looks up the task by
    // the submission's session.
    task_ = repository::CreateExamTask(store(), "物理", "physics", "初三", {}).id;
    group_ = repository::CreateExamGroup(store(), task_, {.name = "一组"}).id;
    const testing::Classroom room = testing::BuildClassroom(
        store(), {.seats = 1, .terminals = false, .type = "exam", .status = "finished"});
    // Exam day links a slot to its session; these rows stand for it.
    pool().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, 1, $3)",
        task_, group_, room.session);
    const repository::Submission s =
        repository::GetOrCreateSubmissionBySeat(store(), room.session, "01", "");
    repository::FinishSubmissionRow(store(), room.session, s.device_id, std::nullopt);
    sub_ = s.id;
    // users_ is static and keeps counting across tests, so names do not repeat within a run: the
    // first MakeExam creates rs_grader_1 and rs_grader_2, the next one 3 and 4.
    for (int64_t* id : {&a_, &b_}) {
      const std::string name = "rs_grader_" + std::to_string(++users_);
      *id = repository::CreateUser(store(), name, "x", name, "grader", "", "", 0, 0).id;
      repository::AssignExamGrader(store(), task_, 0, *id, "grader", {});
    }
  }
  // Submit stores the mark but does not resolve anything; AfterMark must follow with the saved
  // assignment. The empty action and the grader role lead it to Resolve.
  void Mark(Rounds& rounds, int64_t user, int64_t score) {
    const int64_t id = pool()
                           .QueryRow(
                               "SELECT id FROM grading_assignments WHERE submission_id = $1"
                               " AND user_id = $2",
                               sub_, user)[0]
                           .as<int64_t>();
    const repository::GradingAssignment saved = rounds.Submit(id, user, score, "", "");
    rounds.AfterMark(saved, score, "", "", "");
  }
  std::pair<std::string, std::optional<int64_t>> State() {
    pg::Result r =
        pool().Query("SELECT grading_status, final_score FROM submissions WHERE id = $1", sub_);
    // A null final_score is read as nullopt, which tells "no score" from a score of 0.
    return {r[0][0].as<std::string>(),
            r[0][1].is_null() ? std::nullopt : std::optional<int64_t>(r[0][1].as<int64_t>())};
  }

  static inline int users_ = 0;
  int64_t task_ = 0, group_ = 0, sub_ = 0, a_ = 0, b_ = 0;
};

// The first mark, 70, waits for its partner, so nothing is written back yet. With 74 the two are 4
// apart, within the default threshold, and (70 + 74) / 2 = 72 becomes final.
TEST_F(GradingRoundsStore, AFinalScoreIsWrittenBackAndALiveRemarkReopensIt) {
  MakeExam();
  FakeRecorder learning;
  Rounds rounds(store(), learning);
  // One submission for two graders under double marking makes two assignments.
  ASSERT_EQ(rounds.AssignRound1(task_, 0), 2);
  Mark(rounds, a_, 70);
  EXPECT_TRUE(learning.calls.empty());
  Mark(rounds, b_, 74);
  EXPECT_EQ(State(), std::make_pair(std::string("finalized"), std::optional<int64_t>(72)));
  ASSERT_EQ(learning.calls.size(), 1u);
  EXPECT_EQ(learning.calls[0], std::make_pair(sub_, std::optional<int64_t>(72)));

  // Post-exam grading takes a mark once; live grading takes it again and reopens the round.
  EXPECT_THROW(Mark(rounds, b_, 90), repository::GradingRefusal);
  repository::UpdateExamTaskGradingConfig(store(), task_, "live", 5, 30, std::nullopt, "double",
                                          std::nullopt);
  // Grader b_'s 74 becomes 90, now 20 away from 70, so the reopened submission goes to round 2 and
  // loses its final score.
  Mark(rounds, b_, 90);
  EXPECT_EQ(State(), std::make_pair(std::string("round2"), std::optional<int64_t>()));
  // Still the single earlier call: reopening sends nothing to the recorder.
  EXPECT_EQ(learning.calls.size(), 1u);
}

// The dispute is created before round 1 is handed out, so that the assignment pulls the submission
// back and the lift has something to do.
TEST_F(GradingRoundsStore, APendingDisputeHoldsItsSubmissionInRoundTwoUntilTheFinalScore) {
  MakeExam();
  FakeRecorder learning;
  Rounds rounds(store(), learning);
  const repository::GradingDispute d =
      repository::CreateGradingDispute(store(), sub_, a_, "score", "复核");
  EXPECT_EQ(State().first, "round2");
  // Work handed out for round 1 afterwards drops it below round 2; the lift brings it back,
  // only for the task and room group it lies in.
  ASSERT_EQ(rounds.AssignRound1(task_, 0), 2);
  EXPECT_EQ(State().first, "round1");
  // A foreign group or task id must lift nothing; the returned number counts the submissions
  // brought back to round 2.
  EXPECT_EQ(repository::EnsurePendingDisputesOpenRound2(store(), task_, group_ + 1000), 0);
  EXPECT_EQ(repository::EnsurePendingDisputesOpenRound2(store(), task_ + 1000, 0), 0);
  EXPECT_EQ(State().first, "round1");
  EXPECT_EQ(repository::EnsurePendingDisputesOpenRound2(store(), task_, group_), 1);
  EXPECT_EQ(State().first, "round2");
  // Already in round 2, so a repeated lift finds nothing to change.
  EXPECT_EQ(repository::EnsurePendingDisputesOpenRound2(store(), task_, 0), 0);

  // Finalizes directly without any mark, which leads FinalNoteForRole to its general text.
  rounds.Finalize(sub_, 66, b_, "", "复核定稿");
  const repository::GradingDispute after = repository::GetGradingDispute(store(), d.id);
  EXPECT_EQ(after.status, "resolved");
  EXPECT_EQ(after.resolved_by, b_);
  EXPECT_EQ(after.resolution_note, "成绩已定稿，复核自动结案");  // b_ has marked nothing
  // The dispute is no longer pending, so it cannot pull the finalized submission back into round
  // 2.
  EXPECT_EQ(repository::EnsurePendingDisputesOpenRound2(store(), task_, 0), 0);
}

}  // namespace
}  // namespace orvella::grading
