// The proctor's rooms over HTTP: the reopen of a room's exam (its refusals, the administrator's
// confirmation and its attempt limits, the void of the old session and the fresh pending one, the
// all-or-nothing write), the proctor room's reply (seats, candidates, check-ins, verification,
// progress, phase, voided sessions), the rooms a proctor may open, and who may open which room.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/examday/exam_checkin.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Body puts this phrase in each request's confirm field. The wrong-phrase case in ReopenRefusals
// repeats it inside the expected 400 text, so both literals have to change together.
constexpr char kPhrase[] = "确认作废并重开";

// Accounts are seeded once for the suite, while exam rows are deleted and planned anew before each
// test. Several tests query a whole table without a WHERE clause, which works only because SetUp
// has emptied it.
class ExamProctorApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    proctor_ = SeedStaff("pr_proctor", "proctor", &proctor_id_);
    other_ = SeedStaff("pr_proctor2", "proctor", &other_id_);
    both_ = SeedStaff("pr_proctor3", "proctor", &both_id_);
    loose_ = SeedStaff("pr_loose", "proctor", &loose_id_);
    // pr_admin confirms the reopens that must succeed, so wrong passwords against it have to stay
    // well below ten across the suite, whatever the test order. The pr_lim accounts exist to take
    // the repeated wrong tries instead.
    SeedStaff("pr_admin", "admin");
    SeedStaff("pr_teacher", "teacher");
    SeedStaff("pr_gone_admin", "admin");
    SeedStaff("pr_lim_admin", "admin");
    SeedStaff("pr_lim_teacher", "teacher");
    // The element's address minus the start of the array gives its index, so the names run from
    // pr_caller0 to pr_caller5 in step with callers_[0] to callers_[5].
    for (auto& k : callers_) k = SeedStaff("pr_caller" + std::to_string(&k - callers_), "proctor");
    // Only the active flag changes, so the seeded password still matches and the later refusal of
    // this account can come only from its being inactive.
    Db().Exec("UPDATE users SET is_active = false WHERE username = 'pr_gone_admin'");
  }
  void SetUp() override {
    // Dependent rows go before the rows they belong to: grading before submissions, submissions
    // before sessions, seats before labs. A new table that refers to one of these belongs ahead of
    // it. The users table is left out on purpose of the suite-wide accounts, whose headers stay in
    // use from test to test.
    DeleteRows({"grading_assignments", "submission_files", "submissions", "session_exam_answers",
                "session_events", "session_devices", "exam_slot_group_sessions", "exam_checkins",
                "exam_task_dispatches", "exam_group_proctors", "exam_candidates", "exam_slots",
                "exam_groups", "exam_tasks", "session_recordings", "sessions", "seat_video_sources",
                "seats", "labs"});
    // Each test gets new ids, so nothing may keep a task, slot or group id from an earlier test.
    p_ = Plan();
  }

  // Unwraps the id of a created row. A status other than 201 is recorded as a failure and gives 0,
  // because a fatal ASSERT cannot be used in a function that returns a value; setup then goes on
  // with id 0 and later failures may only follow from this one.
  static int64_t Id(const HttpResult& r) {
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Makes a lab with seats 01 to 04. The tests rely on exactly four seats for their totals and on
  // these numbers when they look a seat up.
  static int64_t Lab(const std::string& name) {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0].as<int64_t>();
    // The fixed leading zero gives two-digit seat numbers only up to 9; a larger lab would need
    // real padding.
    for (int i = 1; i <= 4; ++i) {
      Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", lab,
                "0" + std::to_string(i));
    }
    return lab;
  }
  // The slot number also forms the title, so number 1 gives "第1场". The reopen tests compare the
  // session's title with that text, with and without the voided marker.
  static int64_t Slot(int64_t task, int64_t group, int no) {
    return Id(Post(ItemPath("exam-tasks", task, "/slots"),
                   {{"exam_group_id", group},
                    {"slot_no", no},
                    {"title", "第" + std::to_string(no) + "场"},
                    {"scheduled_start_at", "2030-06-01T09:00:00+08:00"}}));
  }
  static void Proctor(int64_t task, int64_t group, int64_t user) {
    EXPECT_EQ(Post(ItemPath("exam-tasks", task, "/proctors"),
                   {{"exam_group_id", group}, {"user_id", user}, {"role", "chief"}})
                  .status,
              201);
  }
  // The room's session made by the slot start (pending).
  static int64_t StartSlot(int64_t task, int64_t slot, int64_t group) {
    // The reply is only checked for its status; the session id is read back from the mapping
    // table, so the caller gets what was really stored for this slot and group.
    HttpResult r =
        Post(ItemPath("exam-tasks", task, "/slots/" + std::to_string(slot) + "/start-exam"),
             json::object());
    EXPECT_EQ(r.status, 200) << r.body;
    return Mapped(slot, group);
  }
  // Returns 0 when the slot has no session for the group, which is why callers that need one
  // assert that the result is above 0.
  static int64_t Mapped(int64_t slot, int64_t group) {
    pg::Result r = Db().Query(
        "SELECT session_id FROM exam_slot_group_sessions WHERE exam_slot_id = $1 AND exam_group_id "
        "= $2",
        slot, group);
    return r.empty() ? 0 : r[0][0].as<int64_t>();
  }

  // Two rooms of one task, each a slot; proctor_ watches g1, other_ g2, both_ both; a candidate
  // on seat 01 of g1.
  struct Fixture {
    // Zero stands for a row that has not been created.
    int64_t task = 0, g1 = 0, g2 = 0, s1 = 0, s2 = 0, lab1 = 0, cand = 0;
  };
  // The order follows the references: the task first, then a lab before its group, and the group
  // before its candidate, slot and proctors. No slot is started here, so each test decides whether
  // and when a session exists.
  static Fixture Plan() {
    Fixture f;
    f.task = Id(Post(
        "/api/v1/exam-tasks",
        {{"name", "期末实验考试"}, {"duration_minutes", 45}, {"runtime_mode", "experimental"}}));
    f.lab1 = Lab("化学一室");
    f.g1 = Id(Post(ItemPath("exam-tasks", f.task, "/groups"),
                   {{"name", "一号考场"}, {"lab_id", f.lab1}}));
    f.g2 = Id(Post(ItemPath("exam-tasks", f.task, "/groups"),
                   {{"name", "二号考场"}, {"lab_id", Lab("化学二室")}}));
    f.cand = Id(Post(
        ItemPath("exam-tasks", f.task, "/candidates"),
        {{"name", "张三"}, {"student_no", "S01"}, {"exam_group_id", f.g1}, {"seat_no", "01"}}));
    f.s1 = Slot(f.task, f.g1, 1);
    f.s2 = Slot(f.task, f.g2, 2);
    Proctor(f.task, f.g1, proctor_id_);
    Proctor(f.task, f.g2, other_id_);
    Proctor(f.task, f.g1, both_id_);
    Proctor(f.task, f.g2, both_id_);
    return f;
  }
  std::string Reopen(int64_t slot) const {
    return ItemPath("exam-tasks", p_.task, "/slots/" + std::to_string(slot) + "/reopen-exam");
  }
  // A group of 0 leaves exam_group_id out, and the server then works out the room from the
  // caller's own assignment. The case of a proctor without a group depends on that omission.
  static json Body(const std::string& admin, const std::string& password, int64_t group = 0) {
    json b = {{"admin_username", admin}, {"admin_password", password}, {"confirm", kPhrase}};
    if (group) b["exam_group_id"] = group;
    return b;
  }
  std::string Room(const std::string& query = "") const {
    return ItemPath("exam-tasks", p_.task, "/proctor-room") + query;
  }
  // Writes the check-in through the repository in its own transaction instead of over HTTP. It is
  // committed before the next request, so the server sees it.
  void CheckIn(int64_t slot, int64_t group, int64_t candidate, const std::string& seat) const {
    Store().pool.WithTx([&](pg::Work& tx) {
      repository::InsertExamCheckin(tx, {.exam_task_id = p_.task,
                                         .exam_slot_id = slot,
                                         .exam_group_id = group,
                                         .exam_candidate_id = candidate,
                                         .seat_no = seat,
                                         .channel = "draw"});
    });
  }
  // Turns a NULL into visible text, so an unexpected NULL shows up as a readable mismatch in the
  // comparison. Booleans come back in PostgreSQL's text form, t or f.
  static std::string Str(const pg::Row& r, int i) {
    return r[i].is_null() ? "<null>" : r[i].as<std::string>();
  }

  Fixture p_;
  // Request headers of the four seeded proctors, kept static because SetUpTestSuite fills them
  // before any test object exists.
  static inline httpclient::Headers proctor_, other_, both_, loose_;
  // Callers of their own for the cases that count wrong confirmations.
  static inline httpclient::Headers callers_[6];
  static inline int64_t proctor_id_ = 0, other_id_ = 0, both_id_ = 0, loose_id_ = 0;
};

