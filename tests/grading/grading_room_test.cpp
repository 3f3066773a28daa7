// The grading room over HTTP: the queue and summary of a post-exam task, scores kept from
// graders until final, claims held past the time-out released at the next build; a live task
// handing graders their seats (round-1 work for watched seats, escalated items for arbitrators),
// racing builds keeping one submission per seat and the round's places, the proctor room's
// unfinished grading, and the seat choice that graders cannot make.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/submissions/grading_rounds.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Compared whole with the error text of a reply, so rewording the message in the server fails the
// refusal test until this constant follows.
constexpr char kRoomNoPost[] = "未分配阅卷分组";
constexpr char kRoomSeatChoiceRefused[] = "阅卷座位由考务管理员指定，阅卷员不可自选";

// Pads to two digits, so 7 gives "07" and 12 gives "12". Submissions and candidates must get the
// same spelling, because a seat is matched by this text; the tests also write the literals "01" to
// "03" by hand.
std::string RoomSeat(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }

// What both suites stand on: tasks, groups and graders through the API; slots and candidates as
// rows, since exam day and the candidate imports that write them are not what is tested here.
class GradingRoomBase : public ServerSuite {
 protected:
  // The names run from rows that carry ids to the rows those ids point at: candidates before
  // slots, slots before groups, groups before tasks. A new table that refers to one of these
  // belongs ahead of it. Staff accounts are not listed, so the headers seeded once per suite stay
  // usable after each clean.
  static void Clean() {
    DeleteRows({"grading_alerts", "grading_disputes", "grading_assignments", "grading_seat_watch",
                "submission_files", "submissions", "exam_group_graders", "exam_candidates",
                "exam_slots", "exam_groups", "exam_tasks"});
  }
  // Creates the task first and then sends the settings in a second request; an empty object is
  // sent as well and must be accepted, which leaves the defaults in force. The checks are EXPECT
  // because gtest's ASSERT macros need a function that returns void, so after a refused create the
  // code still goes on to read the id.
  static int64_t Task(const json& settings) {
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "化学实验考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    const int64_t task = r.Json()["id"].get<int64_t>();
    r = Put(ItemPath("exam-tasks", task, "/grading-config"), settings);
    EXPECT_EQ(r.status, 200) << r.body;
    return task;
  }
  static int64_t Group(int64_t task, int64_t lab) {
    json body = {{"name", "第一考场"}};
    // Zero means a group bound to no room, and the key is then left out instead of sent as 0.
    // MakeExam relies on that, while MakeLive passes the room its session runs in.
    if (lab > 0) body["lab_id"] = lab;
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // A session of 0 is stored as NULL, which is how MakeLive writes a slot that has not been
  // started.
  static int64_t Slot(int64_t task, int64_t group, int slot_no, int64_t session) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
            " session_id) VALUES ($1, $2, $3, $4) RETURNING id",
            task, group, slot_no, pg::NullIfZero(session))[0]
        .as<int64_t>();
  }
  // A slot of 0 is stored as NULL: a candidate of the group who has not been placed in a slot.
  static void Candidate(int64_t task, int64_t group, int64_t slot, const std::string& seat,
                        const std::string& name) {
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
        " name) VALUES ($1, $2, $3, $4, $5)",
        task, group, pg::NullIfZero(slot), seat, name);
  }
  // Gives a user a post on the task. With group 0 the group key is left out and the post covers
  // the whole task; with no seats the seat list is left out too. The grading role sent here is
  // separate from the account's own role, so a teacher or exam staff account can hold a "grader"
  // post.
  static void Grader(int64_t task, int64_t group, int64_t user, const std::string& role,
                     const std::vector<std::string>& seats = {}) {
    json body = {{"user_id", user}, {"grading_role", role}};
    if (group > 0) body["exam_group_id"] = group;
    if (!seats.empty()) body["seat_nos"] = seats;
    HttpResult r = Post(ItemPath("exam-tasks", task, "/graders"), body);
    EXPECT_EQ(r.status, 201) << r.body;
  }
  // This GET also changes data. Each call is a build that can release old claims, make seat
  // submissions and hand out assignments, so tests call it for that effect alone and the order in
  // which graders call it matters.
  static HttpResult Room(int64_t task, const httpclient::Headers& as) {
    return Get(ItemPath("exam-tasks", task, "/grading-room"), as);
  }
  // Keeps the order and the duplicates of the reply, so comparing the result with a list checks
  // sorting and repeated seats as well as which seats are present.
  static std::vector<std::string> Seats(const json& items) {
    std::vector<std::string> out;
    for (const json& it : items) out.push_back(it["seat_no"].get<std::string>());
    return out;
  }
  // Returns the first item of the seat, or null if there is none. The pointer leads into the array
  // passed in, so the caller must keep that json in a variable for as long as the pointer is used.
  static const json* ItemAt(const json& items, const std::string& seat) {
    for (const json& it : items) {
      if (it["seat_no"] == seat) return &it;
    }
    return nullptr;
  }
  // Reads the first column of the first row as an integer, with the id bound to $1. It serves for
  // any single integer, not only for counts: one test reads a user_id through it.
  static int64_t Count(const std::string& sql, int64_t id) {
    return Db().QueryRow(sql, id)[0].as<int64_t>();
  }
};

