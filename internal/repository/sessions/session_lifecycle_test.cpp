/*
 * Exercises the session lifecycle functions against a database, from creation through start and
 * forced replacement to the end by hand or by time. The fixture inserts rooms, seats, terminals,
 * experiments and banks with plain SQL, while sessions mostly go through CreateSession, so they
 * carry its checks and defaults. Tests then call the function under test and read the outcome back
 * through the repository or straight from the tables. A session must be pending to start and
 * running to end, so the order of calls within a test matters. Two tests race threads on one room
 * or one session, and the last works on a Session in memory alone.
 */
#include "internal/repository/sessions/session_lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// The table list names referencing tables ahead of the ones they point to, such as client_devices
// before seats and seats before labs. Tests that expect zero rows or exact totals rely on these
// tables being empty when they begin.
class SessionLifecycleStore : public testing::StoreSuite {
 protected:
  SessionLifecycleStore()
      : StoreSuite({"submissions", "session_devices", "exam_candidates", "exam_tasks", "sessions",
                    "question_banks", "lesson_plans", "experiments", "client_devices", "seats",
                    "labs"}) {}

  // Names need not be unique: the concurrency test creates several rooms called "Room" and tells
  // them apart by ID.
  static int64_t Lab(const std::string& name = "Room") {
    return pool()
        .QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  static int64_t Seat(int64_t lab, const std::string& no) {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no)[0]
        .as<int64_t>();
  }
  // The status matters to the start and to the seat grid, which take active terminals and pass
  // over a "disabled" one.
  static void Terminal(const std::string& device, int64_t seat,
                       const std::string& status = "active") {
    pool().Exec("INSERT INTO client_devices (device_id, seat_id, status) VALUES ($1, $2, $3)",
                device, seat, status);
  }
  // The default is "enabled" because CreateSession refuses an experiment with another status. The
  // fixed name "Optics" is what the tests compare experiment_name with.
  static int64_t Experiment(const std::string& status = "enabled") {
    return pool()
        .QueryRow("INSERT INTO experiments (name, status) VALUES ('Optics', $1) RETURNING id",
                  status)[0]
        .as<int64_t>();
  }
  // A later call gets a higher ID, which is what makes its bank the experiment's newest.
  static int64_t Bank(int64_t experiment) {
    return pool()
        .QueryRow("INSERT INTO question_banks (name, experiment_id) VALUES ('B', $1) RETURNING id",
                  experiment)[0]
        .as<int64_t>();
  }
  // The cast to json makes the insert fail on malformed text, so sections must be valid JSON, such
  // as "[]" for a plan without sections.
  static int64_t Plan(const std::string& sections) {
    return pool()
        .QueryRow(
            "INSERT INTO lesson_plans (name, sections_json) VALUES ('Plan', $1::json) RETURNING id",
            sections)[0]
        .as<int64_t>();
  }
  // Leaves session_type, runtime_mode and duration_minutes at their defaults, so a test that uses
  // the result unchanged exercises the defaulting in CreateSession.
  static CreateSessionInput Lesson(int64_t lab, int64_t experiment) {
    CreateSessionInput in;
    in.title = "Lens";
    in.experiment_id = experiment;
    in.lab_id = lab;
    in.grade = "8";
    in.class_name = "8-1";
    return in;
  }
  // The 45 minutes are set for lessons too, but an exam needs them to be accepted. The list test
  // and the timed-end cases count on this exact value.
  static int64_t Pending(int64_t lab, int64_t experiment, const std::string& type = "lesson") {
    CreateSessionInput in = Lesson(lab, experiment);
    in.session_type = type;
    in.duration_minutes = 45;
    return CreateSession(store(), in).id;
  }
  // Expects a row for this session and terminal to exist; it suits checks after a start, not
  // checks that a row is absent.
  static std::string DeviceStatus(int64_t session, const std::string& device) {
    return pool()
        .QueryRow("SELECT status FROM session_devices WHERE session_id = $1 AND device_id = $2",
                  session, device)[0]
        .as<std::string>();
  }
  static std::string StatusOf(int64_t session) { return GetSession(store(), session).status; }
};

