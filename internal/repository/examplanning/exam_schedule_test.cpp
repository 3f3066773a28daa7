/*
 * Checks how exam candidates are placed into numbered exam slots: the automatic run, explicit
 * batches, placement by class or grade, and file import, together with clearing, the summary and
 * the export list. A test seeds a task with its groups, slots and candidates through the fixture's
 * helpers, calls one of the store functions, then reads the rows back by ID, so the stored state
 * is checked as well as the return value. Expected refusals are compared by their exact text,
 * which makes the wording part of the contract. Several tests run a table of cases, some on a new
 * task per case and some on shared rows where the order of the cases counts.
 */
#include "internal/repository/examplanning/exam_schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "tests/harness/exam_schedule_rows.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Rows are written with SQL (tests/harness/exam_schedule_rows.h): a test needs many candidates,
// seat numbers and slots in exact states, which no single store function writes.
// Rows as a file with a header line gives them: from line 2.
std::vector<ExamCandidateScheduleImportRow> FileRows(
    std::vector<ExamCandidateScheduleImportRow> rows) {
  for (size_t i = 0; i < rows.size(); ++i) rows[i].line = static_cast<int>(i) + 2;
  return rows;
}

// Holds no state of its own: the helpers are static and pass the suite's pool to the harness or to
// SQL, and they deal in plain row IDs.
class ExamSchedules : public testing::StoreSuite {
 protected:
  // A table stands ahead of those its rows point to: candidates carry slot and group IDs, groups
  // carry a lab ID, and seats belong to labs. Keep that order when adding a table.
  ExamSchedules()
      : StoreSuite({"exam_candidates", "exam_group_seat_plans", "exam_slots", "exam_groups",
                    "exam_tasks", "seats", "labs"}) {}

  // The default status is one in which schedule changes are accepted; only the test of refused
  // changes asks for another.
  static int64_t Task(const std::string& status = "grouping") {
    return testing::SeedExamTask(pool(), status);
  }
  static int64_t Lab(int seats) { return testing::SeedExamLab(pool(), seats); }
  // A `lab` of nullopt makes a group without a room, which has no capacity unless something else
  // supplies one. The sort order decides which group comes first in the automatic run and in the
  // export.
  static int64_t Group(int64_t task, const std::string& name, std::optional<int64_t> lab,
                       int sort_order = 0, const std::string& paper_subject = "") {
    return testing::SeedExamGroup(pool(), task, name, lab, sort_order, paper_subject);
  }
  // Gives the group seats "01", "02" and so on. Keep `n` at 99 or below: lpad cuts longer text
  // down to two characters, so 100 would become a second "10".
  static void SeatPlans(int64_t task, int64_t group, int n) {
    pool().Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
        " SELECT $1, $2, lpad(n::text, 2, '0') FROM generate_series(1, $3) n",
        task, group, n);
  }
  static int64_t Slot(int64_t task, int64_t group, int slot_no) {
    return testing::SeedExamSlot(pool(), task, group, slot_no);
  }
  static int64_t Candidate(int64_t task, std::optional<int64_t> group,
                           const testing::ExamCandidateSeed& r) {
    return testing::SeedExamCandidate(pool(), task, group, r);
  }
  // `n` unscheduled candidates of the group, student numbers from `first`, no seat.
  static void Candidates(int64_t task, int64_t group, int n, int first = 1) {
    // The range includes both ends: n = 25 from 41 writes "0041" to "0065", and n = 0 writes
    // nothing. The zero padding makes text order agree with number order, which the ORDER BY on
    // student_no in the first test needs; it holds up to 9999.
    pool().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, student_no, name)"
        " SELECT $1, $2, lpad(n::text, 4, '0'), '考生' FROM generate_series($3::int, $4::int) n",
        task, group, first, first + n - 1);
  }
  static int InSlot(int64_t slot) { return testing::CandidatesInSlot(pool(), slot); }
  // nullopt means the candidate is in no slot.
  static std::optional<int64_t> SlotOf(int64_t c) { return testing::CandidateSlot(pool(), c); }
  static std::optional<int64_t> GroupOf(int64_t c) { return testing::CandidateGroup(pool(), c); }
  static std::string SeatOf(int64_t c) { return testing::CandidateSeat(pool(), c); }
  // The refusal's text, "" when `f` succeeds.
  static std::string Refusal(const std::function<void()>& f) {
    // Only ExamPlanningRefusal is turned into text. Another exception, such as NotFound, leaves
    // the helper and fails the test, so it can't pass for a refusal or a success.
    try {
      f();
    } catch (const ExamPlanningRefusal& e) {
      return e.what();
    }
    return "";
  }
};

