// The proctor's routes of a running exam over HTTP: the scope check (granted, refused, not found,
// voided) in front of start, end, pause, resume and extend; the forced hand-in of a whole exam
// (teacher and proctor), of one seat, and a seat's retake.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Each test sets up its state with direct SQL, acts through the HTTP routes, then checks the
// answer, the table rows and the session's event log. The server and the staff accounts last for
// the whole suite, while labs, task, groups, sessions and submissions are rebuilt for each test.
class ProctorRoutes : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    // The accounts are made once and SetUp does not delete them. Only the proctors that assignment
    // rows or event checks refer to need their user id, so the other two are seeded for their
    // request headers alone.
    proctor_a_ = SeedStaff("proctor_a", "proctor", &proctor_a_id_);
    proctor_b_ = SeedStaff("proctor_b", "proctor", &proctor_b_id_);
    proctor_d_ = SeedStaff("proctor_dispatched", "proctor", &proctor_d_id_);
    proctor_none_ = SeedStaff("proctor_none", "proctor");
    exam_staff_ = SeedStaff("proctor_exam_staff", "exam_staff");
  }
  void SetUp() override {
    // Rows that name others go first: check-ins before slots and candidates, slots and submissions
    // before sessions, and sessions and seats before labs. A new table that names one of these
    // belongs ahead of it in the list.
    DeleteRows({"exam_checkins", "exam_task_dispatches", "exam_group_proctors",
                "exam_slot_group_sessions", "exam_slots", "exam_candidates", "exam_groups",
                "exam_tasks", "session_exam_answers", "submission_files", "submissions",
                "session_events", "session_devices", "sessions", "seats", "labs"});
    lab_ = SeedLab(Store(), "物理一室");
    lab_b_ = SeedLab(Store(), "物理二室");
    // The task has to exist before the groups, because Group() reads task_, and the groups before
    // the proctor rows, which carry their ids.
    task_ = Db().QueryRow("INSERT INTO exam_tasks (name) VALUES ('中考实操') RETURNING id")[0]
                .as<int64_t>();
    group_a_ = Group(lab_);
    group_b_ = Group(lab_b_);
    // Proctor A gets the first group and proctor B the second, so each is a stranger to the
    // other's sessions. proctor_none_ appears in no assignment or dispatch row, which makes it the
    // case of the right role without any scope.
    Db().Exec(
        "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
        " VALUES ($1, $2, $3), ($1, $4, $5)",
        task_, group_a_, proctor_a_id_, group_b_, proctor_b_id_);
    // The dispatch names the group the dispatched proctor works in.
    Db().Exec(
        "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, exam_group_id)"
        " VALUES ($1, 'proctor', $2, $3)",
        task_, proctor_d_id_, group_a_);
  }

  // All groups share the name 'G' and differ only by lab and id, so tests tell them apart by the
  // returned id.
  int64_t Group(int64_t lab) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_groups (exam_task_id, name, lab_id) VALUES ($1, 'G', $2)"
            " RETURNING id",
            task_, lab)[0]
        .as<int64_t>();
  }
  // An exam session of a room group's slot, recorded through the mapping (or only in the slot's
  // own column), running for 10 of its 20 minutes unless pending. Sessions and their terminal
  // rows are written straight: no start writes past times or rows of candidates' terminals.
  int64_t ExamSession(int64_t group, const std::string& status = "running", bool mapped = true,
                      const std::string& title = "第一场",
                      const std::string& mode = "experimental") {
    // The room follows from the group: group_a_ sits in lab_, and any other id falls to lab_b_. A
    // third group would need its own branch here.
    const int64_t lab = group == group_a_ ? lab_ : lab_b_;
    // A pending session has no start time. Every other status, finished included, gets a start ten
    // minutes back, which leaves ten of the twenty minutes, so a running exam does not reach its
    // end during a test.
    const int64_t id =
        Db().QueryRow(
                "INSERT INTO sessions (session_type, status, title, lab_id, duration_minutes,"
                " runtime_mode, started_at) VALUES ('exam', $1, $2, $3, 20, $4,"
                " CASE WHEN $1 = 'pending' THEN NULL ELSE now() - interval '10 minutes' END)"
                " RETURNING id",
                status, title, lab, mode)[0]
            .as<int64_t>();
    // The slot needs the session's id, so it is written second. With mapped set, its own session
    // column stays NULL and the mapping row is the only link; otherwise the column is the only
    // link. slot_ is overwritten by each call and names the slot of the latest session, so rows
    // that use it must be written before the next ExamSession().
    slot_ = Db().QueryRow(
                    "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
                    " VALUES ($1, $2, 1, $3) RETURNING id",
                    task_, group, mapped ? std::optional<int64_t>() : std::optional(id))[0]
                .as<int64_t>();
    if (mapped) {
      Db().Exec(
          "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
          " VALUES ($1, $2, $3)",
          slot_, group, id);
    }
    return id;
  }
  // The lesson is running, like the exams beside it, so a route that refuses it does so for its
  // type and not for its status.
  int64_t LessonSession() const {
    return Db()
        .QueryRow(
            "INSERT INTO sessions (session_type, status, title, lab_id, started_at)"
            " VALUES ('lesson', 'running', '课', $1, now()) RETURNING id",
            lab_)[0]
        .as<int64_t>();
  }
  // A terminal's row in the session, with the candidate verified on it when given.
  void Seat(int64_t session, const std::string& device, const std::string& seat_no,
            std::optional<int64_t> candidate = std::nullopt, std::optional<int64_t> seat_id = {}) {
    // The row is 'running' with a start time whatever the session's status, so a test can see a
    // hand-in or a retake change it. An empty device string makes a seat row without a terminal.
    // Candidate and seat id stay NULL unless given.
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_no, status,"
        " verified_candidate_id, seat_id, exam_started_at)"
        " VALUES ($1, $2, $3, 'running', $4, $5, now())",
        session, device, seat_no, candidate, seat_id);
  }
  int64_t Submission(int64_t session, const std::string& device, const std::string& status,
                     const std::string& seat_no = "") {
    // Anything past 'uploading' counts as handed in an hour ago, far enough back that a hand-in
    // stamping the row again would visibly change the time. The candidate column is left NULL, so
    // a candidate found there later was filled in by the route.
    return Db()
        .QueryRow(
            "INSERT INTO submissions (session_id, device_id, seat_no, status, submitted_at)"
            " VALUES ($1, $2, $3, $4, CASE WHEN $4 = 'uploading' THEN NULL"
            " ELSE now() - interval '1 hour' END) RETURNING id",
            session, device, seat_no, status)[0]
        .as<int64_t>();
  }
  // The candidate belongs to the task only, with no group or slot. What ties it to a session is
  // the caller's work: a verified terminal row or a check-in.
  int64_t Candidate(const std::string& name, const std::string& seat_no) const {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, name, seat_no) VALUES ($1, $2, $3)"
            " RETURNING id",
            task_, name, seat_no)[0]
        .as<int64_t>();
  }
  std::string Status(const std::string& table, const std::string& where) const {
    pg::Result r = Db().Query("SELECT status FROM " + table + " WHERE " + where);
    return r.empty() ? "<none>" : r[0][0].as<std::string>();
  }
  static std::string ProctorPath(int64_t id, const std::string& action) {
    return "/api/v1/proctor/lessons/" + std::to_string(id) + "/" + action;
  }
  // Keeps the order in which the route lists the events, which the tests compare as a sequence.
  // The result starts as an array, so an empty log equals json::array() and not null.
  static json EventTypes(int64_t id) {
    json out = json::array();
    const json events = Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json()["items"];
    for (const auto& e : events) out.push_back(e["event_type"]);
    return out;
  }
  // The log must hold at least one event, since back() has no meaning on an empty array. Call it
  // after an action that is known to be recorded.
  static json LastEvent(int64_t id) {
    return Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json()["items"].back();
  }

  int64_t lab_ = 0, lab_b_ = 0, task_ = 0, group_a_ = 0, group_b_ = 0, slot_ = 0;
  // These are static because SetUpTestSuite runs once, before any fixture object exists. The ids
  // above are plain members, since gtest builds a new fixture for each test and SetUp fills them
  // again.
  static inline httpclient::Headers proctor_a_, proctor_b_, proctor_d_, proctor_none_, exam_staff_;
  static inline int64_t proctor_a_id_ = 0, proctor_b_id_ = 0, proctor_d_id_ = 0;
};

