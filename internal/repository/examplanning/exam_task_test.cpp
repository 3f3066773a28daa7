/*
 * Runs the planning functions for tasks, groups, slots, papers and statuses against a database,
 * with starting rows written by plain SQL so that a test can begin in any status directly. The
 * fixture's helpers build on one another: a task comes first, a group needs the task, and a slot
 * needs both. Refusals are mostly compared as text through ErrorOf, while missing rows are also
 * checked by exception type. The slot phase and display status tests use no database, since those
 * functions work on plain values.
 */
#include "internal/repository/examplanning/exam_task.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/errors.h"
#include "internal/repository/examplanning/exam_session_rule.h"
#include "internal/repository/examplanning/exam_slot.h"
#include "internal/repository/examplanning/exam_task_paper.h"
#include "internal/repository/examplanning/exam_task_status.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Clock = std::chrono::system_clock;
// One text shared by the task, group and slot changes that a task's status forbids, so a changed
// wording shows up in several tests.
constexpr char kGuard[] = "exam task cannot be modified in current status";

// The error text of a call, "" when it succeeds.
std::string ErrorOf(const std::function<void()>& f) {
  // Returning "" for success lets one table hold accepted and refused cases side by side. Anything
  // not derived from std::exception passes through and fails the test.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class ExamPlanning : public testing::StoreSuite {
 protected:
  ExamPlanning() : StoreSuite({"exam_tasks", "sessions", "labs", "experiments"}) {}

  // Reads the first column of the first row as a 64-bit number, so it serves for RETURNING id as
  // well as for count(*).
  template <typename... A>
  int64_t Id(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  int64_t NewTask(const std::string& status = "draft", const std::string& name = "T") {
    return Id("INSERT INTO exam_tasks (name, status) VALUES ($1, $2) RETURNING id", name, status);
  }
  int64_t NewLab(int seats) {
    int64_t lab = Id("INSERT INTO labs (name) VALUES ('实验室一') RETURNING id");
    // Seats are numbered "01", "02" and so on. With 0 seats the series is empty, which gives a lab
    // that has no seat rows at all.
    pool().Exec(
        "INSERT INTO seats (lab_id, seat_no) SELECT $1, lpad(g::text, 2, '0')"
        " FROM generate_series(1, $2) g",
        lab, seats);
    return lab;
  }
  int64_t NewGroup(int64_t task, const std::string& name = "G") {
    return Id("INSERT INTO exam_groups (exam_task_id, name) VALUES ($1, $2) RETURNING id", task,
              name);
  }
  int64_t NewSlot(int64_t task, int64_t group, int slot_no = 1) {
    return Id(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no) VALUES ($1, $2, $3) "
        "RETURNING id",
        task, group, slot_no);
  }
  int64_t NewSession(const std::string& status) {
    // These sessions all carry lab ID 1, so a test that depends on the lab inserts its sessions
    // itself.
    return Id(
        "INSERT INTO sessions (lab_id, session_type, status) VALUES (1, 'exam', $1) "
        "RETURNING id",
        status);
  }
  // A slot whose own session has the given status.
  int64_t SlotWithSession(int64_t task, int64_t group, const std::string& status) {
    // The status goes to the session only; the slot's own status stays as inserted, so a test can
    // see what a refresh writes there. The slot number is the default 1 on each call.
    int64_t slot = NewSlot(task, group);
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, NewSession(status));
    return slot;
  }
  std::string Status(int64_t task) {
    return pool()
        .QueryRow("SELECT status FROM exam_tasks WHERE id = $1", task)[0]
        .as<std::string>();
  }
  std::string SlotStatus(int64_t slot) {
    return pool()
        .QueryRow("SELECT status FROM exam_slots WHERE id = $1", slot)[0]
        .as<std::string>();
  }
};