// The room has 30 seats, so 70 candidates fill 30, 30 and 10, and with 100 the run returns 90 and
// leaves the last 10 waiting without a refusal. Two planned seats override the room's 30, so 5
// candidates spread as 2, 2 and 1.
TEST_F(ExamSchedules, AutoFillsEachGroupsSlotsInNumberOrderUpToItsCapacity) {
  const struct {
    const char* name;
    int candidates;
    // These come on top of `candidates`, which stays the number still waiting when the run starts.
    // With 40 and 25, slot 1 takes 5 more to reach 30, slot 2 takes 30 and slot 3 the last 5;
    // `counts` includes the earlier 25, `placed` does not.
    int already_in_first;  // placed in slot 1 before the run
    int seat_plans;        // 0: the room's 30 seats
    std::vector<int> counts;
    int placed;
  } cases[] = {
      {"70 over three", 70, 0, 0, {30, 30, 10}, 70},
      {"100 leave 10 over", 100, 0, 0, {30, 30, 30}, 90},
      {"an earlier run's slot is topped up", 40, 25, 0, {30, 30, 5}, 40},
      {"seat plans set the capacity", 5, 0, 2, {2, 2, 1}, 5},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int64_t task = Task();
    const int64_t group = Group(task, "A组", Lab(30));
    if (tc.seat_plans > 0) SeatPlans(task, group, tc.seat_plans);
    // Created out of number order: the run goes by slot number.
    const int64_t s3 = Slot(task, group, 3);
    const int64_t s1 = Slot(task, group, 1);
    const int64_t s2 = Slot(task, group, 2);
    Candidates(task, group, tc.candidates);
    // Moving the 25 highest numbers into slot 1 leaves 15 of the 40 waiting, and the 25 added
    // below bring that back to 40. The new numbers start after the last one used, so none repeats.
    if (tc.already_in_first > 0) {
      pool().Exec(
          "UPDATE exam_candidates SET exam_slot_id = $2 WHERE id IN (SELECT id FROM"
          " exam_candidates WHERE exam_task_id = $1 ORDER BY student_no DESC LIMIT $3)",
          task, s1, tc.already_in_first);
      Candidates(task, group, tc.already_in_first, tc.candidates + 1);
    }
    EXPECT_EQ(AutoAssignCandidateSchedules(store(), task), tc.placed);
    EXPECT_EQ((std::vector<int>{InSlot(s1), InSlot(s2), InSlot(s3)}), tc.counts);
    // Nothing left to place: a second run places none.
    if (tc.placed == tc.candidates) {
      EXPECT_EQ(AutoAssignCandidateSchedules(store(), task), 0);
    }
  }
}

TEST_F(ExamSchedules, AutoPlacesInCandidateOrderAndLeavesUngroupedCandidates) {
  const int64_t task = Task();
  const int64_t first = Group(task, "一组", Lab(2), 1);
  const int64_t second = Group(task, "二组", Lab(1), 2);
  const int64_t s1 = Slot(task, first, 1);
  const int64_t s2 = Slot(task, first, 2);
  const int64_t t1 = Slot(task, second, 1);
  // Seat number first, then the student number.
  const int64_t c_03 = Candidate(task, first, {.student_no = "1", .seat_no = "03"});
  const int64_t c_01 = Candidate(task, first, {.student_no = "9", .seat_no = "01"});
  const int64_t c_02b = Candidate(task, first, {.student_no = "5", .seat_no = "02"});
  const int64_t c_02a = Candidate(task, first, {.student_no = "4", .seat_no = "02"});
  const int64_t other = Candidate(task, second, {.student_no = "7"});
  const int64_t loose = Candidate(task, std::nullopt, {.student_no = "8"});

  // Four from the first group and one from the second; the candidate without a group is neither
  // placed nor counted.
  EXPECT_EQ(AutoAssignCandidateSchedules(store(), task), 5);
  EXPECT_EQ(SlotOf(c_01), s1);
  EXPECT_EQ(SlotOf(c_02a), s1);
  EXPECT_EQ(SlotOf(c_02b), s2);
  EXPECT_EQ(SlotOf(c_03), s2);
  EXPECT_EQ(SlotOf(other), t1);
  EXPECT_EQ(SlotOf(loose), std::nullopt);
  EXPECT_EQ(GroupOf(loose), std::nullopt);
}