TEST_F(SessionLifecycleStore, CreateRefusesBadInputAndWritesNothing) {
  const int64_t lab = Lab();
  const int64_t enabled = Experiment();
  const int64_t disabled = Experiment("disabled");
  struct Case {
    const char* name;
    std::string type;
    std::optional<int64_t> experiment;
    int duration;
    int64_t lab;
    std::string error;  // "" for NotFound
  };
  // Each row has one flaw and is otherwise acceptable, so the expected error can come from one
  // check alone. An empty type is treated as a lesson, which is why the second row fails on the
  // experiment and not on the type. The missing experiment's ID is the sum of both real IDs plus
  // 100, so it lies above either.
  const std::vector<Case> cases = {
      {"unknown type", "quiz", enabled, 10, lab, "invalid session_type"},
      {"lesson without experiment", "", std::nullopt, 0, lab, "lesson requires experiment"},
      {"lesson with experiment 0", "lesson", 0, 0, lab, "lesson requires experiment"},
      {"exam without duration", "exam", enabled, 0, lab, "exam requires duration_minutes"},
      {"disabled experiment", "lesson", disabled, 0, lab, "experiment must be enabled"},
      {"missing experiment", "lesson", enabled + disabled + 100, 0, lab, ""},
      {"missing room", "lesson", enabled, 0, lab + 100, ""},
  };
  for (const Case& c : cases) {
    // The 0 is a placeholder; the experiment of the case replaces it two lines below.
    CreateSessionInput in = Lesson(c.lab, 0);
    in.session_type = c.type;
    in.experiment_id = c.experiment;
    in.duration_minutes = c.duration;
    if (c.error.empty()) {
      EXPECT_THROW(CreateSession(store(), in), NotFound) << c.name;
    } else {
      try {
        CreateSession(store(), in);
        // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
        // run.
        ADD_FAILURE() << c.name << ": no error";
      } catch (const InvalidSessionInput& e) {
        EXPECT_EQ(std::string(e.what()), c.error) << c.name;
      }
    }
  }
  // Counted once after all the cases: a single row left by any refused call would show here.
  EXPECT_EQ(Count("sessions"), 0);
}

TEST_F(SessionLifecycleStore, CreateStoresAPendingSessionWithItsDefaults) {
  const int64_t lab = Lab("Physics 1");
  const int64_t exp = Experiment();
  Bank(exp);
  // Created second, so it has the higher ID and must be chosen over the first bank for the exam
  // below, which names none.
  const int64_t newest = Bank(exp);

  CreateSessionInput exam = Lesson(lab, exp);
  exam.session_type = "exam";
  exam.duration_minutes = 60;
  // The blanks and capitals check that the mode is trimmed and lowercased before it is mapped; it
  // is stored as "practical".
  exam.runtime_mode = " Video_Only ";
  exam.recording_enabled = false;
  Session s = CreateSession(store(), exam);
  EXPECT_EQ(s.status, "pending");
  EXPECT_EQ(s.session_type, "exam");
  EXPECT_EQ(s.question_bank_id, newest);
  EXPECT_EQ(s.runtime_mode, "practical");
  EXPECT_FALSE(s.recording_enabled);
  EXPECT_TRUE(s.ai_assistant_enabled);
  EXPECT_EQ(s.lab_name, "Physics 1");
  EXPECT_EQ(s.experiment_name, "Optics");
  EXPECT_EQ(s.teacher_user_id, std::nullopt);
  EXPECT_EQ(s.lesson_plan_section_order, 0);

  // A lesson: type defaults to "lesson", mode to "experimental", no bank is looked up; the
  // lesson plan decides the section order, an unreadable one is still stored.
  const int64_t empty_plan = Plan("[]");
  const int64_t full_plan = Plan(R"([{"title":"Intro"}])");
  struct PlanCase {
    std::optional<int64_t> plan;
    int order;
  };
  // The ID full_plan + 50 belongs to no plan. The session is still created, keeps that ID and gets
  // section order 0, the same order as a plan with an empty section list.
  for (const PlanCase& c :
       std::vector<PlanCase>{{empty_plan, 0}, {full_plan, 1}, {full_plan + 50, 0}}) {
    CreateSessionInput in = Lesson(lab, exp);
    in.lesson_plan_id = c.plan;
    Session l = CreateSession(store(), in);
    EXPECT_EQ(l.session_type, "lesson");
    EXPECT_EQ(l.runtime_mode, "experimental");
    EXPECT_EQ(l.question_bank_id, std::nullopt);
    EXPECT_EQ(l.lesson_plan_id, c.plan);
    EXPECT_EQ(l.lesson_plan_section_order, c.order) << *c.plan;
  }

  EXPECT_EQ(FindDefaultQuestionBankForExperiment(store(), exp), newest);
  // A fresh experiment has no banks, and the banks of the first one must not be returned for it.
  EXPECT_EQ(FindDefaultQuestionBankForExperiment(store(), Experiment()), std::nullopt);
}

