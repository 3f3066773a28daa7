// The candidate record's reads, changes, deletion and automatic seats.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_candidate.h"
#include "internal/repository/examplanning/exam_candidate_json.h"
#include "internal/repository/examplanning/exam_seat_plan.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

// Every test makes tasks of its own; nothing is emptied.
class ExamCandidateRecords : public testing::StoreSuite {
 protected:
  // The base set-up comes first because the insert needs the pool. The insert overwrites an
  // existing site_name, so the tests that expect this name as the exam site don't depend on what
  // the database held before.
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    pool().Exec(
        "INSERT INTO system_config (key, value) VALUES ('site_name', '一中考点') "
        "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
  }
  // Gives the first column of the one row, which suits both RETURNING id and a plain SELECT of a
  // number. The word template before as is needed because the row's type depends on the argument
  // types.
  template <typename... A>
  int64_t Id(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  int64_t Task(const std::string& status = "draft") {
    return Id("INSERT INTO exam_tasks (name, status) VALUES ('T', $1) RETURNING id", status);
  }
  // Without a lab the group has no room, which matters to the automatic seats alone in these
  // tests.
  int64_t Group(int64_t task, const std::string& name, int sort_order = 0,
                std::optional<int64_t> lab = std::nullopt) {
    return Id(
        "INSERT INTO exam_groups (exam_task_id, name, sort_order, lab_id) VALUES ($1, $2, $3, $4)"
        " RETURNING id",
        task, name, sort_order, lab);
  }
  // The number serves as integer and as text in the title, so the casts give the parameter one
  // type in both places. Number 3 gives the title 场次3.
  int64_t Slot(int64_t task, int64_t group, int no) {
    return Id(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title,"
        " scheduled_start_at) VALUES ($1, $2, $3::int, '场次' || $3::int::text,"
        " '2026-05-01T08:00:00Z') RETURNING id",
        task, group, no);
  }
  // A candidate written as rows are written, then placed in a slot with a seat by SQL (the
  // scheduling that normally does it is not under test here).
  int64_t Candidate(int64_t task, std::optional<int64_t> group, const std::string& no,
                    const std::string& seat = "", std::optional<int64_t> slot = std::nullopt,
                    const std::string& card = "") {
    // The name is built from the number, 001 giving 考生001, and the photo key test relies on that.
    // Creation is refused once a task is active, so tests add their candidates first and move the
    // task on with SetStatus afterwards.
    ExamCandidateImportRow row{.student_no = no, .name = "考生" + no, .id_card_no = card};
    const int64_t id = CreateExamCandidate(store(), task, group, row);
    // Seat and slot go in without the checks of UpdateExamCandidate, so a test can set up whatever
    // state it needs.
    pool().Exec("UPDATE exam_candidates SET seat_no = $2, exam_slot_id = $3 WHERE id = $1", id,
                seat, slot);
    return id;
  }
  // Sets the status directly, with no step in between, so a test can jump from grouping to active.
  void SetStatus(int64_t task, const std::string& status) {
    pool().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  // A change that passes the text checks as it stands: number, name, seat and card are the
  // record's own. Group and slot are not named, so the candidate keeps both; a test then alters
  // just what it is about.
  ExamCandidateUpdateInput Change(const ExamCandidateRecord& c) {
    ExamCandidateUpdateInput in;
    in.texts = {.student_no = c.student_no,
                .name = c.name,
                .seat_no = c.seat_no,
                .id_card_no = c.id_card_no};
    return in;
  }
  // Group 0 stands for all groups. The strings keep the order of the list, so a comparison checks
  // seats and sorting together; a candidate without a seat shows as "r4=".
  std::vector<std::string> Seats(int64_t task) {
    std::vector<std::string> out;
    for (const auto& c : ListExamCandidates(store(), task, 0)) {
      out.push_back(c.student_no + "=" + c.seat_no);
    }
    return out;
  }
};

// Groups and candidates are created in another order than the one expected, so the result can't
// come from insertion order. The group with sort_order 1 leads, then the one with 2, and the
// candidate without a group comes last although it was created first.
TEST_F(ExamCandidateRecords, ListOrdersByGroupFiltersAndPages) {
  const int64_t task = Task();
  const int64_t second = Group(task, "二组", 2);
  const int64_t first = Group(task, "一组", 1);
  const int64_t slot = Slot(task, first, 3);
  const int64_t bank =
      Id("INSERT INTO question_banks (name, paper_no) VALUES ('卷A', 'P-1') RETURNING id");
  Candidate(task, std::nullopt, "009");
  Candidate(task, second, "001", "01");
  // 007 and 005 share group and seat 02 but not the slot. 005 is listed first although it is
  // created later.
  const int64_t drawn = Candidate(task, first, "007", "02", slot);
  Candidate(task, first, "005", "02");
  pool().Exec(
      "UPDATE exam_candidates SET question_bank_id = $2, home_school_name = 'Mountain School'"
      " WHERE id = $1",
      drawn, bank);

  // With no page asked for, all rows come on page 1 and the page size is the number of rows, here
  // 4.
  PageOf<ExamCandidateRecord> all = ListExamCandidatesPaged(store(), task, 0, {}, "");
  std::vector<std::string> order;
  for (const auto& c : all.items) order.push_back(c.student_no);
  EXPECT_EQ(order, (std::vector<std::string>{"005", "007", "001", "009"}));
  EXPECT_EQ(all.total, 4);
  EXPECT_EQ(all.page, 1);
  EXPECT_EQ(all.page_size, 4);

  // Second in the order is 007, the one candidate with a slot and a question bank, so the values
  // joined from the other tables can be checked on it.
  const ExamCandidateRecord& c = all.items[1];
  EXPECT_EQ(c.group_name, "一组");
  EXPECT_EQ(c.exam_slot_no, 3);
  EXPECT_EQ(c.exam_slot_title, "场次3");
  EXPECT_TRUE(c.slot_scheduled_start_at.has_value());
  EXPECT_EQ(c.question_bank_name, "卷A");
  EXPECT_EQ(c.paper_no, "P-1");
  EXPECT_EQ(c.exam_site_name, "一中考点");
  // Last is 009, without group or slot: the missing joins read as "" and 0, the values for which
  // the JSON form drops the keys.
  EXPECT_EQ(all.items[3].group_name, "");
  EXPECT_EQ(all.items[3].exam_slot_no, 0);

  // Group 0 means no filter, and the total counts the matches rather than the rows of the page.
  // Page 2 of size 3 over four rows holds just 009, with the total still 4. Page 0 becomes 1 and
  // size 500 is cut to 200. The text is trimmed and matched without regard to case, so " mountain
  // " finds the school. With no page asked for and no match, the page size is 20 rather than 0.
  const struct {
    int64_t group;
    PageReq page;
    std::string q;
    std::vector<std::string> want;
    int64_t total;
    int page_no, page_size;
  } cases[] = {
      {0, {}, " mountain ", {"007"}, 1, 1, 1},
      {first, {}, "", {"005", "007"}, 2, 1, 2},
      {0, {2, 3}, "", {"009"}, 4, 2, 3},
      {0, {0, 500}, "", {"005", "007", "001", "009"}, 4, 1, 200},
      {0, {}, "无此人", {}, 0, 1, 20},
      {0, {}, "0_1", {"001"}, 1, 1, 1},  // "_" matches any one character
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.q + " group " + std::to_string(k.group));
    PageOf<ExamCandidateRecord> p = ListExamCandidatesPaged(store(), task, k.group, k.page, k.q);
    std::vector<std::string> got;
    for (const auto& x : p.items) got.push_back(x.student_no);
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(p.total, k.total);
    EXPECT_EQ(p.page, k.page_no);
    EXPECT_EQ(p.page_size, k.page_size);
  }
  EXPECT_THROW(GetExamCandidateRecord(store(), drawn + 1000), NotFound);
}

// Each case spoils one thing in a change that would otherwise pass, so the message shows which
// check refused it.
TEST_F(ExamCandidateRecords, FullChangeRefusals) {
  const int64_t task = Task("grouping");
  const int64_t group = Group(task, "一组");
  const int64_t other_group = Group(task, "二组");
  const int64_t slot = Slot(task, group, 1);
  const int64_t other_slot = Slot(task, other_group, 1);
  const int64_t foreign_task = Task();
  const int64_t foreign_group = Group(foreign_task, "外组");
  const int64_t foreign_slot = Slot(foreign_task, foreign_group, 1);
  // 001 holds seat 05 inside the slot and 002 holds 06 without one. These are two separate scopes
  // for seats, and one case below runs into each.
  Candidate(task, group, "001", "05", slot, "11010119900101123X");
  Candidate(task, group, "002", "06");
  const int64_t id = Candidate(task, group, "003", "", std::nullopt, "220102200001011234");
  // Read once and used as the start of each case, which holds as long as no case writes anything.
  const ExamCandidateRecord base = GetExamCandidateRecord(store(), id);

  using Edit = std::function<void(ExamCandidateUpdateInput&)>;
  const struct {
    std::string name;
    Edit edit;
    std::string want;
  } cases[] = {
      {"foreign group", [&](auto& in) { in.exam_group_id = foreign_group; },
       "group does not belong to task"},
      {"missing group", [&](auto& in) { in.exam_group_id = foreign_group + 1000; }, "not found"},
      {"blank name", [](auto& in) { in.texts.name = "  "; }, "name required"},
      {"used student number", [](auto& in) { in.texts.student_no = " 001 "; },
       "student_no already exists in this task"},
      {"used card in another form", [](auto& in) { in.texts.id_card_no = "110101 19900101123x"; },
       "id_card_no already exists in this exam task"},
      {"slot of another task",
       [&](auto& in) {
         // The flag makes the slot part of the change; without it a candidate keeps the slot it
         // has.
         in.set_exam_slot = true;
         in.exam_slot_id = foreign_slot;
       },
       "slot not found in task"},
      {"slot of another group",
       [&](auto& in) {
         in.set_exam_slot = true;
         in.exam_slot_id = other_slot;
       },
       "slot does not belong to candidate group"},
      {"seat taken in the slot",
       [&](auto& in) {
         // This slot belongs to the candidate's own task and group, so both slot checks pass and
         // the seat is what is left to refuse. The leading blank shows that the seat is trimmed
         // before it is compared.
         in.set_exam_slot = true;
         in.exam_slot_id = slot;
         in.texts.seat_no = " 05";
       },
       "seat_no already assigned in this group"},
      {"seat taken among the unscheduled", [](auto& in) { in.texts.seat_no = "06"; },
       "seat_no already assigned in this group"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ExamCandidateUpdateInput in = Change(base);
    k.edit(in);
    // The refusals are of several types, so the common base is caught and the text compared.
    // ADD_FAILURE doesn't throw, so an accepted change is reported and the remaining cases still
    // run.
    try {
      UpdateExamCandidate(store(), id, in);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), k.want);
    }
  }
  // An equal updated_at shows that the refused changes didn't touch the row at all, not merely
  // that group and seat look the same.
  const ExamCandidateRecord after = GetExamCandidateRecord(store(), id);
  EXPECT_EQ(after.exam_group_id, base.exam_group_id);
  EXPECT_EQ(after.seat_no, "");
  EXPECT_EQ(after.updated_at, base.updated_at);
  EXPECT_THROW(UpdateExamCandidate(store(), id + 1000, Change(base)), NotFound);
}