// ---- Post-exam grading

class GradingRoomQueue : public GradingRoomBase {
 protected:
  static void SetUpTestSuite() {
    // The server must run before staff are seeded. The accounts differ in role on purpose: two
    // graders, a teacher and an exam staff member, of whom the outsider is never given a post in
    // any test.
    StartServer();
    a_ = SeedStaff("grq_grader_a", "grader", &a_id_);
    b_ = SeedStaff("grq_teacher_b", "teacher", &b_id_);
    m_ = SeedStaff("grq_manager", "exam_staff", &m_id_);
    outsider_ = SeedStaff("grq_outsider", "grader", &outsider_id_);
  }
  // Cleaning before a test, not after it, means that rows left by a test that failed half-way
  // cannot reach the next one.
  void SetUp() override { Clean(); }

  struct Exam {
    int64_t task = 0;
    int64_t group = 0;
    // Index 0 is seat "01", so a seat's number is its index plus one.
    std::vector<int64_t> subs;  // of the finished session, seats "01", "02", ...
    int64_t running_sub = 0;    // handed in, in a session still running
  };
  // A post-exam task with one room group: a finished slot whose seats have handed in, and a
  // second slot still running with one seat handed in.
  static Exam MakeExam(int seats, const json& settings) {
    Exam e;
    e.task = Task(settings);
    e.group = Group(e.task, 0);
    // The finished session has no terminals, so its submissions are made by seat number with no
    // device id given.
    const Classroom done = BuildClassroom(
        Store(), {.seats = seats, .terminals = false, .type = "exam", .status = "finished"});
    const int64_t slot1 = Slot(e.task, e.group, 1, done.session);
    for (int i = 1; i <= seats; ++i) {
      const repository::Submission s =
          repository::GetOrCreateSubmissionBySeat(Store(), done.session, RoomSeat(i), "");
      // The row is finished by session and device id, so the device_id that the call above
      // returned has to be passed on, even though no terminal was named.
      repository::FinishSubmissionRow(Store(), done.session, s.device_id, std::nullopt);
      e.subs.push_back(s.id);
      Candidate(e.task, e.group, slot1, RoomSeat(i), "考生" + RoomSeat(i));
    }
    const Classroom running = BuildClassroom(
        Store(), {.name = "二号实验室", .seats = 1, .terminals = false, .type = "exam"});
    // The running slot reuses seat number "01". If its hand-in were listed by mistake, "01" would
    // show up twice in the queue, which the seat list comparison catches.
    const int64_t slot2 = Slot(e.task, e.group, 2, running.session);
    const repository::Submission s =
        repository::GetOrCreateSubmissionBySeat(Store(), running.session, "01", "");
    repository::FinishSubmissionRow(Store(), running.session, s.device_id, std::nullopt);
    e.running_sub = s.id;
    Candidate(e.task, e.group, slot2, "01", "第二场考生");
    return e;
  }

  static inline httpclient::Headers a_, b_, m_, outsider_;
  static inline int64_t a_id_ = 0, b_id_ = 0, m_id_ = 0, outsider_id_ = 0;
};