// Each case breaks one condition and keeps the rest valid, so the expected message shows which
// check refused it. Wrong passwords are spread over callers of their own, which keeps each of them
// under the limit of five and the shared proctors free of wrong tries.
TEST_F(ExamProctorApi, ReopenRefusals) {
  const int64_t old = StartSlot(p_.task, p_.s1, p_.g1);
  ASSERT_GT(old, 0);
  struct Case {
    const char* name;
    json body;
    const httpclient::Headers* as;
    int status;
    std::string error;
  };
  // The administrator's name and password are right here, so only the phrase can cause the
  // refusal.
  json no_phrase = Body("pr_admin", kSeedPassword);
  // A fragment of the phrase with spaces around it shows that a partial match is not enough, even
  // after trimming.
  no_phrase["confirm"] = " 确认 ";
  const std::vector<Case> cases = {
      {"body not JSON", "not an object", &proctor_, 400, "invalid body"},
      {"wrong phrase", no_phrase, &proctor_, 400, "请输入确认语：确认作废并重开"},
      {"no name", Body("  ", kSeedPassword), &proctor_, 403, "请输入系统管理员用户名和密码"},
      {"no password", Body("pr_admin", ""), &proctor_, 403, "请输入系统管理员用户名和密码"},
      {"unknown account", Body("pr_nobody", kSeedPassword), &callers_[0], 403,
       "管理员账号或密码不正确"},
      {"wrong password", Body("pr_admin", "nope"), &callers_[0], 403, "管理员账号或密码不正确"},
      // The role is told only to one who knows the password.
      {"teacher, wrong password", Body("pr_teacher", "nope"), &callers_[1], 403,
       "管理员账号或密码不正确"},
      {"teacher, right password", Body("pr_teacher", kSeedPassword), &callers_[1], 403,
       "必须使用系统管理员账号确认"},
      {"inactive admin", Body("pr_gone_admin", kSeedPassword), &callers_[2], 403,
       "管理员账号或密码不正确"},
      {"not this room's proctor", Body("pr_admin", kSeedPassword, p_.g1), &other_, 403,
       "无权重开该考场"},
      {"no proctor group", Body("pr_admin", kSeedPassword), &loose_, 403, "未分配监考分组"},
      {"room without session", Body("pr_admin", kSeedPassword), &other_, 400,
       "本场尚无课次，无需重开；请直接开始本场考试"},
  };
  for (const Case& c : cases) {
    // A string body is sent raw without its JSON quotes, so the server receives text that does not
    // parse. The case without a session goes to slot 2, which was never started and whose room
    // other_ watches; the name is compared as std::string so that the text and not the pointer
    // decides.
    HttpResult r =
        c.body.is_string()
            ? SendRaw("POST", Reopen(p_.s1), c.body.get<std::string>(), "application/json", *c.as)
            : Post(c.name == std::string("room without session") ? Reopen(p_.s2) : Reopen(p_.s1),
                   c.body, *c.as);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.name;
  }
  // A running session cannot be reopened; nothing of it was touched by the refusals.
  Db().Exec("UPDATE sessions SET status = 'running', started_at = now() WHERE id = $1", old);
  // The confirmation is fully valid, so the 400 comes from the session's running state alone.
  HttpResult r = Post(Reopen(p_.s1), Body("pr_admin", kSeedPassword), proctor_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "考试进行中，请先结束本场再重开");
  EXPECT_EQ(Mapped(p_.s1, p_.g1), old);
  EXPECT_TRUE(SessionEvents(old, "exam_voided_reopen").empty());
}