TEST_F(ExamCandidateRecords, FullChangeWritesEveryFieldAndRelinksTheIdentity) {
  const int64_t task = Task();
  const int64_t group = Group(task, "一组");
  const int64_t slot = Slot(task, group, 1);
  const int64_t other_slot = Slot(task, group, 2);
  // Puts seat 05 into use in slot 2, so that taking 05 in slot 1 below shows that the slot is part
  // of the seat's scope.
  Candidate(task, group, "001", "05", other_slot);
  const int64_t id = Candidate(task, group, "002", "", slot, "220102200001011234");
  const ExamCandidateRecord base = GetExamCandidateRecord(store(), id);
  ASSERT_TRUE(base.student_identity_id.has_value());

  // No group named: the candidate keeps its own; no slot named: it keeps its slot, and a seat
  // number used in another slot of the group is free in this one.
  ExamCandidateUpdateInput in = Change(base);
  // The texts are trimmed on the way in. The subject is stored under its code, 物理 becoming
  // physics, and a blank exam site is replaced by the configured site name. The card keeps its
  // lower-case x, since just the blanks around it go.
  in.texts.name = " 新名 ";
  in.texts.seat_no = " 05 ";
  in.texts.exam_subject = "物理";
  in.texts.exam_site_name = " ";
  in.texts.id_card_no = " 11010119900101123x ";
  in.texts.photo_object_key = " exam-candidates/1/a.png ";
  ExamCandidateRecord c = UpdateExamCandidate(store(), id, in);
  EXPECT_EQ(c.exam_group_id, group);
  EXPECT_EQ(c.exam_slot_id, slot);
  EXPECT_EQ(c.name, "新名");
  EXPECT_EQ(c.seat_no, "05");
  EXPECT_EQ(c.exam_subject, "physics");
  EXPECT_EQ(c.exam_site_name, "一中考点");
  EXPECT_EQ(c.id_card_no, "11010119900101123x");
  EXPECT_EQ(c.photo_object_key, "exam-candidates/1/a.png");
  // Checked before the comparison, because a null identity would also differ from the old one and
  // let the next line pass.
  ASSERT_TRUE(c.student_identity_id.has_value());
  EXPECT_NE(c.student_identity_id, base.student_identity_id);

  // Its own student number and card stay its own; clearing the slot writes none.
  in.set_exam_slot = true;
  // Without its slot the candidate moves with seat 05 into the scope of the group's unscheduled
  // candidates. Nobody holds 05 there, so the change goes through.
  in.clear_exam_slot = true;
  c = UpdateExamCandidate(store(), id, in);
  EXPECT_FALSE(c.exam_slot_id.has_value());
  // The identity follows the card: with no card there is nothing to link to, and the old link is
  // removed rather than kept.
  in.texts.id_card_no = "";
  c = UpdateExamCandidate(store(), id, in);
  EXPECT_FALSE(c.student_identity_id.has_value());
}