TEST_F(GradingRoomQueue, ListsTheFinishedHandInsWithTheGradersCounts) {
  // Double marking gives each submission two places. Only the policy is set, so the mode and the
  // time-out checked below are the defaults.
  const Exam e = MakeExam(3, {{"grading_review_policy", "double"}});
  Grader(e.task, 0, a_id_, "grader");
  // A second candidate who could sit at seat 01 in any slot: the slot's own one is shown, once.
  Candidate(e.task, e.group, 0, "01", "未排场考生");

  HttpResult r = Room(e.task, a_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["task"]["id"], e.task);
  EXPECT_EQ(j["group"]["id"], 0);
  EXPECT_EQ(j["group"]["exam_task_id"], e.task);
  EXPECT_EQ(j["group"]["name"], "全场");
  EXPECT_EQ(j["grading_mode"], "post_exam");
  EXPECT_EQ(j["claim_timeout_minutes"], 30);
  EXPECT_EQ(j["grading_review_policy"], "double");
  EXPECT_EQ(j["my_grading_role"], "grader");
  EXPECT_EQ(j["identity_auth_mode"], "none");
  EXPECT_EQ(j["live_session_running"], false);
  // These keys must be missing altogether, not null or empty, when the task is graded after the
  // exam.
  for (const char* live_key : {"active_session_id", "active_slot_no", "watched_seats",
                               "available_seats", "unfinished_prior_count", "slot_nos"}) {
    EXPECT_FALSE(j.contains(live_key)) << live_key;
  }
  // The running slot's hand-in waits for its session to finish.
  EXPECT_EQ(Seats(j["items"]), (std::vector<std::string>{"01", "02", "03"}));
  // The name must be the one of slot 1, such as "考生01" for seat 01, and not that of the unplaced
  // candidate with the same seat number. Two places are open as nobody has claimed yet.
  for (const json& it : j["items"]) {
    EXPECT_EQ(it["slot_no"], 1);
    EXPECT_EQ(it["student_name"], "考生" + it["seat_no"].get<std::string>());
    EXPECT_EQ(it["claim_role"], "grader");
    EXPECT_EQ(it["claim_slots_open"], 2);
  }
  // The object is compared as a whole, so an added or missing counter fails as well. The three
  // submissions count as the grader's pending work before any of them is claimed.
  EXPECT_EQ(j["summary"], json({{"total", 3},
                                {"reviewed", 0},
                                {"pending", 3},
                                {"flagged", 0},
                                {"alert_count", 0},
                                {"my_pending", 3},
                                {"my_pending_grader", 3},
                                {"my_pending_arbitrator", 0},
                                {"my_pending_chief", 0}}));

  // A claim shows as the grader's own pending work and takes one of the two places.
  ASSERT_EQ(Post(ItemPath("submissions", e.subs[0], "/grading-claim"), json::object(), a_).status,
            200);
  const json after = Room(e.task, a_).Json();
  const json* first = ItemAt(after["items"], "01");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ((*first)["my_assignment"]["status"], "pending");
  // Two places less the one claim leaves one.
  EXPECT_EQ((*first)["claim_slots_open"], 1);
  // Still 3: the claimed submission goes on counting until it is marked, next to the two that are
  // unclaimed.
  EXPECT_EQ(after["summary"]["my_pending"], 3);
}

