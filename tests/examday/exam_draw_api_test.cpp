// The draw desk over HTTP: the pre-planned seat draw (seats by lot, the papers that follow, the
// draw-post rule), the caller's draw posts and the desk's slot list; the proctor's confirmation
// of a seat's candidate; and the proctor rule that a proctor of several room groups acts on each
// of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Runs requests against a started server and checks both the JSON replies and the rows left in the
// database. Two fixtures share the pattern: accounts are made once per suite and kept in static
// members, while SetUp empties the exam tables and seeds a fresh task before each test. Tests then
// add rooms, groups, candidates or sessions through small SQL helpers, post or get as a chosen
// user, and read the rows back through Of or SeatRow. Groups must exist before their candidates,
// plans, slots and sessions, because each helper takes the ID of the one before.
constexpr char kNothingToDraw[] = "没有可抽签的考生（请确认名册与考位已准备）";

// Two digits make text order equal number order up to 99, which the sorted comparisons rely on: 7
// gives "07", 26 gives "26". Plan pads the same way in SQL, so planned and room seats match by
// text.
std::string SeatNo(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Rows of the planning tables are written straight: the draw reads rooms, plans and candidates
// as the planning API leaves them, and the API's own checks are other files' concern.
class ExamSeatDrawApi : public ServerSuite {
 protected:
  // Runs once for the suite, so the logins outlive each test. drawer_id_ is filled here because
  // the draw-post rows are inserted by user ID, while requests need only the headers.
  static void SetUpTestSuite() {
    StartServer();
    drawer_ = SeedStaff("draw_desk_a", "draw_staff", &drawer_id_);
    exam_staff_ = SeedStaff("draw_exam_staff", "exam_staff");
  }
  void SetUp() override {
    // Referring tables stand before the ones they refer to, for example exam_checkins before
    // exam_slots and seats before labs. A new table belongs ahead of its parents. Tests also count
    // on empty tables, such as the one that looks up a slot by slot_no alone.
    DeleteRows({"exam_checkins", "exam_group_draw_staff", "exam_group_seat_plans",
                "exam_task_papers", "exam_slots", "exam_candidates", "exam_groups", "exam_tasks",
                "question_banks", "seats", "labs"});
    bank_ = Db().QueryRow(
                    "INSERT INTO question_banks (name, subject, status)"
                    " VALUES ('卷一', 'physics', 'enabled') RETURNING id")[0]
                .as<int64_t>();
    // Has to follow the bank insert, since Task links the new task to bank_.
    task_ = Task();
  }

  // Makes a task that is ready to draw: the row itself plus one paper pointing at the shared bank.
  // Tests pass another status to get a task the draw must refuse or the post list must leave out.
  int64_t Task(const std::string& status = "scheduled") const {
    const int64_t t = Db().QueryRow(
                              "INSERT INTO exam_tasks (name, subject, status)"
                              " VALUES ('中考实操', 'physics', $1) RETURNING id",
                              status)[0]
                          .as<int64_t>();
    // Without this link a draw that has someone to seat ends in "no exam papers configured", as
    // the paper test shows by deleting it.
    Db().Exec(
        "INSERT INTO exam_task_papers (exam_task_id, paper_subject, question_bank_id)"
        " VALUES ($1, 'physics', $2)",
        t, bank_);
    return t;
  }
  // A room with seats "01".."<seats>" (none: no room at all when `seats` is negative).
  static std::optional<int64_t> Room(const std::string& name, int seats) {
    // Negative and zero differ: a negative count gives a group no lab at all, zero gives it a lab
    // without seats. The draw passes over both, but they are separate cases.
    if (seats < 0) return std::nullopt;
    const int64_t lab = SeedLab(Store(), name);
    for (int i = 1; i <= seats; ++i) SeedSeat(Store(), lab, SeatNo(i));
    return lab;
  }
  // A null lab is stored as NULL, making a group without a room. Task 0 stands for the fixture's
  // task, which works because generated IDs start at 1.
  int64_t Group(std::optional<int64_t> lab, int sort_order = 0, int64_t task = 0) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)"
            " VALUES ($1, 'G', $2, $3) RETURNING id",
            task ? task : task_, lab, sort_order)[0]
        .as<int64_t>();
  }
  void Candidates(int64_t group, int n, const std::string& seat = "",
                  std::optional<int64_t> bank = std::nullopt) const {
    // The count is taken before the statement's own rows exist, so it is the same for the whole
    // batch and keeps student numbers apart between calls: the first 25 become s0-1 to s0-25, one
    // more becomes s25-1. An empty seat means not seated yet, and a null bank means no paper yet.
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no, seat_no,"
        " question_bank_id)"
        " SELECT $1, $2, 'c' || i, 's' || (SELECT count(*) FROM exam_candidates)"
        " || '-' || i, $3, $5 FROM generate_series(1, $4) i",
        task_, group, seat, n, bank);
  }
  // Writes the plan without looking at the room, so a test can plan more or fewer seats than the
  // lab has. Keep `seats` at 99 or below: lpad cuts longer text, so 100 would turn into "10".
  void Plan(int64_t group, int seats) const {
    Db().Exec(
        "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
        " SELECT $1, $2, lpad(i::text, 2, '0') FROM generate_series(1, $3) i",
        task_, group, seats);
  }
  // The two vectors run in parallel, index i being the same candidate in both. A candidate added
  // last is therefore at back().
  struct Drawn {
    std::vector<std::string> seats;  // by candidate ID
    std::vector<int> orders;
    int with_paper = 0;
  };
  Drawn Of(int64_t group) const {
    Drawn d;
    // Ordering by ID keeps positions stable between two reads, which lets a test compare the seats
    // before and after a second draw element by element.
    for (const auto& r : Db().Query("SELECT seat_no, draw_order, question_bank_id IS NOT NULL"
                                    " FROM exam_candidates WHERE exam_group_id = $1 ORDER BY id",
                                    group)) {
      d.seats.push_back(r[0].as<std::string>());
      d.orders.push_back(r[1].as<int>());
      d.with_paper += r[2].as<bool>() ? 1 : 0;
    }
    return d;
  }
  // The query is appended as it stands, so callers include the leading "?".
  std::string DrawPath(const std::string& query = "", int64_t task = 0) const {
    return ItemPath("exam-tasks", task ? task : task_, "/draw-seats") + query;
  }
  // Seats are given by lot, so tests can check which seats were used but not who got which. Taking
  // the vector by value leaves the caller's candidate order intact.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  int64_t task_ = 0, bank_ = 0;
  // Static because GoogleTest builds a new fixture object for each test, while SetUpTestSuite runs
  // once and has no object to store into.
  static inline httpclient::Headers drawer_, exam_staff_;
  static inline int64_t drawer_id_ = 0;
};