TEST_F(ExamCandidateRecords, ScheduledTaskChangesOnlySlotAndSeat) {
  const int64_t task = Task("grouping");
  const int64_t group = Group(task, "一组");
  const int64_t slot = Slot(task, group, 1);
  const int64_t second = Slot(task, group, 2);
  // Holds seat 07 in the second slot, the seat that the move below first asks for and is refused.
  Candidate(task, group, "001", "07", second);
  const int64_t id = Candidate(task, group, "002", "03", slot);
  const int64_t loose = Candidate(task, std::nullopt, "003");
  // Set after the candidates exist, while the records are read and changed under the new status.
  SetStatus(task, "scheduled");
  const ExamCandidateRecord base = GetExamCandidateRecord(store(), id);

  // Names no slot, so on a scheduled task nothing in it may be written and the change is refused
  // as a whole.
  ExamCandidateUpdateInput rename = Change(base);
  rename.texts.name = "新名";
  EXPECT_THROW(UpdateExamCandidate(store(), id, rename), ExamTaskNotEditable);

  // The slot goes, the seat stays, and nothing else is written.
  ExamCandidateUpdateInput clear = rename;
  // The copy still carries the new name and now a blank seat. Because a slot change is named, both
  // are passed over silently instead of being refused, which the seat 03 and the old name show.
  clear.set_exam_slot = true;
  clear.clear_exam_slot = true;
  clear.texts.seat_no = "";
  ExamCandidateRecord c = UpdateExamCandidate(store(), id, clear);
  EXPECT_FALSE(c.exam_slot_id.has_value());
  EXPECT_EQ(c.seat_no, "03");
  EXPECT_EQ(c.name, base.name);

  ExamCandidateUpdateInput move = clear;
  // The copy still asks for the slot to be cleared, so that wish is taken back before a slot is
  // named. Seat 07 is refused because 001 holds it in that slot; " 08 " is free and stored
  // trimmed.
  move.clear_exam_slot = false;
  move.exam_slot_id = second;
  move.texts.seat_no = "07";
  EXPECT_THROW(UpdateExamCandidate(store(), id, move), ExamSeatNoAssigned);
  move.texts.seat_no = " 08 ";
  c = UpdateExamCandidate(store(), id, move);
  EXPECT_EQ(c.exam_slot_id, second);
  EXPECT_EQ(c.seat_no, "08");

  // A slot belongs to a group, so a candidate without one can't be placed even though the slot is
  // in the same task.
  ExamCandidateUpdateInput ungrouped = Change(GetExamCandidateRecord(store(), loose));
  ungrouped.set_exam_slot = true;
  ungrouped.exam_slot_id = slot;
  try {
    UpdateExamCandidate(store(), loose, ungrouped);
    ADD_FAILURE() << "accepted";
  } catch (const ExamPlanningRefusal& e) {
    EXPECT_STREQ(e.what(), "group required");
  }

  // The move was accepted while the task was scheduled, so the status alone causes these refusals.
  // The refused deletion leaves the row in place for the second round.
  for (const char* status : {"active", "finished"}) {
    SetStatus(task, status);
    EXPECT_THROW(UpdateExamCandidate(store(), id, move), ExamTaskNotEditable) << status;
    EXPECT_THROW(DeleteExamCandidate(store(), id), ExamTaskNotEditable) << status;
  }
}