// Extend serves as the probe because a granted call leaves a count behind: each success adds one
// minute, so the total tells how many calls got through the check.
TEST_F(ProctorRoutes, ScopeCheckGrantsOnlyTheSessionsProctors) {
  const int64_t a = ExamSession(group_a_);
  const int64_t slot_only = ExamSession(group_a_, "running", /*mapped=*/false);
  // Session 0 is a marker for the path with a non-numeric id, not a session to look up. The two
  // kinds of 403 have different texts, which shows whether the role guard or the scope check
  // refused. A lesson, a missing session and a bad id all give the same 404.
  const struct {
    const char* who;
    int64_t session;
    const httpclient::Headers* as;
    int status;
    std::string error;  // empty: granted
  } cases[] = {
      {"admin", a, &admin_, 200, ""},
      {"exam_staff", a, &exam_staff_, 200, ""},
      {"proctor of the group", a, &proctor_a_, 200, ""},
      {"proctor through the dispatch", a, &proctor_d_, 200, ""},
      {"slot column only", slot_only, &proctor_a_, 200, ""},
      {"proctor of another group", a, &proctor_b_, 403, "无权操作本场考试：请确认您是本场监考"},
      {"proctor without assignment", a, &proctor_none_, 403,
       "无权操作本场考试：请确认您是本场监考"},
      {"teacher (role guard)", a, &teacher_, 403, "permission denied"},
      {"lesson session", LessonSession(), &admin_, 404, "课次不存在或已结束"},
      {"missing session", 999999, &admin_, 404, "课次不存在或已结束"},
      {"unparsable id", 0, &admin_, 404, "课次不存在或已结束"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.who);
    const std::string path =
        t.session == 0 ? "/api/v1/proctor/lessons/abc/extend" : ProctorPath(t.session, "extend");
    HttpResult r = Post(path, {{"extra_minutes", 1}}, *t.as);
    EXPECT_EQ(r.status, t.status) << r.body;
    if (t.error.empty()) {
      EXPECT_EQ(r.Json()["id"], t.session);
    } else {
      EXPECT_EQ(Err(r), t.error);
    }
  }
  // Four extensions went through on the mapped session, one on the slot's own.
  EXPECT_EQ(
      Db().QueryRow("SELECT exam_extended_minutes FROM sessions WHERE id = $1", a)[0].as<int>(), 4);
  // The dispatched proctor's call was the last one granted on this session. The refused calls that
  // came later in the table have therefore added no event to its log.
  EXPECT_EQ(LastEvent(a)["actor_user_id"], proctor_d_id_);
}

