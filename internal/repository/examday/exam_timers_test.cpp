/*
 * Checks the timer reads against rows in a real database, including the list of running timed exam
 * sessions. The fixture's helpers insert one row set each and return its ID, so a test builds a
 * session first, then the slot or seat rows that point at it. Most cases differ from a listed one
 * in a single condition, and the expected lists are compared whole, so a row too many fails as
 * surely as one missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "internal/repository/examday/exam_timers.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

class ExamTimersStore : public testing::StoreSuite {
 protected:
  ExamTimersStore()
      : StoreSuite({"exam_slot_group_sessions", "exam_slots", "exam_groups", "exam_tasks",
                    "session_devices", "sessions", "labs"}) {}

  static int64_t Lab() {
    return pool().QueryRow("INSERT INTO labs (name) VALUES ('R') RETURNING id")[0].as<int64_t>();
  }
  // A session in its own room unless `lab` is given.
  static int64_t Session(const std::string& type, const std::string& status, int duration,
                         int extension = 0, int64_t lab = 0) {
    // A room of its own matters for the auto-start read, which leaves out a session whose room
    // runs another one; in a shared room the running fixtures would hide the pending ones.
    return pool()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, duration_minutes,"
            " exam_extended_minutes) VALUES ($1, $2, 'S', $3, $4, $5) RETURNING id",
            type, status, lab > 0 ? lab : Lab(), duration, extension)[0]
        .as<int64_t>();
  }
  // A slot of a new task (admission mode as given) holding the session in its own column.
  static int64_t Slot(int64_t session, const std::string& mode = "preplanned",
                      const std::string& status = "planned",
                      const std::string& start = "now() - interval '1 minute'") {
    const int64_t task = pool()
                             .QueryRow(
                                 "INSERT INTO exam_tasks (name, admission_mode)"
                                 " VALUES ('T', $1) RETURNING id",
                                 mode)[0]
                             .as<int64_t>();
    // The group takes its room from the session, so slot, group and session agree on the lab.
    const int64_t group = pool()
                              .QueryRow(
                                  "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES"
                                  " ($1, (SELECT lab_id FROM sessions WHERE id = $2))"
                                  " RETURNING id",
                                  task, session)[0]
                              .as<int64_t>();
    // The start is spliced in as SQL text because callers pass expressions such as "now() -
    // interval '2 hours'" or NULL; a bound parameter would arrive as a value and not be evaluated.
    return pool()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, status, session_id,"
            " scheduled_start_at) VALUES ($1, $2, $3, $4, " +
                start + ") RETURNING id",
            task, group, status, session)[0]
        .as<int64_t>();
  }
  // A seat row started `started_sec` seconds ago (negative: not started).
  static int64_t Row(int64_t session, const std::string& device, const std::string& status,
                     bool personal, int started_sec) {
    // The start time comes from the database's clock, while Expired() passes this process's clock.
    // The closest cases lie 10 seconds from their limit, so the two clocks must agree to within
    // that.
    return pool()
        .QueryRow(
            "INSERT INTO session_devices (session_id, device_id, status,"
            " exam_personal_timing, exam_started_at) VALUES ($1, $2, $3, $4,"
            " CASE WHEN $5::int < 0 THEN NULL ELSE now() - make_interval(secs => $5) END)"
            " RETURNING id",
            session, device, status, personal, started_sec)[0]
        .as<int64_t>();
  }
  static std::vector<std::string> Expired() {
    std::vector<std::string> out;
    for (const SessionDevice& r :
         ListExpiredContinuousSeats(store(), std::chrono::system_clock::now())) {
      out.push_back(r.device_id);
    }
    // The read promises no order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ExamTimersStore, ExpiredPersonalSeats) {
  const int64_t exam = Session("exam", "running", 30);
  Slot(exam);  // a preplanned task: only personal-timing rows are timed on their own
  // With a limit of 30 minutes, 31 minutes is over and 29 is not. The rows after these two are all
  // 31 minutes old or not started, so status, start or timing decides about them, not the age.
  Row(exam, "personal-over", "running", true, 31 * 60);
  Row(exam, "personal-time-left", "running", true, 29 * 60);
  Row(exam, "personal-idle", "idle", true, 31 * 60);
  Row(exam, "personal-submitted", "submitted", true, 31 * 60);
  Row(exam, "personal-not-started", "running", true, -1);
  Row(exam, "plain-over", "running", false, 31 * 60);

  const int64_t continuous = Session("exam", "running", 30);
  // The blanks and the capital are deliberate: the statement trims and lowercases the mode before
  // comparing it. The seat has no personal timing, so the mode alone gets it listed.
  Slot(continuous, " Continuous ");
  Row(continuous, "continuous-over", "running", false, 31 * 60);

  // 30 + 5 minutes allow 35, so a seat started 31 minutes ago still has time. The session has no
  // slot, which leaves personal timing as the ground for timing its seat.
  const int64_t extended = Session("exam", "running", 30, 5);
  Row(extended, "extended-time-left", "running", true, 31 * 60);

  // A duration of 0 is raised to 1 minute: 70 seconds is over, 50 is not.
  const int64_t untimed = Session("exam", "running", 0);
  Row(untimed, "untimed-over-a-minute", "running", true, 70);
  Row(untimed, "untimed-within-a-minute", "running", true, 50);

  // By age and personal timing both rows would be listed; the session's type keeps out the first
  // and its status the second.
  Row(Session("lesson", "running", 30), "lesson", "running", true, 31 * 60);
  Row(Session("exam", "finished", 30), "finished", "running", true, 31 * 60);

  EXPECT_EQ(Expired(), (std::vector<std::string>{"continuous-over", "personal-over",
                                                 "untimed-over-a-minute"}));
  const std::vector<SessionDevice> rows =
      ListExpiredContinuousSeats(store(), std::chrono::system_clock::now());
  // Looks at one whole row, since the comparison above sees only the terminal names and would miss
  // columns scanned into the wrong fields.
  const auto over = std::find_if(rows.begin(), rows.end(), [](const SessionDevice& r) {
    return r.device_id == "personal-over";
  });
  ASSERT_NE(over, rows.end());
  EXPECT_EQ(over->session_id, exam);
  EXPECT_TRUE(over->exam_personal_timing);
  EXPECT_TRUE(over->exam_started_at.has_value());
}

TEST_F(ExamTimersStore, DueSessionsForAutoStart) {
  // Created with the latest planned start first, so the IDs run against the expected order and
  // sorting by ID would fail the test.
  const int64_t later = Session("exam", "pending", 30);
  Slot(later, "preplanned", "planned", "now() - interval '1 minute'");
  const int64_t earlier = Session("exam", "pending", 30);
  Slot(earlier, "preplanned", "session_created", "now() - interval '2 hours'");
  const int64_t earliest = Session("exam", "pending", 30);
  Slot(earliest, "preplanned", "planned", "now() - interval '3 hours'");

  // Not due, in turn: no planned start, a start still ahead, a slot already running, a session
  // already running, and a session that is no exam.
  Slot(Session("exam", "pending", 30), "preplanned", "planned", "NULL");
  Slot(Session("exam", "pending", 30), "preplanned", "planned", "now() + interval '1 hour'");
  Slot(Session("exam", "pending", 30), "preplanned", "running", "now() - interval '1 hour'");
  Slot(Session("exam", "running", 30), "preplanned", "planned", "now() - interval '1 hour'");
  Slot(Session("lesson", "pending", 30), "preplanned", "planned", "now() - interval '1 hour'");
  // Due, but its room runs another session: left out.
  const int64_t busy_lab = Lab();
  Session("lesson", "running", 0, 0, busy_lab);
  // Four hours ago is the earliest start here, so without the room check this session would head
  // the list.
  Slot(Session("exam", "pending", 30, 0, busy_lab), "preplanned", "planned",
       "now() - interval '4 hours'");
  // Only in the mapping (a further room of a venue-pool slot): never listed.
  const int64_t mapped = Session("exam", "pending", 30);
  // The slot's own session is finished and the slot is running, so the slot adds nothing to the
  // list itself. The mapped session is pending, and the read joins through the slot's own column
  // only.
  const int64_t slot = Slot(Session("exam", "finished", 30), "preplanned", "running");
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " SELECT id, exam_group_id, $2 FROM exam_slots WHERE id = $1",
      slot, mapped);

  EXPECT_EQ(ListExamSessionsDueForAutoStart(store(), 20),
            (std::vector<int64_t>{earliest, earlier, later}));
  // The limit cuts after sorting: the latest start drops out.
  EXPECT_EQ(ListExamSessionsDueForAutoStart(store(), 2), (std::vector<int64_t>{earliest, earlier}));
}

TEST_F(ExamTimersStore, RunningTimedExamSessions) {
  // The sessions between the two expected ones each miss one condition: a duration above 0, the
  // running status (twice) and the exam type. A duration of 1 is enough, and the expected order is
  // that of creation.
  const int64_t a = Session("exam", "running", 30);
  Session("exam", "running", 0);
  Session("exam", "pending", 30);
  Session("exam", "finished", 30);
  Session("lesson", "running", 30);
  const int64_t b = Session("exam", "running", 1);
  EXPECT_EQ(ListRunningTimedExamSessionIDs(store()), (std::vector<int64_t>{a, b}));
}

}  // namespace
}  // namespace orvella::repository
