/*
 * Runs the staff functions of exam tasks against a database store and checks what they return, how
 * they refuse and which rows they leave. Tasks, groups, accounts and grading work are inserted
 * with plain SQL by the fixture's helpers, so a test can begin in whatever status it needs, while
 * most posts are made through the functions under test. Refusals are compared by their exact text
 * through StaffErrorOf, often from a table of cases. Several tests compare whole lists of accounts
 * or tasks, so they count on starting without rows from another test.
 */
#include "internal/repository/examplanning/exam_staff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/repository/examplanning/exam_dispatch.h"
#include "tests/harness/suites.h"

namespace orvella::repository {
namespace {

using Seats = std::vector<std::string>;

// The error text of a call, "" when it succeeds.
std::string StaffErrorOf(const std::function<void()>& f) {
  // An exception outside std::exception is not turned into text here and reaches the test itself.
  // Because "" means success, an expected refusal has to be a non-empty text.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Graders, the seats a live grader watches and the exam-day lookups, at the store: the graders'
// routes come with grading, so these operations are checked here.
class ExamStaffStore : public testing::StoreSuite {
 protected:
  // Tables that hold references stand before the tables they point to: grading_assignments before
  // submissions, submissions before sessions, sessions before labs, and users at the end. A table
  // added here should keep to that order.
  ExamStaffStore()
      : StoreSuite({"grading_assignments", "grading_seat_watch", "exam_group_graders",
                    "exam_group_proctors", "exam_group_draw_staff", "exam_task_dispatches",
                    "exam_groups", "exam_tasks", "submissions", "sessions", "labs", "users"}) {}

  // Returns the first column of the first row, which suits both RETURNING id and count(*), since a
  // count is a 64-bit integer in PostgreSQL. The word template before as is required because the
  // row's type depends on the argument pack.
  template <typename... A>
  static int64_t Id(const std::string& sql, A... args) {
    return pool().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  // The status is written directly, so a "finished" or "active" task needs no earlier steps. The
  // admission mode is left to the column's default; a test that depends on it inserts its own
  // task.
  static int64_t Task(const std::string& grading_mode = "post_exam",
                      const std::string& status = "draft") {
    return Id(
        "INSERT INTO exam_tasks (name, grading_mode, status) VALUES ('T', $1, $2)"
        " RETURNING id",
        grading_mode, status);
  }
  // Groups left at sort order 0 tie, and the lists then fall back to the group ID, which is the
  // order of creation.
  static int64_t Group(int64_t task, const std::string& name, int sort_order = 0) {
    return Id(
        "INSERT INTO exam_groups (exam_task_id, name, sort_order) VALUES ($1, $2, $3)"
        " RETURNING id",
        task, name, sort_order);
  }
  // $1 fills both the user name and the display name, so ordering by display name and then user
  // name is simply ordering by the name given here.
  static int64_t User(const std::string& name, const std::string& role, bool active = true) {
    return Id(
        "INSERT INTO users (username, display_name, role, is_active)"
        " VALUES ($1, $1, $2, $3) RETURNING id",
        name, role, active);
  }
  // A grading assignment of the user in the task with the status; grading work is not written by
  // any store function yet.
  static void Work(int64_t task, int64_t user, const std::string& status) {
    // Each call builds a lab, session and submission of its own, so two calls for one user give
    // two separate assignments instead of meeting on one submission.
    const int64_t lab = Id("INSERT INTO labs (name) VALUES ('R') RETURNING id");
    const int64_t session =
        Id("INSERT INTO sessions (session_type, lab_id) VALUES ('exam', $1) RETURNING id", lab);
    const int64_t submission = Id(
        "INSERT INTO submissions (session_id, device_id) VALUES ($1, 'D') RETURNING id", session);
    pool().Exec(
        "INSERT INTO grading_assignments (exam_task_id, submission_id, user_id, status)"
        " VALUES ($1, $2, $3, $4)",
        task, submission, user, status);
  }
  static int64_t Pending(int64_t task, int64_t user) {
    return Id(
        "SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1 AND user_id = $2"
        " AND status = 'pending'",
        task, user);
  }
};

TEST_F(ExamStaffStore, NormalizingSeatNumbers) {
  // " 03" is trimmed and kept as "03", the later "03" and "03 " are repeats, "" and " " are empty,
  // and "01" is new. The result keeps first appearance, so 03 stays before 01.
  EXPECT_EQ(NormalizeSeatNos({" 03", "03", "", " ", "01", "03 "}), (Seats{"03", "01"}));
  EXPECT_EQ(NormalizeSeatNos({}), Seats{});
}

TEST_F(ExamStaffStore, AssigningAGraderChecksRoleTaskAccountGroupAndSeats) {
  const int64_t post_exam = Task("post_exam");
  const int64_t live = Task("live", "finished");  // graders are open in every status
  const int64_t other = Task();
  const int64_t pg1 = Group(post_exam, "P1");
  const int64_t lg1 = Group(live, "L1");
  const int64_t foreign = Group(other, "X");
  const int64_t teacher = User("t", "teacher");
  const int64_t draw = User("d", "draw_staff");
  const int64_t idle = User("i", "grader", false);
  // Group 0 asks for a whole-task post. The error is the complete text expected, not a part of it.
  struct Case {
    int64_t task, group, user;
    std::string role;
    Seats seats;
    std::string error;
  };
  // Each row is valid except for the one check it aims at. "Grader" fails because roles are
  // matched by exact case, while "" passes as "grader". Seats of {" ", ""} get the same refusal as
  // no seats at all, since nothing is left after normalising.
  const std::vector<Case> refusals = {
      {post_exam, pg1, teacher, "Grader", {}, "invalid grading role"},
      {987654, pg1, teacher, "", {}, "not found"},
      {post_exam, pg1, 987654, "", {}, "user not found"},
      {post_exam, pg1, draw, "", {}, "user cannot be grader"},
      {post_exam, pg1, idle, "", {}, "user cannot be grader"},
      {post_exam, 987654, teacher, "", {}, "not found"},
      {post_exam, foreign, teacher, "", {}, "group does not belong to task"},
      {live, lg1, teacher, "", {}, "现场阅卷须由考务指定阅卷座位，不可留给阅卷员自选"},
      {live, lg1, teacher, "grader", {" ", ""}, "现场阅卷须由考务指定阅卷座位，不可留给阅卷员自选"},
      {live, 0, teacher, "chief", {}, "现场阅卷必须指定考场分组"},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(
        StaffErrorOf([&] { AssignExamGrader(store(), c.task, c.group, c.user, c.role, c.seats); }),
        c.error)
        << c.task << "/" << c.group << "/" << c.user << "/" << c.role;
  }
  // Ten refusals must leave no post behind; a call that wrote before its last check would show up
  // here.
  EXPECT_EQ(Count("exam_group_graders"), 0);

  // A live grader of a group watches its normalised seats; an arbitrator needs none.
  ExamGroupGrader g = AssignExamGrader(store(), live, lg1, teacher, "", {" 03", "03", ""});
  EXPECT_EQ(g.grading_role, "grader");
  EXPECT_EQ(g.scope, "group");
  EXPECT_EQ(g.group_name, "L1");
  // The three inputs shrink to one seat. The next check reads the watch list itself, so the seat
  // is known to be stored and not just echoed in the returned post.
  EXPECT_EQ(g.seat_nos, Seats{"03"});
  EXPECT_EQ(ListGradingSeatWatch(store(), live, lg1, teacher), Seats{"03"});
  const int64_t arbiter = User("a", "admin");
  EXPECT_TRUE(AssignExamGrader(store(), live, lg1, arbiter, "arbitrator", {}).seat_nos.empty());
  // The teacher is already a "grader" of this group and now asks to be "chief". A chief needs no
  // seats, so the call gets as far as the repeat check, which goes by user and group whatever the
  // role.
  EXPECT_EQ(StaffErrorOf([&] { AssignExamGrader(store(), live, lg1, teacher, "chief", {}); }),
            "grader already assigned to group");

  // After grading the seats are ignored; a whole-task post is once per user.
  g = AssignExamGrader(store(), post_exam, pg1, teacher, "grader", {"01"});
  EXPECT_TRUE(g.seat_nos.empty());
  EXPECT_TRUE(ListGradingSeatWatch(store(), post_exam, pg1, teacher).empty());
  // The teacher's post in P1 does not stand in the way: a group post and a whole-task post are
  // counted apart.
  g = AssignExamGrader(store(), post_exam, 0, teacher, "", {});
  EXPECT_EQ(g.exam_group_id, 0);
  EXPECT_EQ(g.group_name, "全场");
  EXPECT_EQ(g.scope, "task");
  // Group -1 is treated like 0, as a request for the whole task, and the different role does not
  // make it a new post.
  EXPECT_EQ(StaffErrorOf([&] { AssignExamGrader(store(), post_exam, -1, teacher, "chief", {}); }),
            "该用户已是本场全场阅卷员");
}

TEST_F(ExamStaffStore, GraderListPutsWholeTaskGradersFirstWithTheirWatchedSeats) {
  const int64_t task = Task("live");
  // "B" is created first and gets the lower ID but the higher sort order, so the expected order
  // can only come from sort_order. Its post is made first for the same reason.
  const int64_t late = Group(task, "B", 2);
  const int64_t early = Group(task, "A", 1);
  const int64_t u1 = User("u1", "grader");
  const int64_t u2 = User("u2", "grader");
  AssignExamGrader(store(), task, late, u1, "", {"09", "02"});
  AssignExamGrader(store(), task, early, u1, "chief", {});
  // A NULL role reads as "grader"; whole-task rows come first even when added last.
  pool().Exec(
      "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, NULL, $2)",
      task, u2);
  const std::vector<ExamGroupGrader> list = ListExamGraders(store(), task);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].user_id, u2);
  EXPECT_EQ(list[0].exam_group_id, 0);
  EXPECT_EQ(list[0].group_name, "全场");
  EXPECT_EQ(list[0].grading_role, "grader");
  EXPECT_EQ(list[0].scope, "task");
  EXPECT_EQ(list[1].exam_group_id, early);
  EXPECT_EQ(list[1].grading_role, "chief");
  EXPECT_EQ(list[2].exam_group_id, late);
  // Given as "09", "02", read back by seat number.
  EXPECT_EQ(list[2].seat_nos, (Seats{"02", "09"}));
  EXPECT_EQ(list[2].username, "u1");
  EXPECT_EQ(GetExamGrader(store(), list[2].id).seat_nos, (Seats{"02", "09"}));
  EXPECT_EQ(StaffErrorOf([&] { GetExamGrader(store(), 987654); }), "not found");
}

TEST_F(ExamStaffStore, ChangingALiveGradersSeats) {
  const int64_t live = Task("live");
  const int64_t after = Task("post_exam");
  const int64_t lg = Group(live, "L");
  const int64_t pg = Group(after, "P");
  const int64_t u = User("u", "grader");
  // One post for each branch of the seat update: a live grader, a live chief, a whole-task grader
  // and a group grader of a task graded after the exam.
  const int64_t grader = AssignExamGrader(store(), live, lg, u, "", {"01"}).id;
  const int64_t chief = AssignExamGrader(store(), live, lg, User("c", "grader"), "chief", {}).id;
  const int64_t whole = AssignExamGrader(store(), after, 0, u, "", {}).id;
  const int64_t later = AssignExamGrader(store(), after, pg, u, "", {}).id;
  const std::vector<std::pair<int64_t, std::string>> refusals = {
      {987654, "not found"},
      {whole, "全场阅卷员无需分配座位"},
      {later, "仅现场阅卷需要分配座位"},
      {chief, "仲裁员/主审无需分配座位"},
  };
  // The seat offered, "05", is a good one, so each refusal comes from the post itself.
  for (const auto& [id, error] : refusals) {
    EXPECT_EQ(StaffErrorOf([&] { UpdateExamGraderSeats(store(), id, {"05"}); }), error) << id;
  }
  EXPECT_EQ(StaffErrorOf([&] {
              UpdateExamGraderSeats(store(), grader, {" ", ""});
            }),
            "请至少指定一个阅卷座位");
  // The refused update left the old seat in place, which shows that the empty list is caught
  // before the stored seats are cleared.
  EXPECT_EQ(ListGradingSeatWatch(store(), live, lg, u), Seats{"01"});

  // Seats are replaced, not merged: 01 disappears, and "07", " 04", "07" become 04 and 07.
  EXPECT_EQ(UpdateExamGraderSeats(store(), grader, {"07", " 04", "07"}).seat_nos,
            (Seats{"04", "07"}));
  EXPECT_EQ(ListGradingSeatWatch(store(), live, lg, u), (Seats{"04", "07"}));
  // Another group's or user's seats are not touched by a replacement.
  const int64_t v = User("v", "grader");
  // Six entries with "9" twice make five seats. The comma, the double quote and the backslash are
  // characters that PostgreSQL has to quote or escape in the text form of an array.
  const Seats odd = {"9", "1", "9", "A,1", "B \"2\"", "C\\3"};
  // The user v holds no grader post yet, so the watch list can be written without one. The post is
  // added by SQL afterwards to leave these seats as they are.
  const Seats stored = ReplaceGradingSeatWatch(store(), live, lg, v, odd);
  EXPECT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored, ListGradingSeatWatch(store(), live, lg, v));
  // Seats that the array form quotes come back whole from the grader's read.
  pool().Exec(
      "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3)",
      live, lg, v);
  for (const ExamGroupGrader& r : ListExamGraders(store(), live)) {
    if (r.user_id == v) {
      EXPECT_EQ(r.seat_nos, stored);
    }
  }
  EXPECT_EQ(ListGradingSeatWatch(store(), live, lg, u), (Seats{"04", "07"}));
}

TEST_F(ExamStaffStore, RemovingAGraderReleasesItsPendingWorkAndSeatsInAnyStatus) {
  // The task is "finished" from the start, so assigning and removing both run in a status that is
  // closed to proctor posts.
  const int64_t task = Task("live", "finished");
  const int64_t other = Task();
  const int64_t g = Group(task, "G");
  const int64_t u = User("u", "grader");
  const int64_t v = User("v", "grader");
  const int64_t post = AssignExamGrader(store(), task, g, u, "", {"01", "02"}).id;
  AssignExamGrader(store(), task, g, v, "", {"03"});
  // The rows differ from the removed post's pending work in one respect each: a submitted status,
  // another user, another task. Just the first two may be released.
  Work(task, u, "pending");
  Work(task, u, "pending");
  Work(task, u, "submitted");
  Work(task, v, "pending");
  Work(other, u, "pending");

  DeleteExamGrader(store(), post);
  EXPECT_EQ(Pending(task, u), 0);
  // Of u's three assignments in the task one is left. Had the release changed the status alone,
  // the user would still be on all three.
  EXPECT_EQ(Id("SELECT count(*) FROM grading_assignments WHERE user_id = $1 AND exam_task_id = $2",
               u, task),
            1);  // the submitted mark stays
  EXPECT_EQ(Pending(task, v), 1);
  EXPECT_EQ(Pending(other, u), 1);
  EXPECT_TRUE(ListGradingSeatWatch(store(), task, g, u).empty());
  EXPECT_EQ(ListGradingSeatWatch(store(), task, g, v), Seats{"03"});
  EXPECT_EQ(ListExamGraders(store(), task).size(), 1u);
  EXPECT_EQ(StaffErrorOf([&] { DeleteExamGrader(store(), post); }), "not found");
}

TEST_F(ExamStaffStore, AutomaticGradersCoverEveryEligibleAccountOnce) {
  const int64_t task = Task();
  const int64_t a = User("a", "admin");
  const int64_t e = User("e", "exam_staff");
  const int64_t t = User("t", "teacher");
  const int64_t g = User("g", "grader");
  User("p", "proctor");
  User("x", "grader", false);
  // An "arbitrator" post for the whole task counts as cover, so t must be passed over although t
  // is not a plain grader.
  AssignExamGrader(store(), task, 0, t, "arbitrator", {});
  // A group post does not cover the whole task.
  AssignExamGrader(store(), task, Group(task, "G"), a, "", {});

  // The three are a, e and g: t is covered, p has the wrong role and x is inactive.
  EXPECT_EQ(AutoAssignExamGraders(store(), task), 3);
  std::vector<int64_t> whole;
  for (const ExamGroupGrader& r : ListExamGraders(store(), task)) {
    if (r.scope == "task") whole.push_back(r.user_id);
  }
  // t leads because its post has the lowest ID; a, e and g follow in the order in which the
  // automatic run made them.
  EXPECT_EQ(whole, (std::vector<int64_t>{t, a, e, g}));  // the list order: role, then names
  EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamGraders(store(), task); }), "全场阅卷员已分配完毕");

  const std::vector<std::pair<int64_t, std::string>> refusals = {
      {987654, "not found"},
      {Task("post_exam", "active"), "exam task cannot be modified in current status"},
      {Task("live"), "现场阅卷请按考场手动指定阅卷员，不支持自动分配"},
  };
  for (const auto& [id, error] : refusals) {
    EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamGraders(store(), id); }), error) << id;
  }
  // With all accounts switched off, a fresh post-exam draft passes the status and mode checks and
  // fails for want of graders.
  pool().Exec("UPDATE users SET is_active = false");
  EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamGraders(store(), Task()); }), "no eligible graders");
}