// One group goes through four stages, each building on the rows the last one left: a full draw, a
// newcomer, refused repeats, and a reshuffle.
TEST_F(ExamSeatDrawApi, DrawsDistinctSeatsInSeatOrderThenSeatsOnlyNewcomers) {
  const int64_t g = Group(Room("物理一室", 30));
  Candidates(g, 25);

  HttpResult r = Post(DrawPath(), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole body is compared, so an extra field in the reply fails the test as well as a wrong
  // count.
  EXPECT_EQ(r.Json(), json({{"assigned", 25}}));
  Drawn d = Of(g);
  std::vector<std::string> expected;
  for (int i = 1; i <= 25; ++i) expected.push_back(SeatNo(i));
  // Of 30 seats the 25 lowest are used. The lot decides who sits where, not which seats are
  // filled.
  EXPECT_EQ(Sorted(d.seats), expected);  // "26".."30" stay free
  std::vector<int> orders = d.orders;
  std::sort(orders.begin(), orders.end());
  // Sorted orders must be exactly 1 to 25, which rules out gaps and duplicates in one check.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(orders[i], i + 1);
  // The candidates were inserted without a paper, so all 25 got theirs from the same request that
  // drew the seats.
  EXPECT_EQ(d.with_paper, 25);

  // A newcomer gets the first free seat and draw order 1; the others keep theirs.
  Candidates(g, 1);
  r = Post(DrawPath(), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 1}}));
  Drawn again = Of(g);
  // Leaves out the last element, the newcomer, and compares the remaining 25 with the first draw
  // by position.
  EXPECT_EQ(std::vector<std::string>(again.seats.begin(), again.seats.end() - 1), d.seats);
  EXPECT_EQ(again.seats.back(), "26");
  EXPECT_EQ(again.orders.back(), 1);

  // Everybody seated: nothing to draw. Upper-case "TRUE" is no reshuffle.
  for (const std::string q : {"", "?reshuffle=TRUE"}) {
    // If "TRUE" were read as a reshuffle, this would answer 200 with 26 assigned instead of the
    // refusal.
    r = Post(DrawPath(q), json::object());
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(Err(r), kNothingToDraw) << q;
  }
  // A reshuffle draws the whole group again over all its seats.
  r = Post(DrawPath("?reshuffle=true"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // Counts everyone seated by this run, not just changes: all 26, though each already had a seat.
  EXPECT_EQ(r.Json(), json({{"assigned", 26}}));
  std::vector<std::string> all;
  for (int i = 1; i <= 26; ++i) all.push_back(SeatNo(i));
  EXPECT_EQ(Sorted(Of(g).seats), all);
}

TEST_F(ExamSeatDrawApi, SeatsComeFromThePlanAndEachGroupCountsFromOne) {
  // Four groups cover four sources of seats: a plan smaller than the room, the room alone, a plan
  // over an empty room, and no room.
  const int64_t planned = Group(Room("一室", 30), 1);
  Plan(planned, 10);
  // Twelve candidates would fit the room's 30 seats but not the plan's 10, so the result shows
  // which of the two limits the draw.
  Candidates(planned, 12);
  const int64_t second = Group(Room("二室", 4), 2);
  Candidates(second, 3);
  const int64_t seatless = Group(Room("三室", 0), 3);
  Plan(seatless, 5);  // a plan without room seats is passed over
  Candidates(seatless, 2);
  const int64_t roomless = Group(std::nullopt, 4);
  Candidates(roomless, 2);

  HttpResult r = Post(DrawPath(), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // 10 from the plan plus 3 from the second room; the seatless and roomless groups add 0. Running
  // short of seats in one group is not an error for the request.
  EXPECT_EQ(r.Json(), json({{"assigned", 13}}));

  const Drawn p = Of(planned);
  std::set<std::string> planned_seats(p.seats.begin(), p.seats.end());
  EXPECT_EQ(std::count(p.seats.begin(), p.seats.end(), ""), 2);  // 12 candidates, 10 seats
  // The two unseated candidates share the empty string, so it is removed before counting. Ten
  // distinct values with "10" as the highest leave no seat drawn from beyond the plan.
  planned_seats.erase("");
  EXPECT_EQ(planned_seats.size(), 10u);
  EXPECT_EQ(*planned_seats.rbegin(), "10");
  // Orders stop at the number seated; the two left over get no 11 or 12.
  EXPECT_EQ(*std::max_element(p.orders.begin(), p.orders.end()), 10);

  const Drawn s = Of(second);
  EXPECT_EQ(Sorted(s.seats), (std::vector<std::string>{"01", "02", "03"}));
  std::vector<int> orders = s.orders;
  std::sort(orders.begin(), orders.end());
  // Numbering starts again at 1 here instead of going on from the first group's 10.
  EXPECT_EQ(orders, (std::vector<int>{1, 2, 3}));
  for (int64_t passed : {seatless, roomless}) {
    EXPECT_EQ(Of(passed).seats, (std::vector<std::string>{"", ""}));
  }

  // A reshuffle of the planned group: still ten seated, each seat once, two without a seat.
  r = Post(DrawPath("?reshuffle=1&group_id=" + std::to_string(planned)), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 10}}));
  const Drawn again = Of(planned);
  EXPECT_EQ(std::count(again.seats.begin(), again.seats.end(), ""), 2);
  // Eleven distinct values are the ten seats plus the empty string shared by the two without one.
  EXPECT_EQ(std::set<std::string>(again.seats.begin(), again.seats.end()).size(), 11u);
  // A reshuffle of this group would leave the same sorted list, so it is the count of 10 above
  // that shows the group was not drawn again.
  EXPECT_EQ(Sorted(Of(second).seats), (std::vector<std::string>{"01", "02", "03"}));
}