// All requests aim at slot 2, which has no session. A confirmation that passes therefore ends in
// that room's own refusal, and the test can tell it from a limit without reopening anything.
TEST_F(ExamProctorApi, ReopenLimitsWrongConfirmationsPerCallerAndPerAccount) {
  // Per caller: five wrong tries shut the door for this caller, right password or not.
  for (int i = 0; i < 5; ++i) {
    // All five tries, the fifth included, still answer 403; the limit shows only on the request
    // after them.
    EXPECT_EQ(Post(Reopen(p_.s2), Body("pr_lim_admin", "nope"), callers_[3]).status, 403);
  }
  HttpResult r = Post(Reopen(p_.s2), Body("pr_lim_admin", kSeedPassword), callers_[3]);
  EXPECT_EQ(r.status, 429) << r.body;
  EXPECT_EQ(Err(r), "rate_limited");
  // Another caller still passes the confirmation (and meets the room's own refusal).
  r = Post(Reopen(p_.s2), Body("pr_lim_admin", kSeedPassword), other_);
  EXPECT_EQ(Err(r), "本场尚无课次，无需重开；请直接开始本场考试") << r.body;

  // Per account: ten wrong tries from two callers shut it for every caller.
  for (int k : {4, 5}) {
    // Two callers with five tries each make ten for the account, and neither caller goes past its
    // own five, so each of these still answers 403.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Post(Reopen(p_.s2), Body("pr_lim_teacher", "x"), callers_[k]).status, 403);
    }
  }
  // other_ has made no wrong try, so the 429 can come only from the account's count. Without that
  // limit the right password of a teacher would give 403 for the role.
  r = Post(Reopen(p_.s2), Body("pr_lim_teacher", kSeedPassword), other_);
  EXPECT_EQ(r.status, 429) << r.body;
}