TEST_F(ExamStaffStore, EligibleGradersAreActiveAccountsOfTheGraderRoles) {
  User("z", "teacher");
  User("b", "grader");
  User("a", "grader");
  User("x", "admin");
  User("d", "draw_staff");
  User("p", "proctor");
  User("i", "grader", false);
  std::vector<std::string> names;
  // auto is used because the fixture's helper User hides the record type of the same name inside a
  // test.
  for (const auto& u : ListEligibleGraders(store())) {
    names.push_back(u.role + ":" + u.username);
    EXPECT_TRUE(u.is_active);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"admin:x", "grader:a", "grader:b", "teacher:z"}));
}

TEST_F(ExamStaffStore, AutomaticProctorsTakeTheEligibleAccountsInTurn) {
  const int64_t task = Task();
  const int64_t g1 = Group(task, "G1", 1);
  const int64_t g2 = Group(task, "G2", 2);
  const int64_t g3 = Group(task, "G3", 3);
  const int64_t g4 = Group(task, "G4", 4);
  const int64_t b = User("b", "proctor");
  const int64_t a = User("a", "proctor");
  User("d", "draw_staff");
  User("x", "proctor", false);
  // The missing task is reported although eligible accounts exist.
  EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamProctors(store(), 987654); }), "not found");
  // This takes G2 out of the turn; the chief b stays eligible for other groups.
  AssignExamProctor(store(), task, g2, b, "chief");
  // Three uncovered groups and two accounts: the turn wraps, covered groups take no turn.
  EXPECT_EQ(AutoAssignExamProctors(store(), task), 3);
  std::vector<std::pair<int64_t, int64_t>> posts;
  for (const ExamGroupProctor& p : ListExamProctors(store(), task)) {
    posts.emplace_back(p.exam_group_id, p.user_id);
  }
  // The eligible order is a, b. G1 is position 0 and gets a, G3 is position 1 and gets b, G4 is
  // position 2, and 2 modulo 2 is 0, so a again.
  EXPECT_EQ(posts, (std::vector<std::pair<int64_t, int64_t>>{{g1, a}, {g2, b}, {g3, b}, {g4, a}}));
  EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamProctors(store(), task); }),
            "all groups already have proctors");
  pool().Exec("UPDATE users SET is_active = false WHERE role = 'proctor'");
  // The groups are all covered as well, so this text shows that the accounts are checked before
  // the groups.
  EXPECT_EQ(StaffErrorOf([&] { AutoAssignExamProctors(store(), task); }), "no eligible proctors");
}