TEST_F(ExamSeatDrawApi, PapersFollowTheSeatsAndAFailedPaperDrawWritesNothing) {
  // Every candidate already holds a paper: the paper draw finds nobody, the seats stand.
  const int64_t g = Group(Room("一室", 5));
  // Presetting the bank separates the two steps: seats are still needed while no paper is, and
  // that must not turn into a refusal.
  Candidates(g, 3, "", bank_);
  HttpResult r = Post(DrawPath(), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 3}}));
  EXPECT_EQ(Sorted(Of(g).seats), (std::vector<std::string>{"01", "02", "03"}));

  // A task without papers: the draw is refused and no seat is written.
  Db().Exec("DELETE FROM exam_task_papers");
  // Clears the task's own bank as well as the paper rows, so that neither place can supply a
  // paper.
  Db().Exec("UPDATE exam_tasks SET question_bank_id = NULL");
  // A new unseated candidate is needed to reach the paper step. With the first three already
  // seated, the request would stop earlier with nothing to draw.
  Candidates(g, 1);
  r = Post(DrawPath(), json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no exam papers configured");
  // The newcomer is last by ID. An empty seat and order 0 show that the seat draw left nothing
  // behind when the paper draw failed.
  EXPECT_EQ(Of(g).seats.back(), "");
  EXPECT_EQ(Of(g).orders.back(), 0);
}