TEST_F(SessionLifecycleStore, ListPagesNewestFirstAndSkipsSessionsWithoutExperiment) {
  const int64_t lab = Lab();
  const int64_t exp = Experiment();
  // With page and size both 0 the size would be the row count, here 0, so the fallback of 20 is
  // reported instead.
  SessionListPage empty = ListSessionsPaged(store(), "", "", 0, 0);
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.page, 1);
  EXPECT_EQ(empty.page_size, 20);

  std::vector<int64_t> ids;
  // Twelve lessons and then one exam give 13 listed sessions. Newest first, that is the exam, then
  // ids[11] down to ids[0].
  for (int i = 0; i < 12; ++i) ids.push_back(Pending(lab, exp));
  const int64_t exam = Pending(lab, exp, "exam");
  // Inserted by SQL because CreateSession refuses a lesson without an experiment. It is the newest
  // row of all, so it would come first and raise the total to 14 if it were not skipped.
  pool().Exec("INSERT INTO sessions (lab_id, title) VALUES ($1, 'no experiment')", lab);

  struct Case {
    std::string status, type;
    int page, size;
    size_t items;
    int64_t total;
    int shown_page, shown_size;
    int64_t first;
  };
  // Page 2 of size 10 starts at ids[2], since page 1 holds the exam and ids[11] to ids[3]. Size
  // 500 is cut to 200. Page 3 with size -1 is still paged, because just one of the two is 0 or
  // less: the size becomes 20, the page lies past the end and is empty, yet the total stays 13. A
  // first ID of 0 marks a case with no items to compare.
  const std::vector<Case> cases = {
      {"", "", 0, 0, 13, 13, 1, 13, exam},   {"", "", 0, 10, 10, 13, 1, 10, exam},
      {"", "", 2, 10, 3, 13, 2, 10, ids[2]}, {"", "", 1, 500, 13, 13, 1, 200, exam},
      {"", "", 3, -1, 0, 13, 3, 20, 0},      {"pending", "lesson", 1, 5, 5, 12, 1, 5, ids[11]},
      {"", "exam", 0, 0, 1, 1, 1, 1, exam},  {"running", "", 0, 0, 0, 0, 1, 20, 0},
  };
  for (const Case& c : cases) {
    SessionListPage p = ListSessionsPaged(store(), c.status, c.type, c.page, c.size);
    const std::string name =
        c.status + "/" + c.type + "/" + std::to_string(c.page) + "/" + std::to_string(c.size);
    // Must stop the test on a mismatch, because items[0] is read below whenever items are
    // expected.
    ASSERT_EQ(p.items.size(), c.items) << name;
    EXPECT_EQ(p.total, c.total) << name;
    EXPECT_EQ(p.page, c.shown_page) << name;
    EXPECT_EQ(p.page_size, c.shown_size) << name;
    if (c.items > 0) {
      EXPECT_EQ(p.items[0].id, c.first) << name;
    }
  }
  // List items carry only the listed fields.
  Session item = ListSessionsPaged(store(), "", "exam", 0, 0).items.at(0);
  EXPECT_EQ(item.experiment_name, "Optics");
  EXPECT_EQ(item.duration_minutes, 45);
  EXPECT_EQ(item.runtime_mode, "");
  // The exam was created with recording on, so false here shows that the list leaves the field at
  // its zero value instead of reading it.
  EXPECT_FALSE(item.recording_enabled);
  EXPECT_FALSE(item.ai_assistant_enabled);
  EXPECT_EQ(item.question_bank_id, std::nullopt);
}