TEST_F(ExamSchedules, AutoStopsAtASeatClashOrAGroupWithoutCapacityAndKeepsWhatItPlaced) {
  {
    SCOPED_TRACE("seat clash");
    const int64_t task = Task();
    const int64_t group = Group(task, "A组", Lab(5));
    const int64_t slot = Slot(task, group, 1);
    // Holds seat 05 before the run. The room has 5 places, so the refusal below comes from the
    // seat and not from a full slot.
    Candidate(task, group, {.student_no = "0", .seat_no = "05", .slot = slot});
    const int64_t a = Candidate(task, group, {.student_no = "1", .seat_no = "01"});
    const int64_t b = Candidate(task, group, {.student_no = "2", .seat_no = "05"});
    const int64_t c = Candidate(task, group, {.student_no = "3", .seat_no = "07"});
    // Candidates go in seat order: 01 is placed, 05 clashes and ends the run, and 07 is never
    // reached. The first placement survives, so a refused run is not undone as a whole and a
    // caller must expect partial results.
    EXPECT_EQ(Refusal([&] { AutoAssignCandidateSchedules(store(), task); }),
              "seat_no already assigned in this group");
    EXPECT_EQ(SlotOf(a), slot);
    EXPECT_EQ(SlotOf(b), std::nullopt);
    EXPECT_EQ(SlotOf(c), std::nullopt);
  }
  {
    SCOPED_TRACE("no capacity");
    const int64_t task = Task();
    const int64_t ok = Group(task, "甲组", Lab(3), 1);
    Group(task, "无教室也无场次", std::nullopt, 2);  // no slot: passed over
    // The quote in the name checks that the message escapes it: the text holds a backslash before
    // the inner quote.
    const int64_t roomless = Group(task, "乙\"组", std::nullopt, 3);
    const int64_t seatless = Group(task, "丙组", Lab(0), 4);
    const int64_t slot = Slot(task, ok, 1);
    Slot(task, roomless, 1);
    const int64_t placed = Candidate(task, ok, {.student_no = "1"});
    // Groups are handled in sort order, so the first group's candidate is placed before the third
    // group is refused. That group has a slot but no candidates, which shows that a missing room
    // is refused even when nobody waits for it.
    EXPECT_EQ(Refusal([&] { AutoAssignCandidateSchedules(store(), task); }),
              "group \"乙\\\"组\": group has no lab assigned");
    EXPECT_EQ(SlotOf(placed), slot);

    // With its slot gone, the group without a room is passed over like the second one, and the run
    // gets as far as the group whose room has no seats.
    pool().Exec("DELETE FROM exam_slots WHERE exam_group_id = $1", roomless);
    Slot(task, seatless, 1);
    EXPECT_EQ(Refusal([&] { AutoAssignCandidateSchedules(store(), task); }),
              "group \"丙组\": lab for group \"丙组\" has no seats");
  }
}