TEST_F(ExamSeatDrawApi, TaskStatusAndMissingTask) {
  const int64_t running = Task("active");
  // The group has a room but no candidates, so the 409 below also shows that the status is checked
  // before anyone is looked for; otherwise the answer would be 400.
  Group(Room("一室", 5), 0, running);
  struct Case {
    const char* name;
    int64_t task;
    int status;
    std::string error;
  } cases[] = {
      {"active task", running, 409, "exam task cannot be modified in current status"},
      {"no such task", task_ + 1000, 404, "not found"},
      {"task without candidates", task_, 400, kNothingToDraw},
  };
  for (const Case& c : cases) {
    HttpResult r = Post(DrawPath("", c.task), json::object());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(Err(r), c.error) << c.name;
  }
}

TEST_F(ExamSeatDrawApi, DrawStaffDrawOnlyTheirGroups) {
  const int64_t mine = Group(Room("一室", 5), 1);
  const int64_t other = Group(Room("二室", 5), 2);
  Candidates(mine, 2);
  Candidates(other, 2);

  // Without any post, and with only the central desk.
  HttpResult r = Post(DrawPath(), json::object(), drawer_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配抽签分组");
  // A NULL group marks the central desk post. It is not a pass for all groups: the draw below is
  // refused with the same message as having no post.
  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, NULL, $2)",
      task_, drawer_id_);
  r = Post(DrawPath(), json::object(), drawer_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配抽签分组");

  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3)",
      task_, mine, drawer_id_);
  // Naming someone else's group is refused outright, with a different message from having no group
  // post at all.
  r = Post(DrawPath("?group_id=" + std::to_string(other)), json::object(), drawer_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "只能对本组执行抽签");
  r = Post(DrawPath(), json::object(), drawer_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Four candidates are waiting, but without a group ID the draw narrows itself to the caller's
  // own group and seats 2.
  EXPECT_EQ(r.Json(), json({{"assigned", 2}}));
  EXPECT_EQ(Of(other).seats, (std::vector<std::string>{"", ""}));

  // Exam staff pass without a post; a group ID restricts them too.
  r = Post(DrawPath("?group_id=" + std::to_string(other)), json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 2}}));
}