TEST_F(SessionLifecycleStore, StartMakesOneRunningRowPerSeatedTerminal) {
  const int64_t lab = Lab();
  const int64_t exp = Experiment();
  // The seats are created in descending order of number, so neither insertion order nor ID order
  // can pass for the expected order by seat number.
  const int64_t s10 = Seat(lab, "10");
  const int64_t s07 = Seat(lab, "07");
  const int64_t s03 = Seat(lab, "03");
  Terminal("dev-b", s10);
  Terminal("dev-a", s07);
  // Seat 03 must still appear in the grid, with an empty terminal ID, and must get no row at the
  // start.
  Terminal("dev-off", s03, "disabled");
  // Active and seated, but in another room: it may appear neither in this room's grid nor among
  // the started rows.
  Terminal("dev-elsewhere", Seat(Lab("Other"), "01"));
  const int64_t id = Pending(lab, exp, "exam");

  // Before the start: the grid of every seat, an empty seat with no terminal.
  std::vector<SessionDevice> grid = ListPendingSeatGrid(store(), id, lab);
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0].seat_no, "03");
  EXPECT_EQ(grid[0].device_id, "");
  EXPECT_EQ(grid[1].device_id, "dev-a");
  EXPECT_EQ(grid[2].device_id, "dev-b");
  for (const SessionDevice& d : grid) {
    EXPECT_EQ(d.session_id, id);
    EXPECT_EQ(d.status, "idle");
    EXPECT_EQ(d.id, 0);
  }
  EXPECT_EQ(Count("session_devices"), 0);

  // An exam terminal that joined while pending keeps its candidate and exam start.
  const int64_t task =
      pool().QueryRow("INSERT INTO exam_tasks (name) VALUES ('T') RETURNING id")[0].as<int64_t>();
  const int64_t candidate = pool()
                                .QueryRow(
                                    "INSERT INTO exam_candidates (exam_task_id) VALUES ($1)"
                                    " RETURNING id",
                                    task)[0]
                                .as<int64_t>();
  // The row has no seat yet. The start must update it in place: it takes seat 07 from the
  // terminal's binding and keeps the candidate. A second row for dev-a would make the count below
  // 3 instead of 2.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status,"
      " verified_candidate_id, exam_started_at) VALUES ($1, 'dev-a', NULL, '', 'idle', $2, now())",
      id, candidate);

  StartSessionResult started = StartSessionWithOptions(store(), id, false);
  EXPECT_EQ(started.session.status, "running");
  EXPECT_TRUE(started.session.started_at.has_value());
  EXPECT_TRUE(started.replaced_ids.empty());

  std::vector<SessionDevice> rows = ListSessionDevices(store(), id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].device_id, "dev-a");
  EXPECT_EQ(rows[0].seat_id, s07);
  EXPECT_EQ(rows[0].seat_no, "07");
  EXPECT_EQ(rows[0].verified_candidate_id, candidate);
  EXPECT_TRUE(rows[0].exam_started_at.has_value());
  EXPECT_EQ(rows[1].device_id, "dev-b");
  for (const SessionDevice& d : rows) EXPECT_EQ(d.status, "running");

  // A running or finished session does not start again; a missing one is not found.
  EXPECT_THROW(StartSessionWithOptions(store(), id, true), InvalidSessionStatus);
  // The check just above passes force, which overrides a conflict in the room but not the
  // session's own status.
  EXPECT_THROW(StartSessionWithOptions(store(), id + 1000, false), NotFound);
  EndSession(store(), id);
  EXPECT_THROW(StartSessionWithOptions(store(), id, false), InvalidSessionStatus);
}