TEST_F(ProctorRoutes, VoidedSessionIsRefusedOnEveryProctorRoute) {
  // A session counts as voided by either of two signs, tested apart: the marker in its title, or
  // an 'exam_voided_reopen' event in its log. The second session keeps the ordinary title, so only
  // the event can cause its refusal.
  const int64_t by_title = ExamSession(group_a_, "running", true, "第一场 [已作废重开]");
  const int64_t by_event = ExamSession(group_b_);
  Db().Exec("INSERT INTO session_events (session_id, event_type) VALUES ($1, 'exam_voided_reopen')",
            by_event);
  for (int64_t id : {by_title, by_event}) {
    // One body serves all eight actions: extend finds its minutes and the seat actions their seat.
    // Starting a running exam or resuming one that is not paused would be refused anyway, so the
    // text is compared as well, to show that the voided check answered first.
    for (const std::string action : {"start", "end", "pause", "resume", "extend", "force-submit",
                                     "force-submit-seat", "allow-seat-retake"}) {
      SCOPED_TRACE(std::to_string(id) + " " + action);
      HttpResult r = Post(ProctorPath(id, action), {{"extra_minutes", 5}, {"seat_no", "01"}});
      EXPECT_EQ(r.status, 409) << r.body;
      EXPECT_EQ(Err(r), "该课次已作废重开，不能再进行任何监考操作");
    }
  }
  // "end" was among the refused actions, so a session still running shows that the refusal came
  // before any change.
  EXPECT_EQ(Status("sessions", "id = " + std::to_string(by_title)), "running");
}