// Follows one reopen through the reply, the stored rows, the events and the room view, then marks
// the new session as voided to check that the room refuses a further reopen.
TEST_F(ExamProctorApi, ReopenVoidsTheOldSessionAndOpensAFreshPendingOne) {
  const int64_t old = StartSlot(p_.task, p_.s1, p_.g1);
  ASSERT_GT(old, 0);
  // What a finished exam leaves: a terminal row, an answer sheet, two submissions (one already
  // marked) and their grading. These rows come from terminals and graders, not from any call
  // here, so they are written directly.
  Db().Exec(
      "UPDATE sessions SET status = 'finished', started_at = now(), ended_at = now() WHERE id = $1",
      old);
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no, status, exam_started_at)"
      " VALUES ($1, 'T1', '01', 'submitted', now())",
      old);
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, 1, 'T1', 'submitted')",
      old);
  // The comment "好" is there to show that the marker is added after a grader's words and does not
  // replace them.
  const int64_t sub =
      Db().QueryRow(
              "INSERT INTO submissions (session_id, device_id, status, review_comment)"
              " VALUES ($1, 'T1', 'submitted', '好') RETURNING id",
              old)[0]
          .as<int64_t>();
  // This row already carries the marker, so it shows that voiding does not add it a second time.
  Db().Exec(
      "INSERT INTO submissions (session_id, device_id, status, review_comment)"
      " VALUES ($1, 'T2', 'reviewed', '[重开本场作废]')",
      old);
  // The score of 8 gives the reopen something to clear; the grading is later expected to be
  // cancelled with a NULL score.
  Db().Exec(
      "INSERT INTO grading_assignments (exam_task_id, submission_id, user_id, status, score)"
      " VALUES ($1, $2, $3, 'submitted', 8)",
      p_.task, sub, proctor_id_);

  HttpResult r = Post(Reopen(p_.s1), Body("pr_admin", kSeedPassword), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  const int64_t fresh = j["session_id"].get<int64_t>();
  EXPECT_NE(fresh, old);
  // The whole reply is compared, so an added field fails the test as well as a wrong value. The
  // count of 2 includes the submission that was already marked.
  EXPECT_EQ(j, (json{{"ok", true},
                     {"old_session_id", old},
                     {"session_id", fresh},
                     {"slot_id", p_.s1},
                     {"exam_group_id", p_.g1},
                     {"voided_submissions", 2},
                     {"voided_answers", 1}}));

  // The old session keeps its finished status; only its title tells that it was voided.
  pg::Row s = Db().QueryRow("SELECT title, status FROM sessions WHERE id = $1", old);
  EXPECT_EQ(Str(s, 0), "第1场 [已作废重开]");
  EXPECT_EQ(Str(s, 1), "finished");
  pg::Row n = Db().QueryRow("SELECT status, session_type FROM sessions WHERE id = $1", fresh);
  EXPECT_EQ(Str(n, 0) + " " + Str(n, 1), "pending exam");
  EXPECT_EQ(Mapped(p_.s1, p_.g1), fresh);
  // The slot row holds a session id besides the group mapping, and both have to move to the new
  // session.
  EXPECT_EQ(
      Db().QueryRow("SELECT session_id FROM exam_slots WHERE id = $1", p_.s1)[0].as<int64_t>(),
      fresh);
  std::vector<std::string> comments;
  // Joining the columns with || gives NULL if either is NULL, which Str would show as "<null>".
  // Ordering by id keeps the order of insertion, with the "好" row first.
  for (const auto& row : Db().Query("SELECT status || ' ' || review_comment FROM submissions"
                                    " WHERE session_id = $1 ORDER BY id",
                                    old)) {
    comments.push_back(Str(row, 0));
  }
  EXPECT_EQ(comments,
            (std::vector<std::string>{"voided 好 [重开本场作废]", "voided [重开本场作废]"}));
  pg::Row g =
      Db().QueryRow("SELECT status, score IS NULL, review_comment FROM grading_assignments");
  // The middle value is the result of score IS NULL, so t means the score of 8 is gone.
  EXPECT_EQ(Str(g, 0) + " " + Str(g, 1) + " " + Str(g, 2), "cancelled t [重开本场作废]");
  EXPECT_EQ(Str(Db().QueryRow("SELECT status FROM session_exam_answers"), 0), "voided");
  // The old terminal row stays but goes back to idle without a start time.
  pg::Row d = Db().QueryRow(
      "SELECT status, exam_started_at IS NULL FROM session_devices WHERE session_id = $1", old);
  EXPECT_EQ(Str(d, 0) + " " + Str(d, 1), "idle t");
  // The event on the old session names the administrator who confirmed, while the event on the new
  // session has the calling proctor as its actor.
  EXPECT_EQ(
      SessionEvents(old, "exam_voided_reopen"),
      (std::vector<json>{
          {{"admin_user_id",
            Db().QueryRow("SELECT id FROM users WHERE username = 'pr_admin'")[0].as<int64_t>()},
           {"slot_id", p_.s1},
           {"exam_group_id", p_.g1},
           {"voided_subs", 2},
           {"voided_ans", 1}}}));
  // The size is asserted first because the next lines index element 0. The true argument is what
  // makes the actor available as __actor.
  ASSERT_EQ(SessionEvents(fresh, "exam_reopened", true).size(), 1u);
  EXPECT_EQ(SessionEvents(fresh, "exam_reopened", true)[0]["old_session_id"], old);
  EXPECT_EQ(SessionEvents(fresh, "exam_reopened", true)[0]["__actor"], proctor_id_);

  // The room now shows the fresh session and lists the old one as voided.
  r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["session"]["id"], fresh);
  EXPECT_EQ(r.Json()["phase"], "pending");
  EXPECT_EQ(r.Json()["session_voided"], false);
  EXPECT_EQ(r.Json()["voided_count"], 1);
  const json v = r.Json()["voided_sessions"][0];
  EXPECT_EQ(v["session_id"], old);
  EXPECT_EQ(v["title"], "第1场 [已作废重开]");
  EXPECT_EQ(v["voided_submissions"], 2);
  EXPECT_EQ(v["voided_answers"], 1);
  EXPECT_TRUE(v.contains("voided_at"));

  // A room whose mapped session carries the marker (its reopen stopped short) shows it voided and
  // refuses to reopen it again.
  Db().Exec("UPDATE sessions SET title = title || ' [已作废重开]' WHERE id = $1", fresh);
  r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["phase"], "voided");
  EXPECT_EQ(r.Json()["slot_phase"], "voided");
  EXPECT_EQ(r.Json()["slot_phase_label"], "已作废");
  EXPECT_EQ(r.Json()["summary"]["phase"], "voided");
  EXPECT_EQ(r.Json()["session_voided"], true);
  r = Post(Reopen(p_.s1), Body("pr_admin", kSeedPassword), proctor_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "当前课次已作废，请刷新后对新课次操作");
}