TEST_F(SessionLifecycleStore, StartWithoutForceRefusesAndForcedStartReplaces) {
  const int64_t lab = Lab();
  const int64_t exp = Experiment();
  Terminal("dev-1", Seat(lab, "01"));
  const int64_t exam = Pending(lab, exp, "exam");
  StartSessionWithOptions(store(), exam, false);
  // The exam's work: one submission still uploading, one reviewed, one voided.
  pool().Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES"
      " ($1, 'dev-1', '01', 'uploading'), ($1, 'dev-2', '02', 'reviewed'),"
      " ($1, 'dev-3', '03', 'voided')",
      exam);

  const int64_t next = Pending(lab, exp);
  try {
    StartSessionWithOptions(store(), next, false);
    ADD_FAILURE() << "no conflict";
  } catch (const SessionRunningConflict& e) {
    EXPECT_EQ(e.RunningSessionID(), exam);
    EXPECT_EQ(std::string(e.what()), "lab already has a running session");
  }
  // The same refusal is caught here through the base class, which callers may use when they don't
  // need the blocking session's ID.
  EXPECT_THROW(StartSessionWithOptions(store(), next, false), LabHasRunningSession);
  // These three checks show that the refused starts wrote nothing: the old session and its
  // terminal still run and the new one can still be started.
  EXPECT_EQ(StatusOf(exam), "running");
  EXPECT_EQ(StatusOf(next), "pending");
  EXPECT_EQ(DeviceStatus(exam, "dev-1"), "running");

  StartSessionResult forced = StartSessionWithOptions(store(), next, true);
  EXPECT_EQ(forced.replaced_ids, std::vector<int64_t>{exam});
  EXPECT_EQ(forced.session.status, "running");
  Session old = GetSession(store(), exam);
  EXPECT_EQ(old.status, "finished");
  EXPECT_TRUE(old.ended_at.has_value());
  // The replaced session is an exam, so its terminal row ends as "submitted"; the replaced lesson
  // further down ends as "idle".
  EXPECT_EQ(DeviceStatus(exam, "dev-1"), "submitted");
  EXPECT_EQ(DeviceStatus(next, "dev-1"), "running");
  // Ordering by device ID fixes the positions: row 0 was uploading, row 1 reviewed and row 2
  // voided.
  pg::Result subs = pool().Query(
      "SELECT device_id, status, submitted_at IS NOT NULL FROM submissions WHERE session_id = $1"
      " ORDER BY device_id",
      exam);
  ASSERT_EQ(subs.size(), 3u);
  EXPECT_EQ(subs[0][1].as<std::string>(), "submitted");
  // The insert gave no submitted_at, so a value here was set by the forced start.
  EXPECT_TRUE(subs[0][2].as<bool>());
  EXPECT_EQ(subs[1][1].as<std::string>(), "reviewed");
  EXPECT_EQ(subs[2][1].as<std::string>(), "voided");

  // A forced start in a room with no other running session replaces nothing; a lesson that is
  // replaced only has its running rows made idle.
  const int64_t other_lab = Lab("Other");
  Terminal("dev-9", Seat(other_lab, "09"));
  const int64_t lesson = Pending(other_lab, exp);
  EXPECT_TRUE(StartSessionWithOptions(store(), lesson, true).replaced_ids.empty());
  const int64_t after = Pending(other_lab, exp);
  EXPECT_EQ(StartSessionWithOptions(store(), after, true).replaced_ids,
            std::vector<int64_t>{lesson});
  EXPECT_EQ(DeviceStatus(lesson, "dev-9"), "idle");
}

