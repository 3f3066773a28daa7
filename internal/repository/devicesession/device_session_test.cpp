/*
 * Exercises the terminal-to-session resolution, the room's waiting round, the seat's list of
 * sittings, exam enrolment and the masking helpers. Apart from the masking table, each test writes
 * its rows with plain SQL, mostly through the fixture's builders, and calls the repository
 * functions on the same database. The builders return generated IDs, so parents are created first:
 * room, task, group and session before the slot that joins them.
 */
#include "internal/repository/devicesession/device_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repository/sessions/terminal_rows.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Lengths count characters, not UTF-8 bytes: "欧阳小明" has four, so as a student number it becomes
// "****". The rows sit on the band edges: "12345678" gives "1******8", one digit more gives
// "123***789".
TEST(Masking, NamesAndStudentNumbers) {
  const struct {
    const char* in;
    const char* name;
    const char* no;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"王", "*", "*"},
      {" 王五 ", "王*", "**"},
      {"欧阳小明", "欧**明", "****"},
      {"司马相如之后人", "司*****人", "司*****人"},
      {"1234", "1**4", "****"},
      {"12345", "1***5", "1***5"},
      {"12345678", "1******8", "1******8"},
      {"123456789", "1*******9", "123***789"},
      {"2024000123", "2********3", "202****123"},
  };
  for (const auto& c : cases) {
    // A failed EXPECT does not stop the loop, so the trace tells which input it belongs to.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskPersonName(c.in), c.name);
    EXPECT_EQ(MaskStudentNo(c.in), c.no);
  }
}

class DeviceSessionStore : public testing::StoreSuite {
 protected:
  // The tables these tests write, referring tables ahead of those they refer to: check-ins before
  // slots, slots before groups, labs last.
  DeviceSessionStore()
      : StoreSuite({"exam_checkins", "session_devices", "exam_slot_group_sessions",
                    "exam_candidates", "exam_slots", "exam_groups", "exam_tasks", "sessions",
                    "client_devices", "seats", "labs"}) {}

  static int64_t Id(const std::string& sql) { return pool().QueryRow(sql)[0].as<int64_t>(); }
  static int64_t Lab() { return Id("INSERT INTO labs (name) VALUES ('A') RETURNING id"); }
  static int64_t Seat(int64_t lab, const std::string& no) {
    return pool()
        .QueryRow("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no)[0]
        .as<int64_t>();
  }
  static int64_t Session(int64_t lab, const std::string& type, const std::string& status) {
    return pool()
        .QueryRow(
            "INSERT INTO sessions (lab_id, session_type, status) VALUES ($1, $2, $3)"
            " RETURNING id",
            lab, type, status)[0]
        .as<int64_t>();
  }
  static int64_t Task(const std::string& status) {
    return pool()
        .QueryRow("INSERT INTO exam_tasks (name, status) VALUES ('t', $1) RETURNING id", status)[0]
        .as<int64_t>();
  }
  static int64_t Group(int64_t task, int64_t lab) {
    return pool()
        .QueryRow("INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2) RETURNING id",
                  task, lab)[0]
        .as<int64_t>();
  }
  // Without `session` the slot stores NULL, and its session can be reached only through a mapping
  // row in exam_slot_group_sessions.
  static int64_t Slot(int64_t task, int64_t group, int slot_no, std::optional<int64_t> session) {
    return pool()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
            " VALUES ($1, $2, $3, $4) RETURNING id",
            task, group, slot_no, session)[0]
        .as<int64_t>();
  }
};

TEST_F(DeviceSessionStore, PendingRoundOfTheLiveTaskByLowestSlot) {
  const int64_t lab = Lab();
  const int64_t other_task = Task("draft");
  const int64_t other_group = Group(other_task, lab);
  const int64_t stray = Session(lab, "exam", "pending");  // lowest ID, another task
  Slot(other_task, other_group, 1, stray);

  // Without a live task: the lowest pending session.
  EXPECT_EQ(GetPendingExamSessionForLab(store(), lab).id, stray);

  // From here the room has a live task, so the lowest slot of that task decides instead of the
  // lowest session ID. `stray` loses although its slot number, 1, is the lowest in the room.
  const int64_t task = Task("scheduled");
  const int64_t group = Group(task, lab);
  const int64_t late = Session(lab, "exam", "pending");
  // Created after `late`, so its ID is higher: slot 2 against slot 5 has to decide, not the ID.
  const int64_t early = Session(lab, "exam", "pending");
  Slot(task, group, 5, late);
  // The second round is named through the mapping row, whose slot wins over the recorded one.
  const int64_t slot2 = Slot(task, group, 2, std::nullopt);
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      slot2, group, early);
  EXPECT_EQ(ResolveActiveExamTaskIDForLab(store(), lab), task);
  EXPECT_EQ(GetPendingExamSessionForLab(store(), lab).id, early);
  EXPECT_EQ(GetExamSlotNoForSession(store(), early), 2);
  EXPECT_EQ(GetExamSlotNoForSession(store(), late), 5);
  // No slot records this session and no mapping row names it.
  EXPECT_EQ(GetExamSlotNoForSession(store(), Session(lab, "exam", "pending")), 0);

  EXPECT_THROW(GetPendingExamSessionForLab(store(), Lab()), NotFound);
  EXPECT_THROW(ResolveActiveExamTaskIDForLab(store(), Lab()), NotFound);
}

