// Exam-day admission over HTTP: on-site slots and their check-in, the continuous slot, the draw
// posts of draw staff and the room posts of proctors, seat confirmation with its refusals and the
// automatic close at the last free seat, the move out of another slot, cancel, unseat and
// transfer, two desks racing for one seat, and a venue pool over two rooms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/repository/examday/exam_confirmation.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Runs the admission endpoints against the test server and checks both the reply and the rows it
// leaves behind. The helpers plant a task, its rooms and groups, then slots and candidates, in
// that order, since the later ones take the ids of the earlier. Confirm and Draw send the desk's
// requests, as the administrator unless other headers are given, and Text and Count read the
// result back from the database. The server and the staff accounts are made once for the suite,
// while the exam tables are emptied before each test. Tests that go through a session's seat first
// call SessionOf to link one to the slot.
class ExamCheckinApi : public ServerSuite {
 protected:
  // The accounts' headers and ids are kept in statics because SetUp does not empty the user rows;
  // what it does remove are their posts, so a test starts with staff who have none.
  static void SetUpTestSuite() {
    StartServer();
    draw_ = SeedStaff("ci_draw", "draw_staff", &draw_id_);
    proctor_a_ = SeedStaff("ci_proctor_a", "proctor", &proctor_a_id_);
    proctor_b_ = SeedStaff("ci_proctor_b", "proctor", &proctor_b_id_);
  }
  void SetUp() override {
    // Labs and seats are not in this list, so rooms pile up over the suite and have to be told
    // apart by name.
    DeleteRows({"exam_seat_events", "exam_checkins", "exam_slot_group_sessions", "exam_slots",
                "exam_candidates", "exam_group_draw_staff", "exam_group_proctors", "exam_groups",
                "exam_tasks"});
  }

  // Expects a statement that returns a row, as a one-row INSERT with RETURNING id does.
  static int64_t Id(pg::Result r) { return r[0][0].as<int64_t>(); }
  // The parameters start with the mode, but the SQL takes the status as $1 and the mode as $2; the
  // call below passes them in the SQL's order.
  static int64_t Task(const std::string& mode, const std::string& status = "scheduled",
                      const std::string& runtime = "experimental") {
    return Id(
        Db().Query("INSERT INTO exam_tasks (name, status, admission_mode, runtime_mode)"
                   " VALUES ('期末', $1, $2, $3) RETURNING id",
                   status, mode, runtime));
  }
  // A room with the seats (numbers stored as the room stores them).
  static int64_t Room(const std::vector<std::string>& seats) {
    // Counts on across tests, giving ci-room-1, ci-room-2 and so on, so a room left by an earlier
    // test does not share a name with a new one.
    static int n = 0;
    const int64_t lab = SeedLab(Store(), "ci-room-" + std::to_string(++n));
    for (const auto& s : seats) SeedSeat(Store(), lab, s);
    return lab;
  }
  // An empty lab gives a group without a room. The sort order settles which room counts as the
  // first when a request names no group.
  static int64_t Group(int64_t task, const std::string& name, std::optional<int64_t> lab,
                       int sort = 0) {
    return Id(
        Db().Query("INSERT INTO exam_groups (exam_task_id, name, lab_id, sort_order)"
                   " VALUES ($1, $2, $3, $4) RETURNING id",
                   task, name, lab, sort));
  }
  // Numbers slots per task and not per group: the first is 1, and a task with slots 1 and 2 gets
  // 3. It inserts directly, past the endpoint's rule on open check-ins, and the group may even
  // belong to another task.
  static int64_t Slot(int64_t task, int64_t group, const std::string& checkin = "open",
                      bool venue_pool = false) {
    return Id(Db().Query(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title, checkin_status,"
        " venue_pool) VALUES ($1, $2, (SELECT COALESCE(max(slot_no), 0) + 1 FROM exam_slots"
        " WHERE exam_task_id = $1), 'slot', $3, $4) RETURNING id",
        task, group, checkin, venue_pool));
  }
  // $3 serves as both name and student number. An empty seat means no seat on the roster; a
  // missing group or slot is stored as NULL.
  static int64_t Candidate(int64_t task, std::optional<int64_t> group, const std::string& no,
                           const std::string& seat = "", std::optional<int64_t> slot = {},
                           const std::string& ticket = "") {
    return Id(Db().Query(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, name, student_no, seat_no,"
        " exam_slot_id, admission_ticket_no) VALUES ($1, $2, $3, $3, $4, $5, $6) RETURNING id",
        task, group, no, seat, slot, ticket));
  }
  static std::string SlotPath(int64_t task, int64_t slot, const std::string& rest) {
    return ItemPath("exam-tasks", task, "/slots/" + std::to_string(slot) + rest);
  }
  // The default for the headers is evaluated at each call and not at the declaration, so it picks
  // up admin_ as it stands when a test runs.
  static HttpResult Confirm(int64_t task, int64_t slot, const json& body,
                            const httpclient::Headers& as = admin_) {
    return Post(SlotPath(task, slot, "/checkin/confirm-seat"), body, as);
  }
  static HttpResult Draw(int64_t task, int64_t slot, int64_t cand,
                         const httpclient::Headers& as = admin_) {
    return Post(SlotPath(task, slot, "/checkin/draw"), {{"candidate_id", cand}}, as);
  }
  // Wraps the query as a scalar subquery, so both a NULL and a missing row read as '<null>'. The
  // cast to text lets ids and statuses share one helper; ids are compared through std::to_string.
  static std::string Text(const std::string& sql, int64_t id) {
    return Db().QueryRow("SELECT COALESCE((" + sql + ")::text, '<null>')", id)[0].as<std::string>();
  }
  // The text starts right after FROM: a table with its WHERE, or a subquery in brackets with an
  // alias. It must use $1, which is bound to the id.
  static int64_t Count(const std::string& sql, int64_t id) {
    return Db().QueryRow("SELECT count(*) FROM " + sql, id)[0].as<int64_t>();
  }
  static std::string CheckinStatus(int64_t slot) {
    return Text("SELECT checkin_status FROM exam_slots WHERE id = $1", slot);
  }
  static std::string RosterSeat(int64_t cand) {
    return Text("SELECT seat_no FROM exam_candidates WHERE id = $1", cand);
  }
  // The pending session of the slot's room group, made as the confirmation makes it.
  static int64_t SessionOf(int64_t task, int64_t slot, int64_t group) {
    // Goes to the repository directly and not over HTTP. The lookup comes second because it reads
    // the link between slot, group and session that the first call creates.
    repository::ConfirmExamScheduleForSlotsScoped(Store(), task, admin_id_, {slot}, group);
    return *repository::GetExamSlotGroupSessionID(Store(), slot, group);
  }