// Makes the last part of a reopen fail inside the database and checks that the void made before it
// is rolled back too.
TEST_F(ExamProctorApi, AFailedReopenLeavesTheOldSessionWhole) {
  const int64_t old = StartSlot(p_.task, p_.s1, p_.g1);
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", old);
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, 1, 'T1', 'submitted')",
      old);
  // The new session's mapping cannot be written: the reopen fails after the void.
  Db().Exec(
      "CREATE FUNCTION pr_refuse() RETURNS trigger LANGUAGE plpgsql AS"
      " $$BEGIN RAISE EXCEPTION 'mapping refused'; END$$");
  // The trigger is created after StartSlot, since it would refuse the first mapping as well. From
  // here on each insert into the mapping table raises the error.
  Db().Exec(
      "CREATE TRIGGER pr_refuse BEFORE INSERT ON exam_slot_group_sessions"
      " FOR EACH ROW EXECUTE FUNCTION pr_refuse()");
  HttpResult r = Post(Reopen(p_.s1), Body("pr_admin", kSeedPassword), proctor_);
  // The trigger goes before the function it depends on, and both go before the checks, so a failed
  // check cannot leave them behind to break StartSlot in later tests.
  Db().Exec("DROP TRIGGER pr_refuse ON exam_slot_group_sessions");
  Db().Exec("DROP FUNCTION pr_refuse()");
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "reopen failed");
  // The failure is logged, the administrator's password (right or wrong) never.
  EXPECT_EQ(Post(Reopen(p_.s1), Body("pr_admin", "Wr0ng-secret-7"), callers_[2]).status, 403);
  const std::string log = Srv().Log();
  // Finding the database error proves that this log does capture the failure; without it the two
  // searches for passwords could pass on an empty log.
  EXPECT_NE(log.find("mapping refused"), std::string::npos);
  EXPECT_EQ(log.find(kSeedPassword), std::string::npos);
  EXPECT_EQ(log.find("Wr0ng-secret-7"), std::string::npos);
  EXPECT_EQ(Str(Db().QueryRow("SELECT status FROM session_exam_answers"), 0), "submitted");
  EXPECT_EQ(Str(Db().QueryRow("SELECT title FROM sessions WHERE id = $1", old), 0), "第1场");
  EXPECT_EQ(Mapped(p_.s1, p_.g1), old);
  EXPECT_TRUE(SessionEvents(old, "exam_voided_reopen").empty());
  // No second session row remains, so the creation of the new session was undone along with the
  // void.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM sessions")[0].as<int64_t>(), 1);
}