TEST_F(ExamPlanning, CreateTaskAppliesDefaultsAndTheExperimentsNewestBank) {
  int64_t exp = Id("INSERT INTO experiments (name) VALUES ('测密度') RETURNING id");
  Id("INSERT INTO question_banks (name, experiment_id, status) VALUES ('a', $1, 'published') "
     "RETURNING id",
     exp);
  // The newer bank is disabled and the older one published, so the expectation below shows that
  // the choice goes by age and not by status.
  int64_t newest =
      Id("INSERT INTO question_banks (name, experiment_id, status) VALUES ('b', $1, 'disabled') "
         "RETURNING id",
         exp);
  ExamTaskCreateInput in;
  in.experiment_id = exp;
  in.recording_enabled = false;
  // A time made from whole seconds has no fraction that storing could round, so it can be compared
  // for equality after the read.
  in.plan_start_at = Clock::from_time_t(1767225600);
  ExamTask t = CreateExamTask(store(), "物理", "physics", "初三", in);
  EXPECT_EQ(t.question_bank_id, newest);
  EXPECT_EQ(t.experiment_name, "测密度");
  EXPECT_EQ(t.duration_minutes, 45);
  EXPECT_EQ(t.identity_auth_mode, "none");
  EXPECT_EQ(t.exam_type, "experimental");
  EXPECT_EQ(t.runtime_mode, "computer");
  EXPECT_FALSE(t.recording_enabled);
  EXPECT_EQ(t.status, "draft");
  EXPECT_EQ(t.source, "local");
  EXPECT_EQ(t.plan_start_at, in.plan_start_at);
  EXPECT_EQ(t.plan_end_at, std::nullopt);
  // NULL settings read as their defaults.
  EXPECT_EQ(t.grading_mode, "post_exam");
  EXPECT_EQ(t.grading_score_threshold, 5);
  EXPECT_EQ(t.grading_claim_timeout_minutes, 30);
  EXPECT_EQ(t.grading_review_policy, "double");
  EXPECT_TRUE(t.ai_grading_enabled);
  EXPECT_EQ(t.admission_mode, "preplanned");
  EXPECT_EQ(t.schedule_policy_json, "{}");

  ExamTaskCreateInput bare;
  // A negative duration is not stored but replaced by the same default of 45 minutes that the
  // first task received without giving one.
  bare.duration_minutes = -3;
  ExamTask b = CreateExamTask(store(), "无卷", "", "", bare);
  // Without an experiment there is no bank to derive, and creation still succeeds.
  EXPECT_EQ(b.question_bank_id, std::nullopt);
  EXPECT_EQ(b.duration_minutes, 45);
  // Adding 1000 to a fresh ID gives one that no row holds; later tests reach their not-found cases
  // the same way.
  EXPECT_THROW(GetExamTask(store(), b.id + 1000), NotFound);
}

TEST_F(ExamPlanning, ReadsCountAtEachReadAndListsCarryEveryField) {
  int64_t task = NewTask("scheduled");
  pool().Exec(
      "UPDATE exam_tasks SET grading_mode = 'live', runtime_mode = 'practical' WHERE id = $1",
      task);
  int64_t g1 = NewGroup(task);
  NewGroup(task);
  // This slot has no session and the next one has, so the slot count of 2 and the session count of
  // 1 cannot be mixed up.
  NewSlot(task, g1);
  SlotWithSession(task, g1, "pending");
  pool().Exec(
      "INSERT INTO exam_candidates (exam_task_id, name) VALUES ($1, 'a'), ($1, 'b'), ($1, 'c')",
      task);
  ExamTask t = GetExamTask(store(), task);
  EXPECT_EQ(t.group_count, 2);
  EXPECT_EQ(t.slot_count, 2);
  EXPECT_EQ(t.session_count, 1);
  EXPECT_EQ(t.candidate_count, 3);
  EXPECT_EQ(t.grading_mode, "live");
  EXPECT_EQ(t.runtime_mode, "practical");

  int64_t draft = NewTask("draft");
  std::vector<ExamTask> all = ListExamTasks(store(), "");
  ASSERT_EQ(all.size(), 2u);
  // The draft was inserted last and comes first: the list runs from the highest ID down.
  EXPECT_EQ(all[0].id, draft);
  EXPECT_EQ(all[1].session_count, 1);
  EXPECT_EQ(all[1].candidate_count, 3);
  EXPECT_EQ(all[1].grading_mode, "live");
  EXPECT_EQ(all[1].runtime_mode, "practical");
  EXPECT_EQ(all[1].schedule_policy_json, "{}");
  // A status given as text narrows the list, while the empty text above lets every task through.
  std::vector<ExamTask> drafts = ListExamTasks(store(), "draft");
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].id, draft);
}

TEST_F(ExamPlanning, UpdateTaskKeepsOrClearsAndIsGuardedByStatus) {
  int64_t exp = Id("INSERT INTO experiments (name) VALUES ('e') RETURNING id");
  int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('q') RETURNING id");
  ExamTaskCreateInput in;
  in.experiment_id = exp;
  in.question_bank_id = bank;
  in.duration_minutes = 60;
  in.identity_auth_mode = "face";
  in.plan_end_at = Clock::from_time_t(1767225600);
  ExamTask t = CreateExamTask(store(), "n", "s", "g", in);

  ExamTaskUpdateInput up;
  // Zero means "keep" here: the 60 minutes from creation are expected to survive the update.
  up.duration_minutes = 0;
  up.remark = "r2";
  ExamTask u = UpdateExamTask(store(), t.id, "n2", "chemistry", true, up);
  EXPECT_EQ(u.name, "n2");
  EXPECT_EQ(u.subject, "chemistry");
  EXPECT_EQ(u.remark, "r2");
  EXPECT_EQ(u.duration_minutes, 60);
  EXPECT_EQ(u.identity_auth_mode, "face");
  EXPECT_EQ(u.runtime_mode, "computer");
  // Fields absent from the update are not all treated alike: the bank and the identity mode stay,
  // while the experiment and the planned end are cleared. A caller who wants to keep those two has
  // to send them again.
  EXPECT_EQ(u.question_bank_id, bank);
  EXPECT_EQ(u.experiment_id, std::nullopt);
  EXPECT_EQ(u.plan_end_at, std::nullopt);
  EXPECT_TRUE(u.recording_enabled);

  // "draft" is covered by the update above, so together these cases show that only the stages
  // before scheduling accept a change.
  for (const auto& [status, error] : std::vector<std::pair<std::string, std::string>>{
           {"grouping", ""}, {"scheduled", kGuard}, {"active", kGuard}, {"finished", kGuard}}) {
    SCOPED_TRACE(status);
    int64_t id = NewTask(status);
    EXPECT_EQ(ErrorOf([&] { UpdateExamTask(store(), id, "x", "", false, {}); }), error);
  }
  EXPECT_EQ(ErrorOf([&] { UpdateExamTask(store(), t.id + 1000, "x", "", false, {}); }),
            "not found");
}