TEST_F(GradingRoomQueue, ScoresShowToGradersOnlyOnceFinal) {
  const Exam e = MakeExam(2, json::object());
  Grader(e.task, 0, b_id_, "grader");
  Grader(e.task, 0, m_id_, "grader");
  // Finalizing through the repository skips claims and marks, so seat 01 is final with 80 while no
  // grader has an assignment.
  repository::FinalizeSubmissionRow(Store(), e.subs[0], 80, m_id_, "{}", "双评均值");
  // A score on a submission still in grading (as the AI scoring leaves one).
  Db().Exec("UPDATE submissions SET score = 70 WHERE id = $1", e.subs[1]);

  struct Case {
    const char* who;
    httpclient::Headers as;
    bool sees_open_score;
  };
  // Both callers hold the same "grader" post, so the difference in what they see comes from the
  // account's role alone.
  for (const Case& c : {Case{"teacher", b_, false}, Case{"exam staff", m_, true}}) {
    HttpResult r = Room(e.task, c.as);
    ASSERT_EQ(r.status, 200) << c.who << r.body;
    // The array is kept in a local because the two pointers below lead into it; taken from the
    // temporary reply they would dangle.
    const json items = r.Json()["items"];
    const json* final_item = ItemAt(items, "01");
    const json* open_item = ItemAt(items, "02");
    ASSERT_TRUE(final_item && open_item) << c.who;
    EXPECT_EQ((*final_item)["final_score"], 80) << c.who;
    EXPECT_TRUE(final_item->contains("reviewer_name")) << c.who;
    // For the teacher the score key itself must be absent; a null would still give away that the
    // field exists and would fail here.
    EXPECT_EQ(open_item->contains("score"), c.sees_open_score) << c.who;
  }
  const json summary = Room(e.task, b_).Json()["summary"];
  // Seat 02 has a score of 70 but counts as pending: being final decides, not having a score.
  EXPECT_EQ(summary["reviewed"], 1);
  EXPECT_EQ(summary["pending"], 1);
}

TEST_F(GradingRoomQueue, AClaimHeldPastTheTimeOutGoesAtTheNextBuild) {
  // Only the time-out is set. Both claims below succeed under the default policy, so the round has
  // at least two places.
  const Exam e = MakeExam(1, {{"grading_claim_timeout_minutes", 10}});
  Grader(e.task, 0, a_id_, "grader");
  Grader(e.task, 0, b_id_, "grader");
  ASSERT_EQ(Post(ItemPath("submissions", e.subs[0], "/grading-claim"), json::object(), a_).status,
            200);
  ASSERT_EQ(Post(ItemPath("submissions", e.subs[0], "/grading-claim"), json::object(), b_).status,
            200);
  // A's claim was taken eleven minutes ago; B's is fresh. No test waits ten minutes.
  Db().Exec(
      "UPDATE grading_assignments SET created_at = now() - interval '11 minutes'"
      " WHERE submission_id = $1 AND user_id = $2",
      e.subs[0], a_id_);

  // B builds the room, not A, which shows that an old claim is released whoever asks next.
  const json j = Room(e.task, b_).Json();
  const json* item = ItemAt(j["items"], "01");
  ASSERT_NE(item, nullptr);
  // Two places less B's claim, the one that is left, makes one; if A's old claim still held its
  // place this would be 0.
  EXPECT_EQ((*item)["claim_slots_open"], 1);
  // The expired claim is deleted, not kept under another status, so the count covers rows of every
  // status.
  EXPECT_EQ(Count("SELECT count(*) FROM grading_assignments WHERE submission_id = $1", e.subs[0]),
            1);
  EXPECT_EQ(Count("SELECT user_id FROM grading_assignments WHERE submission_id = $1", e.subs[0]),
            b_id_);
}