// Reads the room as different callers, with the room left to the assignment, named by group, or
// named by session. Being a proctor or an administrator is not enough by itself.
TEST_F(ExamProctorApi, WhoMayOpenWhichRoom) {
  const int64_t s2 = StartSlot(p_.task, p_.s2, p_.g2);
  const std::string g1 = "?for_group_id=" + std::to_string(p_.g1);
  const std::string g2 = "?for_group_id=" + std::to_string(p_.g2);
  struct Case {
    const char* name;
    std::string path;
    const httpclient::Headers* as;
    int status;
    std::string error;
  };
  const std::string denied = "无权进入该考场：您不是该实验室的监考";
  // An administrator gets 403 while no room is named and 200 once one is. In the case that names
  // g1 with a session of g2, both_ watches both rooms, so the refusal comes from the session not
  // matching the room and not from membership.
  const std::vector<Case> cases = {
      {"id not a number", "/api/v1/exam-tasks/x/proctor-room", &proctor_, 400, "invalid id"},
      {"proctor without assignment", Room(), &loose_, 403, "未分配监考分组"},
      {"administrator without assignment", Room(), &admin_, 403, "未分配监考分组"},
      {"another room's proctor", Room(g1), &other_, 403, denied},
      {"a session of another room", Room("?for_session_id=" + std::to_string(s2)), &proctor_, 403,
       denied},
      {"a session of another room, named with this one",
       Room(g1 + "&for_session_id=" + std::to_string(s2)), &both_, 403, denied},
      {"own room", Room(), &proctor_, 200, ""},
      // A proctor of two rooms opens either, whichever one their assignment resolves to.
      {"second room of a proctor of two", Room(g2), &both_, 200, ""},
      {"first room of a proctor of two", Room(g1), &both_, 200, ""},
      {"administrator naming the room", Room(g2), &admin_, 200, ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(c.path, *c.as);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // Successful cases expect an empty error text, so this check runs for each row of the table.
    EXPECT_EQ(Err(r), c.error) << c.name;
  }
  // The proctor's exam controls take the same membership.
  Db().Exec("UPDATE sessions SET status = 'running', started_at = now() WHERE id = $1", s2);
  // both_ may pause because it watches g2 as well as g1. The resume below comes from proctor_, who
  // watches only g1, and is refused even though the session is now paused.
  EXPECT_EQ(Post("/api/v1/proctor/lessons/" + std::to_string(s2) + "/pause", json::object(), both_)
                .status,
            200);
  HttpResult r =
      Post("/api/v1/proctor/lessons/" + std::to_string(s2) + "/resume", json::object(), proctor_);
  EXPECT_EQ(r.status, 403) << r.body;
}

// Takes one room through three states: no session, pending with a check-in, and running with
// terminal rows. Each stage builds on the rows of the one before, so their order matters.
TEST_F(ExamProctorApi, TheRoomOfAPendingAndOfARunningSession) {
  // Before any session or check-in no slot is current: the room from its seats, "idle".
  HttpResult r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_FALSE(j.contains("session"));
  EXPECT_FALSE(j.contains("slot"));
  EXPECT_EQ(j["phase"], "idle");
  EXPECT_EQ(j["slot_phase_label"], "未开始");
  // All four seats of the lab are listed without a session, and the planned candidate is already
  // named on seat 01, though it counts as empty until the check-in.
  EXPECT_EQ(j["seats"].size(), 4u);
  EXPECT_EQ(j["seats"][0]["student_name"], "张三");
  EXPECT_EQ(j["seats"][0]["occupancy"], "empty");

  const int64_t s = StartSlot(p_.task, p_.s1, p_.g1);
  CheckIn(p_.s1, p_.g1, p_.cand, "01");
  r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  EXPECT_EQ(j["phase"], "pending");
  EXPECT_EQ(j["slot_phase_label"], "等待开考");
  EXPECT_EQ(j["session"]["id"], s);
  EXPECT_EQ(j["slot"]["session_id"], s);
  ASSERT_EQ(j["seats"].size(), 4u);
  std::vector<std::string> seats;
  // Each seat is reduced to one line of number, status, occupancy and check-in, so a single
  // comparison covers all four seats and their order.
  for (const json& seat : j["seats"]) {
    seats.push_back(seat["seat_no"].get<std::string>() + " " + seat["status"].get<std::string>() +
                    " " + seat["occupancy"].get<std::string>() + " " +
                    (seat["checked_in"].get<bool>() ? "in" : "-"));
  }
  EXPECT_EQ(seats, (std::vector<std::string>{"01 idle checked_in in", "02 idle empty -",
                                             "03 idle empty -", "04 idle empty -"}));
  EXPECT_EQ(j["seats"][0]["exam_candidate_id"], p_.cand);
  EXPECT_EQ(j["seats"][0]["student_no"], "S01");
  EXPECT_TRUE(j["seats"][0].contains("checkin_id"));
  EXPECT_EQ(j["summary"]["total_seats"], 4);
  EXPECT_EQ(j["summary"]["checked_in"], 1);
  EXPECT_EQ(j["summary"]["empty"], 3);
  EXPECT_EQ(j["summary"]["status"], "pending");

  // Running: seat 01's terminal row is verified, has answered one of three delivered questions and
  // is offline; seat 02's has handed in. Terminal rows and sheets are what terminals write, so
  // they are written directly.
  Db().Exec(
      "UPDATE sessions SET status = 'running', started_at = now() - interval '10 minutes'"
      " WHERE id = $1",
      s);
  const std::string t1 = TerminalID("pr", "T1");
  // One statement inserts both terminals. Only seat 01 is given a verified candidate, which leads
  // to the summary's verified count of 1.
  Db().Exec(
      "INSERT INTO session_devices (session_id, device_id, seat_no, status, verified_candidate_id)"
      " VALUES ($1, $3, '01', 'running', $2), ($1, 'T2', '02', 'submitted', NULL)",
      s, p_.cand, t1);
  // Of the answer keys only q1 counts as answered: q2 is blank, and version and cursor are not
  // questions. The total of 3 comes from the delivered items and not from the answers.
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, device_id, seat_id, status, answers_json,"
      " delivered_items_json) SELECT $1, $3, id, 'draft',"
      " '{\"version\": 2, \"cursor\": 1, \"q1\": \"A\", \"q2\": \"\"}', '[{}, {}, {}]'"
      " FROM seats WHERE lab_id = $2 AND seat_no = '01'",
      s, p_.lab1, t1);
  r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  j = r.Json();
  EXPECT_EQ(j["phase"], "running");
  const json one = j["seats"][0];
  EXPECT_EQ(one["device_id"], t1);
  EXPECT_EQ(one["verified"], true);
  EXPECT_EQ(one["verified_candidate_name"], "张三");
  EXPECT_EQ(one["answered_count"], 1);
  EXPECT_EQ(one["total_count"], 3);
  EXPECT_EQ(one["occupancy"], "offline");
  // The session started 10 minutes ago, which is at least 600 seconds, and the exam lasts 45
  // minutes, so roughly 2100 seconds remain.
  EXPECT_GE(one["exam_elapsed_seconds"].get<int64_t>(), 600);
  EXPECT_GT(one["remaining_seconds"].get<int64_t>(), 0);
  EXPECT_EQ(j["seats"][1]["occupancy"], "submitted");
  EXPECT_EQ(j["seats"][1]["submitted"], true);
  EXPECT_EQ(j["seats"][1]["remaining_seconds"], 0);
  EXPECT_EQ(j["summary"]["verified"], 1);
  // Seat 01 shows as offline, yet the summary still counts it as testing. Together with one
  // submitted and two empty seats this adds up to the four of the room.
  EXPECT_EQ(j["summary"]["testing"], 1);
  EXPECT_EQ(j["summary"]["submitted"], 1);
  EXPECT_EQ(j["summary"]["empty"], 2);

  // Once its terminal is present the seat is testing.
  const std::string key = "device:online:" + t1;
  Redis().Set(key, "1", std::chrono::seconds(60));
  r = Get(Room(), proctor_);
  // The key is removed before the assertion, which would otherwise leave the test early with the
  // terminal still marked present; the 60-second expiry is a second stop.
  Redis().Del(key);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seats"][0]["online"], true);
  EXPECT_EQ(r.Json()["seats"][0]["occupancy"], "testing");
  EXPECT_EQ(r.Json()["summary"]["online"], 1);
  EXPECT_EQ(r.Json()["summary"]["testing"], 1);
}