TEST_F(ExamPlanning, GradingConfigChecksModeFirstAndKeepsAbsentFlags) {
  // The task is finished on purpose: grading settings stay editable in a status that blocks the
  // ordinary update.
  int64_t task = NewTask("finished");
  pool().Exec("UPDATE exam_tasks SET ai_grading_enabled = false WHERE id = $1", task);
  struct Case {
    std::string mode, policy, error;
  };
  // Values are matched with their case, so "LIVE" is no mode. The second case has a bad mode and a
  // bad policy and expects the mode's error, which fixes the order of the checks.
  for (const Case& c : std::vector<Case>{{"LIVE", "double", "invalid grading_mode"},
                                         {"x", "x", "invalid grading_mode"},
                                         {"live", "Single", "invalid grading_review_policy"}}) {
    SCOPED_TRACE(c.mode + "/" + c.policy);
    EXPECT_EQ(ErrorOf([&] {
                UpdateExamTaskGradingConfig(store(), task, c.mode, 1, 1, true, c.policy, true);
              }),
              c.error);
  }
  // Empty texts and zeros end up as the default settings. The absent AI flag must leave the false
  // written above, not fall back to the default of true.
  ExamTask t = UpdateExamTaskGradingConfig(store(), task, "", 0, 0, std::nullopt, "", true);
  EXPECT_EQ(t.grading_mode, "post_exam");
  EXPECT_EQ(t.grading_review_policy, "double");
  EXPECT_EQ(t.grading_score_threshold, 5);
  EXPECT_EQ(t.grading_claim_timeout_minutes, 30);
  EXPECT_FALSE(t.ai_grading_enabled);
  EXPECT_TRUE(t.omr_enabled);
  // The mirror case: now the OMR flag is absent and has to keep the true set by the previous call.
  t = UpdateExamTaskGradingConfig(store(), task, "live", 8, 15, true, "single", std::nullopt);
  EXPECT_EQ(t.grading_mode, "live");
  EXPECT_EQ(t.grading_score_threshold, 8);
  EXPECT_EQ(t.grading_claim_timeout_minutes, 15);
  EXPECT_TRUE(t.ai_grading_enabled);
  EXPECT_TRUE(t.omr_enabled);
  EXPECT_THROW(UpdateExamTaskGradingConfig(store(), task + 1000, "", 0, 0, {}, "", {}), NotFound);
}

TEST_F(ExamPlanning, DeleteTaskRefusedForRunningStatusesOrAnySession) {
  // A slot alone does not block deletion, not even in a scheduled task; only a session does, as
  // the next case shows.
  int64_t scheduled = NewTask("scheduled");
  NewSlot(scheduled, NewGroup(scheduled));
  DeleteExamTask(store(), scheduled);
  EXPECT_THROW(GetExamTask(store(), scheduled), NotFound);

  // The status "draft" would allow deletion, so the refusal can only come from the session,
  // although that one is already finished.
  int64_t with_session = NewTask("draft");
  SlotWithSession(with_session, NewGroup(with_session), "finished");
  EXPECT_EQ(ErrorOf([&] { DeleteExamTask(store(), with_session); }), kGuard);
  int64_t active = NewTask("active");
  EXPECT_EQ(ErrorOf([&] { DeleteExamTask(store(), active); }), kGuard);
  EXPECT_EQ(ErrorOf([&] { DeleteExamTask(store(), active + 1000); }), "not found");
  // A refused deletion has to leave the task readable.
  EXPECT_NO_THROW(GetExamTask(store(), with_session));
}