TEST_F(SessionLifecycleStore, ConcurrentStartsInOneRoomLeaveOneRunningSession) {
  const int64_t exp = Experiment();
  for (int round = 0; round < 5; ++round) {
    // Each round needs its own room, because the winner of the previous round is still running in
    // its room and would make all four new starts fail.
    const int64_t lab = Lab();
    std::vector<int64_t> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(Pending(lab, exp));
    std::atomic<int> ok{0}, conflicts{0};
    std::vector<std::thread> threads;
    for (int64_t id : ids) {
      // The ID is captured by value because the loop variable changes while the threads run. The
      // counters are captured by reference and outlive the threads, which are joined below.
      threads.emplace_back([&, id] {
        try {
          StartSessionWithOptions(store(), id, false);
          ++ok;
        } catch (const LabHasRunningSession&) {
          // A loser may be refused by the first check or by the one under the room's lock; both
          // arrive as this type. Any other exception would leave the thread function and terminate
          // the whole test program.
          ++conflicts;
        }
      });
    }
    for (auto& t : threads) t.join();
    // Of four starts one wins and three are refused. The sum also shows that no start ended in
    // another way.
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(conflicts.load(), 3);
    EXPECT_EQ(ListRunningSessionsByLab(store(), lab).size(), 1u);
  }
}

TEST_F(SessionLifecycleStore, EndFinishesARunningSessionAndIdlesItsRunningRows) {
  const int64_t lab = Lab();
  const int64_t exp = Experiment();
  Terminal("dev-1", Seat(lab, "01"));
  Terminal("dev-2", Seat(lab, "02"));
  const int64_t id = Pending(lab, exp);
  EXPECT_THROW(EndSession(store(), id), InvalidSessionStatus);
  EXPECT_THROW(EndSession(store(), id + 1000), NotFound);
  StartSessionWithOptions(store(), id, false);
  // Stands for a terminal that has already handed in; the end of the session must leave this
  // status alone and turn just the running row idle.
  pool().Exec("UPDATE session_devices SET status = 'submitted' WHERE device_id = 'dev-2'");

  Session ended = EndSession(store(), id);
  EXPECT_EQ(ended.status, "finished");
  EXPECT_TRUE(ended.ended_at.has_value());
  EXPECT_EQ(DeviceStatus(id, "dev-1"), "idle");
  EXPECT_EQ(DeviceStatus(id, "dev-2"), "submitted");
  // Ending is not repeatable: the second call finds the status "finished" and is refused.
  EXPECT_THROW(EndSession(store(), id), InvalidSessionStatus);
  EXPECT_TRUE(ListRunningSessionsByLab(store(), lab).empty());
}