  static inline httpclient::Headers draw_, proctor_a_, proctor_b_;
  static inline int64_t draw_id_ = 0, proctor_a_id_ = 0, proctor_b_id_ = 0;
};

TEST_F(ExamCheckinApi, OnsiteOpeningFollowsTheModeAndTheGroup) {
  const struct {
    std::string mode;
    json body;  // "group" is replaced by the room group's ID
    int status;
    std::string error;
  } cases[] = {
      {"preplanned", {{"exam_group_id", "group"}}, 400, "当前入场模式不支持临场建场"},
      {"onsite_room",
       {{"exam_group_id", "group"}, {"venue_pool", true}},
       400,
       "单室模式不能开跨考场签到池"},
      {"onsite_room", json::object(), 400, "请选择考场分组"},
      {"onsite_room", {{"exam_group_id", "roomless"}}, 400, "分组未绑定实验室"},
      {"onsite_room", {{"exam_group_id", "foreign"}}, 400, "group does not belong to task"},
  };
  // Has a room of its own, so that belonging to another task is the one thing wrong with it.
  const int64_t other_group = Group(Task("onsite_room"), "X", Room({"01"}));
  for (const auto& tc : cases) {
    const int64_t task = Task(tc.mode);
    const int64_t group = Group(task, "A", Room({"01"}));
    const int64_t roomless = Group(task, "B", std::nullopt);
    // Works on a copy, as the table is const and its words stand for ids known just now:
    // "roomless" becomes the id of group B. A body without the key goes out as it is.
    json body = tc.body;
    if (body.contains("exam_group_id")) {
      const std::string which = body["exam_group_id"];
      body["exam_group_id"] = which == "group"      ? group
                              : which == "roomless" ? roomless
                                                    : other_group;
    }
    const HttpResult r = Post(ItemPath("exam-tasks", task, "/slots/onsite-open"), body);
    EXPECT_EQ(r.status, tc.status) << tc.mode << " " << tc.body.dump() << r.body;
    EXPECT_EQ(Err(r), tc.error) << tc.mode << " " << tc.body.dump();
    // A refusal must not leave a slot behind; the task is new in each round, so the count starts
    // from zero.
    EXPECT_EQ(Count("exam_slots WHERE exam_task_id = $1", task), 0) << tc.error;
  }
  EXPECT_EQ(Post(ItemPath("exam-tasks", 999999, "/slots/onsite-open"), json::object()).status, 404);

  // Central mode: a named group and no pool flag still opens a venue pool, titled as one, and a
  // draft task becomes scheduled.
  const int64_t task = Task("onsite_central", "draft");
  const int64_t group = Group(task, "A", Room({"01"}));
  const HttpResult r =
      SendRaw("POST", ItemPath("exam-tasks", task, "/slots/onsite-open"),
              R"({"exam_group_id":)" + std::to_string(group) + "}", "application/json");
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["title"], "期末-总抽签第1场");
  EXPECT_EQ(r.Json()["venue_pool"], true);
  EXPECT_EQ(r.Json()["checkin_status"], "open");
  EXPECT_EQ(r.Json()["exam_group_id"], group);
  // Opening a slot also moves the task on, from 'draft' as inserted above to 'scheduled'.
  EXPECT_EQ(Text("SELECT status FROM exam_tasks WHERE id = $1", task), "scheduled");
  // A body that does not parse is taken as empty: central mode picks the first room.
  const HttpResult again = SendRaw("POST", ItemPath("exam-tasks", task, "/slots/onsite-open"),
                                   "{not json", "application/json");
  EXPECT_EQ(again.status, 400);
  // The refusal is about the slot already open and not about the JSON, which shows that the broken
  // body got past parsing.
  EXPECT_EQ(Err(again), "已有签到中的场次「期末-总抽签第1场」，请先继续扫码或关签到后再新建");
}

