#include "internal/services/exams/scoresummaries/worker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/runtime/jobticker/testing_clock.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::summaryworker {
namespace {

class ScoreSummaryWorker : public testing::StoreSuite {
 protected:
  ScoreSummaryWorker()
      : StoreSuite({"exam_task_analytics_cache", "exam_score_summary", "exam_candidates",
                    "exam_slots", "exam_groups", "exam_tasks", "session_exam_answers",
                    "submissions", "sessions", "seats", "labs"}) {}

  // A task marked for a refresh, with one room group, one slot and its session holding one
  // handed-in sheet scored `score`, and a stale summary row.
  int64_t MarkedTask(int score = 75) {
    const int64_t task = testing::SeedExamTask(pool(), "finished");
    const int64_t lab = testing::SeedExamLab(pool(), 1);
    const int64_t group = testing::SeedExamGroup(pool(), task, "一组", lab);
    const int64_t slot = testing::SeedExamSlot(pool(), task, group, 1);
    const int64_t s = pool()
                          .QueryRow(
                              "INSERT INTO sessions (lab_id, title, status, session_type)"
                              " VALUES ($1, 'E', 'finished', 'exam') RETURNING id",
                              lab)[0]
                          .as<int64_t>();
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, s);
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status, submitted_at)"
        " SELECT $1, id, 'dev-1', 'submitted', now() FROM seats WHERE lab_id = $2",
        s, lab);
    pool().Exec(
        "INSERT INTO submissions (session_id, device_id, status, score)"
        " VALUES ($1, 'dev-1', 'reviewed', $2)",
        s, score);
    pool().Exec("INSERT INTO exam_score_summary (exam_task_id, class_name) VALUES ($1, '旧')",
                task);
    pool().Exec("UPDATE exam_tasks SET summary_refresh_pending = TRUE WHERE id = $1", task);
    return task;
  }
  bool Pending(int64_t task) {
    return pool()
        .QueryRow("SELECT summary_refresh_pending FROM exam_tasks WHERE id = $1", task)[0]
        .as<bool>();
  }
  std::string Summary(int64_t task) {
    return pool()
        .QueryRow(
            "SELECT COALESCE(string_agg(class_name || ':' || submitted_count, ','), '')"
            " FROM exam_score_summary WHERE exam_task_id = $1",
            task)[0]
        .as<std::string>();
  }
  // The cached report's scope and examined count, "" without a row.
  std::string Cached(int64_t task) {
    const pg::Result r = pool().Query(
        "SELECT (report_json->>'scope') || ':' || (report_json->>'examined_count')"
        " FROM exam_task_analytics_cache WHERE exam_task_id = $1",
        task);
    return r.empty() ? "" : r[0][0].as<std::string>();
  }
};

TEST_F(ScoreSummaryWorker, FiveLowestTasksATickThenTheRest) {
  std::vector<int64_t> tasks;
  for (int i = 0; i < 7; ++i) tasks.push_back(MarkedTask());
  const int64_t untouched = testing::SeedExamTask(pool(), "finished");

  const Worker w{.store = store(), .log = false};
  EXPECT_EQ(w.Tick(), std::vector<int64_t>(tasks.begin(), tasks.begin() + 5));
  for (size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Pending(tasks[i]), i >= 5);
    EXPECT_EQ(Summary(tasks[i]), i < 5 ? "未填写:1" : "旧:0");
    EXPECT_EQ(Cached(tasks[i]), i < 5 ? "exam_task:1" : "");
  }
  EXPECT_EQ(w.Tick(), (std::vector<int64_t>{tasks[5], tasks[6]}));
  EXPECT_EQ(Cached(tasks[6]), "exam_task:1");
  EXPECT_TRUE(w.Tick().empty());
  EXPECT_EQ(Cached(untouched), "") << "a task not marked is never touched";
}

// A task whose rebuild fails keeps its mark and its rows, still gets its cached report, and does
// not hold up the tasks after it; the next tick takes it again.
TEST_F(ScoreSummaryWorker, FailedRebuildIsRetriedNextTick) {
  const int64_t broken = MarkedTask();
  const int64_t fine = MarkedTask();
  const Worker w{.store = store(), .log = false};
  {
    testing::FailingWrites fail(pool(), "exam_tasks", "UPDATE",
                                "NEW.id = " + std::to_string(broken));
    EXPECT_EQ(w.Tick(), (std::vector<int64_t>{broken, fine}));
  }
  EXPECT_TRUE(Pending(broken));
  EXPECT_EQ(Summary(broken), "旧:0");
  EXPECT_EQ(Cached(broken), "exam_task:1");
  EXPECT_FALSE(Pending(fine));
  EXPECT_EQ(Summary(fine), "未填写:1");

  EXPECT_EQ(w.Tick(), (std::vector<int64_t>{broken}));
  EXPECT_FALSE(Pending(broken));
  EXPECT_EQ(Summary(broken), "未填写:1");
}

TEST_F(ScoreSummaryWorker, TicksOneIntervalApartOnItsClock) {
  jobticker::FakeClock clock;
  const int64_t first = MarkedTask();
  auto task = Start(Worker{.store = store(), .log = false}, clock, std::chrono::milliseconds(0));
  clock.Advance(kDefaultInterval - std::chrono::seconds(1));
  EXPECT_TRUE(Pending(first)) << "no tick before the first interval";
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(Pending(first));

  const int64_t second = MarkedTask();
  clock.Advance(kDefaultInterval - std::chrono::seconds(1));
  EXPECT_TRUE(Pending(second));
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(Pending(second));

  task->Stop();
  const int64_t third = MarkedTask();
  clock.Advance(kDefaultInterval * 3);
  EXPECT_TRUE(Pending(third)) << "no tick after Stop";
}

// A tick that outlasts the interval is followed by one more at once, the ticks that fell due
// meanwhile counting as one; the ticks after it keep to the grid.
TEST_F(ScoreSummaryWorker, ALongTickIsFollowedByOneAtOnce) {
  using std::chrono::seconds;
  struct Case {
    const char* name;
    seconds cost;
    std::vector<seconds> starts;
  };
  const std::vector<Case> cases = {
      {"quick ticks keep the rhythm",
       seconds(10),
       {seconds(100), seconds(200), seconds(300), seconds(400), seconds(500), seconds(600)}},
      // the tick at 100 runs until 350: 200 and 300 fell due, one tick runs at 350 (until 600),
      // 400 and 500 fell due, one runs at 600
      {"ticks of 250 s", seconds(250), {seconds(100), seconds(350), seconds(600)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobticker::FakeClock clock(jobticker::FakeClock::TimePoint(std::chrono::hours(1000)), c.cost);
    auto task = Start(Worker{.store = store(), .log = false}, clock, seconds(100));
    clock.Advance(seconds(650));
    EXPECT_EQ(clock.Starts(), c.starts);
  }
}

}  // namespace
}  // namespace orvella::summaryworker