// Ten sittings at one seat against the cap of eight. Number 7 is running and comes first, the
// pending ones follow as slots 1 to 6 and then 8, so index 7 holds slot 8, while 9 and 10 are cut
// off. No seats row is needed: the number on the check-in is what is matched.
TEST_F(DeviceSessionStore, SittingsOfASeat) {
  const int64_t lab = Lab();
  const int64_t task = Task("active");
  const int64_t group = Group(task, lab);
  std::vector<int64_t> sessions;
  for (int i = 1; i <= 10; ++i) {
    const int64_t s = Session(lab, "exam", i == 7 ? "running" : "pending");
    sessions.push_back(s);
    const int64_t slot = Slot(task, group, i, s);
    const int64_t cand = pool()
                             .QueryRow(
                                 "INSERT INTO exam_candidates (exam_task_id, name, student_no)"
                                 " VALUES ($1, '张三丰', $2) RETURNING id",
                                 task, "S" + std::to_string(1000 + i))[0]
                             .as<int64_t>();
    // The status is left to the column default; only seated check-ins are listed, so the
    // expectations rest on that default being "seated".
    pool().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '08')",
        task, slot, group, cand);
  }
  const std::vector<SeatExamSlotPreview> got = ListSeatLiveExamSlots(store(), lab, " 08 ");
  // An ASSERT, because the indexing below would run past a shorter vector.
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].session_id, sessions[6]);  // the running one first
  EXPECT_EQ(got[0].phase_label, "考试中");
  EXPECT_EQ(got[1].slot_no, 1);
  EXPECT_EQ(got[1].phase_label, "等待开考");
  EXPECT_EQ(got[1].candidate_name, "张*丰");
  EXPECT_EQ(got[1].student_no, "S***1");
  EXPECT_EQ(got[7].slot_no, 8);
  EXPECT_TRUE(ListSeatLiveExamSlots(store(), lab, "  ").empty());
  EXPECT_TRUE(ListSeatLiveExamSlots(store(), lab, "09").empty());
}

// The second call gives no seat, which must leave the stored seat ID and number alone, and it has
// to find the first row instead of adding another.
TEST_F(DeviceSessionStore, EnrolmentKeepsStatusAndReplacesOnlyWhatIsGiven) {
  const int64_t lab = Lab();
  const int64_t seat = Seat(lab, "01");
  const int64_t s = Session(lab, "exam", "pending");
  SessionDevice row = EnsureSessionDeviceForExam(store(), s, "t1", seat, " 01 ");
  EXPECT_GT(row.id, 0);
  EXPECT_EQ(row.status, "idle");
  EXPECT_EQ(row.seat_no, "01");
  // Moves the row past "idle", so that an enrolment resetting the status would show.
  pool().Exec("UPDATE session_devices SET status = 'running' WHERE id = $1", row.id);
  SessionDevice again = EnsureSessionDeviceForExam(store(), s, "t1", std::nullopt, "");
  EXPECT_EQ(again.id, row.id);
  EXPECT_EQ(again.status, "running");
  EXPECT_EQ(again.seat_id, seat);
  EXPECT_EQ(again.seat_no, "01");
  EXPECT_EQ(Count("session_devices"), 1);
}

TEST_F(DeviceSessionStore, VerifiedBindingWinsOverARunningLesson) {
  const int64_t lab = Lab();
  const int64_t seat = Seat(lab, "01");
  pool().Exec("INSERT INTO client_devices (device_id, seat_id) VALUES ('t1', $1)", seat);
  const int64_t lesson = Session(lab, "lesson", "running");
  // Pending in the terminal's own room from the start, so the first lookup also proves that a
  // running lesson comes before a waiting round.
  const int64_t exam = Session(lab, "exam", "pending");
  const int64_t task = Task("active");
  const int64_t cand = pool()
                           .QueryRow(
                               "INSERT INTO exam_candidates (exam_task_id) VALUES ($1)"
                               " RETURNING id",
                               task)[0]
                           .as<int64_t>();
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
      " VALUES ($1, 't1', $2, '01', 'running')",
      lesson, seat);
  // The lesson first, with no verified row.
  DeviceSessionBind b = GetDeviceSessionContext(store(), "t1");
  EXPECT_EQ(b.session.id, lesson);
  EXPECT_FALSE(b.pending);

  // The exam has no check-in, so verified_candidate_id is what lifts it above the lesson, which is
  // still running.
  pool().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no,"
      " verified_candidate_id) VALUES ($1, 't1', $2, '01', $3)",
      exam, seat, cand);
  b = GetDeviceSessionContext(store(), "t1");
  EXPECT_EQ(b.session.id, exam);
  EXPECT_TRUE(b.pending);
  EXPECT_EQ(b.device.verified_candidate_id, cand);

  EXPECT_THROW(GetDeviceSessionContext(store(), "unknown"), NotFound);
}

}  // namespace
}  // namespace orvella::repository