TEST_F(ExamProctorApi, VenuesOfASlot) {
  const int64_t s = StartSlot(p_.task, p_.s1, p_.g1);
  CheckIn(p_.s1, p_.g1, p_.cand, "01");
  const std::string venues = ItemPath("exam-tasks", p_.task, "/proctor-venues");
  // A slot belongs to one group here, so naming slot 1 narrows the list to g1 and adds its session
  // and check-in count.
  HttpResult r = Get(venues + "?slot_id=" + std::to_string(p_.s1), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 1u) << r.body;
  EXPECT_EQ(items[0]["exam_group_id"], p_.g1);
  EXPECT_EQ(items[0]["lab_name"], "化学一室");
  EXPECT_EQ(items[0]["allowed"], true);
  EXPECT_EQ(items[0]["proctor_role"], "chief");
  EXPECT_EQ(items[0]["session_id"], s);
  EXPECT_EQ(items[0]["session_status"], "pending");
  EXPECT_EQ(items[0]["checkin_count"], 1);

  // Without a slot every room with its permission; the administrator may open all.
  r = Get(venues, other_);
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.Json()["items"].size(), 2u);
  // The first item is g1, which other_ does not watch, and the second is g2, which it does. The
  // list keeps rooms the caller may not open and marks them as not allowed.
  EXPECT_EQ(r.Json()["items"][0]["allowed"], false);
  EXPECT_EQ(r.Json()["items"][1]["allowed"], true);
  // Slot 1 does have a session at this point, but a request without a slot does not report one.
  EXPECT_FALSE(r.Json()["items"][0].contains("session_id"));
  r = Get(venues, admin_);
  EXPECT_EQ(r.Json()["items"][0]["allowed"], true);
  // The administrator is allowed by role and has no proctor assignment on the room, so there is no
  // proctor role to show.
  EXPECT_FALSE(r.Json()["items"][0].contains("proctor_role"));

  const int64_t other_task =
      Id(Post("/api/v1/exam-tasks", {{"name", "另一场"}, {"duration_minutes", 30}}));
  // The slot exists but belongs to the other task, so this checks the pairing of task and slot and
  // not a missing id.
  r = Get(ItemPath("exam-tasks", other_task, "/proctor-venues?slot_id=" + std::to_string(p_.s1)),
          proctor_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "slot mismatch");
  r = Get("/api/v1/exam-tasks/x/proctor-venues", proctor_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid id");
}