TEST_F(GradingRoomQueue, RefusesCallersWithoutAGradingPostAndEverySeatChoice) {
  const Exam e = MakeExam(1, json::object());
  Grader(e.task, 0, a_id_, "grader");
  struct Case {
    const char* name;
    HttpResult reply;
    int status;
    const char* text;
  };
  // The requests are sent while this list is being built, from top to bottom; the loop below only
  // compares the stored replies. The manager has no post in this test, so the exam staff role by
  // itself does not open the room. The administrator sends an empty body and still gets the
  // refusal for the choice itself.
  const std::vector<Case> cases = {
      {"room without a post", Room(e.task, outsider_), 403, kRoomNoPost},
      {"room of a manager without a post", Room(e.task, m_), 403, kRoomNoPost},
      {"seat choice of a grader",
       Put(ItemPath("exam-tasks", e.task, "/grading-seat-watch"), {{"seat_nos", {"01"}}}, a_), 403,
       kRoomSeatChoiceRefused},
      {"seat choice of an administrator",
       Put(ItemPath("exam-tasks", e.task, "/grading-seat-watch"), json::object()), 403,
       kRoomSeatChoiceRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.name << c.reply.body;
    EXPECT_EQ(Err(c.reply), c.text) << c.name;
  }
}

// ---- Live grading

class LiveGradingRoom : public GradingRoomBase {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    // The first four accounts get their posts through the API. The last one is for a post on the
    // whole task, which the test that needs it has to write as a row.
    a_ = SeedStaff("lgr_grader_a", "grader", &a_id_);
    b_ = SeedStaff("lgr_grader_b", "grader", &b_id_);
    c_ = SeedStaff("lgr_grader_c", "teacher", &c_id_);
    arb_ = SeedStaff("lgr_arbitrator", "grader", &arb_id_);
    whole_ = SeedStaff("lgr_whole", "grader", &whole_id_);
  }
  void SetUp() override { Clean(); }

  struct Exam {
    int64_t task = 0;
    int64_t group = 0;
    int64_t session = 0;
  };
  // A live task whose room group sits in a room of `seats` seats with terminals, its first slot
  // running with a candidate at every seat but the last.
  static Exam MakeLive(const std::string& policy, int seats, bool terminals = true) {
    Exam e;
    // The mode is set before any grader is added, so the later grader requests are checked under
    // the rules of live grading.
    e.task = Task({{"grading_mode", "live"}, {"grading_review_policy", policy}});
    const Classroom room =
        BuildClassroom(Store(), {.seats = seats, .terminals = terminals, .type = "exam"});
    // The group is bound to the room of the session, which is how the seats of that room come to
    // be the group's.
    e.group = Group(e.task, room.lab);
    e.session = room.session;
    const int64_t slot = Slot(e.task, e.group, 1, e.session);
    for (int i = 1; i < seats; ++i)
      Candidate(e.task, e.group, slot, RoomSeat(i), "考生" + RoomSeat(i));
    // The last seat's candidate sits in a later slot: not this one's.
    const int64_t later = Slot(e.task, e.group, 2, 0);
    // This leaves one seat in the room that has no candidate in the running slot. A room of
    // `seats` seats therefore has one gradable seat fewer: 3 seats give 2 submissions and 4 seats
    // give 3.
    Candidate(e.task, e.group, later, RoomSeat(seats), "别场考生");
    return e;
  }
  // Counts rows and not distinct seats, so a second submission for one seat raises the figure.
  static int64_t SeatSubmissions(int64_t session) {
    return Count("SELECT count(*) FROM submissions WHERE session_id = $1", session);
  }

  static inline httpclient::Headers a_, b_, c_, arb_, whole_;
  static inline int64_t a_id_ = 0, b_id_ = 0, c_id_ = 0, arb_id_ = 0, whole_id_ = 0;
};