// Follows one task through slots 1 for A, 2 for B and 3 for the pool. The titles carry the task's
// slot number, so the first pool is called the third session.
TEST_F(ExamCheckinApi, OneOpenCheckinPerRoomGroupAndPool) {
  const int64_t task = Task("walkin_start");
  const int64_t a = Group(task, "A", Room({"01"}), 1);
  const int64_t b = Group(task, "B", Room({"01"}), 2);
  const std::string path = ItemPath("exam-tasks", task, "/slots/onsite-open");
  HttpResult r = Post(path, {{"exam_group_id", a}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["title"], "期末-A-第1场");
  EXPECT_EQ(r.Json()["venue_pool"], false);
  const int64_t first = r.Json()["id"];
  // The open slot's own title appears in the message, not the one asked for here.
  r = Post(path, {{"exam_group_id", a}, {"title", "  again "}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "已有签到中的场次「期末-A-第1场」，请先继续扫码或关签到后再新建");
  r = Post(path, {{"exam_group_id", b}, {"title", "  B场 "}});
  ASSERT_EQ(r.status, 201) << r.body;
  // The blanks around the given title are cut off. The slot gets number 2, so the refused request
  // before it used up no number.
  EXPECT_EQ(r.Json()["title"], "B场");
  EXPECT_EQ(r.Json()["slot_no"], 2);
  // A pool waits for no room's slot; once it is open, every room waits for it.
  r = Post(path, {{"venue_pool", true}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["title"], "期末-总抽签第3场");
  // Closes A's own slot, so that the refusal of A below can come from the pool alone.
  ASSERT_EQ(Post(SlotPath(task, first, "/checkin/close"), json::object()).status, 200);
  r = Post(path, {{"exam_group_id", a}});
  EXPECT_EQ(Err(r), "已有签到中的场次「期末-总抽签第3场」，请先继续扫码或关签到后再新建");
}

// Two identical requests in parallel: if the check for an open slot and the insert could
// interleave, both would answer 201.
TEST_F(ExamCheckinApi, RacingOpeningsOpenOneSlot) {
  const int64_t task = Task("onsite_room");
  const int64_t group = Group(task, "A", Room({"01"}));
  const std::string path = ItemPath("exam-tasks", task, "/slots/onsite-open");
  for (int round = 0; round < 3; ++round) {
    // Each thread writes its own result, and both are read after the joins, so the assertions run
    // on the main thread without a lock.
    HttpResult r1, r2;
    std::thread t1([&] { r1 = Post(path, {{"exam_group_id", group}}); });
    std::thread t2([&] { r2 = Post(path, {{"exam_group_id", group}}); });
    t1.join();
    t2.join();
    // Which request wins is left open; the multiset asks for one 201 and one 400 in either order.
    EXPECT_EQ((std::multiset<int>{r1.status, r2.status}), (std::multiset<int>{201, 400}))
        << r1.body << r2.body;
    EXPECT_EQ(Count("exam_slots WHERE exam_task_id = $1 AND checkin_status = 'open'", task), 1);
    // Ends the check-in in the database, so the next round meets no open slot while the old one
    // still counts for the numbering.
    Db().Exec("UPDATE exam_slots SET checkin_status = 'closed' WHERE exam_task_id = $1", task);
  }
  // Distinct slot numbers for the three rounds.
  EXPECT_EQ(Count("(SELECT DISTINCT slot_no FROM exam_slots WHERE exam_task_id = $1) n", task), 3);
}

TEST_F(ExamCheckinApi, CheckinOpensOnceAndClosesAnyTime) {
  const int64_t task = Task("onsite_room");
  const int64_t group = Group(task, "A", Room({"01"}));
  const int64_t slot = Slot(task, group, "not_open");
  const int64_t never = Slot(task, group, "not_open");
  // Uses this test's group but another task, so it is the check of the task that has to refuse it.
  const int64_t foreign = Slot(Task("onsite_room"), group, "not_open");

  HttpResult r = Post(SlotPath(task, slot, "/checkin/open"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin_status"], "open");
  const std::string opened = r.Json()["checkin_opened_at"];
  r = Post(SlotPath(task, slot, "/checkin/open"), json::object());
  // Opening twice is harmless: the second call keeps the first opening time and does not set a new
  // one.
  EXPECT_EQ(r.Json()["checkin_opened_at"], opened);
  r = Post(SlotPath(task, slot, "/checkin/close"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin_status"], "closed");
  // Closing is final for this endpoint, which refuses with 409 instead of opening again.
  r = Post(SlotPath(task, slot, "/checkin/open"), json::object());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "签到已结束");
  EXPECT_EQ(CheckinStatus(slot), "closed");
  // This slot goes from 'not_open' straight to 'closed'; it need not have been opened first.
  EXPECT_EQ(Post(SlotPath(task, never, "/checkin/close"), json::object()).status, 200);

  for (const char* action : {"/checkin/open", "/checkin/close"}) {
    r = Post(SlotPath(task, foreign, action), json::object());
    EXPECT_EQ(r.status, 400) << action;
    EXPECT_EQ(Err(r), "slot does not belong to task") << action;
    // An unknown slot is a 404, while a slot that exists under another task is a 400.
    EXPECT_EQ(Post(SlotPath(task, 999999, action), json::object()).status, 404) << action;
  }
  EXPECT_EQ(CheckinStatus(foreign), "not_open");
}

TEST_F(ExamCheckinApi, TheContinuousSlotIsKeptOpen) {
  const int64_t planned = Task("preplanned");
  HttpResult r = Post(ItemPath("exam-tasks", planned, "/slots/continuous"), json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "仅随到随考模式可使用连续场次");

  const int64_t task = Task("continuous");
  Group(task, "A", Room({"01"}));
  const std::string path = ItemPath("exam-tasks", task, "/slots/continuous");
  r = Post(path, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["title"], "期末-连续开放");
  EXPECT_EQ(r.Json()["venue_pool"], true);
  const int64_t slot = r.Json()["id"];
  // Calling it again returns the same slot, so a desk can repeat the call without making more of
  // them.
  EXPECT_EQ(Post(path, json::object()).Json()["id"], slot);
  // A slot not yet open is opened; a closed one is passed over for a new slot.
  Db().Exec("UPDATE exam_slots SET checkin_status = 'not_open' WHERE id = $1", slot);
  r = Post(path, json::object());
  EXPECT_EQ(r.Json()["id"], slot);
  EXPECT_EQ(r.Json()["checkin_status"], "open");
  Db().Exec("UPDATE exam_slots SET checkin_status = 'closed' WHERE id = $1", slot);
  r = Post(path, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Json()["id"], slot);
  // Four calls and two rows: the open and the not yet open slot were reused, and the closed one
  // led to a second.
  EXPECT_EQ(Count("exam_slots WHERE exam_task_id = $1", task), 2);
}

// The same account moves from no post to a post for room A and then to the central desk; the posts
// are inserted in between and the headers stay the same.
TEST_F(ExamCheckinApi, DrawStaffNeedADrawPost) {
  const int64_t task = Task("onsite_room");
  const int64_t a = Group(task, "A", Room({"01", "02"}), 1);
  const int64_t b = Group(task, "B", Room({"01"}), 2);
  const int64_t slot_a = Slot(task, a, "not_open");
  const int64_t slot_b = Slot(task, b, "not_open");
  const int64_t cand = Candidate(task, b, "s1");
  const std::string onsite = ItemPath("exam-tasks", task, "/slots/onsite-open");

  // No post at all.
  HttpResult r = Post(SlotPath(task, slot_a, "/checkin/open"), json::object(), draw_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配该考务抽签岗位");
  r = Post(onsite, {{"exam_group_id", a}}, draw_);
  // The message differs from the one above because no slot is named here: what is missing is a
  // post in the task, not one for a given slot.
  EXPECT_EQ(Err(r), "未分配抽签岗位");

  // A post for room A: its slots only.
  Db().Exec(
      "INSERT INTO exam_group_draw_staff (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3)",
      task, a, draw_id_);
  EXPECT_EQ(Post(SlotPath(task, slot_a, "/checkin/open"), json::object(), draw_).status, 200);
  for (const char* action : {"/checkin/open", "/checkin/close"}) {
    r = Post(SlotPath(task, slot_b, action), json::object(), draw_);
    EXPECT_EQ(r.status, 403) << action;
    EXPECT_EQ(Err(r), "未分配该考务抽签岗位") << action;
  }
  // Slot B is not open yet, which alone would give a 409; the 403 shows that the post is checked
  // before the state of the check-in.
  r = Confirm(task, slot_b, {{"candidate_id", cand}, {"seat_no", "01"}}, draw_);
  EXPECT_EQ(r.status, 403);
  r = Post(onsite, {{"exam_group_id", b}}, draw_);
  // Holding a post but naming another group is answered with 400, unlike the 403 for having no
  // post.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "只能为本组临场建场");
  EXPECT_EQ(CheckinStatus(slot_b), "not_open");

  // The central desk covers every room.
  Db().Exec("INSERT INTO exam_group_draw_staff (exam_task_id, user_id) VALUES ($1, $2)", task,
            draw_id_);
  // The row just added has no exam_group_id, and that is what makes it a central post. The same
  // call was refused above.
  EXPECT_EQ(Post(SlotPath(task, slot_b, "/checkin/open"), json::object(), draw_).status, 200);
  r = Confirm(task, slot_b, {{"candidate_id", cand}, {"seat_no", "01"}}, draw_);
  EXPECT_EQ(r.status, 200) << r.body;
  // The check-in records the account that sent the request, here the draw staff and not the
  // administrator.
  EXPECT_EQ(Text("SELECT created_by FROM exam_checkins WHERE exam_candidate_id = $1", cand),
            std::to_string(draw_id_));
}

TEST_F(ExamCheckinApi, ConfirmationAndItsRefusals) {
  const int64_t task = Task("onsite_room");
  const int64_t group = Group(task, "A", Room({"01", "02", "03", "04"}));
  const int64_t slot = Slot(task, group, "not_open");
  const int64_t c1 = Candidate(task, group, "s1", "", {}, "T-1");
  const int64_t c2 = Candidate(task, group, "s2");
  // Belongs to another task and has no group; used for the refusal of a candidate from elsewhere.
  const int64_t stranger = Candidate(Task("onsite_room"), std::nullopt, "s9");

  HttpResult r = Confirm(task, slot, {{"candidate_id", c1}, {"seat_no", "2"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "签到未开放");
  Db().Exec("UPDATE exam_slots SET checkin_status = 'open' WHERE id = $1", slot);

  // By admission ticket number; "2" is the room's seat "02".
  r = Confirm(task, slot, {{"student_no", " T-1 "}, {"seat_no", "2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json ok = r.Json();
  EXPECT_EQ(ok["assigned"], 1);
  EXPECT_EQ(ok["remaining_seats"], 3);  // four free before, the confirmed one included
  EXPECT_EQ(ok["auto_closed_checkin"], false);
  EXPECT_EQ(ok["checkin"]["seat_no"], "02");
  EXPECT_EQ(ok["checkin"]["channel"], "draw_desk");
  EXPECT_EQ(ok["checkin"]["status"], "seated");
  EXPECT_EQ(ok["checkin"]["exam_group_id"], group);
  // A confirmation also writes the seat and the slot back to the candidate's roster row, not just
  // the check-in.
  EXPECT_EQ(RosterSeat(c1), "02");
  EXPECT_EQ(Text("SELECT exam_slot_id FROM exam_candidates WHERE id = $1", c1),
            std::to_string(slot));
  EXPECT_EQ(Count("exam_seat_events WHERE exam_candidate_id = $1 AND event_type = 'confirm'"
                  " AND seat_no = '02' AND channel = 'draw_desk'",
                  c1),
            1);

  // Again on the same seat, or without a seat: the check-in as it stands, nothing written.
  for (const json& body :
       {json{{"candidate_id", c1}, {"seat_no", "02"}}, json{{"candidate_id", c1}}}) {
    r = Confirm(task, slot, body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["assigned"], 0);
    // Zero is no count here, as three seats are still free: a reply that changed nothing carries 0
    // for the remaining seats.
    EXPECT_EQ(r.Json()["remaining_seats"], 0);
    EXPECT_EQ(r.Json()["checkin"]["id"], ok["checkin"]["id"]);
  }
  EXPECT_EQ(Count("exam_seat_events WHERE exam_candidate_id = $1", c1), 1);

  // The cases rest on c1 being seated on 02 and c2 having no seat. An empty error means that the
  // status alone is compared.
  const struct {
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {{{"candidate_id", c1}, {"seat_no", "03"}}, 409, "该考生已在其他考位就位，请先解绑"},
      {{{"candidate_id", c2}, {"seat_no", "02"}}, 409, "该考位已有考生就位"},
      {{{"candidate_id", c2}, {"seat_no", "99"}}, 400, "考位不存在"},
      {{{"candidate_id", stranger}, {"seat_no", "03"}}, 400, "candidate does not belong to task"},
      {{{"student_no", "  "}}, 400, "请提供 candidate_id 或 student_no"},
      {{{"student_no", "nobody"}}, 404, "考生不存在"},
      {{{"candidate_id", 999999}}, 404, "not found"},
      {{{"candidate_id", "c2"}}, 400, ""},  // the binder's message
  };
  for (const auto& tc : refusals) {
    r = Confirm(task, slot, tc.body);
    EXPECT_EQ(r.status, tc.status) << tc.body.dump() << r.body;
    if (!tc.error.empty()) {
      EXPECT_EQ(Err(r), tc.error) << tc.body.dump();
    }
  }
  // One check-in is left, that of c1, so none of the refusals wrote a row on the way.
  EXPECT_EQ(Count("exam_checkins WHERE exam_task_id = $1", task), 1);
  EXPECT_EQ(RosterSeat(c2), "");
  // An empty body is refused here, whereas the opening of an on-site slot takes an unreadable one
  // as empty.
  r = SendRaw("POST", SlotPath(task, slot, "/checkin/confirm-seat"), "", "application/json");
  EXPECT_EQ(r.status, 400);
  // The slot belongs to a new task but to this room's group, so a valid group does not make up for
  // the wrong task.
  r = Confirm(task, Slot(Task("onsite_room"), group), {{"candidate_id", c2}, {"seat_no", "03"}});
  EXPECT_EQ(Err(r), "slot does not belong to task");

  Db().Exec("UPDATE exam_slots SET checkin_status = 'closed' WHERE id = $1", slot);
  r = Confirm(task, slot, {{"candidate_id", c2}, {"seat_no", "03"}});
  EXPECT_EQ(r.status, 409);
  // Closed and not yet open are both a 409; the text tells the desk which of the two it is.
  EXPECT_EQ(Err(r), "签到已结束");
}

TEST_F(ExamCheckinApi, APlannedRoomStaysOpenUntilItsLastPlannedCandidateIsSeated) {
  const int64_t task = Task("preplanned");
  const int64_t group = Group(task, "A", Room({"01", "02"}));
  const int64_t slot = Slot(task, group);
  // Both carry seat and slot on the roster, so the plan covers the room's two seats before anyone
  // has checked in.
  const int64_t c1 = Candidate(task, group, "p1", "01", slot);
  const int64_t c2 = Candidate(task, group, "p2", "02", slot);

  // Both seats are held by the plan, none is free for a pick; yet the second candidate is
  // still to come when the first is seated.
  HttpResult r = Confirm(task, slot, {{"candidate_id", c1}, {"seat_no", "01"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["remaining_seats"], 1);
  EXPECT_EQ(r.Json()["auto_closed_checkin"], false);
  EXPECT_EQ(CheckinStatus(slot), "open");

  r = Confirm(task, slot, {{"candidate_id", c2}, {"seat_no", "02"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // No planned candidate is left to come, so the count falls from 1 to 0 and the same request
  // closes the check-in.
  EXPECT_EQ(r.Json()["remaining_seats"], 0);
  EXPECT_EQ(r.Json()["auto_closed_checkin"], true);
  EXPECT_EQ(CheckinStatus(slot), "closed");
}

TEST_F(ExamCheckinApi, DrawTakesTheRosterSeatElseAFreeOneAndClosesAtTheLast) {
  const int64_t task = Task("onsite_room");
  // Three seats and four candidates: the last one has to be turned away. After the draws 2, 1 and
  // 0 seats are left.
  const int64_t group = Group(task, "A", Room({"01", "02", "10"}));
  const int64_t slot = Slot(task, group);
  const int64_t rostered = Candidate(task, group, "s0", "10");
  const int64_t c1 = Candidate(task, group, "s1");
  const int64_t c2 = Candidate(task, group, "s2");
  const int64_t c3 = Candidate(task, group, "s3");

  // Drawn first, so that seat 10 is taken from the roster while the two others are still free to
  // be picked instead.
  HttpResult r = Draw(task, slot, rostered);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin"]["seat_no"], "10");
  std::set<std::string> seats = {"10"};
  r = Draw(task, slot, c1);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["remaining_seats"], 1);
  EXPECT_EQ(r.Json()["auto_closed_checkin"], false);
  // Whether this draw gives 01 or 02 is not fixed, so the seats are collected and compared as a
  // set at the end.
  seats.insert(r.Json()["checkin"]["seat_no"].get<std::string>());
  r = Draw(task, slot, c2);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["remaining_seats"], 0);
  EXPECT_EQ(r.Json()["auto_closed_checkin"], true);
  seats.insert(r.Json()["checkin"]["seat_no"].get<std::string>());
  EXPECT_EQ(seats, (std::set<std::string>{"01", "02", "10"}));
  EXPECT_EQ(CheckinStatus(slot), "closed");
  r = Draw(task, slot, c3);
  EXPECT_EQ(r.status, 409);
  // The closed check-in is reported before the lack of seats, although both are true here.
  EXPECT_EQ(Err(r), "签到已结束");

  // With check-in open and every seat taken: no free seat.
  Db().Exec("UPDATE exam_slots SET checkin_status = 'open' WHERE id = $1", slot);
  r = Draw(task, slot, c3);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "本场已无空位");
}

TEST_F(ExamCheckinApi, FreeSeatsFollowThePlanAndEarlierSlots) {
  const int64_t task = Task("onsite_room");
  // Six seats in the room, but the plan inserted next names just 02 and 05, and a draw stays
  // within these two.
  const int64_t group = Group(task, "A", Room({"01", "02", "03", "04", "05", "06"}));
  Db().Exec(
      "INSERT INTO exam_group_seat_plans (exam_task_id, exam_group_id, seat_no)"
      " VALUES ($1, $2, '02'), ($1, $2, '05')",
      task, group);
  const int64_t earlier = Slot(task, group);
  // Two open slots of one room come from direct inserts; the on-site opening would refuse the
  // second.
  const int64_t later = Slot(task, group);
  // A roster seat of another slot does not hold 05 in this one.
  Candidate(task, group, "r1", "05", earlier);
  ASSERT_EQ(
      Confirm(task, earlier, {{"candidate_id", Candidate(task, group, "s1")}, {"seat_no", "02"}})
          .status,
      200);
  // Only 05 is free in the later slot: 02 stays held by the earlier slot's check-in.
  const HttpResult r = Draw(task, later, Candidate(task, group, "s2"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin"]["seat_no"], "05");
  // The plan's two seats less 02 leave 05, and taking it closes the later slot although four
  // unplanned seats are empty.
  EXPECT_EQ(r.Json()["auto_closed_checkin"], true);
}

TEST_F(ExamCheckinApi, ConfirmingInAnotherSlotMovesTheCandidate) {
  const int64_t task = Task("onsite_room");
  const int64_t group = Group(task, "A", Room({"01", "02"}));
  const int64_t first = Slot(task, group);
  const int64_t second = Slot(task, group);
  const int64_t cand = Candidate(task, group, "s1");
  // Names a channel of its own, so that the event of the later move can be traced back to this
  // check-in.
  const HttpResult seated = Confirm(
      task, first, {{"candidate_id", cand}, {"seat_no", "01"}, {"channel", "seat_terminal"}});
  ASSERT_EQ(seated.status, 200) << seated.body;
  const HttpResult moved = Confirm(task, second, {{"candidate_id", cand}, {"seat_no", "02"}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  // The old check-in stays as a cancelled row, and the move makes a new one in the second slot.
  EXPECT_EQ(Text("SELECT status FROM exam_checkins WHERE id = $1",
                 seated.Json()["checkin"]["id"].get<int64_t>()),
            "cancelled");
  EXPECT_EQ(Count("exam_checkins WHERE exam_candidate_id = $1 AND status = 'seated'", cand), 1);
  EXPECT_EQ(moved.Json()["checkin"]["exam_slot_id"], second);
  EXPECT_EQ(RosterSeat(cand), "02");
  // The second request named no channel, so 'seat_terminal' on the event comes from the check-in
  // being cancelled. It has no operator, since the move and not a person's unseat caused it.
  EXPECT_EQ(Count("exam_seat_events WHERE exam_candidate_id = $1 AND event_type = 'unseat'"
                  " AND seat_no = '01' AND channel = 'seat_terminal' AND operator_id IS NULL"
                  " AND remark = 'cancel checkin'",
                  cand),
            1);
}

TEST_F(ExamCheckinApi, CancelUnseatAndTransfer) {
  const int64_t task = Task("onsite_room");
  const int64_t group = Group(task, "A", Room({"01", "02", "03", "04"}));
  const int64_t slot = Slot(task, group);
  // The unseat and transfer paths below name a session, so the slot needs one before the first
  // confirmation.
  const int64_t session = SessionOf(task, slot, group);
  const int64_t c1 = Candidate(task, group, "s1");
  const int64_t c2 = Candidate(task, group, "s2");
  const int64_t c3 = Candidate(task, group, "s3");
  const int64_t id1 =
      Confirm(task, slot, {{"candidate_id", c1}, {"seat_no", "01"}}).Json()["checkin"]["id"];
  ASSERT_EQ(Confirm(task, slot, {{"candidate_id", c2}, {"seat_no", "02"}}).status, 200);
  const std::string cancel =
      ItemPath("exam-tasks", task, "/checkins/" + std::to_string(id1) + "/cancel");

  // Cancel keeps the roster seat only with clear_seat=0.
  HttpResult r = Post(cancel + "?clear_seat=0", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "cancelled");
  EXPECT_EQ(RosterSeat(c1), "01");
  // The row still exists but is no longer seated, which counts as not found.
  r = Post(cancel, json::object());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "未找到就位记录");
  r = Post(
      ItemPath("exam-tasks", Task("onsite_room"), "/checkins/" + std::to_string(id1) + "/cancel"),
      json::object());
  // The check-in is already cancelled, yet the wrong task is what gets reported, so that check
  // comes first.
  EXPECT_EQ(Err(r), "checkin does not belong to task");
  EXPECT_EQ(Post(ItemPath("exam-tasks", task, "/checkins/999999/cancel"), json::object()).status,
            404);

  // Unseat by the session's seat: the roster seat cleared.
  const std::string seats =
      ItemPath("exam-tasks", task, "/sessions/" + std::to_string(session) + "/seats/");
  // Seat "2" in the path finds "02", as it does in a confirmation.
  r = Post(seats + "2/unseat", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["exam_candidate_id"], c2);
  EXPECT_EQ(RosterSeat(c2), "");
  r = Post(seats + "02/unseat", json::object());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "未找到就位记录");
  r = Post(ItemPath("exam-tasks", task, "/sessions/999999/seats/01/unseat"), json::object());
  // An unknown session is a 400 here, unlike the 404 for an unknown check-in.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "无法解析场次");

  // Transfer: without a check-in it confirms; then moves in place.
  const std::string transfer = SlotPath(task, slot, "/checkin/transfer-seat");
  r = Post(transfer, {{"candidate_id", c3}, {"seat_no", "03"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t id3 = r.Json()["checkin"]["id"];
  // Puts c1 back on 01 after the cancel, so that the first refusal below meets a taken seat.
  ASSERT_EQ(Confirm(task, slot, {{"candidate_id", c1}, {"seat_no", "01"}}).status, 200);
  const struct {
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {{{"candidate_id", c3}, {"seat_no", "01"}}, 409, "该考位已有考生就位"},
      {{{"candidate_id", c3}, {"seat_no", "77"}}, 400, "考位不存在"},
      {{{"candidate_id", c3}, {"seat_no", "  "}}, 400, "seat_no required"},
      {{{"candidate_id", c3}}, 400, ""},  // seat_no is required by the binder
  };
  for (const auto& tc : refusals) {
    r = Post(transfer, tc.body);
    EXPECT_EQ(r.status, tc.status) << tc.body.dump() << r.body;
    if (!tc.error.empty()) {
      EXPECT_EQ(Err(r), tc.error) << tc.body.dump();
    }
  }
  r = Post(transfer, {{"candidate_id", c3}, {"seat_no", "03"}});
  // A transfer to the seat already held succeeds and assigns nothing.
  EXPECT_EQ(r.Json()["assigned"], 0);
  r = Post(ItemPath("exam-tasks", task, "/sessions/" + std::to_string(session) + "/transfer-seat"),
           {{"candidate_id", c3}, {"seat_no", "4"}, {"channel", "draw_desk"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["assigned"], 1);
  // The move frees 03 as it takes 04, so 02 and 03 are free afterwards and the count is still 2.
  EXPECT_EQ(r.Json()["remaining_seats"], 2);  // 02 and 04 were free before the move
  // Within one slot the check-in row is changed in place and keeps its id, unlike a move to
  // another slot, which cancels the row and makes a new one.
  EXPECT_EQ(r.Json()["checkin"]["id"], id3);
  EXPECT_EQ(r.Json()["checkin"]["seat_no"], "04");
  // The request said 'draw_desk'; the session path records its own channel whatever the body asks
  // for.
  EXPECT_EQ(r.Json()["checkin"]["channel"], "proctor_manual");
  EXPECT_EQ(RosterSeat(c3), "04");
  EXPECT_EQ(Count("exam_seat_events WHERE exam_candidate_id = $1 AND event_type = 'transfer'"
                  " AND seat_no = '04' AND from_seat_no = '03'",
                  c3),
            1);
}

TEST_F(ExamCheckinApi, ProctorsActOnlyInTheirRoom) {
  const int64_t task = Task("onsite_room", "scheduled", "practical");
  const int64_t a = Group(task, "A", Room({"01", "02"}), 1);
  const int64_t b = Group(task, "B", Room({"01"}), 2);
  Db().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3), ($1, $4, $5)",
      task, a, proctor_a_id_, b, proctor_b_id_);
  // Check-in closed: a proctor of a practical exam still seats candidates.
  const int64_t slot = Slot(task, a, "closed");
  const int64_t session = SessionOf(task, slot, a);
  const int64_t cand = Candidate(task, a, "s1");
  const std::string seat =
      ItemPath("exam-tasks", task, "/sessions/" + std::to_string(session) + "/seats/");

  HttpResult r = Post(seat + "01/confirm-seat", {{"candidate_id", cand}}, proctor_b_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(Err(r), "未分配监考分组");
  // The path segment decodes to a blank, which is treated as a missing seat number and not as an
  // unknown seat.
  r = Post(seat + "%20/confirm-seat", {{"candidate_id", cand}}, proctor_a_);
  EXPECT_EQ(Err(r), "seat_no required");
  r = Post(seat + "01/confirm-seat", {{"candidate_id", cand}, {"channel", "draw_desk"}},
           proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin"]["channel"], "proctor_manual");
  // One of two seats is still free and the check-in was closed beforehand, so there is nothing for
  // this request to close.
  EXPECT_EQ(r.Json()["auto_closed_checkin"], false);
  const int64_t id = r.Json()["checkin"]["id"];
  const std::string cancel =
      ItemPath("exam-tasks", task, "/checkins/" + std::to_string(id) + "/cancel");
  r = Post(cancel, json::object(), proctor_b_);
  EXPECT_EQ(r.status, 403);
  r = Post(seat + "01/unseat", json::object(), proctor_b_);
  EXPECT_EQ(r.status, 403);
  // Neither refusal of the other room's proctor changed the check-in, so the cancel that follows
  // still finds it seated.
  EXPECT_EQ(Text("SELECT status FROM exam_checkins WHERE id = $1", id), "seated");
  r = Post(cancel, json::object(), proctor_a_);
  EXPECT_EQ(r.status, 200) << r.body;
  // The desk's gate stays for the desk.
  r = Confirm(task, slot, {{"candidate_id", cand}, {"seat_no", "01"}});
  EXPECT_EQ(Err(r), "签到已结束");
}

TEST_F(ExamCheckinApi, AProctorOfTwoRoomsCancelsACheckinOfEither) {
  const int64_t task = Task("onsite_room", "scheduled", "practical");
  const int64_t a = Group(task, "A", Room({"01"}), 1);
  const int64_t b = Group(task, "B", Room({"01"}), 2);
  // Posts in both rooms, the first room's first; another proctor holds the second room only.
  Db().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3), ($1, $4, $3), ($1, $4, $5)",
      task, a, proctor_a_id_, b, proctor_b_id_);
  const int64_t slot_a = Slot(task, a, "closed");
  const int64_t slot_b = Slot(task, b, "closed");
  std::vector<int64_t> checkins;
  // Seat 01 exists in both rooms; the session in the path decides which one is meant.
  for (const auto& [slot, group, no] : {std::tuple{slot_a, a, "t1"}, std::tuple{slot_b, b, "t2"}}) {
    const int64_t session = SessionOf(task, slot, group);
    HttpResult r = Post(ItemPath("exam-tasks", task,
                                 "/sessions/" + std::to_string(session) + "/seats/01/confirm-seat"),
                        {{"candidate_id", Candidate(task, group, no)}}, proctor_a_);
    ASSERT_EQ(r.status, 200) << r.body;
    checkins.push_back(r.Json()["checkin"]["id"].get<int64_t>());
  }
  const auto cancel = [&](int64_t id) {
    return ItemPath("exam-tasks", task, "/checkins/" + std::to_string(id) + "/cancel");
  };
  // The first check-in is in room A, where the second proctor has no post.
  EXPECT_EQ(Post(cancel(checkins[0]), json::object(), proctor_b_).status, 403)
      << "not the second proctor's room";
  // Starts with the second room on purpose: a check that looked just at the proctor's first post
  // would refuse this one.
  for (const int64_t id : {checkins[1], checkins[0]}) {
    HttpResult r = Post(cancel(id), json::object(), proctor_a_);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Text("SELECT status FROM exam_checkins WHERE id = $1", id), "cancelled");
  }
}

TEST_F(ExamCheckinApi, TwoDesksConfirmingOneSeatOneWins) {
  const int64_t task = Task("onsite_room");
  // Six seats for three rounds leave three free, so the check-in does not close by itself and turn
  // a later round's 409 into another refusal.
  const int64_t group = Group(task, "A", Room({"01", "02", "03", "04", "05", "06"}));
  const int64_t slot = Slot(task, group);
  for (const char* seat : {"01", "02", "03"}) {
    const int64_t c1 = Candidate(task, group, std::string("x") + seat);
    const int64_t c2 = Candidate(task, group, std::string("y") + seat);
    HttpResult r1, r2;
    std::thread t1([&] { r1 = Confirm(task, slot, {{"candidate_id", c1}, {"seat_no", seat}}); });
    std::thread t2([&] { r2 = Confirm(task, slot, {{"candidate_id", c2}, {"seat_no", seat}}); });
    t1.join();
    t2.join();
    const std::multiset<int> statuses = {r1.status, r2.status};
    // The loser has to get a clean 409 and not a server error from the clash of the two writes.
    EXPECT_EQ(statuses, (std::multiset<int>{200, 409})) << r1.body << r2.body;
    const HttpResult& lost = r1.status == 409 ? r1 : r2;
    EXPECT_EQ(Err(lost), "该考位已有考生就位");
    // Count binds a single value, the slot, so the seat is spliced into the text; it comes from
    // the fixed list above.
    EXPECT_EQ(Count("exam_checkins WHERE status = 'seated' AND seat_no = '" + std::string(seat) +
                        "' AND exam_slot_id = $1",
                    slot),
              1);
    // The loser's roster is untouched.
    EXPECT_EQ(RosterSeat(r1.status == 409 ? c1 : c2), "");
  }
}

TEST_F(ExamCheckinApi, TwoDesksSeatingOneCandidateLeaveOneSeat) {
  const int64_t task = Task("onsite_room");
  // Each round uses two seats and keeps one, so three of the six stay free and the slot stays open
  // to the end.
  const int64_t group = Group(task, "A", Room({"01", "02", "03", "04", "05", "06"}));
  const int64_t slot = Slot(task, group);
  for (const auto& [s1, s2] :
       {std::pair{"01", "02"}, std::pair{"03", "04"}, std::pair{"05", "06"}}) {
    const int64_t cand = Candidate(task, group, std::string("z") + s1);
    HttpResult r1, r2;
    std::thread t1([&] { r1 = Confirm(task, slot, {{"candidate_id", cand}, {"seat_no", s1}}); });
    std::thread t2([&] { r2 = Confirm(task, slot, {{"candidate_id", cand}, {"seat_no", s2}}); });
    t1.join();
    t2.join();
    EXPECT_EQ((std::multiset<int>{r1.status, r2.status}), (std::multiset<int>{200, 409}))
        << r1.body << r2.body;
    // Both seats were free, so the loser is refused because of the candidate and not because of
    // the seat.
    EXPECT_EQ(Err(r1.status == 409 ? r1 : r2), "该考生已在其他考位就位，请先解绑");
    EXPECT_EQ(Count("exam_checkins WHERE exam_candidate_id = $1 AND status = 'seated'", cand), 1);
  }
}

TEST_F(ExamCheckinApi, AVenuePoolSpansTwoRooms) {
  const int64_t task = Task("onsite_central");
  const int64_t a = Group(task, "A", Room({"01", "02", "03"}), 1);
  const int64_t b = Group(task, "B", Room({"01", "02"}), 2);
  HttpResult r = Post(ItemPath("exam-tasks", task, "/slots/onsite-open"), json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t slot = r.Json()["id"];
  // With no group in the request the pool is filed under A, the first by sort order, though it
  // covers both rooms.
  EXPECT_EQ(r.Json()["exam_group_id"], a);

  // Without a roster group the seat is the first room's; with group B, B's own "01".
  r = Confirm(task, slot,
              {{"candidate_id", Candidate(task, std::nullopt, "p1")}, {"seat_no", "01"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin"]["exam_group_id"], a);
  // The two rooms have 3 + 2 = 5 seats between them, and one is now taken.
  EXPECT_EQ(r.Json()["remaining_seats"], 4);
  // Seat 01 is taken in A, but the same number in B is another seat, so this is no conflict.
  r = Confirm(task, slot, {{"candidate_id", Candidate(task, b, "p2")}, {"seat_no", "01"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["checkin"]["exam_group_id"], b);
  // rfind with position 0 looks at the start alone, so this checks the prefix; the number behind
  // it depends on how many rooms the suite has made.
  EXPECT_EQ(r.Json()["checkin"]["lab_name"].get<std::string>().rfind("ci-room-", 0), 0u);
  r = Confirm(task, slot,
              {{"candidate_id", Candidate(task, std::nullopt, "p3")}, {"seat_no", "09"}});
  // No room of the pool has a 09, and the message differs from the one for an unknown seat in a
  // slot of one room.
  EXPECT_EQ(Err(r), "考位不在本场可用实验室内");

  // The three free seats are drawn across both rooms, and the last closes check-in.
  std::set<std::pair<int64_t, std::string>> taken;
  for (int i = 0; i < 3; ++i) {
    r = Draw(task, slot, Candidate(task, std::nullopt, "d" + std::to_string(i)));
    ASSERT_EQ(r.status, 200) << r.body;
    // Gives 2, 1 and 0 in turn, which also shows that the refused 09 took no seat.
    EXPECT_EQ(r.Json()["remaining_seats"], 2 - i);
    // The group is part of the key because "02" exists in both rooms and would otherwise be
    // counted once.
    taken.insert({r.Json()["checkin"]["exam_group_id"].get<int64_t>(),
                  r.Json()["checkin"]["seat_no"].get<std::string>()});
  }
  EXPECT_EQ(taken, (std::set<std::pair<int64_t, std::string>>{{a, "02"}, {a, "03"}, {b, "02"}}));
  EXPECT_EQ(CheckinStatus(slot), "closed");

  // The list: every seated check-in unpaged, or a page no larger than 200.
  r = Get(ItemPath("exam-tasks", task, "/checkins"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Two confirmations and three draws; the candidate refused for 09 is not listed.
  EXPECT_EQ(r.Json()["items"].size(), 5u);
  EXPECT_EQ(r.Json()["page"], 1);
  EXPECT_EQ(r.Json()["total"], 5);
  r = Get(ItemPath("exam-tasks", task, "/checkins?page_size=500&group_id=" + std::to_string(b)));
  EXPECT_EQ(r.Json()["page_size"], 200);
  // Group B holds its 01 from the confirmation and its 02 from the draw.
  EXPECT_EQ(r.Json()["total"], 2);
  r = Get(ItemPath("exam-tasks", task, "/checkins?page=2"));
  // Asking for a page without a size gives pages of 50, so five check-ins leave the second page
  // empty, and it comes as an empty array and not as null.
  EXPECT_EQ(r.Json()["page_size"], 50);
  EXPECT_EQ(r.Json()["items"], json::array());
}

}  // namespace
}  // namespace orvella::testing