TEST_F(ExamPlanning, CreateGroupMovesDraftChecksSeatsAndGuards) {
  int64_t lab40 = NewLab(40);
  // A lab without seat rows sets no limit, which is why 500 students are accepted for it below.
  int64_t empty_lab = NewLab(0);
  int64_t draft = NewTask("draft");
  ExamGroupInput in;
  in.name = "一组";
  in.lab_id = lab40;
  // Exactly as many students as seats is still allowed; 41 for the same 40 seats is refused, with
  // the seat count in the message.
  in.student_count = 40;
  ExamGroup g = CreateExamGroup(store(), draft, in);
  EXPECT_EQ(g.lab_name, "实验室一");
  EXPECT_EQ(g.student_count, 40);
  EXPECT_FALSE(g.has_slot);
  // The first group moves a draft on to "grouping" as a side effect of the creation.
  EXPECT_EQ(Status(draft), "grouping");

  in.student_count = 41;
  EXPECT_EQ(ErrorOf([&] { CreateExamGroup(store(), draft, in); }),
            "人数不能超过实验室座位数（40）");
  in.lab_id = empty_lab;
  in.student_count = 500;
  EXPECT_EQ(CreateExamGroup(store(), draft, in).student_count, 500);
  in.lab_id = std::nullopt;
  // A negative head count is stored as 0 and not refused.
  in.student_count = -4;
  EXPECT_EQ(CreateExamGroup(store(), draft, in).student_count, 0);
  in.lab_id = empty_lab + 1000;
  EXPECT_EQ(ErrorOf([&] { CreateExamGroup(store(), draft, in); }), "not found");
  // The unknown lab is taken out again so that the cases below depend on the task's status alone.
  in.lab_id = std::nullopt;

  // Groups may still be added to a scheduled task, unlike changes to the task itself. The status
  // has to stay as it was in every case, since only a draft is moved.
  for (const auto& [status, error] : std::vector<std::pair<std::string, std::string>>{
           {"grouping", ""}, {"scheduled", ""}, {"active", kGuard}, {"finished", kGuard}}) {
    SCOPED_TRACE(status);
    int64_t task = NewTask(status);
    EXPECT_EQ(ErrorOf([&] { CreateExamGroup(store(), task, in); }), error);
    EXPECT_EQ(Status(task), status);
  }
  EXPECT_EQ(ErrorOf([&] { CreateExamGroup(store(), draft + 1000, in); }), "not found");
}

TEST_F(ExamPlanning, GroupChangesStopOnceASlotHasASession) {
  int64_t task = NewTask("scheduled");
  int64_t group = NewGroup(task);
  // The group has a slot but no session yet, so the update below is still accepted.
  NewSlot(task, group);
  pool().Exec(
      "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name) VALUES ($1, $2, 'a')", task,
      group);
  ExamGroupInput in;
  in.name = "改名";
  in.sort_order = 3;
  ExamGroup g = UpdateExamGroup(store(), group, in);
  EXPECT_EQ(g.name, "改名");
  EXPECT_TRUE(g.has_slot);
  EXPECT_EQ(g.candidate_count, 1);
  EXPECT_EQ(Status(task), "scheduled");

  // One pending session in a second slot is enough to lock the whole group, though its first slot
  // is still empty. Update and deletion each answer with their own text.
  SlotWithSession(task, group, "pending");
  EXPECT_EQ(ErrorOf([&] { UpdateExamGroup(store(), group, in); }), "group already has sessions");
  EXPECT_EQ(ErrorOf([&] { DeleteExamGroup(store(), group); }), "group has created sessions");

  // The lock belongs to the group and not to the task: a sibling group can still be deleted, and
  // its slot goes with it.
  int64_t other = NewGroup(task, "二组");
  NewSlot(task, other);
  DeleteExamGroup(store(), other);
  EXPECT_THROW(GetExamGroup(store(), other), NotFound);
  EXPECT_EQ(Id("SELECT count(*) FROM exam_slots WHERE exam_group_id = $1", other), 0);

  int64_t closed = NewTask("finished");
  // This group has no session, so the refusals come from the finished task's status.
  int64_t closed_group = NewGroup(closed);
  EXPECT_EQ(ErrorOf([&] { UpdateExamGroup(store(), closed_group, in); }), kGuard);
  EXPECT_EQ(ErrorOf([&] { DeleteExamGroup(store(), closed_group); }), kGuard);
  EXPECT_EQ(ErrorOf([&] { DeleteExamGroup(store(), closed_group + 1000); }), "not found");
}

TEST_F(ExamPlanning, CreateSlotTitlesMovesStatusAndChecksTheGroup) {
  int64_t task = NewTask("grouping", "化学");
  int64_t group = NewGroup(task, "一组");
  ExamSlot s = CreateExamSlot(store(), task, group, 7, "", std::nullopt);
  // An empty title is filled in as the task's name, a hyphen and the group's name.
  EXPECT_EQ(s.title, "化学-一组");
  EXPECT_EQ(s.slot_no, 7);
  EXPECT_EQ(s.status, "planned");
  EXPECT_EQ(s.checkin_status, "not_open");
  EXPECT_EQ(s.slot_phase, "not_open");
  EXPECT_EQ(s.slot_phase_label, "未开签");
  // The first slot moves the task from "grouping" to "scheduled"; the second one below leaves it
  // there.
  EXPECT_EQ(Status(task), "scheduled");
  // The same slot number 7 is accepted a second time for this group, and a given title is used as
  // it stands.
  EXPECT_EQ(CreateExamSlot(store(), task, group, 7, "第二场", std::nullopt).title, "第二场");
  EXPECT_EQ(Status(task), "scheduled");

  // The group exists but belongs to another task, which has to give a different error from a group
  // that does not exist.
  int64_t foreign = NewGroup(NewTask());
  EXPECT_EQ(ErrorOf([&] { CreateExamSlot(store(), task, foreign, 1, "", std::nullopt); }),
            "group does not belong to task");
  EXPECT_EQ(ErrorOf([&] { CreateExamSlot(store(), task, foreign + 1000, 1, "", std::nullopt); }),
            "not found");
  // The group belongs to the task this time, so only the status can cause the refusal.
  int64_t active = NewTask("active");
  EXPECT_EQ(
      ErrorOf([&] { CreateExamSlot(store(), active, NewGroup(active), 1, "", std::nullopt); }),
      kGuard);
}