TEST_F(ExamStaffStore, PrimaryProctorIsTheChiefElseTheFirstPost) {
  const int64_t task = Task();
  const int64_t g = Group(task, "G");
  EXPECT_FALSE(PrimaryProctorUserID(store(), g).has_value());
  const int64_t first = User("first", "proctor");
  const int64_t chief = User("chief", "teacher");
  // The plain proctor is assigned first and has the lower post ID, so the chief can win by role
  // alone.
  AssignExamProctor(store(), task, g, first, "proctor");
  const int64_t chief_post = AssignExamProctor(store(), task, g, chief, "chief").id;
  EXPECT_EQ(PrimaryProctorUserID(store(), g), chief);
  DeleteExamProctor(store(), chief_post);
  EXPECT_EQ(PrimaryProctorUserID(store(), g), first);
}

TEST_F(ExamStaffStore, TaskDrawAccessIsTheCentralDesk) {
  // Inserted by hand because the central desk is accepted in "onsite_central" and "continuous"
  // only, and Task() does not set the mode.
  const int64_t task =
      Id("INSERT INTO exam_tasks (name, admission_mode) VALUES ('T', 'continuous')"
         " RETURNING id");
  const int64_t central = User("c", "draw_staff");
  const int64_t grouped = User("g", "draw_staff");
  AssignExamDrawStaff(store(), task, 0, central);
  AssignExamDrawStaff(store(), task, Group(task, "G"), grouped);
  EXPECT_TRUE(UserHasTaskDrawAccess(store(), task, central));
  EXPECT_FALSE(UserHasTaskDrawAccess(store(), task, grouped));
  // Holding the desk of one task gives nothing in another.
  EXPECT_FALSE(UserHasTaskDrawAccess(store(), Task(), central));
}

TEST_F(ExamStaffStore, ActiveTaskIDsAscending) {
  EXPECT_TRUE(ListActiveExamTaskIDs(store()).empty());
  const int64_t a = Task("post_exam", "active");
  // A finished task between the two active ones has to be left out.
  Task("post_exam", "finished");
  const int64_t b = Task("post_exam", "active");
  EXPECT_EQ(ListActiveExamTaskIDs(store()), (std::vector<int64_t>{a, b}));
}

}  // namespace
}  // namespace orvella::repository