TEST_F(LiveGradingRoom, HandsEachGraderTheRoundOneWorkOfHisSeats) {
  const Exam e = MakeLive("single", 3);
  Grader(e.task, e.group, a_id_, "grader", {"01"});
  // Both graders watch seat 01, which has a single place, so the first to build the room gets it.
  // A's request below must stay ahead of B's.
  Grader(e.task, e.group, b_id_, "grader", {"01", "02"});

  HttpResult r = Room(e.task, a_);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_EQ(j["grading_mode"], "live");
  EXPECT_EQ(j["group"]["id"], e.group);
  EXPECT_EQ(j["active_session_id"], e.session);
  EXPECT_EQ(j["active_slot_no"], 1);
  EXPECT_EQ(j["live_session_running"], true);
  EXPECT_EQ(j["watched_seats"], json({"01"}));
  EXPECT_EQ(j["slot_nos"], json({1}));
  // Every seat of the running slot, gradable where a candidate of the slot sits.
  ASSERT_EQ(j["available_seats"].size(), 3u) << j.dump();
  // Seat 02 already has a submission although A does not watch it: the build makes one for every
  // gradable seat, not just for the caller's. Seat 03 is listed but has none.
  for (const json& s : j["available_seats"]) {
    const bool seated = s["seat_no"] != "03";
    EXPECT_EQ(s["gradable"], seated) << s.dump();
    EXPECT_EQ(s.contains("submission_id"), seated) << s.dump();
    EXPECT_EQ(s["session_id"], e.session);
    EXPECT_EQ(s["verified"], true);  // identity mode "none"
  }
  ASSERT_EQ(Seats(j["items"]), (std::vector<std::string>{"01"}));
  const json& mine = j["items"][0];
  // Nobody has handed in yet. Live grading works on the open submission, while the post-exam queue
  // waits for the session to finish.
  EXPECT_EQ(mine["status"], "uploading");
  EXPECT_EQ(mine["md5_verified"], true);
  EXPECT_EQ(mine["student_name"], "考生01");
  EXPECT_EQ(mine["grading_status"], "round1");
  EXPECT_EQ(mine["my_assignment"]["status"], "pending");
  EXPECT_EQ(mine["my_assignment"]["round_no"], 1);
  EXPECT_EQ(mine["score_editable"], true);
  // Single marking has one place and A's own assignment fills it.
  EXPECT_EQ(mine["claim_slots_open"], 0);
  EXPECT_EQ(j["summary"]["my_pending"], 1);

  // Under single marking seat 01's one place is A's; B gets seat 02's.
  j = Room(e.task, b_).Json();
  ASSERT_EQ(Seats(j["items"]), (std::vector<std::string>{"01", "02"}));
  // B still sees seat 01 because he watches it, but with no assignment there he gets neither key
  // and cannot enter a score.
  EXPECT_FALSE(j["items"][0].contains("my_assignment"));
  EXPECT_FALSE(j["items"][0].contains("score_editable"));
  EXPECT_EQ(j["items"][1]["my_assignment"]["status"], "pending");
  EXPECT_EQ(j["summary"]["my_pending"], 1);
  // B's build found the rows that A's build had made; making its own would give 4.
  EXPECT_EQ(SeatSubmissions(e.session), 2);

  // Live claims never expire: an old pending assignment stays through the next build.
  Db().Exec(
      "UPDATE grading_assignments SET created_at = now() - interval '3 hours'"
      " WHERE user_id = $1",
      a_id_);
  // Three hours is well past the thirty minutes that are the default for claims in post-exam
  // grading.
  EXPECT_EQ(Room(e.task, a_).Json()["items"][0]["my_assignment"]["status"], "pending");
  // One row for A on seat 01 and one for B on seat 02. A's second build added none.
  EXPECT_EQ(Count("SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1", e.task), 2);
}

TEST_F(LiveGradingRoom, ASeatWithoutATerminalIsGradedOnItsPlaceholder) {
  const Exam e = MakeLive("single", 2, /*terminals=*/false);
  Grader(e.task, e.group, a_id_, "grader", {"01"});
  // The first build has to make the submission and the second has to find it again; a lookup that
  // missed the placeholder would leave two rows for the check after the loop.
  for (int build = 0; build < 2; ++build) {
    HttpResult r = Room(e.task, a_);
    ASSERT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    ASSERT_EQ(Seats(j["items"]), (std::vector<std::string>{"01"})) << j.dump();
    EXPECT_EQ(j["items"][0]["my_assignment"]["status"], "pending");
    EXPECT_EQ(j["available_seats"][0]["device_status"], "idle");
    // The seat list and the work list must name the same submission, or a grader would open one
    // and mark another.
    EXPECT_EQ(j["available_seats"][0]["submission_id"], j["items"][0]["submission_id"]);
  }
  pg::Result rows =
      Db().Query("SELECT device_id FROM submissions WHERE session_id = $1", e.session);
  ASSERT_EQ(rows.size(), 1u);
  // With no terminal there is no device id to file the submission under, so one is formed from the
  // seat number.
  EXPECT_EQ(rows[0][0].as<std::string>(), "live-seat:01");
}

