/*
 * Checks against a test database how a session is resolved to its exam task, group and slot, and
 * what builds on that: the task status refresh and the student names per seat. Each test writes
 * its rows through the fixture's SQL helpers and then calls the repository functions on the store.
 * A session is linked to a slot in two independent ways, SlotColumn for the slot's own column and
 * Map for the mapping table, so a test chooses which source the rule can find.
 */
#include "internal/repository/examplanning/exam_session_rule.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_task_status.h"
#include "internal/repository/examplanning/session_roster.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Rows as exam-day confirmation leaves them: the mapping rows are written here in SQL because
// exam planning never writes them.
class ExamSessionRule : public testing::StoreSuite {
 protected:
  ExamSessionRule() : StoreSuite({"exam_tasks", "sessions", "labs"}) {}

  // Runs a statement that yields a row and reads its first column as the id, which is why the
  // INSERT helpers end in RETURNING id.
  template <typename... A>
  int64_t Id(const std::string& sql, A... args) {
    // The row's type depends on A, so the template keyword is needed for as<int64_t>() to parse as
    // a member template call.
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  int64_t Task(const std::string& status = "scheduled") {
    return Id("INSERT INTO exam_tasks (name, status) VALUES ('T', $1) RETURNING id", status);
  }
  int64_t Group(int64_t task, int sort_order) {
    return Id(
        "INSERT INTO exam_groups (exam_task_id, name, sort_order) VALUES ($1, 'G', $2)"
        " RETURNING id",
        task, sort_order);
  }
  int64_t Slot(int64_t task, int64_t group, bool venue_pool = false) {
    // The slot number is always 1, so tests tell slots apart by id and not by number.
    return Id(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, venue_pool)"
        " VALUES ($1, $2, 1, $3) RETURNING id",
        task, group, venue_pool);
  }
  // By default a pending exam session that no slot refers to; it serves a slot only after
  // SlotColumn or Map links it.
  int64_t Session(const std::string& type = "exam", const std::string& status = "pending") {
    return Id("INSERT INTO sessions (lab_id, session_type, status) VALUES (1, $1, $2) RETURNING id",
              type, status);
  }
  // Writes the slot's own column and leaves the mapping table alone, so the fallback of the rule
  // can be tested by itself.
  void SlotColumn(int64_t slot, int64_t session) {
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, session);
  }
  void Map(int64_t slot, int64_t group, int64_t session) {
    pool().Exec(
        "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        slot, group, session);
  }
  // An absent group or slot is stored as NULL, which stands for a candidate not yet placed there.
  int64_t Candidate(int64_t task, std::optional<int64_t> group, std::optional<int64_t> slot,
                    const std::string& seat_no, const std::string& name,
                    const std::string& student_no) {
    return Id(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no, name,"
        " student_no) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        task, group, slot, seat_no, name, student_no);
  }
  std::string Status(int64_t task) {
    return pool()
        .QueryRow("SELECT status FROM exam_tasks WHERE id = $1", task)[0]
        .as<std::string>();
  }
};

TEST_F(ExamSessionRule, EachSessionFindsItsTaskGroupAndSlot) {
  // A venue-pool slot of three rooms, each with a session in the mapping; the slot's own column
  // holds the first room's session.
  const int64_t task = Task();
  const int64_t g1 = Group(task, 1), g2 = Group(task, 2), g3 = Group(task, 3);
  const int64_t pool_slot = Slot(task, g1, true);
  const int64_t s1 = Session(), s2 = Session(), s3 = Session();
  SlotColumn(pool_slot, s1);
  Map(pool_slot, g1, s1);
  Map(pool_slot, g2, s2);
  Map(pool_slot, g3, s3);
  // A slot whose session is recorded only in its own column.
  const int64_t other_task = Task();
  const int64_t og = Group(other_task, 1);
  const int64_t column_slot = Slot(other_task, og);
  const int64_t only_column = Session();
  SlotColumn(column_slot, only_column);
  // A session that one slot's column holds while the mapping names it for another slot's room:
  // the mapping decides.
  const int64_t both = Session();
  const int64_t mapped_slot = Slot(task, g2);
  Map(mapped_slot, g2, both);
  // This slot belongs to the other task, so a rule that read the column first would return
  // other_task and og instead of task and g2.
  SlotColumn(Slot(other_task, og), both);

  struct Case {
    const char* name;
    int64_t session;
    ExamSessionScope want;
  };
  for (const Case& c : std::vector<Case>{
           {"first room, mapping and column", s1, {task, g1, pool_slot}},
           {"second room, mapping only", s2, {task, g2, pool_slot}},
           {"third room, mapping only", s3, {task, g3, pool_slot}},
           {"slot column only", only_column, {other_task, og, column_slot}},
           {"mapping before another slot's column", both, {task, g2, mapped_slot}},
       }) {
    SCOPED_TRACE(c.name);
    const ExamSessionScope got = ExamScopeForSession(store(), c.session);
    EXPECT_EQ(got.task_id, c.want.task_id);
    EXPECT_EQ(got.group_id, c.want.group_id);
    EXPECT_EQ(got.slot_id, c.want.slot_id);
    // The optional lookup must agree with the full scope, also for s2 and s3, which no slot column
    // holds.
    EXPECT_EQ(GetExamTaskIDBySessionID(store(), c.session), c.want.task_id);
  }
}

TEST_F(ExamSessionRule, ASessionOutsideExamPlanningServesNoSlot) {
  // Three ways to have no slot: a lesson, an exam session that nothing links, and an id without a
  // session row.
  for (const int64_t session : {Session("lesson", "running"), Session(), int64_t{999999}}) {
    EXPECT_THROW(ExamScopeForSession(store(), session), SessionServesNoExamSlot) << session;
    EXPECT_EQ(GetExamTaskIDBySessionID(store(), session), std::nullopt) << session;
    // The refresh passes the refusal on instead of returning as if there were nothing to do.
    EXPECT_THROW(RefreshExamTaskStatusBySession(store(), session), SessionServesNoExamSlot);
  }
}

TEST_F(ExamSessionRule, TheSecondRoomsSessionRefreshesItsTask) {
  const int64_t task = Task("grouping");
  const int64_t g1 = Group(task, 1), g2 = Group(task, 2);
  const int64_t slot = Slot(task, g1, true);
  const int64_t first = Session("exam", "pending");
  // The running session can be reached through the mapping alone, since the slot's column holds
  // the first room's pending one. A lookup by column would find no task for it.
  const int64_t second = Session("exam", "running");
  SlotColumn(slot, first);
  Map(slot, g1, first);
  Map(slot, g2, second);
  RefreshExamTaskStatusBySession(store(), second);
  EXPECT_EQ(Status(task), "active");
}

TEST_F(ExamSessionRule, AnExamSessionNamesTheCandidatesOfItsOwnSlotAndRoom) {
  const int64_t task = Task();
  const int64_t g1 = Group(task, 1), g2 = Group(task, 2);
  const int64_t pool_slot = Slot(task, g1, true);
  const int64_t later_slot = Slot(task, g2);
  const int64_t first = Session(), second = Session();
  SlotColumn(pool_slot, first);
  Map(pool_slot, g1, first);
  Map(pool_slot, g2, second);

  // The second room's own candidates.
  Candidate(task, g2, pool_slot, "01", "李雷", "S1");
  Candidate(task, g2, pool_slot, "02", " 韩梅梅 ", "S2");  // as stored, untrimmed
  Candidate(task, g2, pool_slot, "03", "先排", "S3");
  Candidate(task, g2, pool_slot, "03", "后排", "S4");  // later in student number order
  Candidate(task, g2, pool_slot, "", "无座位", "S5");
  Candidate(task, g2, pool_slot, "05", "", "S6");
  // Not the second room's: the first room, another slot of the room, no slot at all.
  Candidate(task, g1, pool_slot, "01", "第一考场", "S7");
  Candidate(task, g1, pool_slot, "04", "第一考场", "S8");
  Candidate(task, g2, later_slot, "01", "下一场", "S9");
  Candidate(task, g2, later_slot, "06", "下一场", "S10");
  Candidate(task, g2, std::nullopt, "07", "未排场", "S11");

  // Seat 03 has two candidates, and the one with the later student number, S4, gives the name. S5
  // has no seat and S6 has no name, so neither "" nor 05 is a key. Names of exam candidates keep
  // their spaces, as seat 02 shows.
  const std::map<std::string, std::string> want{{"01", "李雷"}, {"02", " 韩梅梅 "}, {"03", "后排"}};
  EXPECT_EQ(StudentNamesBySessionID(store(), second), want);
  // Seat 01 is taken in both rooms of the same slot, so a match by slot without the group would
  // mix the two rooms.
  const std::map<std::string, std::string> first_room{{"01", "第一考场"}, {"04", "第一考场"}};
  EXPECT_EQ(StudentNamesBySessionID(store(), first), first_room);
}

TEST_F(ExamSessionRule, ALessonNamesTheStudentsOfItsAnswerSheets) {
  const int64_t lab = Id("INSERT INTO labs (name) VALUES ('L') RETURNING id");
  auto seat = [&](const std::string& no) {
    return Id("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2) RETURNING id", lab, no);
  };
  const int64_t lesson = Session("lesson", "running");
  struct Sheet {
    int64_t seat_id;
    std::optional<std::string> name;
    std::optional<std::string> student_no;
  };
  for (const Sheet& s : std::vector<Sheet>{
           {seat("01"), " 王芳 ", "S1"},
           {seat("02"), "  ", " S2 "},
           {seat("03"), std::nullopt, std::nullopt},
           {seat("04"), " ", ""},
           {987654, "座位已删", "S5"},  // its seat row is gone
       }) {
    pool().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, student_name, student_no)"
        " VALUES ($1, $2, $3, $4)",
        lesson, s.seat_id, s.name, s.student_no);
  }
  // Names from answer sheets are trimmed, as seat 01 shows. Seat 02 has a blank name and falls
  // back to its trimmed student number, S2. Seats 03 and 04 have neither and are left out, and so
  // is the last sheet, whose seat number cannot be found without its seat row.
  const std::map<std::string, std::string> want{{"01", "王芳"}, {"02", "S2"}};
  EXPECT_EQ(StudentNamesBySessionID(store(), lesson), want);
}

TEST_F(ExamSessionRule, SessionsWithoutARosterHaveNoNames) {
  const int64_t task = Task();
  const int64_t g = Group(task, 1);
  // A seated candidate in a slot without any session: the empty results below show that the names
  // of a slot the session does not serve never leak in.
  Candidate(task, g, Slot(task, g), "01", "甲", "S1");
  for (const int64_t session : {Session(), Session("demo", "running"), int64_t{999999}}) {
    EXPECT_TRUE(StudentNamesBySessionID(store(), session).empty()) << session;
  }
}

}  // namespace
}  // namespace orvella::repository