TEST_F(ExamPlanning, SlotUpdateAndDeleteOnlyWithoutOwnSession) {
  int64_t task = NewTask("finished");  // no status guard on slot changes
  int64_t group = NewGroup(task);
  int64_t free_slot = NewSlot(task, group);
  const auto start = Clock::from_time_t(1767232800);
  ExamSlot s = UpdateExamSlot(store(), free_slot, "新标题", start, 4);
  EXPECT_EQ(s.title, "新标题");
  EXPECT_EQ(s.scheduled_start_at, start);
  EXPECT_EQ(s.slot_no, 4);
  // An absent start time clears the stored one instead of keeping it.
  EXPECT_EQ(UpdateExamSlot(store(), free_slot, "t", std::nullopt, 4).scheduled_start_at,
            std::nullopt);

  // Even a finished session fixes the slot: neither its data nor its row may change afterwards.
  int64_t busy = SlotWithSession(task, group, "finished");
  EXPECT_EQ(ErrorOf([&] { UpdateExamSlot(store(), busy, "t", std::nullopt, 1); }),
            "slot already has session");
  EXPECT_EQ(ErrorOf([&] { DeleteExamSlot(store(), busy); }), "slot already has session");
  DeleteExamSlot(store(), free_slot);
  // Deleting the same slot again is an error, so the call is not repeatable without effect.
  EXPECT_EQ(ErrorOf([&] { DeleteExamSlot(store(), free_slot); }), "not found");
}

TEST_F(ExamPlanning, SlotListShowsTheMostActiveGroupSessionInScheduleOrder) {
  int64_t task = NewTask("scheduled");
  int64_t g1 = NewGroup(task, "一组");
  int64_t g2 = NewGroup(task, "二组");
  // The slots are created in the reverse of the expected order and their numbers rise the same
  // way, so a list sorted by ID or slot number would fail. The slot without a start time must come
  // last.
  int64_t unscheduled = NewSlot(task, g1, 1);
  int64_t late = NewSlot(task, g1, 2);
  int64_t early = NewSlot(task, g2, 3);
  pool().Exec("UPDATE exam_slots SET scheduled_start_at = now() + interval '1 hour' WHERE id = $1",
              late);
  pool().Exec("UPDATE exam_slots SET scheduled_start_at = now() WHERE id = $1", early);

  // early: own session finished; groups pending (lower id) and finished.
  int64_t own = NewSession("finished");
  int64_t pending = NewSession("pending");
  int64_t finished = NewSession("finished");
  pool().Exec("UPDATE exam_slots SET session_id = $2, checkin_status = 'closed' WHERE id = $1",
              early, own);
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id) "
      "VALUES ($1, $2, $3), ($1, $4, $5)",
      early, g1, pending, g2, finished);
  // late: two pending group sessions; the newer one shows.
  int64_t p1 = NewSession("pending");
  int64_t p2 = NewSession("pending");
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id) "
      "VALUES ($1, $2, $3), ($1, $4, $5)",
      late, g1, p1, g2, p2);
  int64_t cand =
      Id("INSERT INTO exam_candidates (exam_task_id, name) VALUES ($1, 'c') RETURNING id", task);
  // The same candidate has a seated and a cancelled check-in; the expected count of 1 shows that
  // cancelled ones are left out.
  pool().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_candidate_id, status) "
      "VALUES ($1, $2, $3, 'seated'), ($1, $2, $3, 'cancelled')",
      task, early, cand);

  std::vector<ExamSlot> list = ListExamSlots(store(), task);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, early);
  EXPECT_EQ(list[1].id, late);
  EXPECT_EQ(list[2].id, unscheduled);
  // The pending group session wins over two finished ones, one of which is the slot's own.
  EXPECT_EQ(list[0].session_id, pending);
  EXPECT_EQ(list[0].session_status, "pending");
  EXPECT_EQ(list[0].slot_phase, "pending");
  // The name is that of the slot's own group, although the session shown belongs to the first
  // group.
  EXPECT_EQ(list[0].group_name, "二组");
  EXPECT_EQ(list[0].checkin_count, 1);
  EXPECT_EQ(list[1].session_id, p2);
  EXPECT_EQ(list[2].session_id, std::nullopt);
  EXPECT_EQ(list[2].session_status, "");

  // Reading a single slot ignores the group sessions and shows its own, so the same slot is
  // "finished" here and "pending" in the list. Code that needs the representative session has to
  // use the list.
  ExamSlot one = GetExamSlot(store(), early);
  EXPECT_EQ(one.session_id, own);
  EXPECT_EQ(one.session_status, "finished");
  EXPECT_EQ(one.slot_phase, "finished");
  // This slot has only group sessions, so the single read finds none.
  EXPECT_EQ(GetExamSlot(store(), late).session_id, std::nullopt);
  EXPECT_THROW(GetExamSlot(store(), early + 1000), NotFound);
}