TEST_F(ExamSeatDrawApi, DeskSlotsNeedAPostOfTheTask) {
  const int64_t g = Group(Room("一室", 5));
  // The second slot leaves checkin_status NULL to show that the reply turns it into "not_open"
  // instead of passing on a null.
  Db().Exec(
      "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, checkin_status)"
      " VALUES ($1, $2, 1, '上午', 'open'), ($1, $2, 2, '下午', NULL)",
      task_, g);
  const std::string path = ItemPath("exam-tasks", task_, "/slots");

  HttpResult r = Get(path, drawer_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配该考务抽签岗位");
  r = Get(path);  // administrators need no post
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.Json()["items"].size(), 2u);

  // A post of either kind opens the whole list.
  for (const std::optional<int64_t> post : {std::optional<int64_t>(), std::optional(g)}) {
    // Clears the post from the previous round, so the central desk (NULL group) and the group post
    // are each tested alone.
    Db().Exec("DELETE FROM exam_group_draw_staff");
    Db().Exec(
        "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
        " VALUES ($1, $2, $3)",
        task_, post, drawer_id_);
    r = Get(path, drawer_);
    ASSERT_EQ(r.status, 200) << r.body;
    const json items = r.Json()["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["title"], "上午");
    EXPECT_EQ(items[0]["checkin_status"], "open");
    EXPECT_EQ(items[1]["checkin_status"], "not_open");
  }
}

TEST_F(ExamSeatDrawApi, MyDrawTasksListsTheCallersPosts) {
  const int64_t lab = *Room("物理一室", 2);
  const int64_t g = Group(lab);
  const int64_t other = Group(std::nullopt);
  Candidates(g, 3);
  Candidates(other, 2);
  // Inserted separately because its ID is needed for the check-in. It brings the group to 4
  // candidates and the task to 6.
  const int64_t first = Db().QueryRow(
                                "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                                " name) VALUES ($1, $2, 'x') RETURNING id",
                                task_, g)[0]
                            .as<int64_t>();
  // Slot 1 belongs to the caller's group, slot 2 to the other group, and slot 3 to the other group
  // but flagged as venue pool. That flag alone separates slots 2 and 3 in what the group post
  // counts.
  Db().Exec(
      "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, checkin_status,"
      " venue_pool) VALUES ($1, $2, 1, '本组', 'closed', NULL),"
      " ($1, $3, 2, '他组', 'open', NULL), ($1, $3, 3, '大厅', 'open', true)",
      task_, g, other);
  const int64_t slot =
      Db().QueryRow("SELECT id FROM exam_slots WHERE slot_no = 1")[0].as<int64_t>();
  // The one check-in supplies the seated count of 1. The candidate's own seat was never set, so it
  // is the check-in that counts.
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no) VALUES ($1, $2, $3, $4, '01')",
      task_, slot, g, first);
  // The group post goes in before the desk post, yet the desk is expected first in the list, so
  // insertion order does not decide.
  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3), ($1, NULL, $3)",
      task_, g, drawer_id_);
  // A post on a finished task must stay out of the list; counted, it would raise the total to 3.
  const int64_t done = Task("finished");
  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, NULL, $2)",
      done, drawer_id_);

  HttpResult r = Get("/api/v1/my-draw-tasks", drawer_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json page = r.Json();
  EXPECT_EQ(page["total"], 2);
  EXPECT_EQ(page["page"], 1);
  // No page_size was asked for, and the reply gives the number of rows, 2. The empty list at the
  // end of this test reports 20 instead.
  EXPECT_EQ(page["page_size"], 2);
  ASSERT_EQ(page["items"].size(), 2u);
  const json& desk = page["items"][0];
  // Compares the complete item, so adding or renaming a field in the reply needs a change here. A
  // desk has no group of its own and shows group ID 0 with fixed labels. Slot 3 is slot + 2
  // because one insert numbered the three rows in turn; it is reported as the open slot although
  // slot 2 is open too.
  EXPECT_EQ(desk, json({{"exam_task_id", task_},
                        {"task_name", "中考实操"},
                        {"exam_group_id", 0},
                        {"group_name", "总抽签台"},
                        {"lab_name", "跨场分座"},
                        {"task_status", "scheduled"},
                        {"admission_mode", "preplanned"},
                        {"runtime_mode", "computer"},
                        {"candidate_count", 6},
                        {"seated_count", 1},
                        {"closed_slot_count", 1},
                        {"open_slot_count", 2},
                        {"slot_count", 3},
                        {"open_slot_id", slot + 2},
                        {"open_slot_title", "大厅"}}));
  const json& post = page["items"][1];
  EXPECT_EQ(post["exam_group_id"], g);
  EXPECT_EQ(post["lab_name"], "物理一室");
  EXPECT_EQ(post["candidate_count"], 4);
  EXPECT_EQ(post["seated_count"], 1);
  // Counts slots 1 and 3. Slot 1 is closed, which leaves the pool slot as the one open slot.
  EXPECT_EQ(post["slot_count"], 2);  // its own and the venue pool
  EXPECT_EQ(post["open_slot_count"], 1);
  EXPECT_EQ(post["open_slot_title"], "大厅");

  r = Get("/api/v1/my-draw-tasks?page_size=1&page=2", drawer_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["total"], 2);
  ASSERT_EQ(r.Json()["items"].size(), 1u);
  // Page 2 of size 1 must hold the second item of the full list, so the order has to be the same
  // across requests.
  EXPECT_EQ(r.Json()["items"][0]["exam_group_id"], g);
  r = Get("/api/v1/my-draw-tasks", exam_staff_);
  EXPECT_EQ(r.Json(),
            json({{"items", json::array()}, {"total", 0}, {"page", 1}, {"page_size", 20}}));
}

