// The exam timers and the exam auto-start worker in a running server with short intervals: a
// pending exam session starts at its slot's planned start, a timed exam ends when its time is
// up, a timer armed before another server extended or paused the exam ends nothing early, a
// seat whose personal time is over is handed in by the sweep, and a restart in the middle of an
// exam arms its timer again.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

class ExamTimersServer : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer({.extra_yaml = "exam:\n  timer_sweep_sec: 1\n  auto_start_interval_sec: 1\n"});
  }

  static std::string Text(const std::string& sql, int64_t id) {
    pg::Result r = Db().Query(sql, id);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }
  static std::string SessionStatus(int64_t id) {
    return Text("SELECT status FROM sessions WHERE id = $1", id);
  }
  static bool Finished(int64_t id) { return SessionStatus(id) == "finished"; }
  // A slot of a new exam task holding the session in its own column, planned to start at the
  // given SQL time, as schedule confirmation leaves it (the confirmation is not what this test
  // is about, so the rows are written directly).
  static int64_t DueSlot(int64_t session, int64_t lab, const std::string& start) {
    const int64_t task =
        Db().QueryRow(
                "INSERT INTO exam_tasks (name, status) VALUES ('期末实操', 'scheduled')"
                " RETURNING id")[0]
            .as<int64_t>();
    const int64_t group = Db().QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id)"
                                  " VALUES ($1, $2) RETURNING id",
                                  task, lab)[0]
                              .as<int64_t>();
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, status, session_id,"
            " scheduled_start_at) VALUES ($1, $2, 'session_created', $3, " +
                start + ") RETURNING id",
            task, group, session)[0]
        .as<int64_t>();
  }
  // Moves a running session's start back so that `left_seconds` of its 30 minutes remain
  // (no start through the store writes a start time in the past).
  static void LeaveSeconds(int64_t session, int left_seconds) {
    Db().Exec(
        "UPDATE sessions SET duration_minutes = 30,"
        " started_at = now() - interval '30 minutes' + make_interval(secs => $2)"
        " WHERE id = $1",
        session, left_seconds);
  }
  // Arms this server's timer of a running exam with `left_seconds` to go: the start moved back,
  // then a pause and a resume, which arms the timer with what is left.
  static void ArmWithSecondsLeft(int64_t session, int left_seconds) {
    LeaveSeconds(session, left_seconds);
    ASSERT_EQ(Post(LessonPath(session, "/pause"), nlohmann::json::object()).status, 200);
    ASSERT_EQ(Post(LessonPath(session, "/resume"), nlohmann::json::object()).status, 200);
  }
  static std::string SeatStatuses(int64_t session) {
    return Text(
        "SELECT string_agg(status, ',' ORDER BY seat_no) FROM session_devices"
        " WHERE session_id = $1",
        session);
  }
};

TEST_F(ExamTimersServer, DuePendingExamSessionStartsAtItsPlannedStart) {
  const Classroom due =
      MakeClassroom({.name = "物理一室", .seats = 2, .type = "exam", .status = "pending"});
  const int64_t due_slot = DueSlot(due.session, due.lab, "now() - interval '1 minute'");
  const Classroom unplanned =
      MakeClassroom({.name = "物理二室", .seats = 1, .type = "exam", .status = "pending"});
  DueSlot(unplanned.session, unplanned.lab, "NULL");
  const Classroom future =
      MakeClassroom({.name = "物理三室", .seats = 1, .type = "exam", .status = "pending"});
  DueSlot(future.session, future.lab, "now() + interval '1 hour'");
  // A room whose lesson still runs: its due exam waits and never ends the lesson.
  const Classroom busy = MakeClassroom({.name = "物理四室", .seats = 1});
  const Classroom waiting = MakeClassroom(
      {.lab_id = busy.lab, .experiment_id = busy.experiment, .type = "exam", .status = "pending"});
  DueSlot(waiting.session, busy.lab, "now() - interval '2 hours'");

  ASSERT_TRUE(Await([&] { return SessionStatus(due.session) == "running"; }))
      << SessionStatus(due.session);
  EXPECT_EQ(SeatStatuses(due.session), "running,running") << "both seated terminals take part";
  ASSERT_TRUE(Await(
      [&] { return Text("SELECT status FROM exam_slots WHERE id = $1", due_slot) == "running"; }));
  // The task's status is refreshed after the slot's, by a statement of its own.
  EXPECT_TRUE(Await([&] {
    return Text(
               "SELECT t.status FROM exam_tasks t JOIN exam_slots s ON s.exam_task_id = t.id"
               " WHERE s.id = $1",
               due_slot) == "active";
  }));

  // The same tick went past the others.
  EXPECT_EQ(SessionStatus(unplanned.session), "pending");
  EXPECT_EQ(SessionStatus(future.session), "pending");
  EXPECT_EQ(SessionStatus(waiting.session), "pending");
  EXPECT_EQ(SessionStatus(busy.session), "running");
}