TEST_F(LiveGradingRoom, RacingBuildsKeepOneSubmissionPerSeatAndTheRoundsPlaces) {
  const Exam e = MakeLive("double", 4);
  const std::vector<std::string> seats = {"01", "02", "03"};
  // Three graders compete for two places on each seat, so on every seat one of them must come away
  // with nothing.
  for (int64_t user : {a_id_, b_id_, c_id_}) Grader(e.task, e.group, user, "grader", seats);

  std::vector<httpclient::Headers> callers;
  // Six requests for each of three graders makes 18 at once, so a grader races against himself as
  // well as against the others.
  for (int round = 0; round < 6; ++round) {
    for (const httpclient::Headers* h : {&a_, &b_, &c_}) callers.push_back(*h);
  }
  // Sized before the threads start. Each thread writes only its own element, so no lock is needed,
  // but the vector must not grow while they run.
  std::vector<int> statuses(callers.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers.size(); ++i) {
    // The index is captured by value because the loop changes it while threads are already
    // running; the rest is captured by reference and lives until the join.
    threads.emplace_back([&, i] { statuses[i] = Room(e.task, callers[i]).status; });
  }
  for (std::thread& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);

  EXPECT_EQ(SeatSubmissions(e.session), 3);
  // The join repeats a submission once per assignment, so ids are counted distinct: two
  // assignments on one submission give two joined rows but a count of 1. The left join keeps a
  // submission with no assignment, which then shows 0 places taken instead of vanishing from the
  // result.
  pg::Result per_seat = Db().Query(
      "SELECT b.seat_no, count(DISTINCT b.id),"
      " count(ga.id) FILTER (WHERE ga.round_no = 1 AND ga.status IN ('pending', 'submitted'))"
      " FROM submissions b LEFT JOIN grading_assignments ga ON ga.submission_id = b.id"
      " WHERE b.session_id = $1 GROUP BY b.seat_no ORDER BY b.seat_no",
      e.session);
  ASSERT_EQ(per_seat.size(), 3u);
  for (const pg::Row& row : per_seat) {
    EXPECT_EQ(row[1].as<int64_t>(), 1) << row[0].as<std::string>();
    EXPECT_EQ(row[2].as<int64_t>(), 2) << row[0].as<std::string>();  // both places, no more
  }
}

TEST_F(LiveGradingRoom, ArbitratorsSeeTheEscalatedAndFinalizedSubmissionsOfEverySeat) {
  const Exam e = MakeLive("double", 4);
  Grader(e.task, e.group, a_id_, "grader", {"01", "02"});
  Grader(e.task, e.group, arb_id_, "arbitrator");
  // The arbitrator's build finds or makes the submissions of every gradable seat.
  ASSERT_EQ(Room(e.task, arb_).status, 200);
  // The ids can be read only after the build above, since no other step of this test makes the
  // submissions.
  const int64_t s1 = repository::GetSubmissionBySessionSeat(Store(), e.session, "01").id;
  const int64_t s2 = repository::GetSubmissionBySessionSeat(Store(), e.session, "02").id;
  // Seat 01 is moved to round 2 and given to the arbitrator, seat 02 is finalized in round 1, and
  // seat 03 is left in round 1. These are the three states that the two room views are compared
  // on.
  repository::OpenGradingRound(Store(), s1, 2);
  repository::FinalizeSubmissionRow(Store(), s2, 77, a_id_, "{}", "单评定稿");
  repository::AssignGradingRound(Store(), e.task, s1, 2, "arbitrator", {arb_id_});

  json j = Room(e.task, arb_).Json();
  // Seat 03 has a submission too but is missing here, as it is neither escalated nor final.
  ASSERT_EQ(Seats(j["items"]), (std::vector<std::string>{"01", "02"})) << j.dump();
  EXPECT_EQ(j["items"][0]["claim_role"], "arbitrator");
  EXPECT_EQ(j["items"][0]["score_editable"], true);
  // The finalized submission is there to be read; the arbitrator has no pending work on it.
  EXPECT_FALSE(j["items"][1].contains("score_editable"));
  EXPECT_EQ(j["my_grading_role"], "arbitrator");

  // The grader keeps the seat finalized in round 1 and loses the escalated one.
  j = Room(e.task, a_).Json();
  EXPECT_EQ(Seats(j["items"]), (std::vector<std::string>{"02"}));
}