// The proctor's confirmation of a seat's candidate, and the proctor rule for a proctor of two
// room groups (the retake of a seat on the second).
class ExamProctorVerifyApi : public ServerSuite {
 protected:
  // The user IDs are kept besides the headers because SetUp deletes the proctor assignments and
  // writes them again for each test.
  static void SetUpTestSuite() {
    StartServer();
    proctor_a_ = SeedStaff("verify_proctor_a", "proctor", &proctor_a_id_);
    proctor_ba_ = SeedStaff("verify_proctor_ba", "proctor", &proctor_ba_id_);
  }
  void SetUp() override {
    DeleteRows({"face_verify_logs", "exam_checkins", "exam_task_dispatches", "exam_group_proctors",
                "exam_slot_group_sessions", "exam_slots", "exam_candidates", "exam_groups",
                "exam_tasks", "session_exam_answers", "submission_files", "submissions",
                "session_events", "session_devices", "sessions", "seats", "labs"});
    lab_ = SeedLab(Store(), "物理一室");
    lab_b_ = SeedLab(Store(), "物理二室");
    // The face mode makes the task require identity verification; the refusal test switches it to
    // "none" to get the opposite answer.
    task_ = Db().QueryRow(
                    "INSERT INTO exam_tasks (name, identity_auth_mode)"
                    " VALUES ('中考实操', 'face') RETURNING id")[0]
                .as<int64_t>();
    group_a_ = Group(lab_);
    group_b_ = Group(lab_b_);
    // The second proctor works in group B first (the lower row), and in group A as well.
    Db().Exec(
        "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
        " VALUES ($1, $2, $3), ($1, $4, $5), ($1, $2, $5)",
        task_, group_a_, proctor_a_id_, group_b_, proctor_ba_id_);
    // Comes last because ExamSession compares its argument with group_a_ to choose the lab and
    // writes a slot that needs the task.
    session_ = ExamSession(group_a_);
  }

  int64_t Group(int64_t lab) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, name, lab_id) VALUES ($1, 'G', $2)"
            " RETURNING id",
            task_, lab)[0]
        .as<int64_t>();
  }
  // A running exam session of the group's slot, recorded through the mapping.
  int64_t ExamSession(int64_t group, const std::string& title = "第一场") const {
    // Makes a session, a slot and the row joining them, since neither of the first two refers to
    // the other. The slot number is fixed at 1, so a second session for the same group gets
    // another slot with the same number.
    const int64_t id =
        Db().QueryRow(
                "INSERT INTO sessions (session_type, status, title, lab_id, started_at)"
                " VALUES ('exam', 'running', $1, $2, now()) RETURNING id",
                title, group == group_a_ ? lab_ : lab_b_)[0]
            .as<int64_t>();
    const int64_t slot = Db().QueryRow(
                                 "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no)"
                                 " VALUES ($1, $2, 1) RETURNING id",
                                 task_, group)[0]
                             .as<int64_t>();
    Db().Exec(
        "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
        " VALUES ($1, $2, $3)",
        slot, group, id);
    return id;
  }
  // A terminal's row in the session, "idle" and unstarted unless told otherwise.
  void Seat(int64_t session, const std::string& device, const std::string& seat_no,
            const std::string& status = "idle") const {
    // Leaves seat_id unset. The retake test writes its own row because its saved answers are tied
    // to a seat ID.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status,"
        " exam_started_at) VALUES ($1, $2, $3, $4,"
        " CASE WHEN $4 = 'idle' THEN NULL ELSE now() - interval '5 minutes' END)",
        session, device, seat_no, status);
  }
  int64_t Candidate(int64_t group, const std::string& name, const std::string& student_no,
                    const std::string& seat_no) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no,"
            " seat_no) VALUES ($1, $2, $3, $4, $5) RETURNING id",
            task_, group, name, student_no, seat_no)[0]
        .as<int64_t>();
  }
  // Session 0 means the fixture's session. The task is text so that a malformed ID can be sent,
  // and the seat goes in as given, so callers must percent-encode spaces themselves.
  std::string VerifyPath(const std::string& seat, int64_t session = 0,
                         const std::string& task = "") const {
    return "/api/v1/exam-tasks/" + (task.empty() ? std::to_string(task_) : task) + "/sessions/" +
           std::to_string(session ? session : session_) + "/seats/" + seat + "/verify-candidate";
  }
  // Empty optionals stand for SQL NULL: no candidate bound, or an exam not started.
  struct Row {
    std::optional<int64_t> candidate;
    std::string status;
    std::optional<int64_t> started_us;
  };
  // Looks up by device ID alone, so a test should keep one row per device across all its sessions.
  // The start is read as whole microseconds, the database's own resolution, so equal numbers mean
  // an unchanged start.
  Row SeatRow(const std::string& device) const {
    pg::Row r = Db().QueryRow(
        "SELECT verified_candidate_id, status,"
        " (extract(epoch FROM exam_started_at) * 1000000)::bigint FROM session_devices"
        " WHERE device_id = $1",
        device);
    return Row{r[0].is_null() ? std::nullopt : std::optional(r[0].as<int64_t>()),
               r[1].as<std::string>(),
               r[2].is_null() ? std::nullopt : std::optional(r[2].as<int64_t>())};
  }

  int64_t lab_ = 0, lab_b_ = 0, task_ = 0, group_a_ = 0, group_b_ = 0, session_ = 0;
  static inline httpclient::Headers proctor_a_, proctor_ba_;
  static inline int64_t proctor_a_id_ = 0, proctor_ba_id_ = 0;
};