TEST_F(ExamProctorApi, APracticalRoomHandsInItsSeatedSeatsWithTheirRecordings) {
  const int64_t exp = SeedExperiment(Store());
  // The task is switched to practical before its slot is started, so the session is made under the
  // practical settings.
  Db().Exec(
      "UPDATE exam_tasks SET runtime_mode = 'practical', experiment_id = $2,"
      " recording_enabled = true WHERE id = $1",
      p_.task, exp);
  CheckIn(p_.s1, p_.g1, p_.cand, "01");
  const int64_t s = StartSlot(p_.task, p_.s1, p_.g1);
  ASSERT_GT(s, 0);
  // The camera sources and the recorder's finished rows are what room setup and the recorder
  // write; seat 02 is filmed too but holds nobody.
  Db().Exec("UPDATE sessions SET status = 'running', started_at = now() WHERE id = $1", s);
  // Seats 01 and 02 each get a top camera, but only seat 01 has a check-in. Seat 02 is the
  // control: footage alone must not lead to a submission.
  Db().Exec(
      "INSERT INTO seat_video_sources (seat_id, role, source_type, usb_device_key, enabled)"
      " SELECT id, 'top', 'usb', 'cam-' || seat_no, true FROM seats WHERE lab_id = $1 AND seat_no "
      "IN ('01', '02')",
      p_.lab1);
  Db().Exec(
      "INSERT INTO session_recordings (session_id, seat_id, role, bucket, object_key, status,"
      " size_bytes) SELECT $1, id, 'top', 'videos', 'rec-' || seat_no || '.mp4', 'completed', 10"
      " FROM seats WHERE lab_id = $2 AND seat_no IN ('01', '02')",
      s, p_.lab1);

  HttpResult r = Get(Room(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  json seats = r.Json()["seats"];
  // No terminal row exists in this test, so the seat counts as testing from its check-in in a
  // running practical session.
  EXPECT_EQ(seats[0]["occupancy"], "testing");
  EXPECT_EQ(seats[0]["recording_status"], "completed");
  EXPECT_EQ(seats[0]["recording_roles"], json::array({"top"}));
  // A practical room previews its seats' cameras (no media server here: addresses left empty).
  ASSERT_EQ(seats[0]["preview_urls"].size(), 1u) << seats[0];
  EXPECT_EQ(seats[0]["preview_urls"][0]["role"], "top");
  EXPECT_EQ(seats[1]["occupancy"], "empty");

  const std::string force = "/api/v1/proctor/lessons/" + std::to_string(s) + "/force-submit";
  // The second round repeats the hand-in on a seat that already has its submission. It must again
  // report one seat and leave the same single row, so a duplicate submission or file would show as
  // an extra entry.
  for (int round = 0; round < 2; ++round) {
    r = Post(force, json::object(), proctor_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["forced_count"], 1) << round;
    std::vector<std::string> handed;
    // The LEFT JOIN keeps a submission that has no file; its joined text would be NULL and show as
    // "<null>" instead of dropping out unnoticed. COALESCE turns a missing candidate into 0, so
    // that alone does not blank the whole line.
    for (const auto& row : Db().Query(
             "SELECT sub.device_id || ' ' || sub.status || ' ' || COALESCE(sub.exam_candidate_id, "
             "0)"
             " || ' ' || f.file_role || ' ' || f.object_key FROM submissions sub"
             " LEFT JOIN submission_files f ON f.submission_id = sub.id WHERE sub.session_id = $1",
             s)) {
      handed.push_back(Str(row, 0));
    }
    EXPECT_EQ(handed,
              (std::vector<std::string>{"live-seat:01 submitted " + std::to_string(p_.cand) +
                                        " video_main rec-01.mp4"}))
        << round;
  }
  r = Get(Room(), proctor_);
  EXPECT_EQ(r.Json()["seats"][0]["occupancy"], "submitted");
  EXPECT_EQ(r.Json()["summary"]["submitted"], 1);

  // The end of the exam packages the same way: the seated seat with its recording, nobody else.
  Db().Exec("DELETE FROM submission_files");
  Db().Exec("DELETE FROM submissions");
  r = Post("/api/v1/proctor/lessons/" + std::to_string(s) + "/end", json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The inner join returns only submissions that have a file, so the size of 1 fails both when the
  // recording is not attached and when a second seat is packaged.
  pg::Result after = Db().Query(
      "SELECT sub.device_id || ' ' || sub.status || ' ' || f.file_role FROM submissions sub"
      " JOIN submission_files f ON f.submission_id = sub.id WHERE sub.session_id = $1",
      s);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(Str(after[0], 0), "live-seat:01 submitted video_main");
}

}  // namespace
}  // namespace orvella::testing