TEST_F(ExamTimersServer, TimedExamEndsWhenItsTimeIsUp) {
  const Classroom room = MakeClassroom({.name = "化学一室", .seats = 2, .type = "exam"});
  LeaveSeconds(room.session, 3);
  // Pause and resume arm the timer with what is left.
  ASSERT_EQ(Post(LessonPath(room.session, "/pause"), nlohmann::json::object()).status, 200);
  HttpResult resumed = Post(LessonPath(room.session, "/resume"), nlohmann::json::object());
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  ASSERT_LE(resumed.Json()["remaining_seconds"].get<int64_t>(), 3);

  ASSERT_TRUE(Await([&] { return Finished(room.session); })) << SessionStatus(room.session);
  EXPECT_EQ(SeatStatuses(room.session), "submitted,submitted") << "every seat handed in";
  EXPECT_EQ(Text("SELECT count(*)::text FROM submissions WHERE session_id = $1"
                 " AND status = 'submitted'",
                 room.session),
            "2");
}

TEST_F(ExamTimersServer, SweepHandsInSeatsWhosePersonalTimeIsOver) {
  const Classroom room = MakeClassroom({.name = "生物一室", .seats = 2, .type = "exam"});
  // Seat 01 sits a retake started 31 minutes ago (personal timing, as a retake sets it); seat 02
  // is on the session's common time.
  Db().Exec(
      "UPDATE session_devices SET exam_personal_timing = (seat_no = '01'),"
      " exam_started_at = now() - interval '31 minutes' WHERE session_id = $1",
      room.session);
  ASSERT_TRUE(Await([&] { return SeatStatuses(room.session) == "submitted,running"; }))
      << SeatStatuses(room.session);
  EXPECT_EQ(SessionStatus(room.session), "running") << "the sweep never ends a session";
}

TEST_F(ExamTimersServer, ATimerArmedBeforeAnotherServerExtendedOrPausedTheExamEndsNothing) {
  // A second server on the same database takes the console's extension and pause; this server's
  // timers, armed before, never hear of them.
  TestServer other({.postgres_url = [](const std::string&) { return Srv().Db().Url(); }});
  const httpclient::Headers as_admin =
      TestServer::Bearer(other.TokenFor(admin_id_, "suite_admin", "admin"));
  const Classroom extended = MakeClassroom({.name = "历史一室", .seats = 2, .type = "exam"});
  const Classroom paused = MakeClassroom({.name = "历史二室", .seats = 1, .type = "exam"});
  const Classroom plain = MakeClassroom({.name = "历史三室", .seats = 1, .type = "exam"});

  ArmWithSecondsLeft(extended.session, 4);
  ArmWithSecondsLeft(paused.session, 4);
  HttpResult r =
      other.PostJSON(LessonPath(extended.session, "/extend"), {{"extra_minutes", 4}}, as_admin);
  ASSERT_EQ(r.status, 200) << r.body;
  r = other.PostJSON(LessonPath(paused.session, "/pause"), nlohmann::json::object(), as_admin);
  ASSERT_EQ(r.status, 200) << r.body;
  // This server's timers run one after the other in the order they fall due: once the later
  // plain exam has ended, the two earlier timers have run out too.
  ArmWithSecondsLeft(plain.session, 7);
  ASSERT_TRUE(Await([&] { return Finished(plain.session); })) << SessionStatus(plain.session);

  EXPECT_EQ(SessionStatus(extended.session), "running") << "4 minutes were added";
  EXPECT_EQ(SeatStatuses(extended.session), "running,running") << "no seat handed in";
  EXPECT_EQ(SessionStatus(paused.session), "running") << "a paused exam's clock stands still";
  EXPECT_EQ(SeatStatuses(paused.session), "running");
  // Both still answer the time their rows give.
  const nlohmann::json ext = Get(LessonPath(extended.session)).Json();
  EXPECT_GT(ext["remaining_seconds"].get<int64_t>(), 200) << ext;
  const nlohmann::json held = Get(LessonPath(paused.session)).Json();
  EXPECT_EQ(held["is_paused"], true) << held;
}

TEST_F(ExamTimersServer, RestartInTheMiddleOfAnExamArmsItsTimerAgain) {
  const Classroom overdue = MakeClassroom({.name = "地理一室", .seats = 1, .type = "exam"});
  const Classroom closing = MakeClassroom({.name = "地理二室", .seats = 1, .type = "exam"});
  const Classroom long_one = MakeClassroom({.name = "地理三室", .seats = 1, .type = "exam"});
  Srv().Stop();
  LeaveSeconds(overdue.session, -60);  // its time ran out while the server was down
  LeaveSeconds(closing.session, 4);
  LeaveSeconds(long_one.session, 20 * 60);
  Srv().Start();

  ASSERT_TRUE(Await([&] { return Finished(overdue.session); })) << SessionStatus(overdue.session);
  EXPECT_EQ(SeatStatuses(overdue.session), "submitted");
  ASSERT_TRUE(Await([&] { return Finished(closing.session); })) << SessionStatus(closing.session);
  EXPECT_EQ(SessionStatus(long_one.session), "running");
}

}  // namespace
}  // namespace orvella::testing