TEST_F(ExamProctorVerifyApi, BindsTheCandidateToTheSeatsTerminal) {
  Seat(session_, "T1", "01");
  const int64_t planned = Candidate(group_a_, "张三", "S1", "01");
  const int64_t elsewhere = Candidate(group_a_, "李四", "S2", "07");

  // Only a student number: the candidate planned on the seat.
  HttpResult r = Post(VerifyPath("01"), {{"student_no", "S2"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(),
            json({{"verified", true}, {"seat_no", "01"}, {"student_no", "S1"}, {"name", "张三"}}));
  const Row first = SeatRow("T1");
  EXPECT_EQ(first.candidate, planned);
  // Confirming also starts the exam on this terminal: the row was idle with no start time before
  // the request.
  EXPECT_EQ(first.status, "running");
  ASSERT_TRUE(first.started_us.has_value());
  // A proctor's confirmation is logged in the same table as face checks, but with no similarity or
  // threshold, since no faces were compared.
  pg::Row log = Db().QueryRow(
      "SELECT session_device_id = (SELECT id FROM session_devices WHERE device_id = 'T1'),"
      " exam_candidate_id, mode, similarity IS NULL AND threshold IS NULL, passed,"
      " probe_object_key, fail_reason, verified_by FROM face_verify_logs WHERE session_id = $1",
      session_);
  EXPECT_TRUE(log[0].as<bool>());
  EXPECT_EQ(log[1].as<int64_t>(), planned);
  EXPECT_EQ(log[2].as<std::string>(), "proctor");
  EXPECT_TRUE(log[3].as<bool>());
  EXPECT_TRUE(log[4].as<bool>());
  EXPECT_EQ(log[5].as<std::string>(), "");
  EXPECT_EQ(log[6].as<std::string>(), "");
  EXPECT_EQ(log[7].as<std::string>(), "proctor");

  // Number and name of a candidate planned elsewhere: that candidate, the first start kept. A
  // proctor of two groups confirms on the second one too.
  r = Post(VerifyPath("%2001%20"), {{"student_no", " S2 "}, {"name", "李四"}}, proctor_ba_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_no"], "01");
  EXPECT_EQ(r.Json()["name"], "李四");
  const Row second = SeatRow("T1");
  EXPECT_EQ(second.candidate, elsewhere);
  EXPECT_EQ(second.status, "running");
  // The second confirmation replaces the candidate but not the start time, so correcting a mix-up
  // does not give the seat extra time.
  EXPECT_EQ(second.started_us, first.started_us);
}

TEST_F(ExamProctorVerifyApi, Refusals) {
  Seat(session_, "T1", "01", "running");
  Candidate(group_a_, "张三", "S1", "01");
  const int64_t other_group = ExamSession(group_b_, "二场");
  // Differs from the fixture's session by its title suffix and belongs to the same group, so the
  // 409 rests on that title and not on the proctor's rights.
  const int64_t voided = ExamSession(group_a_, "第一场[已作废重开]");
  const int64_t lesson = Db().QueryRow(
                                 "INSERT INTO sessions (session_type, status, title, lab_id)"
                                 " VALUES ('lesson', 'running', '课', $1) RETURNING id",
                                 lab_)[0]
                             .as<int64_t>();
  struct Case {
    const char* name;
    std::string path;
    httpclient::Headers as;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"task id", VerifyPath("01", 0, "x"), proctor_a_, json::object(), 400, "invalid task id"},
      {"session id",
       "/api/v1/exam-tasks/" + std::to_string(task_) + "/sessions/y/seats/01/verify-candidate",
       proctor_a_, json::object(), 400, "invalid session id"},
      {"blank seat", VerifyPath("%20"), proctor_a_, json::object(), 400, "seat_no required"},
      {"unassigned administrator", VerifyPath("01"), admin_, json::object(), 403, "未分配监考分组"},
      {"voided session", VerifyPath("01", voided), proctor_a_, json::object(), 409,
       "该课次已作废重开，不能再进行任何监考操作"},
      {"not an exam", VerifyPath("01", lesson), proctor_a_, json::object(), 400,
       "exam context failed"},
      {"another group's session", VerifyPath("01", other_group), proctor_a_, json::object(), 403,
       "session not in your proctor group"},
      {"no seat row", VerifyPath("09"), proctor_a_, json::object(), 404, "seat device not found"},
      {"no candidate named so",
       VerifyPath("01"),
       proctor_a_,
       {{"student_no", "S1"}, {"name", "王五"}},
       404,
       "candidate not found"},
  };
  for (const Case& c : cases) {
    HttpResult r = Post(c.path, c.body, c.as);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.name;
  }
  // Identity mode "none" asks for no verification.
  Db().Exec("UPDATE exam_tasks SET identity_auth_mode = 'none'");
  HttpResult r = Post(VerifyPath("01"), json::object(), proctor_a_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "identity verification not required");
  // Nothing was bound or logged by any refusal.
  EXPECT_FALSE(SeatRow("T1").candidate.has_value());
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM face_verify_logs")[0].as<int>(), 0);
}

TEST_F(ExamProctorVerifyApi, AProctorOfTwoGroupsRetakesASeatOfTheSecond) {
  // The session is group A's; the proctor's first group is B.
  const int64_t seat = SeedSeat(Store(), lab_, "01");
  // All three records of the seat start as submitted: the terminal row here, then the submission
  // and the saved answers. The retake has to undo each of them.
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no, seat_id, status,"
      " exam_started_at) VALUES ($1, 'T1', '01', $2, 'submitted', now())",
      session_, seat);
  const int64_t sub = Db().QueryRow(
                              "INSERT INTO submissions (session_id, device_id, seat_no,"
                              " status, submitted_at) VALUES ($1, 'T1', '01', 'submitted',"
                              " now()) RETURNING id",
                              session_)[0]
                          .as<int64_t>();
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, 'T1', 'submitted')",
      session_, seat);

  HttpResult r = Post("/api/v1/proctor/lessons/" + std::to_string(session_) + "/allow-seat-retake",
                      {{"seat_no", "01"}}, proctor_ba_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["voided_answers"], 1);
  EXPECT_EQ(r.Json()["voided_submissions"], 1);
  // Voided means removed here: the submission and the answers are gone from their tables, and the
  // reply's counts are what tells how many there were.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submissions WHERE id = $1", sub)[0].as<int>(), 0);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_exam_answers")[0].as<int>(), 0);
  // Back to idle with no start time, the same state as a terminal that has not begun.
  EXPECT_EQ(SeatRow("T1").status, "idle");
  EXPECT_FALSE(SeatRow("T1").started_us.has_value());

  // A proctor of group A only is refused on group B's session.
  const int64_t b = ExamSession(group_b_, "二场");
  r = Post("/api/v1/proctor/lessons/" + std::to_string(b) + "/allow-seat-retake",
           {{"seat_no", "01"}}, proctor_a_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "无权操作本场考试：请确认您是本场监考");
}

}  // namespace
}  // namespace orvella::testing