// The cases share one set of rows and run in order, so a placement made by one is seen by the
// next. `full` starts with both of its places taken and `open` starts empty.
TEST_F(ExamSchedules, OnePlacementFollowsTheGroupSeatAndCapacityRules) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(2));
  const int64_t other_group = Group(task, "B组", Lab(2));
  const int64_t full = Slot(task, group, 1);
  const int64_t open = Slot(task, group, 2);
  const int64_t inside = Candidate(task, group, {.student_no = "1", .seat_no = "05", .slot = full});
  Candidate(task, group, {.student_no = "2", .seat_no = "06", .slot = full});
  const int64_t loose = Candidate(task, std::nullopt, {.student_no = "3"});
  const int64_t stranger = Candidate(task, other_group, {.student_no = "4"});
  // The blanks around 05 must not hide the clash with the seat held in `full`.
  const int64_t same_seat = Candidate(task, group, {.student_no = "5", .seat_no = " 05 "});
  const int64_t other_task = Candidate(Task(), std::nullopt, {.student_no = "6"});

  // A candidate already in the slot is accepted even though the slot is full. The held seat is
  // reported although `full` has no place left either, so the seat rule is tested ahead of
  // capacity. Seats are compared within one slot only, which is why the same candidate then fits
  // into `open`.
  const struct {
    const char* name;
    int64_t candidate;
    int64_t slot;
    std::string refusal;
  } cases[] = {
      {"already in a full slot", inside, full, ""},
      {"a full slot", loose, full, "exam slot capacity reached"},
      {"another group", stranger, open, "slot does not belong to candidate group"},
      {"another task", other_task, open, "candidate does not belong to task"},
      {"a seat held in the slot", same_seat, full, "seat_no already assigned in this group"},
      {"a seat held in another slot only", same_seat, open, ""},
      {"no group yet", loose, open, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(
        Refusal([&] { BatchAssignCandidateSchedules(store(), task, {tc.candidate}, tc.slot); }),
        tc.refusal);
  }
  EXPECT_EQ(InSlot(full), 2);
  // The two accepted newcomers, `same_seat` and `loose`.
  EXPECT_EQ(InSlot(open), 2);
  EXPECT_EQ(SlotOf(loose), open);
  EXPECT_EQ(GroupOf(loose), group);  // takes the slot's group
  // Seats are trimmed for the comparison only; this kind of placement leaves the stored text as it
  // was, unlike an import, which writes the seat trimmed.
  EXPECT_EQ(SeatOf(same_seat), " 05 ");
  EXPECT_EQ(GroupOf(stranger), other_group);
  // An unknown candidate raises NotFound while an unknown slot is a refusal with a text, so
  // callers have to handle the two differently. Both checks rely on no row having the ID 987654.
  EXPECT_THROW(BatchAssignCandidateSchedules(store(), task, {987654}, open), NotFound);
  EXPECT_EQ(Refusal([&] { BatchAssignCandidateSchedules(store(), task, {loose}, 987654); }),
            "slot not found in task");
}

TEST_F(ExamSchedules, ABatchStopsAtItsFirstFailureAndKeepsTheCandidatesBeforeIt) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(2));
  const int64_t slot = Slot(task, group, 1);
  const int64_t a = Candidate(task, group, {.student_no = "1"});
  const int64_t b = Candidate(task, group, {.student_no = "2"});
  const int64_t c = Candidate(task, group, {.student_no = "3"});
  const int64_t d = Candidate(task, group, {.student_no = "4"});
  // a twice: already in the slot the second time, and counted.
  EXPECT_EQ(BatchAssignCandidateSchedules(store(), task, {a, a}, slot), 2);
  // b takes the second and last place, c is refused, and d is not tried. As with the automatic
  // run, b's placement stays although the call throws.
  EXPECT_EQ(Refusal([&] {
              BatchAssignCandidateSchedules(store(), task, {b, c, d}, slot);
            }),
            "exam slot capacity reached");
  EXPECT_EQ(SlotOf(b), slot);
  EXPECT_EQ(SlotOf(c), std::nullopt);
  EXPECT_EQ(SlotOf(d), std::nullopt);
  EXPECT_EQ(InSlot(slot), 2);
}