TEST(ExamSlotPhase, SessionWinsOverCheckin) {
  struct Case {
    std::string checkin, session, phase, label;
  };
  // With a known session status the check-in makes no difference; it counts only while the session
  // text is empty. An empty check-in reads as not open, and the capitalised pair at the end
  // matches nothing and falls to "idle".
  for (const Case& c : std::vector<Case>{
           {"closed", "running", "running", "考试中"},
           {"open", "pending", "pending", "等待开考"},
           {"open", "finished", "finished", "已结束"},
           {"open", "", "checkin_open", "签到中"},
           {"closed", "", "checkin_closed", "已关签"},
           {"not_open", "", "not_open", "未开签"},
           {"", "", "not_open", "未开签"},
           {"Open", "Running", "idle", "未开始"},
       }) {
    SCOPED_TRACE(c.checkin + "/" + c.session);
    SlotPhase p = ApplySlotPhase(c.checkin, c.session);
    EXPECT_EQ(p.phase, c.phase);
    EXPECT_EQ(p.label, c.label);
  }
}

TEST_F(ExamPlanning, RefreshDerivesTaskAndSlotStatusFromSessions) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> sessions;  // "" for a slot without a session, "gone" for a deleted one
    std::string want;
  };
  // The start status differs from the wanted one except where there are no slots, so the others
  // prove that something was written. "finished and none" also shows that a refresh can take a
  // finished task back to "active".
  for (const Case& c : std::vector<Case>{
           {"no slots", "grouping", {}, "grouping"},
           {"no sessions", "grouping", {"", ""}, "scheduled"},
           {"pending and running", "scheduled", {"pending", "running"}, "active"},
           {"finished and none", "finished", {"finished", ""}, "active"},
           {"all finished", "active", {"finished", "finished"}, "finished"},
           {"deleted session", "finished", {"finished", "gone"}, "active"},
       }) {
    SCOPED_TRACE(c.name);
    int64_t task = NewTask(c.start);
    int64_t group = NewGroup(task);
    std::vector<int64_t> slots;
    for (const std::string& s : c.sessions) {
      if (s.empty()) {
        slots.push_back(NewSlot(task, group));
      } else if (s == "gone") {
        int64_t slot = SlotWithSession(task, group, "pending");
        // The slot keeps a dangling session ID (as when its row vanished without the cascade).
        pool().Exec("ALTER TABLE exam_slots DISABLE TRIGGER ALL");
        // PostgreSQL enforces foreign keys through triggers, so this update to an ID without a row
        // passes only while they are off. They are switched on again before the refresh runs.
        pool().Exec("UPDATE exam_slots SET session_id = session_id + 100000 WHERE id = $1", slot);
        pool().Exec("ALTER TABLE exam_slots ENABLE TRIGGER ALL");
        slots.push_back(slot);
      } else {
        slots.push_back(SlotWithSession(task, group, s));
      }
    }
    RefreshExamTaskStatus(store(), task);
    EXPECT_EQ(Status(task), c.want);
    for (size_t i = 0; i < slots.size(); ++i) {
      const std::string& s = c.sessions[i];
      // Only running and finished sessions are copied to their slots; a pending, missing or
      // deleted one leaves "planned".
      EXPECT_EQ(SlotStatus(slots[i]), s == "running" || s == "finished" ? s : "planned") << i;
    }
  }
}

TEST_F(ExamPlanning, RefreshBySessionFindsTheTaskOfTheSlot) {
  int64_t task = NewTask("scheduled");
  int64_t slot = SlotWithSession(task, NewGroup(task), "running");
  // A refresh of this task would turn it into "scheduled", so its unchanged "grouping" shows that
  // only the session's own task was touched.
  int64_t other = NewTask("grouping");
  NewSlot(other, NewGroup(other));
  RefreshExamTaskStatusBySession(store(),
                                 Id("SELECT session_id FROM exam_slots WHERE id = $1", slot));
  EXPECT_EQ(Status(task), "active");
  EXPECT_EQ(SlotStatus(slot), "running");
  EXPECT_EQ(Status(other), "grouping");
  // An unknown session is an error and not a silent no-op, and the status checked next must not
  // have moved.
  EXPECT_THROW(RefreshExamTaskStatusBySession(store(), 999999), SessionServesNoExamSlot);
  EXPECT_EQ(Status(task), "active");
}

TEST(ExamTaskDisplay, StatusAndSubmissionsGiveDisplayAndGradingStatus) {
  struct Case {
    std::string status;
    int total, reviewed;
    std::string display, grading;
  };
  // The counts matter for finished tasks only: an active one with 4 of 10 reviewed still reads
  // "examining" with no grading status. Zero of zero counts as completed, and an unknown status is
  // treated as not started.
  for (const Case& c : std::vector<Case>{
           {"finished", 10, 0, "pending_papers", "pending"},
           {"finished", 10, 4, "grading", "in_progress"},
           {"finished", 10, 10, "ended", "completed"},
           {"finished", 0, 0, "ended", "completed"},
           {"active", 10, 4, "examining", "none"},
           {"scheduled", 10, 10, "not_started", "none"},
           {"weird", 0, 0, "not_started", "none"},
       }) {
    SCOPED_TRACE(c.status + std::to_string(c.reviewed));
    ExamTask t;
    t.status = c.status;
    EnrichExamTaskDisplay(t, {c.total, c.reviewed});
    EXPECT_EQ(t.display_status, c.display);
    EXPECT_EQ(t.grading_status, c.grading);
    // The counts are copied for every status, also where they do not affect the result.
    EXPECT_EQ(t.submission_total, c.total);
    EXPECT_EQ(t.submission_reviewed, c.reviewed);
  }
}

