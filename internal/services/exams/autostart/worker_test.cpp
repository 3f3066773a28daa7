/*
 * Runs the worker on a test database, with doubles in place of the timer, pusher, streams and
 * recordings that note the sessions they are given. DueExam inserts the rows that make a session
 * due, and Wired ties a Worker to the fixture's doubles. One test calls Tick directly and compares
 * its result with the doubles' notes and the stored statuses; the other lets a fake clock drive
 * the ticker.
 */
#include "internal/services/exams/autostart/worker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/repository/sessions/session.h"
#include "internal/runtime/jobticker/testing_clock.h"
#include "internal/services/exams/timer/testing_reports.h"
#include "internal/services/media/mediaserver/testing_streams.h"
#include "internal/services/media/push/testing_pusher.h"
#include "internal/services/media/recorder/testing_recordings.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::examscheduler {
namespace {

class WatchedTimer : public examtimer::Timer {
 public:
  std::vector<std::string> armed;  // "<id>:<status>" of the records given
  void Schedule(const repository::Session& s) override {
    // Noting the status with the ID shows that the timer gets the record after the session was set
    // running, not the pending one.
    armed.push_back(std::to_string(s.id) + ":" + s.status);
  }
  void Cancel(int64_t) override {}
  void ScheduleSeat(const repository::Session&, const repository::SessionDevice&) override {}
  void CancelSeat(int64_t, std::string_view) override {}
  void OnSeatSubmitted(int64_t, std::string_view) override {}
};

class WatchedPusher : public push::StubPusher {
 public:
  std::vector<int64_t> started;
  push::PushStats SessionStarted(const repository::Session& s) override {
    started.push_back(s.id);
    return {};
  }
};

// The streams fail: the start stands and the later steps still run.
class FailingStreams : public media::StubStreams {
 public:
  std::vector<int64_t> started;
  void OnSessionStart(int64_t id, const media::CancelCheck&) override {
    // The ID is noted before the throw, so a test can tell that this step was reached even though
    // it failed.
    started.push_back(id);
    throw std::runtime_error("media server down");
  }
};

class WatchedRecordings : public recorder::StubRecordings {
 public:
  std::vector<int64_t> ensured;
  void EnsureSessionRecordings(int64_t id) override { ensured.push_back(id); }
};

class ExamAutoStartWorker : public testing::StoreSuite {
 protected:
  ExamAutoStartWorker()
      : StoreSuite({"exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "session_devices", "sessions", "labs"}) {}

  // A pending exam in a new room (or `lab`), held by a due slot of a new task.
  static int64_t DueExam(int64_t lab = 0) {
    if (lab == 0) {
      // A new room per call keeps the exams from blocking one another; passing an earlier exam's
      // room sets up the conflict on purpose.
      lab = pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
    }
    const int64_t session =
        pool()
            .QueryRow(
                "INSERT INTO sessions (session_type, status, title, lab_id, duration_minutes)"
                " VALUES ('exam', 'pending', 'E', $1, 30) RETURNING id",
                lab)[0]
            .as<int64_t>();
    // Task, group and slot go in as one statement, each taking its parent's ID from RETURNING. The
    // session is inserted before them because the slot stores its ID. A planned start one minute
    // before the database's now() makes the slot due at once.
    pool().Exec(
        "WITH t AS (INSERT INTO exam_tasks (name, status) VALUES ('T', 'scheduled') RETURNING id),"
        " g AS (INSERT INTO exam_groups (exam_task_id, lab_id) SELECT id, $2 FROM t RETURNING id,"
        " exam_task_id)"
        " INSERT INTO exam_slots (exam_task_id, exam_group_id, status, session_id,"
        " scheduled_start_at) SELECT exam_task_id, id, 'session_created', $1,"
        " now() - interval '1 minute' FROM g",
        session, lab);
    return session;
  }
  static std::string Status(int64_t session) {
    return pool()
        .QueryRow("SELECT status FROM sessions WHERE id = $1", session)[0]
        .as<std::string>();
  }

  WatchedTimer timer_;
  WatchedPusher push_;
  FailingStreams media_;
  WatchedRecordings recordings_;
  nodesync::StubReports sync_;
  Worker Wired(int batch = kDefaultBatch) {
    // The Worker refers to the fixture's members, so it is usable only while the fixture lives;
    // copies of it report to the same doubles.
    return Worker{.store = store(),
                  .push = push_,
                  .exam_timer = timer_,
                  .media = media_,
                  .recorder = recordings_,
                  .sync = sync_,
                  .batch = batch};
  }
};

TEST_F(ExamAutoStartWorker, TickStartsDueSessionsWithTheirFollowUpSteps) {
  const int64_t a = DueExam();
  const int64_t b = DueExam();
  // Two due exams of one room: the first starts, the second then waits for the room.
  const int64_t lab =
      pool().QueryRow("SELECT lab_id FROM sessions WHERE id = $1", b)[0].as<int64_t>();
  // Each call plans its start one minute before its own now(), so the order of creation is also
  // the order of planned starts: a, b, then this one. A batch of 2 therefore takes a and b.
  const int64_t same_room = DueExam(lab);

  EXPECT_EQ(Wired(2).Tick(), (std::vector<int64_t>{a, b})) << "a batch of 2";
  EXPECT_EQ(timer_.armed, (std::vector<std::string>{std::to_string(a) + ":running",
                                                    std::to_string(b) + ":running"}));
  EXPECT_EQ(push_.started, (std::vector<int64_t>{a, b}));
  EXPECT_EQ(media_.started, (std::vector<int64_t>{a, b}));
  // The recordings come after the streams in the start, so seeing both IDs here proves that the
  // exception neither undid the start nor cut it short.
  EXPECT_EQ(recordings_.ensured, (std::vector<int64_t>{a, b})) << "after the streams failed";
  // The slot began as session_created and its task as scheduled; the joined text checks both
  // changes at once.
  EXPECT_EQ(pool()
                .QueryRow("SELECT string_agg(sl.status || '/' || t.status, ',') FROM exam_slots sl"
                          " JOIN exam_tasks t ON t.id = sl.exam_task_id WHERE sl.session_id = $1",
                          a)[0]
                .as<std::string>(),
            "running/active");

  // This pass uses the default batch of 20, so the batch size cannot be what holds the third exam
  // back: b is still running in its room.
  EXPECT_TRUE(Wired().Tick().empty()) << "the busy room's exam is not due";
  EXPECT_EQ(Status(same_room), "pending");
}

TEST_F(ExamAutoStartWorker, TaskTicksEachIntervalUntilStopped) {
  jobticker::FakeClock clock;
  std::unique_ptr<jobticker::Ticker> task = Start(Wired(), clock, std::chrono::seconds(60));
  // The exam is already due when inserted, so it stays pending only for as long as no tick has
  // run.
  const int64_t first = DueExam();
  clock.Advance(std::chrono::seconds(59));
  EXPECT_EQ(Status(first), "pending") << "the first tick comes one interval after the start";
  // Second 60 completes the interval; together with the 59 before it, this pins the exact moment
  // of the first tick.
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(Status(first), "running");

  // The first exam is still running, but this one gets a room of its own and so is free to start
  // at the next tick.
  const int64_t second = DueExam();
  clock.Advance(std::chrono::seconds(60));
  EXPECT_EQ(Status(second), "running");

  task->Stop();
  const int64_t third = DueExam();
  // Ten intervals of 60 seconds pass with a due exam waiting, so a ticker still alive after Stop
  // would have started it.
  clock.Advance(std::chrono::seconds(600));
  EXPECT_EQ(Status(third), "pending");
}

}  // namespace
}  // namespace orvella::examscheduler