TEST_F(ProctorRoutes, ProctorRunsTheExamFromStartToEnd) {
  const int64_t id = ExamSession(group_a_, "pending");
  HttpResult r = Post(ProctorPath(id, "start"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "running");
  r = Post(ProctorPath(id, "pause"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["is_paused"], true);
  r = Post(ProctorPath(id, "resume"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["is_paused"], false);
  // The ordinary handler's own refusals come after the check.
  r = Post(ProctorPath(id, "extend"), {{"extra_minutes", 121}}, proctor_a_);
  // The refused extension changes nothing: the exam can still be ended below, and no extension
  // appears in the event list at the end.
  EXPECT_EQ(r.status, 400) << r.body;
  r = Post(ProctorPath(id, "end"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "finished");
  r = Post(ProctorPath(id, "pause"), json::object(), proctor_a_);
  // The proctor still passes the scope check on a finished exam. The 409 comes from the status
  // rule behind it, not from the 403 or 404 of the check.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "invalid session status for operation");
  // Exactly four entries, in the order of the calls. Neither the extension of 121 minutes nor the
  // pause after the end left one.
  EXPECT_EQ(EventTypes(id),
            json({"session_started", "exam_pause", "exam_resume", "session_ended"}));
}

// The three seats cover the three states a hand-in can meet: T1 still uploading, T2 already
// submitted, T3 reviewed. Only T1 is open, which gives a forced_count of 1.
TEST_F(ProctorRoutes, ForceSubmitOfAWholeExam) {
  const int64_t id = ExamSession(group_a_);
  Seat(id, "T1", "01");
  Seat(id, "T2", "02");
  Seat(id, "T3", "03");
  Submission(id, "T1", "uploading", "01");
  const int64_t done = Submission(id, "T2", "submitted", "02");
  Submission(id, "T3", "reviewed", "03");
  // Read as text so the comparison is exact. The helper dated this hand-in an hour back, so a
  // second stamp by the forced hand-in would show.
  const std::string before =
      Db().QueryRow("SELECT submitted_at::text FROM submissions WHERE id = $1", done)[0]
          .as<std::string>();

  HttpResult r =
      Post("/api/v1/lessons/" + std::to_string(id) + "/force-submit", json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Open work is handed in; reviewed work keeps its review.
  EXPECT_EQ(r.Json(), json({{"ok", true}, {"forced_count", 1}}));
  EXPECT_EQ(Status("submissions", "device_id = 'T1'"), "submitted");
  EXPECT_EQ(Status("submissions", "device_id = 'T3'"), "reviewed");
  EXPECT_EQ(Db().QueryRow("SELECT submitted_at::text FROM submissions WHERE id = $1", done)[0]
                .as<std::string>(),
            before);
  // The terminal rows follow a rule of their own: all three become 'submitted', T3 included,
  // although its submission stays 'reviewed' and only one submission was counted.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_devices WHERE session_id = $1"
                          " AND status = 'submitted'",
                          id)[0]
                .as<int>(),
            3);
  // The session keeps running; a second hand-in finds nothing open. The proctor's route too.
  EXPECT_EQ(Status("sessions", "id = " + std::to_string(id)), "running");
  r = Post(ProctorPath(id, "force-submit"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["forced_count"], 0);
  // A hand-in that finds nothing open is still logged, with a count of 0.
  EXPECT_EQ(LastEvent(id)["payload_json"], json({{"count", 0}}));
  EXPECT_EQ(LastEvent(id)["event_type"], "exam_force_submit");

  // Three ways to miss "running exam": an exam not yet started, one already over, and a lesson
  // that is running. The route gives one answer for all of them.
  for (int64_t other :
       {ExamSession(group_a_, "pending"), ExamSession(group_a_, "finished"), LessonSession()}) {
    r = Post("/api/v1/lessons/" + std::to_string(other) + "/force-submit", json::object(),
             teacher_);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(Err(r), "session not running exam");
  }
  // The teacher's route has its own text for a missing session, unlike the proctor routes, where
  // the scope check answers.
  r = Post("/api/v1/lessons/999999/force-submit", json::object(), teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

// In a practical exam the check-ins decide which seats are handed in, not the terminals. Seat 01
// has a check-in and open work, 02 a check-in but neither terminal nor submission, and 03 open
// work without a check-in. The count is 2: T1's submission and one created for seat 02.
TEST_F(ProctorRoutes, ForceSubmitOfAPracticalExamHandsInTheSeatedSeats) {
  const int64_t id = ExamSession(group_a_, "running", true, "实操", "practical");
  SeedSeat(Store(), lab_, "01");
  SeedSeat(Store(), lab_, "02");
  SeedSeat(Store(), lab_, "03");
  const int64_t c1 = Candidate("张三", "01");
  const int64_t c2 = Candidate("李四", "02");
  // The check-ins hang on slot_, which still names the slot of the session made above. No other
  // session may be created in between.
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no, checked_in_at)"
      " VALUES ($1, $2, $3, $4, '01', now() - interval '2 minutes'),"
      "        ($1, $2, $3, $5, '02', now() - interval '1 minute')",
      task_, slot_, group_a_, c1, c2);
  Seat(id, "T1", "01");
  Submission(id, "T1", "uploading", "01");
  Seat(id, "T3", "03");  // nobody seated at 03
  Submission(id, "T3", "uploading", "03");

  HttpResult r = Post(ProctorPath(id, "force-submit"), json::object(), proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["forced_count"], 2);
  pg::Result rows = Db().Query(
      "SELECT device_id, status, exam_candidate_id FROM submissions WHERE session_id = $1"
      " ORDER BY seat_no",
      id);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].as<std::string>(), "T1");
  EXPECT_EQ(rows[0][1].as<std::string>(), "submitted");
  // The helper wrote this submission without a candidate, so the hand-in took c1 from the check-in
  // at seat 01.
  EXPECT_EQ(rows[0][2].as<int64_t>(), c1);
  // A seat without a terminal gets a submission under a made-up device id, "live-seat:" followed
  // by the seat number.
  EXPECT_EQ(rows[1][0].as<std::string>(), "live-seat:02");
  EXPECT_EQ(rows[1][1].as<std::string>(), "submitted");
  EXPECT_EQ(rows[1][2].as<int64_t>(), c2);
  EXPECT_EQ(rows[2][1].as<std::string>(), "uploading");  // not a seated seat

  // A seated seat whose work was reviewed stops the packaging: 500, the seats before stay.
  Db().Exec("UPDATE submissions SET status = 'reviewed' WHERE device_id = 'live-seat:02'");
  // T1 is opened again so that the failing call has something to do before it reaches seat 02.
  // Finding it 'submitted' after the 500 shows that the seats are not handed in as one
  // all-or-nothing step.
  Db().Exec("UPDATE submissions SET status = 'uploading' WHERE device_id = 'T1'");
  r = Post(ProctorPath(id, "force-submit"), json::object(), proctor_a_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "force submit failed");
  EXPECT_EQ(Status("submissions", "device_id = 'T1'"), "submitted");
}

// T1 has a verified candidate and a draft answer sheet but no submission, so its hand-in must
// create one. T2 has an open submission and no candidate, so its hand-in must close the existing
// one.
TEST_F(ProctorRoutes, ForceSubmitOfOneSeat) {
  const int64_t id = ExamSession(group_a_);
  const int64_t seat = SeedSeat(Store(), lab_, "01");
  const int64_t cand = Candidate("王五", "01");
  Seat(id, "T1", "01", cand, seat);
  Seat(id, "T2", "02");
  Submission(id, "T2", "uploading", "02");
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, 'T1', 'draft')",
      id, seat);

  // By terminal: its answer sheet, its row and a new submission for its verified candidate.
  HttpResult r = Post(ProctorPath(id, "force-submit-seat"), {{"device_id", "T1"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true}}));
  EXPECT_EQ(Status("session_exam_answers", "device_id = 'T1'"), "submitted");
  EXPECT_EQ(Status("session_devices", "device_id = 'T1'"), "submitted");
  pg::Row sub = Db().QueryRow(
      "SELECT status, exam_candidate_id, seat_no FROM submissions WHERE device_id = 'T1'");
  EXPECT_EQ(sub[0].as<std::string>(), "submitted");
  EXPECT_EQ(sub[1].as<int64_t>(), cand);
  EXPECT_EQ(sub[2].as<std::string>(), "01");
  // Twice leaves one submission.
  ASSERT_EQ(Post(ProctorPath(id, "force-submit-seat"), {{"device_id", "T1"}}, proctor_a_).status,
            200);
  // The second call finds the submission that the first one created and adds no other, so a
  // repeated request is harmless to the count.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submissions WHERE device_id = 'T1'")[0].as<int>(),
            1);

  // By seat number, the seat's terminal.
  r = Post(ProctorPath(id, "force-submit-seat"), {{"seat_no", "02"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Status("submissions", "device_id = 'T2'"), "submitted");
  // The request named only the seat. The event holds the terminal too, so the log shows which
  // device the seat number led to.
  EXPECT_EQ(LastEvent(id)["payload_json"], json({{"device_id", "T2"}, {"seat_no", "02"}}));

  // A seat without a terminal: its placeholder submission, handed in.
  r = Post(ProctorPath(id, "force-submit-seat"), {{"seat_no", "07"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Nothing in this test creates a seat 07, and the hand-in goes through all the same. An unknown
  // seat number gets a placeholder, whereas an unknown device id is refused with 404 below.
  EXPECT_EQ(Status("submissions", "device_id = 'live-seat:07'"), "submitted");
  EXPECT_EQ(LastEvent(id)["payload_json"],
            json({{"device_id", "live-seat:07"}, {"seat_no", "07"}}));

  // Empty strings count as not given, so two of them are answered like an empty object. A value of
  // the wrong type fails earlier, when the body is read, and gets a different text.
  const struct {
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {{{"device_id", "T9"}}, 404, "seat device not found"},
      {{{"device_id", ""}, {"seat_no", ""}}, 400, "device_id or seat_no required"},
      {json::object(), 400, "device_id or seat_no required"},
      {{{"device_id", 5}}, 400, "invalid body"},
  };
  for (const auto& t : refusals) {
    SCOPED_TRACE(t.body.dump());
    r = Post(ProctorPath(id, "force-submit-seat"), t.body, proctor_a_);
    EXPECT_EQ(r.status, t.status) << r.body;
    EXPECT_EQ(Err(r), t.error);
  }
  // The 404 for the unknown terminal came before any write: no submission was left under its id.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submissions WHERE device_id = 'T9'")[0].as<int>(),
            0);
  // Sent raw because Post() takes a JSON value and could not carry a body that fails to parse.
  r = SendRaw("POST", ProctorPath(id, "force-submit-seat"), "not json", "application/json",
              proctor_a_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid body");

  const int64_t pending = ExamSession(group_a_, "pending");
  // T1 has no row in this pending session, yet the answer is 409 and not 404: the session's status
  // is checked before the seat is looked up.
  r = Post(ProctorPath(pending, "force-submit-seat"), {{"device_id", "T1"}}, proctor_a_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "session not running exam");
  // Another group's proctor never gets that far.
  r = Post(ProctorPath(id, "force-submit-seat"), {{"device_id", "T1"}}, proctor_b_);
  EXPECT_EQ(r.status, 403);
}

// The seat starts with one of everything a retake has to clear: a submission with a file, an
// answer sheet, a verified candidate and a start time.
TEST_F(ProctorRoutes, SeatRetakeVoidsTheSeatsWork) {
  const int64_t id = ExamSession(group_a_);
  const int64_t seat = SeedSeat(Store(), lab_, "01");
  const int64_t cand = Candidate("赵六", "01");
  Seat(id, "T1", "01", cand, seat);
  const int64_t sub = Submission(id, "T1", "submitted", "01");
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
      " VALUES ($1, 'answer_card', 'b', 'k')",
      sub);
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, 'T1', 'submitted')",
      id, seat);

  HttpResult r = Post(ProctorPath(id, "allow-seat-retake"),
                      {{"seat_no", "01"}, {"reason", "设备故障"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true},
                            {"seat_no", "01"},
                            {"device_id", "T1"},
                            {"voided_answers", 1},
                            {"voided_submissions", 1}}));
  // Voided work is deleted, not marked: the submission, its file row and the answer sheet are all
  // gone from their tables.
  EXPECT_EQ(
      Db().QueryRow("SELECT count(*) FROM submissions WHERE session_id = $1", id)[0].as<int>(), 0);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submission_files")[0].as<int>(), 0);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_exam_answers")[0].as<int>(), 0);
  // The NULL tests are done in SQL, so each column read back holds a value. The seat is idle with
  // no candidate and no start time, and its personal timing flag is set, so the retake does not
  // run on the session's common time.
  pg::Row row = Db().QueryRow(
      "SELECT status, verified_candidate_id IS NULL, exam_started_at IS NULL, exam_personal_timing"
      " FROM session_devices WHERE device_id = 'T1'");
  EXPECT_EQ(row[0].as<std::string>(), "idle");
  EXPECT_TRUE(row[1].as<bool>());
  EXPECT_TRUE(row[2].as<bool>());
  EXPECT_TRUE(row[3].as<bool>());

  json events = Get("/api/v1/lessons/" + std::to_string(id) + "/events").Json()["items"];
  // The size is asserted first because the checks below index into the list. The first event keeps
  // the state before the retake, the second its outcome.
  ASSERT_EQ(events.size(), 2u) << events;
  EXPECT_EQ(events[0]["event_type"], "exam_seat_retake");
  // The submission row no longer exists, so this event is where its id and status can still be
  // found. The same goes for the candidate and start time cleared from the terminal's row.
  EXPECT_EQ(events[0]["payload_json"]["submission_id"], sub);
  EXPECT_EQ(events[0]["payload_json"]["submission_status"], "submitted");
  EXPECT_EQ(events[0]["payload_json"]["answer_status"], "submitted");
  EXPECT_EQ(events[0]["payload_json"]["verified_candidate"], cand);
  EXPECT_EQ(events[0]["payload_json"]["actor_user_id"], proctor_a_id_);
  EXPECT_TRUE(events[0]["payload_json"]["exam_started_at"].is_string());
  EXPECT_EQ(events[1]["event_type"], "exam_seat_retake_done");
  EXPECT_EQ(events[1]["payload_json"], json({{"device_id", "T1"},
                                             {"seat_no", "01"},
                                             {"voided_answers", 1},
                                             {"voided_submissions", 1},
                                             {"reason", "设备故障"}}));

  // Again, by terminal: nothing left to void, the seat is reset all the same.
  r = Post(ProctorPath(id, "allow-seat-retake"), {{"device_id", "T1"}}, proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The counts are of rows actually removed, so a repeated retake gives zeros and still answers
  // 200.
  EXPECT_EQ(r.Json()["voided_answers"], 0);
  EXPECT_EQ(r.Json()["voided_submissions"], 0);
}