TEST_F(ExamPlanning, FilteredListCountsOwnSessionsFiltersAndPages) {
  // grading: 2 counted submissions, 1 reviewed; a draft one is not counted.
  int64_t grading = NewTask("finished");
  int64_t slot = SlotWithSession(grading, NewGroup(grading), "finished");
  int64_t session = Id("SELECT session_id FROM exam_slots WHERE id = $1", slot);
  pool().Exec(
      "INSERT INTO submissions (session_id, device_id, status) VALUES ($1, 'd1', 'submitted'),"
      " ($1, 'd2', 'reviewed'), ($1, 'd3', 'uploading')",
      session);
  // A further group's session of the slot is not counted.
  int64_t further = NewSession("finished");
  pool().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id) "
      "SELECT id, exam_group_id, $2 FROM exam_slots WHERE id = $1",
      slot, further);
  pool().Exec(
      "INSERT INTO submissions (session_id, device_id, status) VALUES ($1, 'd', 'reviewed')",
      further);
  int64_t ended = NewTask("finished");
  int64_t draft = NewTask("draft");

  auto stats = GetExamTasksGradingStats(store(), {grading, ended, draft});
  // The two tasks without counted submissions are absent. The size is checked before the lookups
  // below because operator[] on a map adds missing keys.
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[grading].submission_total, 2);
  EXPECT_EQ(stats[grading].submission_reviewed, 1);
  EXPECT_TRUE(GetExamTasksGradingStats(store(), {}).empty());

  // Page and size 0 put all matches on one page, and the total counts the tasks left after the
  // display filter.
  PageOf<ExamTask> p = ListExamTasksFilteredPaged(store(), 0, 0, "", "grading", std::nullopt);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].id, grading);
  EXPECT_EQ(p.total, 1);
  EXPECT_EQ(p.items[0].grading_status, "in_progress");

  p = ListExamTasksFilteredPaged(store(), 0, 0, "finished", "", std::nullopt);
  EXPECT_EQ(p.total, 2);
  EXPECT_EQ(p.items[0].id, ended);  // highest ID first
  // With no size asked for, the reported page size is the number of matches, here the two finished
  // tasks.
  EXPECT_EQ(p.page_size, 2);

  // The unfiltered order is draft, ended, grading, so the second page of size 1 holds "ended".
  p = ListExamTasksFilteredPaged(store(), 2, 1, "", "", std::nullopt);
  EXPECT_EQ(p.total, 3);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].id, ended);
  EXPECT_EQ(p.page, 2);

  // An empty list of allowed IDs admits nothing, whereas nullopt in the calls above means no
  // restriction.
  p = ListExamTasksFilteredPaged(store(), 0, 0, "", "", std::vector<int64_t>{});
  EXPECT_EQ(p.total, 0);
  EXPECT_TRUE(p.items.empty());
  p = ListExamTasksFilteredPaged(store(), 0, 0, "", "", std::vector<int64_t>{draft});
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].display_status, "not_started");

  ExamTask one = GetExamTask(store(), grading);
  // Enriching a single task counts its own submissions, 1 of 2 reviewed, and has to agree with the
  // filtered list.
  EnrichExamTask(store(), one);
  EXPECT_EQ(one.display_status, "grading");
}