// The seven candidates differ in one respect each: blanks at the ends, a longer class name, a slot
// already given, or another group. The room's 3 places run out before the matches do.
TEST_F(ExamSchedules, ByClassAndByGradeTakeTrimmedExactMatchesUntilTheSlotIsFull) {
  const int64_t task = Task();
  const int64_t group = Group(task, "A组", Lab(3));
  const int64_t other_group = Group(task, "B组", Lab(3));
  const int64_t slot = Slot(task, group, 1);
  const int64_t later = Slot(task, group, 2);
  const int64_t spaced =
      Candidate(task, group, {.student_no = "1", .class_name = " 1班", .grade = "九年级 "});
  const int64_t plain =
      Candidate(task, group, {.student_no = "2", .class_name = "1班", .grade = "九年级"});
  const int64_t near =
      Candidate(task, group, {.student_no = "3", .class_name = "1班x", .grade = "九 年级"});
  const int64_t elsewhere = Candidate(
      task, group, {.student_no = "4", .class_name = "1班", .grade = "九年级", .slot = later});
  const int64_t outsider =
      Candidate(task, other_group, {.student_no = "5", .class_name = "1班", .grade = "九年级"});
  const int64_t third =
      Candidate(task, group, {.student_no = "6", .class_name = "1班", .grade = "九年级"});
  const int64_t fourth =
      Candidate(task, group, {.student_no = "7", .class_name = "1班", .grade = "九年级"});

  // Both the stored class and the argument are trimmed, so " 1班" matches "  1班 ", while "1班x" does
  // not. Students 1, 2 and 6 are placed; student 7 matches too, but a full slot just ends the run
  // and the call returns 3 instead of refusing.
  EXPECT_EQ(AssignCandidateSchedulesByClass(store(), task, group, "  1班 ", slot), 3);
  EXPECT_EQ(SlotOf(spaced), slot);
  EXPECT_EQ(SlotOf(plain), slot);
  EXPECT_EQ(SlotOf(third), slot);
  EXPECT_EQ(SlotOf(fourth), std::nullopt);  // the slot was full
  EXPECT_EQ(SlotOf(near), std::nullopt);
  EXPECT_EQ(SlotOf(elsewhere), later);
  EXPECT_EQ(SlotOf(outsider), std::nullopt);
  // A group ID of 0 is accepted. The slot already holds 3, so the result is 0 and not a capacity
  // refusal.
  EXPECT_EQ(AssignCandidateSchedulesByClass(store(), task, 0, "1班", slot), 0);

  // Empties both slots, so `later` has its 3 places free again and `elsewhere` is back among the
  // waiting.
  pool().Exec("UPDATE exam_candidates SET exam_slot_id = NULL WHERE exam_task_id = $1", task);
  EXPECT_EQ(AssignCandidateSchedulesByGrade(store(), task, -1, "九年级", later), 3);
  EXPECT_EQ(SlotOf(spaced), later);
  // Its grade has a blank inside, and trimming touches only the ends, so "九 年级" is a different
  // grade.
  EXPECT_EQ(SlotOf(near), std::nullopt);

  // The two blank cases name a task that does not exist and still get the text about the blank
  // value, so the argument is checked before the task is looked up.
  const struct {
    const char* name;
    std::function<void()> call;
    std::string refusal;
  } refused[] = {
      {"blank class", [&] { AssignCandidateSchedulesByClass(store(), 987654, group, "  ", slot); },
       "class_name required"},
      {"blank grade", [&] { AssignCandidateSchedulesByGrade(store(), 987654, group, "", slot); },
       "grade required"},
      {"another group's slot",
       [&] { AssignCandidateSchedulesByClass(store(), task, other_group, "1班", slot); },
       "slot does not belong to candidate group"},
      {"slot of no task",
       [&] { AssignCandidateSchedulesByGrade(store(), task, 0, "九年级", 987654); },
       "slot not found in task"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(Refusal(tc.call), tc.refusal);
  }
}

// The status check covers the whole call: the import throws instead of reporting its row as
// failed, and the placement by grade is refused although no candidate was given grade "g".
TEST_F(ExamSchedules, EveryChangeIsRefusedWhileTheTaskRunsOrHasFinished) {
  for (const std::string status : {"active", "finished"}) {
    SCOPED_TRACE(status);
    const int64_t task = Task(status);
    const int64_t group = Group(task, "A组", Lab(3));
    const int64_t slot = Slot(task, group, 1);
    // Already in the slot, so a clear that went through in spite of the status would show up in
    // the check after the calls.
    const int64_t c =
        Candidate(task, group, {.student_no = "1", .class_name = "1班", .slot = slot});
    const std::function<void()> calls[] = {
        [&] { AutoAssignCandidateSchedules(store(), task); },
        [&] { AssignCandidateSchedulesByClass(store(), task, group, "1班", slot); },
        [&] { AssignCandidateSchedulesByGrade(store(), task, group, "g", slot); },
        [&] { BatchAssignCandidateSchedules(store(), task, {c}, slot); },
        [&] { ClearCandidateSchedules(store(), task, 0, 0); },
        [&] { ImportCandidateSchedules(store(), task, {{.student_no = "1", .slot_no = 1}}); },
    };
    for (const auto& call : calls) EXPECT_THROW(call(), ExamTaskNotEditable);
    EXPECT_EQ(SlotOf(c), slot);
  }
  EXPECT_THROW(AutoAssignCandidateSchedules(store(), 987654), NotFound);
  EXPECT_THROW(ClearCandidateSchedules(store(), 987654, 0, 0), NotFound);
}

// An ID of 0 means no restriction. Of the task's four candidates three have a slot, two of them in
// group a and one of those in a1, which gives the counts 3, 2, 1 and 1; the fourth has nothing to
// clear and is not counted.
TEST_F(ExamSchedules, ClearingNarrowsToTheGroupAndTheSlotAndKeepsGroupsAndSeats) {
  const struct {
    const char* name;
    bool by_group, by_slot;
    int cleared;
  } cases[] = {{"everything", false, false, 3},
               {"a group", true, false, 2},
               {"a slot", false, true, 1},
               {"a group and a slot", true, true, 1}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int64_t task = Task();
    const int64_t a = Group(task, "A组", Lab(3));
    const int64_t b = Group(task, "B组", Lab(3));
    const int64_t a1 = Slot(task, a, 1);
    const int64_t a2 = Slot(task, a, 2);
    const int64_t b1 = Slot(task, b, 1);
    const int64_t in_a1 = Candidate(task, a, {.student_no = "1", .seat_no = "01", .slot = a1});
    Candidate(task, a, {.student_no = "2", .seat_no = "02", .slot = a2});
    Candidate(task, b, {.student_no = "3", .seat_no = "03", .slot = b1});
    Candidate(task, a, {.student_no = "4"});
    // Belongs to another task but sits in this task's group and slot, so it matches both filters.
    // It has to stay, which shows that clearing goes by the candidate's own task as well.
    const int64_t elsewhere = Candidate(Task(), a, {.student_no = "5", .slot = a1});
    EXPECT_EQ(ClearCandidateSchedules(store(), task, tc.by_group ? a : 0, tc.by_slot ? a1 : 0),
              tc.cleared);
    EXPECT_EQ(SlotOf(in_a1), std::nullopt);
    EXPECT_EQ(SeatOf(in_a1), "01");
    EXPECT_EQ(GroupOf(in_a1), a);
    EXPECT_EQ(SlotOf(elsewhere), a1);  // another task's candidate
  }
}

// A bad row becomes an error entry and the import goes on with the next. The nine rows fail for
// nine different reasons.
TEST_F(ExamSchedules, ImportReportsEachRowByItsLine) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(1), 1);
  Group(task, "同名", Lab(2), 2);
  const int64_t twin = Group(task, "同名", Lab(2), 3);  // the later of two names is found
  const int64_t a1 = Slot(task, a, 1);
  // Only the later of the two groups has a slot 2, so taking the earlier one would give "slot 2
  // not found for group" instead of the errors expected below.
  const int64_t twin2 = Slot(task, twin, 2);
  Candidate(task, a, {.student_no = "H", .seat_no = "09", .slot = a1});  // a1 is now full
  const int64_t moved = Candidate(task, a, {.student_no = "M", .seat_no = "03"});
  const int64_t loose = Candidate(task, std::nullopt, {.student_no = "L"});
  const int64_t full = Candidate(task, a, {.student_no = "F", .seat_no = "04"});
  Candidate(task, twin, {.student_no = "T", .seat_no = "07", .slot = twin2});

  // M's two rows for slot 2 differ only in the seat: with 07 the taken seat is reported, with 06
  // the foreign group, so the seat is checked before the group. F's blank group name falls back to
  // its own group, whose slot 1 is full; L has no group to fall back on and is told that the name
  // is required.
  const std::vector<ExamCandidateScheduleImportRow> rows = FileRows({
      {.student_no = "  ", .group_name = "A组", .slot_no = 1},
      {.student_no = "nobody", .group_name = "A组", .slot_no = 1},
      {.student_no = " M ", .group_name = " 无此组 ", .slot_no = 1},
      {.student_no = "L", .group_name = "", .slot_no = 1},
      {.student_no = "M", .group_name = "A组", .slot_no = 0},
      {.student_no = "M", .group_name = "A组", .slot_no = 7},
      {.student_no = "M", .group_name = "同名", .slot_no = 2, .seat_no = " 07 "},
      {.student_no = "F", .group_name = "", .slot_no = 1, .seat_no = "05"},
      {.student_no = "M", .group_name = "同名", .slot_no = 2, .seat_no = "06"},
  });
  const ExamImportResult r = ImportCandidateSchedules(store(), task, rows);
  EXPECT_EQ(r.imported, 0);
  EXPECT_EQ(r.failed, 9);
  // Names and seats are quoted trimmed: " 无此组 " and " 07 " appear without their blanks.
  EXPECT_EQ(r.errors, (std::vector<std::string>{
                          "line 2: student_no required",
                          "line 3: student \"nobody\" not found",
                          "line 4: group \"无此组\" not found",
                          "line 5: group_name required",
                          "line 6: slot_no required",
                          "line 7: slot 7 not found for group",
                          "line 8: seat \"07\" taken in slot",
                          "line 9: exam slot capacity reached",
                          "line 10: slot does not belong to candidate group",
                      }));
  // The refused rows changed nothing: their seats stay.
  EXPECT_EQ(SeatOf(full), "04");
  EXPECT_EQ(SlotOf(full), std::nullopt);
  EXPECT_EQ(SeatOf(moved), "03");
  EXPECT_EQ(SlotOf(moved), std::nullopt);

  // A placed row writes its seat with its slot; the candidate without a group takes the slot's.
  const ExamImportResult ok = ImportCandidateSchedules(
      store(), task, {{.student_no = "L", .group_name = "同名", .slot_no = 2, .seat_no = " 08 "}});
  // T and L now fill the slot's two places. L's seat is stored as "08", without the blanks given
  // in the row.
  EXPECT_EQ(ok.imported, 1);
  EXPECT_EQ(SlotOf(loose), twin2);
  EXPECT_EQ(GroupOf(loose), twin);
  EXPECT_EQ(SeatOf(loose), "08");
}