TEST_F(ExamCandidateRecords, DeleteWhilePlanning) {
  const int64_t task = Task("grouping");
  const int64_t id = Candidate(task, std::nullopt, "001");
  DeleteExamCandidate(store(), id);
  EXPECT_THROW(GetExamCandidateRecord(store(), id), NotFound);
  // Deleting twice is an error, not a silent success.
  EXPECT_THROW(DeleteExamCandidate(store(), id), NotFound);
  // Created while the task is still in grouping. Scheduling then blocks the deletion, although
  // slot and seat could still be changed.
  const int64_t scheduled = Candidate(task, std::nullopt, "002");
  SetStatus(task, "scheduled");
  EXPECT_THROW(DeleteExamCandidate(store(), scheduled), ExamTaskNotEditable);
}

TEST_F(ExamCandidateRecords, SyncedPhotoKeyGoesToTheTasksCandidateByNumberAndName) {
  const int64_t task = Task(), other = Task();
  // S1 exists in both tasks under the same name, so the task alone tells the two apart; S2 is a
  // neighbour in the same task. Both must stay without a key.
  const int64_t g = Group(task, "A");
  const int64_t a = Candidate(task, g, "S1");
  const int64_t c = Candidate(task, g, "S2"), d = Candidate(other, std::nullopt, "S1");
  SetStatus(task, "active");  // the synced key is taken whatever the task's status
  auto key = [&](int64_t id) {
    return pool()
        .QueryRow("SELECT photo_object_key FROM exam_candidates WHERE id = $1", id)[0]
        .as<std::string>();
  };
  // Number, name and key are all trimmed, the first two before the lookup and the key before it is
  // stored.
  UpdateExamCandidatePhotoKey(store(), task, " S1 ", " 考生S1 ", " exam-candidates/1/s1.jpg ");
  EXPECT_EQ(key(a), "exam-candidates/1/s1.jpg");
  EXPECT_EQ(key(c), "");
  EXPECT_EQ(key(d), "");

  // Each row breaks one part of the match: the name, the number, then the task. The sum of both
  // task IDs plus one is larger than either, so it names neither of them.
  const struct {
    int64_t task;
    std::string no, name;
  } misses[] = {{task, "S1", "别人"}, {task, "S9", "考生S9"}, {task + other + 1, "S1", "考生S1"}};
  for (const auto& m : misses) {
    EXPECT_THROW(UpdateExamCandidatePhotoKey(store(), m.task, m.no, m.name, "k"), NotFound)
        << m.no << " " << m.name;
  }
  EXPECT_EQ(key(a), "exam-candidates/1/s1.jpg");
}