TEST_F(SessionLifecycleStore, ATimedEndFollowsTheRowsTimeAndOneOfRacingEndsWins) {
  const int64_t lab = Lab();
  const int64_t exp = Experiment();
  Terminal("dev-1", Seat(lab, "01"));
  // Read once before the cases, while the rows use the database's later now(). The margin of a
  // minute or more around the 45-minute limit absorbs that gap.
  const auto now = std::chrono::system_clock::now();
  struct Case {
    const char* name;
    const char* row;  // the SET list of the started 45-minute exam's row
    bool ends;
  };
  // The exam lasts 45 minutes, so a start 46 minutes ago is one minute over and one 44 minutes ago
  // has a minute left. Four extra minutes move the limit to 49 and leave three. A paused exam does
  // not end even with 0 seconds remaining, and a duration of 0 means no time limit, not an
  // immediate end.
  const std::vector<Case> cases = {
      {"time up", "started_at = now() - interval '46 minutes'", true},
      {"time left", "started_at = now() - interval '44 minutes'", false},
      {"extended", "started_at = now() - interval '46 minutes', exam_extended_minutes = 4", false},
      {"paused",
       "started_at = now() - interval '46 minutes', paused_at = now(),"
       " pause_remaining_seconds = 0",
       false},
      {"untimed", "started_at = now() - interval '46 minutes', duration_minutes = 0", false},
  };
  for (const Case& c : cases) {
    const int64_t id = Pending(lab, exp, "exam");
    StartSessionWithOptions(store(), id, false);
    // The SET list is joined into the statement because column assignments cannot be bound as a
    // parameter; it comes from the literals above, and the ID is bound.
    pool().Exec(std::string("UPDATE sessions SET ") + c.row + " WHERE id = $1", id);
    const std::optional<Session> ended = EndSessionIfTimeUp(store(), id, now);
    EXPECT_EQ(ended.has_value(), c.ends) << c.name;
    EXPECT_EQ(StatusOf(id), c.ends ? "finished" : "running") << c.name;
    EXPECT_EQ(DeviceStatus(id, "dev-1"), c.ends ? "idle" : "running") << c.name;
    if (!c.ends) EndSession(store(), id);  // the room's next case starts anew
  }

  // Two timers' ends racing for one session: exactly one wins.
  for (int round = 0; round < 5; ++round) {
    const int64_t id = Pending(lab, exp, "exam");
    StartSessionWithOptions(store(), id, false);
    pool().Exec("UPDATE sessions SET started_at = now() - interval '46 minutes' WHERE id = $1", id);
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
      threads.emplace_back([&] {
        // A losing call returns none instead of throwing, so the count rises for the winner alone.
        if (EndSessionIfTimeUp(store(), id, std::chrono::system_clock::now())) ++won;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1) << "round " << round;
  }
}

TEST_F(SessionLifecycleStore, DevicesListInSeatNumberOrderAsText) {
  const int64_t lab = Lab();
  const int64_t id = Pending(lab, Experiment());
  EXPECT_TRUE(ListSessionDevices(store(), id).empty());
  // Inserted out of order so that the sort has work to do. No seat ID is given; the listing sorts
  // by the number stored in the row itself.
  for (const char* no : {"99", "100", "10", "07"}) {
    pool().Exec("INSERT INTO session_devices (session_id, device_id, seat_no) VALUES ($1, $2, $3)",
                id, std::string("dev-") + no, no);
  }
  std::vector<std::string> order;
  for (const SessionDevice& d : ListSessionDevices(store(), id)) order.push_back(d.seat_no);
  // As text "100" comes before "99" because "1" sorts before "9", and after "10" because the
  // shorter string is its prefix.
  EXPECT_EQ(order, (std::vector<std::string>{"07", "10", "100", "99"}));
}

TEST_F(SessionLifecycleStore, RemainingSecondsFollowsDurationExtensionAndPause) {
  Session s;
  s.status = "running";
  s.duration_minutes = 60;
  s.exam_extended_minutes = 10;
  const auto now = std::chrono::system_clock::now();
  s.started_at = now - std::chrono::minutes(30);
  // 60 minutes plus 10 extra less 30 elapsed leaves 40 minutes, which is 2400 seconds.
  EXPECT_EQ(s.RemainingSeconds(now), 2400);
  s.started_at = now - std::chrono::hours(5);
  // Five hours is far past the 70-minute limit; the result stops at 0 and does not go negative.
  EXPECT_EQ(s.RemainingSeconds(now), 0);
  s.paused_at = now;
  s.pause_remaining_seconds = 123;
  // While paused the stored 123 seconds are returned as they are, although started_at still lies
  // five hours back.
  EXPECT_EQ(s.RemainingSeconds(now), 123);
  s.status = "pending";
  // The pause fields are still set here, so the status is shown to take precedence over them.
  EXPECT_EQ(s.RemainingSeconds(now), 0);
  s.status = "running";
  s.duration_minutes = 0;
  // Running and paused again with 123 seconds stored, yet the result is 0: without a duration the
  // pause value is not used.
  EXPECT_EQ(s.RemainingSeconds(now), 0);
}

}  // namespace
}  // namespace orvella::repository