TEST_F(ExamPlanning, StartAndEndAllSessionsActOnEachSlotAndCollectErrors) {
  EXPECT_EQ(ErrorOf([&] { StartExamTaskSessions(store(), NewTask("grouping")); }),
            "exam task is not ready to start");
  EXPECT_EQ(ErrorOf([&] { EndExamTaskSessions(store(), NewTask("finished")); }),
            "exam task has no running sessions");
  int64_t idle = NewTask("scheduled");
  // The slot has no session, so the task passes the status check, its only room is skipped, and
  // both calls refuse afterwards with their second text.
  NewSlot(idle, NewGroup(idle));
  EXPECT_EQ(ErrorOf([&] { StartExamTaskSessions(store(), idle); }),
            "no pending exam sessions to start");
  EXPECT_EQ(ErrorOf([&] { EndExamTaskSessions(store(), idle); }),
            "no running exam sessions to end");
  EXPECT_EQ(ErrorOf([&] { StartExamTaskSessions(store(), idle + 1000); }), "not found");

  // Three slots of one group in one room, each with a pending session.
  int64_t lab = NewLab(2);
  int64_t task = NewTask("scheduled");
  int64_t group = NewGroup(task);
  std::vector<int64_t> sessions;
  for (int no = 1; no <= 3; ++no) {
    int64_t slot = NewSlot(task, group, no);
    sessions.push_back(
        Id("INSERT INTO sessions (lab_id, session_type, status) VALUES ($1, 'exam', 'pending') "
           "RETURNING id",
           lab));
    pool().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, sessions.back());
  }
  // The first start occupies the lab, so the other two are refused by the store. They were tried
  // and therefore count as errors, not as skipped, and the call still returns because one room
  // started.
  ExamTaskActionResult r = StartExamTaskSessions(store(), task);
  EXPECT_EQ(r.started, 1);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(r.errors, (std::vector<std::string>{"场次 2: lab already has a running session",
                                                "场次 3: lab already has a running session"}));
  EXPECT_EQ(Status(task), "active");

  r = EndExamTaskSessions(store(), task);
  EXPECT_EQ(r.ended, 1);
  // The two sessions that never started are still pending, and ending passes over them without an
  // error.
  EXPECT_EQ(r.skipped, 2);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(Status(task), "active");  // two sessions are still pending
  // The task is still active, so the status check lets the call through and the refusal comes from
  // finding nothing to end.
  EXPECT_EQ(ErrorOf([&] { EndExamTaskSessions(store(), task); }),
            "no running exam sessions to end");
}

TEST_F(ExamPlanning, DetailDerivesAPaperFromTheTasksOwnBankOnce) {
  int64_t bank =
      Id("INSERT INTO question_banks (name, paper_no, subject) VALUES ('卷一', 'P1', '物理') "
         "RETURNING id");
  // The task's subject differs from the bank's on purpose: the paper below is expected to take the
  // bank's, given as the code "physics".
  int64_t task =
      Id("INSERT INTO exam_tasks (name, subject, question_bank_id) VALUES ('T', 'chemistry', $1) "
         "RETURNING id",
         bank);
  int64_t group = NewGroup(task);
  NewSlot(task, group);
  ExamTaskDetail d = GetExamTaskDetail(store(), task);
  EXPECT_EQ(d.task.id, task);
  ASSERT_EQ(d.groups.size(), 1u);
  ASSERT_EQ(d.slots.size(), 1u);
  ASSERT_EQ(d.papers.size(), 1u);
  EXPECT_EQ(d.papers[0].paper_subject, "physics");
  EXPECT_EQ(d.papers[0].question_bank_id, bank);
  EXPECT_EQ(d.papers[0].question_bank_name, "卷一");
  EXPECT_EQ(d.papers[0].paper_no, "P1");
  EXPECT_EQ(d.papers[0].sort_order, 1);
  // Reading the detail again must not add a second paper.
  EXPECT_EQ(GetExamTaskDetail(store(), task).papers.size(), 1u);

  // A bank without a subject under a combined task subject gives no paper.
  int64_t plain = Id("INSERT INTO question_banks (name) VALUES ('卷二') RETURNING id");
  int64_t combined =
      Id("INSERT INTO exam_tasks (name, subject, question_bank_id) VALUES ('T', 'physchem', $1) "
         "RETURNING id",
         plain);
  EXPECT_TRUE(GetExamTaskDetail(store(), combined).papers.empty());
  // This task has no bank at all, so there is nothing to derive a paper from.
  EXPECT_TRUE(GetExamTaskDetail(store(), NewTask()).papers.empty());
  EXPECT_THROW(GetExamTaskDetail(store(), combined + 1000), NotFound);
}

TEST_F(ExamPlanning, QuestionHintFindsTheLongestNamedTask) {
  int64_t short_name = NewTask("draft", "物理实验");
  int64_t long_name = NewTask("draft", "物理实验期末考试");
  // An empty name is contained in any question, so this task would show up in the last misses
  // below if it were not passed over.
  NewTask("draft", "");
  // The surrounding spaces and the capitals test that a name is trimmed and compared without
  // regard to case.
  int64_t ascii = NewTask("draft", " Chemistry Lab ");
  // The shorter name is contained in this question too; the longer one has to win.
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "物理实验期末考试有多少人"), long_name);
  // Here only the short name appears whole, so it is found although the longer name begins with
  // the same characters.
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "查一下物理实验的人数"), short_name);
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "what about CHEMISTRY LAB?"), ascii);
  // No whole name: a token of three characters inside a name finds it.
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "期末考，人数？"), long_name);
  // Two characters are never a token.
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "期末？"), 0);
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "别的"), 0);
  // Names of equal length: the first in list order (the higher ID) stays.
  NewTask("draft", "甲组实验");
  int64_t newer = NewTask("draft", "乙组实验");
  EXPECT_EQ(FindExamTaskIDByQuestionHint(store(), "甲组实验和乙组实验"), newer);

  // Quotes, the full-width colon, the question mark and spaces all separate tokens. The single "a"
  // and the two-character word at the end are too short and are dropped.
  EXPECT_EQ(ExtractExamNameTokens("a \"chemistry\"：物理实验？  期末"),
            (std::vector<std::string>{"chemistry", "物理实验"}));
}

}  // namespace
}  // namespace orvella::repository