TEST_F(ExamCandidateRecords, AutoAssignFillsSeatsFromThePlanOrTheRoom) {
  const int64_t task = Task("grouping");
  const int64_t planned_lab = Id("INSERT INTO labs (name) VALUES ('甲室') RETURNING id");
  const int64_t room = Id("INSERT INTO labs (name) VALUES ('乙室') RETURNING id");
  // The seats go in as B2, B1, B3 and the plan below from 10 down to 01, so an ascending result
  // must come from sorting.
  for (const char* seat : {"B2", "B1", "B3"}) {
    pool().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", room, seat);
  }
  // Its lab gets no seats in this test, so what this group is given can come from the plan alone.
  const int64_t planned = Group(task, "计划组", 1, planned_lab);
  for (int i = 10; i >= 1; --i) {
    pool().Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
        " VALUES ($1, $2, $3)",
        task, planned, (i < 10 ? "0" : "") + std::to_string(i));
  }
  const int64_t by_room = Group(task, "座位组", 2, room);
  const int64_t roomless = Group(task, "无室组", 3);
  const int64_t slot = Slot(task, planned, 1);
  // With 02 already held, p2 takes 01 and p3 goes on to 03.
  Candidate(task, planned, "p1", "02", slot);  // held whatever the slot
  Candidate(task, planned, "p3");
  Candidate(task, planned, "p2");
  // Four candidates for the three seats of the room: r4 is left without one, and that is no error.
  // The group with neither plan nor room is passed over in the same way.
  for (const char* no : {"r1", "r2", "r3", "r4"}) Candidate(task, by_room, no);
  Candidate(task, roomless, "n1");
  SetStatus(task, "scheduled");

  // Counts the seats newly given: p2, p3, r1, r2 and r3. p1 had its seat before, and r4 and n1 got
  // none.
  EXPECT_EQ(AutoAssignCandidateSeats(store(), task), 5);
  // Within a group the list goes by seat, and an empty seat sorts before B1, so r4 stands ahead of
  // r1.
  EXPECT_EQ(Seats(task), (std::vector<std::string>{"p2=01", "p1=02", "p3=03", "r4=", "r1=B1",
                                                   "r2=B2", "r3=B3", "n1="}));
  // A second run finds no candidate it can still seat and moves nobody who has a seat.
  EXPECT_EQ(AutoAssignCandidateSeats(store(), task), 0);

  SetStatus(task, "active");
  EXPECT_THROW(AutoAssignCandidateSeats(store(), task), ExamTaskNotEditable);
  EXPECT_THROW(AutoAssignCandidateSeats(store(), task + 1000), NotFound);
}