// Rows take effect one at a time, so a seat or place given up by one row is free for the next. The
// order of the rows is therefore part of the input. No group is named, so each candidate's own is
// used.
TEST_F(ExamSchedules, ImportRowsSeeThePlacementsOfTheRowsBeforeThem) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(2));
  const int64_t s1 = Slot(task, a, 1);
  const int64_t s2 = Slot(task, a, 2);
  const int64_t x = Candidate(task, a, {.student_no = "X", .seat_no = "01"});
  const int64_t y = Candidate(task, a, {.student_no = "Y"});
  const int64_t z = Candidate(task, a, {.student_no = "Z"});
  const ExamImportResult r = ImportCandidateSchedules(
      store(), task,
      FileRows({
          {.student_no = "X", .slot_no = 1, .seat_no = "02"},
          {.student_no = "Y", .slot_no = 1, .seat_no = "02"},  // X holds 02 now
          {.student_no = "Y", .slot_no = 1, .seat_no = "01"},  // X gave 01 up
          {.student_no = "Z", .slot_no = 1},                   // the slot is full
          {.student_no = "X", .slot_no = 2},                   // X moves on, keeping 02
          {.student_no = "Z", .slot_no = 1, .seat_no = "09"},  // and frees its place
      }));
  EXPECT_EQ(r.errors, (std::vector<std::string>{"line 3: seat \"02\" taken in slot",
                                                "line 5: exam slot capacity reached"}));
  EXPECT_EQ(r.imported, 4);
  EXPECT_EQ(SlotOf(x), s2);
  // X's last row names no seat, and a missing seat leaves the stored one alone.
  EXPECT_EQ(SeatOf(x), "02");
  EXPECT_EQ(SlotOf(y), s1);
  EXPECT_EQ(SeatOf(y), "01");
  EXPECT_EQ(SlotOf(z), s1);
  EXPECT_EQ(SeatOf(z), "09");
}

