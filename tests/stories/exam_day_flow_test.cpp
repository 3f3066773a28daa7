// One exam day from the confirmation to the retake, over HTTP, the way the exam office, the
// proctor and the seat terminals meet it: the confirmed schedule's session starts on its own at
// the slot's start, the terminals see that a candidate must log in, candidates log in by
// account (or are confirmed by the proctor), receive the paper without its answer key, save and
// hand in; the proctor room follows the seats; the exam's time runs out and every seat is handed
// in; the room is reopened with an administrator's confirmation, its fresh session starts in
// turn, and one seat is allowed a retake.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/exam_day.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class ExamDayFlow : public ExamDaySuite {
 protected:
  static void SetUpTestSuite() {
    ExamDaySuite::SetUpTestSuite();
    proctor_ = SeedStaff("day_proctor", "proctor", &proctor_id_);
    SeedStaff("day_admin", "admin");
  }

  static std::string SeatStatuses(int64_t session) {
    return Text(
        "SELECT string_agg(seat_no || ':' || status, ',' ORDER BY seat_no)"
        " FROM session_devices WHERE session_id = $1",
        session);
  }
  static int64_t Paper() {
    paper_ = ExamDaySuite::Paper();
    return paper_.bank;
  }
  // Logs the candidate in at the terminal; the reply's session.
  static int64_t LogIn(const std::string& device, const std::string& no, const std::string& name) {
    HttpResult r = AsTerminal("POST", kLogin, device, {{"student_no", no}, {"name", name}});
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return 0;
    EXPECT_EQ(r.Json()["verified"], true);
    return r.Json()["session_id"].get<int64_t>();
  }
  // Answers the paper's one question with `choice` and hands the sheet in.
  static void AnswerAndHandIn(const std::string& device, const std::string& choice) {
    HttpResult paper = AsTerminal("GET", kAnswers, device);
    ASSERT_EQ(paper.status, 200) << paper.body;
    const std::string text = paper.body;
    for (const char* key : {"standard_answer", "explanation_segments"}) {
      EXPECT_EQ(text.find(key), std::string::npos) << key << " reached the exam terminal";
    }
    const json answers = paper_.Answer(choice);
    HttpResult saved = AsTerminal("PUT", kAnswers, device, {{"answers", answers}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    HttpResult sent = AsTerminal("POST", kSubmit, device, {{"answers", answers}});
    ASSERT_EQ(sent.status, 200) << sent.body;
  }

  static inline httpclient::Headers proctor_;
  static inline int64_t proctor_id_ = 0;
  static inline OneQuestionPaper paper_;
};

TEST_F(ExamDayFlow, FromTheConfirmationToTheRetake) {
  const int64_t lab = SeedLab(Store(), "物理考场");
  const std::string t1 = RegisterSeatTerminal(Store(), lab, "01", "dayflow");
  const std::string t2 = RegisterSeatTerminal(Store(), lab, "02", "dayflow");

  // ---- The plan, as the exam office keeps it.
  const int64_t task = Created(Post("/api/v1/exam-tasks", {{"name", "期末物理实验考试"},
                                                           {"duration_minutes", 30},
                                                           {"runtime_mode", "experimental"},
                                                           {"identity_auth_mode", "account"},
                                                           {"question_bank_id", Paper()}}));
  const int64_t group =
      Created(Post(TaskPath(task, "/groups"), {{"name", "一号考场"}, {"lab_id", lab}}));
  const int64_t c1 = Created(
      Post(TaskPath(task, "/candidates"),
           {{"name", "张三"}, {"student_no", "S01"}, {"exam_group_id", group}, {"seat_no", "01"}}));
  const int64_t c2 = Created(
      Post(TaskPath(task, "/candidates"),
           {{"name", "李四"}, {"student_no", "S02"}, {"exam_group_id", group}, {"seat_no", "02"}}));
  // The afternoon's candidate, in its own slot.
  const int64_t c3 = Created(
      Post(TaskPath(task, "/candidates"),
           {{"name", "王五"}, {"student_no", "S03"}, {"exam_group_id", group}, {"seat_no", "01"}}));
  // The slot began a minute ago: the auto-start worker takes it at its next tick.
  const std::string start = Text(
      "SELECT to_char((now() - interval '1 minute') AT TIME ZONE 'UTC',"
      " 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') WHERE $1 > 0",
      1);
  const int64_t slot = Created(Post(TaskPath(task, "/slots"), {{"exam_group_id", group},
                                                               {"slot_no", 1},
                                                               {"title", "上午场"},
                                                               {"scheduled_start_at", start}}));
  ASSERT_EQ(Post(TaskPath(task, "/candidate-schedules/batch"),
                 {{"exam_slot_id", slot}, {"candidate_ids", {c1, c2}}})
                .status,
            200);
  // The afternoon's slot keeps the task open after the morning's exam.
  const int64_t afternoon =
      Created(Post(TaskPath(task, "/slots"), {{"exam_group_id", group},
                                              {"slot_no", 2},
                                              {"title", "下午场"},
                                              {"scheduled_start_at", "2099-06-01T14:00:00Z"}}));
  ASSERT_EQ(Post(TaskPath(task, "/candidate-schedules/batch"),
                 {{"exam_slot_id", afternoon}, {"candidate_ids", {c3}}})
                .status,
            200);
  ASSERT_EQ(Post(TaskPath(task, "/proctors"),
                 {{"exam_group_id", group}, {"user_id", proctor_id_}, {"role", "chief"}})
                .status,
            201);

  // ---- Confirmation: one pending session for the slot's room.
  HttpResult confirmed = Post(TaskPath(task, "/confirm-schedule"), json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  ASSERT_EQ(confirmed.Json()["created"], 2);
  const int64_t session = confirmed.Json()["sessions"][0]["session_id"].get<int64_t>();

  // ---- The auto-start worker starts it; the task becomes active.
  ASSERT_TRUE(Await([&] { return SessionStatus(session) == "running"; })) << SessionStatus(session);
  ASSERT_TRUE(
      Await([&] { return Text("SELECT status FROM exam_tasks WHERE id = $1", task) == "active"; }));

  // ---- The terminals see that a candidate must log in.
  HttpResult payload = AsTerminal("GET", kSession, t1);
  ASSERT_EQ(payload.status, 200) << payload.body;
  const json p = payload.Json();
  EXPECT_EQ(p.value("identity_auth_mode", ""), "account") << payload.body;
  EXPECT_EQ(p.value("seat_login_required", false), true) << payload.body;
  EXPECT_EQ(p.value("candidate_verified", true), false) << payload.body;

  // ---- No login before the desk has seated the candidate.
  HttpResult early = AsTerminal("POST", kLogin, t1, {{"student_no", "S01"}, {"name", "张三"}});
  EXPECT_EQ(early.status, 403) << early.body;
  EXPECT_EQ(Err(early), "请先完成抽签签到后再登录考场");

  // ---- The desk opens the check-in and seats both candidates ("2" is the room's "02").
  const std::string slot_path = "/slots/" + std::to_string(slot);
  ASSERT_EQ(Post(TaskPath(task, slot_path + "/checkin/open"), json::object()).status, 200);
  for (const auto& [cand, seat] : {std::pair{c1, "01"}, std::pair{c2, "2"}}) {
    HttpResult seated = Post(TaskPath(task, slot_path + "/checkin/confirm-seat"),
                             {{"candidate_id", cand}, {"seat_no", seat}});
    ASSERT_EQ(seated.status, 200) << seat << " " << seated.body;
    EXPECT_EQ(seated.Json()["checkin"]["status"], "seated");
  }

  // ---- Logins: a wrong name is refused; the right account verifies seat 01's candidate; the
  // proctor confirms seat 02's candidate from the room.
  HttpResult wrong = AsTerminal("POST", kLogin, t2, {{"student_no", "S02"}, {"name", "王五"}});
  EXPECT_EQ(wrong.status, 401) << wrong.body;
  EXPECT_EQ(LogIn(t1, "S01", "张三"), session);
  HttpResult verified =
      Post(TaskPath(task, "/sessions/" + std::to_string(session) + "/seats/02/verify-candidate"),
           {{"student_no", "S02"}, {"name", "李四"}}, proctor_);
  ASSERT_EQ(verified.status, 200) << verified.body;
  payload = AsTerminal("GET", kSession, t1);
  EXPECT_EQ(payload.Json().value("candidate_verified", false), true) << payload.body;
  EXPECT_EQ(payload.Json().value("verified_student_no", ""), "S01") << payload.body;

  // ---- Seat 01 answers and hands in; seat 02 saves a draft only.
  AnswerAndHandIn(t1, "o1");
  ASSERT_EQ(AsTerminal("PUT", kAnswers, t2, {{"answers", paper_.Answer("o2")}}).status, 200);
  EXPECT_EQ(AsTerminal("GET", kSession, t1).Json().value("exam_answer_status", ""), "submitted");
  EXPECT_EQ(AsTerminal("GET", kSession, t2).Json().value("exam_answer_status", ""), "draft");
  EXPECT_EQ(SessionStatus(session), "running") << "one hand-in does not end the exam";

  // ---- The proctor room follows the seats.
  HttpResult room = Get(TaskPath(task, "/proctor-room"), proctor_);
  ASSERT_EQ(room.status, 200) << room.body;
  const json r = room.Json();
  EXPECT_EQ(r["session"]["id"], session);
  ASSERT_EQ(r["seats"].size(), 2u) << room.body;
  EXPECT_EQ(r["slot"]["id"], slot);
  for (const json& seat : r["seats"]) {
    EXPECT_EQ(seat["verified"], true) << seat.dump();
    EXPECT_EQ(seat["checked_in"], true) << seat.dump();
    EXPECT_EQ(seat["total_count"], 1) << seat.dump();
  }
  EXPECT_EQ(r["seats"][0]["seat_no"], "01");
  EXPECT_EQ(r["seats"][0]["student_name"], "张三");
  EXPECT_EQ(r["seats"][1]["student_name"], "李四");

  // ---- Time runs out: the proctor's pause and resume arm the timer with what is left.
  Db().Exec(
      "UPDATE sessions SET started_at = now() - interval '30 minutes' + interval '2 seconds'"
      " WHERE id = $1",
      session);
  ASSERT_EQ(Post(ProctorLesson(session, "/pause"), json::object(), proctor_).status, 200);
  HttpResult resumed = Post(ProctorLesson(session, "/resume"), json::object(), proctor_);
  ASSERT_EQ(resumed.status, 200) << resumed.body;
  ASSERT_TRUE(Await([&] { return SessionStatus(session) == "finished"; }))
      << SessionStatus(session);
  EXPECT_EQ(SeatStatuses(session), "01:submitted,02:submitted");
  EXPECT_EQ(Text("SELECT string_agg(status, ',' ORDER BY seat_no) FROM session_exam_answers"
                 " a JOIN seats s ON s.id = a.seat_id WHERE a.session_id = $1",
                 session),
            "submitted,submitted")
      << "the draft of seat 02 was handed in by the timer";
  EXPECT_EQ(Text("SELECT count(*) FROM submissions WHERE session_id = $1 AND status = 'submitted'",
                 session),
            "2");

  EXPECT_EQ(Text("SELECT status FROM exam_tasks WHERE id = $1", task), "active")
      << "the afternoon is still to come";

  // ---- The room is reopened: the old session is voided, a fresh one starts on its own.
  HttpResult reopened = Post(TaskPath(task, "/slots/" + std::to_string(slot) + "/reopen-exam"),
                             {{"admin_username", "day_admin"},
                              {"admin_password", kSeedPassword},
                              {"confirm", "确认作废并重开"}},
                             proctor_);
  ASSERT_EQ(reopened.status, 200) << reopened.body;
  const int64_t fresh = reopened.Json()["session_id"].get<int64_t>();
  EXPECT_NE(fresh, session);
  EXPECT_EQ(reopened.Json()["old_session_id"], session);
  EXPECT_EQ(
      Text("SELECT count(*) FROM submissions WHERE session_id = $1 AND status = 'voided'", session),
      "2");
  ASSERT_TRUE(Await([&] { return SessionStatus(fresh) == "running"; })) << SessionStatus(fresh);

  // ---- The candidates sit the fresh session; seat 01 is allowed one retake.
  EXPECT_EQ(LogIn(t1, "S01", "张三"), fresh);
  AnswerAndHandIn(t1, "o2");
  HttpResult retake =
      Post(ProctorLesson(fresh, "/allow-seat-retake"), {{"seat_no", "01"}}, proctor_);
  ASSERT_EQ(retake.status, 200) << retake.body;
  EXPECT_EQ(retake.Json()["voided_answers"], 1);
  EXPECT_EQ(retake.Json()["voided_submissions"], 0) << "the seat had handed in its sheet only";
  EXPECT_EQ(SeatStatuses(fresh), "01:idle,02:running");
  payload = AsTerminal("GET", kSession, t1);
  EXPECT_EQ(payload.Json().value("candidate_verified", true), false) << payload.body;
  EXPECT_EQ(LogIn(t1, "S01", "张三"), fresh);
  EXPECT_EQ(AsTerminal("GET", kSession, t1).Json().value("exam_answer_status", ""), "draft")
      << "a fresh sheet";
  AnswerAndHandIn(t1, "o1");
  EXPECT_EQ(AsTerminal("GET", kSession, t1).Json().value("exam_answer_status", ""), "submitted");
  EXPECT_EQ(SessionStatus(fresh), "running") << "the room's common time is not over";
}

}  // namespace
}  // namespace orvella::testing