TEST_F(ExamCandidateRecords, SlotChecksAndSeatScope) {
  const int64_t task = Task();
  const int64_t group = Group(task, "一组");
  const int64_t other = Group(task, "二组");
  const int64_t slot = Slot(task, group, 1);
  // Seat 09 lies in the slot's scope and 04, in the next line, among the group's unscheduled
  // candidates; the seat checks below play these two against each other.
  const int64_t id = Candidate(task, group, "001", "09", slot);
  Candidate(task, group, "002", "04");

  EXPECT_EQ(GetExamSlotForTask(store(), task, slot).id, slot);
  // The slot exists, but it is looked up together with the task, so the wrong task is refused.
  EXPECT_THROW(GetExamSlotForTask(store(), task + 1, slot), ExamPlanningRefusal);
  EXPECT_NO_THROW(ValidateCandidateSlotForUpdate(store(), task, slot, group));
  // With no group given there is nothing to compare the slot's group with, and that check is
  // passed.
  EXPECT_NO_THROW(ValidateCandidateSlotForUpdate(store(), task, slot, std::nullopt));
  EXPECT_THROW(ValidateCandidateSlotForUpdate(store(), task, slot, other),
               ExamSlotNotInCandidateGroup);
  // 002 is in the same group but has no slot, so it isn't counted.
  EXPECT_EQ(CountCandidatesInSlot(store(), slot), 1);

  // The last argument is the candidate to leave out of the search, and 0 leaves out nobody. The
  // seat is trimmed first, so " 09 " finds 09.
  EXPECT_TRUE(SeatTakenInScheduleScope(store(), group, slot, " 09 ", 0));
  EXPECT_FALSE(SeatTakenInScheduleScope(store(), group, slot, "09", id));  // its own seat
  EXPECT_FALSE(SeatTakenInScheduleScope(store(), group, slot, "04", 0));   // another scope
  EXPECT_TRUE(SeatTakenInScheduleScope(store(), group, std::nullopt, "04", 0));
  EXPECT_FALSE(SeatTakenInScheduleScope(store(), other, std::nullopt, "04", 0));
  // A blank seat never counts as taken, so several candidates may be without one.
  EXPECT_FALSE(SeatTakenInScheduleScope(store(), group, std::nullopt, " ", 0));
}