TEST_F(ExamSchedules, SummaryCountsBySubjectSiteGroupAndSlot) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A组", Lab(30), 1, "chemistry");
  const int64_t b = Group(task, "B组", std::nullopt, 2);
  // Created before slot 1, so the order of slots in the summary can't come from the IDs.
  const int64_t a2 = Slot(task, a, 2);
  const int64_t a1 = Slot(task, a, 1);
  const int64_t b1 = Slot(task, b, 1);
  Candidate(task, a, {.student_no = "1", .seat_no = "01", .slot = a1, .subject = "physics"});
  Candidate(task, a,
            {.student_no = "2", .seat_no = "02", .slot = a1, .subject = " ", .site = "二中"});
  Candidate(task, a, {.student_no = "3", .seat_no = "03", .subject = "physics", .site = " 一中 "});
  Candidate(task, b, {.student_no = "4", .slot = b1, .subject = "chemistry", .site = "一中"});
  Candidate(task, std::nullopt, {.student_no = "5", .subject = "physics"});
  Candidate(Task(), a, {.student_no = "6", .slot = a2});  // another task's, in a2

  const ExamScheduleSummary s = GetExamScheduleSummary(store(), task);
  EXPECT_EQ(s.total_candidates, 5);
  EXPECT_EQ(s.assigned_count, 3);
  EXPECT_EQ(s.unassigned_count, 2);
  // Writes a count as key:total/assigned, so "physics:3/1" is three candidates of whom one has a
  // slot.
  auto flat = [](const std::vector<ExamScheduleSummaryCount>& v) {
    std::vector<std::string> out;
    for (const auto& n : v) {
      out.push_back(n.key + ":" + std::to_string(n.total_candidates) + "/" +
                    std::to_string(n.assigned_count));
    }
    return out;
  };
  // Candidate 2 has a blank subject and counts as "unknown", although its group's paper subject is
  // chemistry: these counts use the candidate's own subject only. The entries come sorted by key.
  EXPECT_EQ(flat(s.by_subject),
            (std::vector<std::string>{"chemistry:1/1", "physics:3/1", "unknown:1/1"}));
  // " 一中 " is counted together with "一中", and candidates 1 and 5, who have no site, share the
  // placeholder key.
  EXPECT_EQ(flat(s.by_site), (std::vector<std::string>{"一中:2/1", "二中:1/1", "未指定考点:2/1"}));
  // An assertion that ends the test, since the lines below index into the vector.
  ASSERT_EQ(s.groups.size(), 2U);
  const ExamScheduleSummaryGroup& ga = s.groups[0];
  EXPECT_EQ(ga.group_name, "A组");
  // The group's subject is its paper subject, even though two of its candidates have physics.
  EXPECT_EQ(ga.exam_subject, "chemistry");
  // Candidate 1 has no site, so the name comes from candidate 2; candidate 3's differing site does
  // not show at group level.
  EXPECT_EQ(ga.exam_site_name, "二中");
  EXPECT_EQ(ga.total_candidates, 3);
  EXPECT_EQ(ga.assigned_count, 2);
  EXPECT_EQ(ga.unassigned_count, 1);
  ASSERT_EQ(ga.slots.size(), 2U);
  EXPECT_EQ(ga.slots[0].slot_id, a1);
  EXPECT_EQ(ga.slots[0].candidate_count, 2);
  EXPECT_EQ(ga.slots[0].capacity, 30);
  EXPECT_EQ(ga.slots[1].slot_id, a2);
  // The one in a2 is the other task's candidate. A slot's count covers whoever occupies it, while
  // the group's totals cover this task alone, so the slot counts add up to 3 beside an assigned
  // count of 2.
  EXPECT_EQ(ga.slots[1].candidate_count, 1);
  const ExamScheduleSummaryGroup& gb = s.groups[1];
  EXPECT_EQ(gb.exam_site_name, "一中");
  ASSERT_EQ(gb.slots.size(), 1U);
  // The summary reports a missing room as capacity 0, where the automatic run refuses such a
  // group.
  EXPECT_EQ(gb.slots[0].capacity, 0);  // a group without a room

  EXPECT_THROW(GetExamScheduleSummary(store(), 987654), NotFound);
}

