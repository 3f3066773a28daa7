// What the task-wide exam endpoints report upward, with a recording stand-in of the reports.
#include "internal/features/examday/confirm/milestones.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/services/exams/timer/testing_reports.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/suites.h"

namespace orvella::features::examday::confirm {
namespace {

// Checks which reports go out, and in what order, using a fake that records each call and can fail
// on demand. The fake stores the call before it throws, so a test sees the attempt as well as the
// fact that the code carried on. The fixture adds session rows and links them to seeded slots,
// which is what the finished-session report reads.
class RecordingReports : public nodesync::StubReports {
 public:
  void NotifySessionFinished(int64_t session_id) override { finished.push_back(session_id); }
  void NotifyExamExecutionProgress(int64_t task_id, std::string_view milestone) override {
    milestones.push_back(std::to_string(task_id) + ":" + std::string(milestone));
    if (fail_milestones) throw std::runtime_error("upper node unreachable");
  }
  void NotifyExamAnalytics(int64_t task_id) override {
    pushed.push_back(task_id);
    throw std::runtime_error("sync not enabled");
  }
  bool fail_milestones = false;
  std::vector<std::string> milestones;
  std::vector<int64_t> finished;
  std::vector<int64_t> pushed;
};

class ExamMilestones : public testing::StoreSuite {
 protected:
  ExamMilestones() : StoreSuite({"exam_slots", "exam_groups", "exam_tasks", "sessions", "labs"}) {}

  int64_t Session(int64_t lab, const std::string& status) {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, title, status, session_type)"
            " VALUES ($1, '场次', $2, 'exam') RETURNING id",
            lab, status)[0]
        .as<int64_t>();
  }
  // Links by update because the slot is seeded without a session; a slot never passed here keeps
  // none.
  void Attach(int64_t slot, int64_t session) {
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, session);
  }
};

TEST_F(ExamMilestones, EndReportsEveryFinishedSlotSessionAndPushesTheAnalyticsWhateverFails) {
  const int64_t task = testing::SeedExamTask(pool(), "finished");
  const int64_t lab = testing::SeedExamLab(pool(), 2);
  const int64_t group = testing::SeedExamGroup(pool(), task, "一组", lab);
  const int64_t ended_now = Session(lab, "finished");
  const int64_t ended_before = Session(lab, "finished");
  const int64_t still_running = Session(lab, "running");
  // Slot 1 gets the session inserted second and slot 2 the one inserted first, so the expected
  // list below follows slot order and not insertion order.
  Attach(testing::SeedExamSlot(pool(), task, group, 1), ended_before);
  Attach(testing::SeedExamSlot(pool(), task, group, 2), ended_now);
  Attach(testing::SeedExamSlot(pool(), task, group, 3), still_running);
  testing::SeedExamSlot(pool(), task, group, 4);  // no session

  RecordingReports sync;
  sync.fail_milestones = true;  // a failing milestone stops nothing that follows
  ReportFinished(sync, store(), task);

  EXPECT_EQ(sync.milestones, std::vector<std::string>{std::to_string(task) + ":finished"});
  // Slot 3 is missing because its session is still running, slot 4 because it has none. The list
  // is filled although the milestone threw before it.
  EXPECT_EQ(sync.finished, (std::vector<int64_t>{ended_before, ended_now}));
  // The fake's analytics call throws every time, so reaching this line also shows that the
  // exception did not leave ReportFinished.
  EXPECT_EQ(sync.pushed, std::vector<int64_t>{task});
}

// Task 7 is never seeded: these two reports take no store, so the id is simply passed on into
// "7:scheduled" and "7:examining".
TEST_F(ExamMilestones, ConfirmAndStartReportTheirOwnMilestoneOnly) {
  RecordingReports sync;
  ReportScheduled(sync, 7);
  ReportExamining(sync, 7);
  EXPECT_EQ(sync.milestones, (std::vector<std::string>{"7:scheduled", "7:examining"}));
  EXPECT_TRUE(sync.finished.empty());
  EXPECT_TRUE(sync.pushed.empty());
}

}  // namespace
}  // namespace orvella::features::examday::confirm