TEST_F(ProctorRoutes, SeatRetakeRefusals) {
  const int64_t running = ExamSession(group_a_);
  // An empty device id stands for the missing terminal. Seat 05 is found, which leads to the 400
  // below, while seat 09 has no row at all and leads to the 404.
  Seat(running, "", "05");  // a seat row without terminal
  const int64_t pending = ExamSession(group_a_, "pending");
  Seat(pending, "T1", "01");
  const int64_t finished = ExamSession(group_a_, "finished");

  // A pending exam is open for a retake.
  HttpResult r = Post(ProctorPath(pending, "allow-seat-retake"), {{"seat_no", "01"}});
  // This retake goes to the pending session, so its events stay out of the running session's log,
  // which has to be empty at the end.
  ASSERT_EQ(r.status, 200) << r.body;

  // The finished exam has no seat 01, yet it answers 409, so the status is checked before the
  // seat. A seat number of one blank counts as empty. An unknown seat is a 404 here, since a
  // retake makes no placeholder the way the forced hand-in does.
  const struct {
    const char* name;
    int64_t session;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"finished exam", finished, {{"seat_no", "01"}}, 409, "session is not open for retake"},
      {"unknown seat", running, {{"seat_no", "09"}}, 404, "seat device not found"},
      {"seat without terminal", running, {{"seat_no", "05"}}, 400, "seat has no bound device"},
      {"nothing named",
       running,
       {{"seat_no", " "}, {"device_id", ""}},
       400,
       "seat_no or device_id required"},
      {"body not bound", running, {{"seat_no", 1}}, 400, "invalid body"},
      {"missing session", 999999, {{"seat_no", "01"}}, 404, "课次不存在或已结束"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    r = Post(ProctorPath(t.session, "allow-seat-retake"), t.body);
    EXPECT_EQ(r.status, t.status) << r.body;
    EXPECT_EQ(Err(r), t.error);
  }
  // Refused retakes write nothing, not even the audit event.
  EXPECT_EQ(EventTypes(running), json::array());
}

TEST_F(ProctorRoutes, AFailedRetakeAnswersTheRouteText) {
  // A failed statement of the retake answers the route's 500 text, never the statement's own
  // message, and its transaction leaves the seat's work and the log as they were.
  const int64_t id = ExamSession(group_a_);
  // A terminal row with neither candidate nor seat id is enough, because the retake finds it by
  // seat number.
  Seat(id, "T1", "01");
  const int64_t sub = Submission(id, "T1", "submitted", "01");
  {
    // Resetting the terminal's row is an UPDATE of session_devices, so the failure strikes inside
    // the retake. The block keeps it to this one request.
    FailingWrites fail(Db(), "session_devices", "UPDATE");
    HttpResult r = Post(ProctorPath(id, "allow-seat-retake"), {{"seat_no", "01"}}, proctor_a_);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), "lookup session failed");
  }
  EXPECT_EQ(Status("submissions", "id = " + std::to_string(sub)), "submitted");
  EXPECT_EQ(Status("session_devices", "device_id = 'T1'"), "running");
  EXPECT_EQ(EventTypes(id), json::array());
}

}  // namespace
}  // namespace orvella::testing