// Group sort order comes first, then seat, then student number, with candidates without a group
// last. B has seat 01 but follows the two with 02 because its group sorts later; C and D share a
// seat and are told apart by number, and D's slot plays no part.
TEST_F(ExamSchedules, ExportRowsFollowTheCandidateListOrder) {
  const int64_t task = Task();
  const int64_t second = Group(task, "二组", Lab(3), 2);
  const int64_t first = Group(task, "一组", Lab(3), 1);
  const int64_t slot = Slot(task, first, 4);
  Candidate(task, std::nullopt, {.student_no = "A"});
  Candidate(task, second, {.student_no = "B", .seat_no = "01"});
  Candidate(task, first, {.student_no = "D", .seat_no = "02", .slot = slot});
  Candidate(task, first, {.student_no = "C", .seat_no = "02"});
  std::vector<std::string> got;
  for (const auto& r : ListExamScheduleExportRows(store(), task)) {
    // The slot number is optional and is read only when present; "-" marks a candidate without a
    // slot.
    got.push_back(r.student_no + "|" + r.group_name + "|" +
                  (r.slot_no ? std::to_string(*r.slot_no) : "-") + "|" + r.seat_no);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"C|一组|-|02", "D|一组|4|02", "B|二组|-|01", "A||-|"}));
  EXPECT_THROW(ListExamScheduleExportRows(store(), 987654), NotFound);
}

}  // namespace
}  // namespace orvella::repository