TEST(ExamCandidateForm, OptionalKeysAndOrder) {
  ExamCandidateRecord c;
  c.id = 4;
  c.exam_task_id = 2;
  c.name = "甲";
  c.photo_object_key = "exam-candidates/2/u.png";
  // The tree form has to give the same key order as the written page; dump() shows it because the
  // ordered object keeps its keys as they were added.
  EXPECT_EQ(ToJSON(c, "https://s3/u.png").dump(),
            R"({"id":4,"exam_task_id":2,"student_no":"","name":"甲","grade":"","class_name":"",)"
            R"("seat_no":"","draw_order":0,"exam_subject":"","exam_site_name":"",)"
            R"("home_school_name":"","id_card_no":"","registration_no":"",)"
            R"("admission_ticket_no":"","student_record_no":"","gender":"","ethnicity":"",)"
            R"("remark":"","photo_object_key":"exam-candidates/2/u.png",)"
            R"("photo_url":"https://s3/u.png","late_added":false,"field_corrected":false,)"
            R"("created_at":"1970-01-01T00:00:00Z","updated_at":"1970-01-01T00:00:00Z"})");
  // Null and an empty address have the same effect: the key is missing, not empty.
  EXPECT_EQ(ToJSON(c, std::nullopt).count("photo_url"), 0u);
  EXPECT_EQ(ToJSON(c, "").count("photo_url"), 0u);

  // Assigned after the ID and the name, yet expected as the first key: the order comes from the
  // writer and not from the assignments.
  c.student_identity_id = 9;
  c.exam_group_id = 3;
  c.group_name = "一组";
  c.exam_slot_id = 5;
  c.exam_slot_no = 2;
  c.late_added_by = 0;
  // Sixty seconds after the epoch, hence 00:01:00 below.
  c.last_corrected_at = std::chrono::system_clock::time_point(std::chrono::seconds(60));
  const auto j = ToJSON(c, std::nullopt);
  EXPECT_EQ(j.begin().key(), "student_identity_id");
  EXPECT_EQ(j["group_name"], "一组");
  EXPECT_EQ(j["exam_slot_no"], 2);
  EXPECT_EQ(j.count("late_added_by"), 0u);
  EXPECT_EQ(j["last_corrected_at"], "1970-01-01T00:01:00Z");

  // The errors key is missing while there are no messages, whereas the counts are written even
  // when 0.
  ImportFromOrgClassResult r;
  r.imported = 3;
  EXPECT_EQ(ToJSON(r).dump(), R"({"imported":3,"skipped":0,"failed":0})");
  r.failed = 1;
  r.errors = {"甲 (001): name required"};
  EXPECT_EQ(ToJSON(r).dump(),
            R"({"imported":3,"skipped":0,"failed":1,"errors":["甲 (001): name required"]})");
}

}  // namespace
}  // namespace orvella::repository