TEST_F(LiveGradingRoom, ProctorRoomCountsTheGradersUnfinishedWork) {
  const Exam e = MakeLive("double", 3);
  Grader(e.task, e.group, a_id_, "grader", {"01", "02"});
  Grader(e.task, e.group, arb_id_, "arbitrator");
  ASSERT_EQ(Room(e.task, a_).status, 200);  // two pending round-1 assignments
  const int64_t s1 = repository::GetSubmissionBySessionSeat(Store(), e.session, "01").id;
  // An arbitrator's assignment never counts.
  repository::AssignGradingRound(Store(), e.task, s1, 2, "arbitrator", {arb_id_});

  const int64_t s2 = repository::GetSubmissionBySessionSeat(Store(), e.session, "02").id;
  // Records A's mark of 60 through the repository, so no finalizing follows from it. An ASSERT
  // that fails in here leaves only the lambda, and the test itself goes on.
  auto mark = [&](int64_t sub) {
    const auto a = repository::GetUserGradingAssignment(Store(), sub, a_id_);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(repository::MarkGradingAssignment(Store(), a->id, 60, "", "{}"));
  };
  const std::string path =
      ItemPath("exam-tasks", e.task, "/proctor-room") + "?for_group_id=" + std::to_string(e.group);
  struct Step {
    const char* name;
    std::function<void()> change;
    int want;
  };
  // The steps build on each other and must run in this order. Marking seat 01 leaves the figure at
  // 2, as its submission is still open; marking and finalizing seat 02 takes that one away, which
  // leaves 1.
  const std::vector<Step> steps = {
      {"two pending round-1 assignments", [] {}, 2},
      {"a mark on a submission still in grading", [&] { mark(s1); }, 2},
      {"a mark whose submission is final",
       [&] {
         mark(s2);
         repository::FinalizeSubmissionRow(Store(), s2, 60, a_id_, "{}", "单评定稿");
       },
       1},
  };
  for (const Step& step : steps) {
    step.change();
    HttpResult r = Get(path);
    ASSERT_EQ(r.status, 200) << step.name << r.body;
    EXPECT_EQ(r.Json()["summary"]["unfinished_grading"], step.want) << step.name << r.body;
  }
}

TEST_F(LiveGradingRoom, ProctorRoomOfAPostExamTaskShowsNoGradingFigure) {
  const Exam e = MakeLive("double", 2);
  Grader(e.task, e.group, a_id_, "grader", {"01"});
  // Makes a pending assignment while the task is still live, so there is unfinished work that the
  // proctor room could count.
  ASSERT_EQ(Room(e.task, a_).status, 200);
  ASSERT_EQ(Put(ItemPath("exam-tasks", e.task, "/grading-config"), {{"grading_mode", "post_exam"}})
                .status,
            200);
  HttpResult r = Get(ItemPath("exam-tasks", e.task, "/proctor-room") +
                     "?for_group_id=" + std::to_string(e.group));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json()["summary"].contains("unfinished_grading")) << r.body;
  // The assignment outlives the change of mode, so the figure is missing above because of the mode
  // and not because there is nothing to count.
  EXPECT_EQ(Count("SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1", e.task), 1);
}

TEST_F(LiveGradingRoom, GradersWithoutSeatsOrAGroupGetNoWork) {
  const Exam e = MakeLive("double", 3);
  // Posts left from before the task went live: live grading assigns graders by room and with
  // seats only, so these rows cannot be made through the API any more.
  Db().Exec(
      "INSERT INTO exam_group_graders (exam_task_id, exam_group_id, user_id, grading_role)"
      " VALUES ($1, $2, $3, 'grader'), ($1, NULL, $4, 'grader')",
      e.task, e.group, c_id_, whole_id_);

  HttpResult r = Room(e.task, c_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  // A post without seats still opens the room, with an empty array and not a missing key.
  EXPECT_EQ(j["items"], json::array());
  EXPECT_FALSE(j.contains("watched_seats"));
  EXPECT_EQ(j["available_seats"].size(), 3u);
  // The build handed out nothing, although seats 01 and 02 are gradable and have free places.
  EXPECT_EQ(Count("SELECT count(*) FROM grading_assignments WHERE exam_task_id = $1", e.task), 0);

  // Live grading needs a room group; a whole-task post has none.
  r = Room(e.task, whole_);
  // This caller has a post, so the answer is not the 403 given to someone without one; the build
  // itself fails and replies with a general text.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "grading room failed");
}

}  // namespace
}  // namespace orvella::testing
