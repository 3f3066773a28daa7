// An exam day over HTTP as the exam office, the proctors and the seat terminals live it, with the
// exam timer running: staff plan a task (rooms, candidates, seat plans, slots) and confirm it;
// terminals are HTTP clients with their push channel open. A task-wide start arms each room's
// timer and tells its terminals, and the exam ends by itself; every way an exam ends (the task's
// end, a proctor's end of his own rooms, the console's and the proctor's end of one session, the
// timer) leaves each seat that holds an answer sheet with its submission, which the grading room
// lists and the score report counts, and records the handed-in sheets in the wrong-question books
// and the difficulty statistics once; a seat without a verified candidate hands in nothing and
// nothing is booked to the candidate planned there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/exam_day.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One room of the day: its terminals at seats "01" and "02" with the candidates planned there.
struct PlannedRoom {
  int64_t lab = 0, group = 0, slot = 0, session = 0;
  std::vector<std::string> terminals;
  std::vector<int64_t> candidates;
  std::vector<std::string> student_nos;
};
struct PlannedDay {
  int64_t task = 0;
  OneQuestionPaper paper;
  std::vector<PlannedRoom> rooms;
};

class ExamDayOperations : public ExamDaySuite {
 protected:
  static void SetUpTestSuite() {
    ExamDaySuite::SetUpTestSuite();
    proctor_ = SeedStaff("ops_proctor", "proctor", &proctor_id_);
    grader_ = SeedStaff("ops_grader", "grader", &grader_id_);
  }

  // Polls `done` every 100 ms until it holds or `within` has passed; its last result.
  static bool AwaitFor(std::chrono::seconds within, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // The exam office's plan, confirmed: a task of `minutes` with one room group per room, each
  // with its room, two candidates planned at seats "01" and "02", the seat plan, a slot planned
  // far ahead (nothing starts by itself) and the suite's proctor; one pending session per room.
  static PlannedDay PlanDay(const std::string& name, int rooms, int minutes) {
    static int day_no = 0;
    ++day_no;
    PlannedDay d;
    d.paper = Paper();
    d.task = Created(Post("/api/v1/exam-tasks", {{"name", name},
                                                 {"duration_minutes", minutes},
                                                 {"runtime_mode", "experimental"},
                                                 {"identity_auth_mode", "account"},
                                                 {"question_bank_id", d.paper.bank}}));
    // Rooms and candidates first: a task takes candidates only until its slots are planned.
    for (int r = 0; r < rooms; ++r) {
      PlannedRoom room;
      const std::string tag = std::to_string(day_no) + "-" + std::to_string(r + 1);
      room.lab = SeedLab(Store(), name + "考场" + tag);
      for (const char* seat : {"01", "02"}) {
        room.terminals.push_back(RegisterSeatTerminal(Store(), room.lab, seat, "ops"));
      }
      room.group = Created(
          Post(TaskPath(d.task, "/groups"), {{"name", "考场" + tag}, {"lab_id", room.lab}}));
      for (int i = 0; i < 2; ++i) {
        const std::string no = "S" + tag + "-" + std::to_string(i + 1);
        char card[32];
        std::snprintf(card, sizeof card, "1101012008%04d%02d%02d", day_no, r + 1, i + 1);
        room.student_nos.push_back(no);
        room.candidates.push_back(
            Created(Post(TaskPath(d.task, "/candidates"), {{"name", "考生" + no},
                                                           {"student_no", no},
                                                           {"id_card_no", card},
                                                           {"exam_group_id", room.group},
                                                           {"seat_no", i == 0 ? "01" : "02"}})));
      }
      EXPECT_EQ(Put(ItemPath("exam-groups", room.group, "/seat-plans"),
                    {{"items", {{{"seat_no", "01"}}, {{"seat_no", "02"}}}}})
                    .status,
                200);
      d.rooms.push_back(room);
    }
    for (size_t r = 0; r < d.rooms.size(); ++r) {
      PlannedRoom& room = d.rooms[r];
      room.slot = Created(
          Post(TaskPath(d.task, "/slots"), {{"exam_group_id", room.group},
                                            {"slot_no", r + 1},
                                            {"title", "第" + std::to_string(r + 1) + "场"},
                                            {"scheduled_start_at", "2099-06-01T08:00:00Z"}}));
      EXPECT_EQ(Post(TaskPath(d.task, "/candidate-schedules/batch"),
                     {{"exam_slot_id", room.slot}, {"candidate_ids", room.candidates}})
                    .status,
                200);
      EXPECT_EQ(Post(TaskPath(d.task, "/proctors"),
                     {{"exam_group_id", room.group}, {"user_id", proctor_id_}, {"role", "chief"}})
                    .status,
                201);
    }
    HttpResult confirmed = Post(TaskPath(d.task, "/confirm-schedule"), json::object());
    EXPECT_EQ(confirmed.status, 200) << confirmed.body;
    const json reply = confirmed.Json();
    for (const json& s : reply["sessions"]) {
      for (PlannedRoom& room : d.rooms) {
        if (s["slot_id"] == room.slot) room.session = s["session_id"].get<int64_t>();
      }
    }
    for (const PlannedRoom& room : d.rooms) EXPECT_GT(room.session, 0) << confirmed.body;
    return d;
  }
  // The desk opens the room's check-in and seats both candidates; each logs in at its seat.
  static void SeatAndLogIn(const PlannedDay& d, const PlannedRoom& room) {
    const std::string slot = "/slots/" + std::to_string(room.slot);
    ASSERT_EQ(Post(TaskPath(d.task, slot + "/checkin/open"), json::object()).status, 200);
    for (int i = 0; i < 2; ++i) {
      HttpResult seated =
          Post(TaskPath(d.task, slot + "/checkin/confirm-seat"),
               {{"candidate_id", room.candidates[i]}, {"seat_no", i == 0 ? "01" : "02"}});
      ASSERT_EQ(seated.status, 200) << seated.body;
      HttpResult in =
          AsTerminal("POST", kLogin, room.terminals[i],
                     {{"student_no", room.student_nos[i]}, {"name", "考生" + room.student_nos[i]}});
      ASSERT_EQ(in.status, 200) << in.body;
      ASSERT_EQ(in.Json()["session_id"], room.session) << in.body;
    }
  }
  // A room of a new day, started by its proctor, both candidates logged in with a draft sheet
  // each (the wrong choice "o2"); none of them has handed in.
  static PlannedDay DayWithDrafts(const std::string& name) {
    PlannedDay d = PlanDay(name, 1, 30);
    const PlannedRoom& room = d.rooms[0];
    HttpResult started = Post(ProctorLesson(room.session, "/start"), json::object(), proctor_);
    EXPECT_EQ(started.status, 200) << started.body;
    SeatAndLogIn(d, room);
    for (const std::string& t : room.terminals) {
      HttpResult saved = AsTerminal("PUT", kAnswers, t, {{"answers", d.paper.Answer("o2")}});
      EXPECT_EQ(saved.status, 200) << saved.body;
    }
    return d;
  }

  // The ways an exam ends.
  enum class End { kTask, kProctorTask, kConsole, kProctor, kTimer };
  static void EndExam(End how, const PlannedDay& d) {
    const PlannedRoom& room = d.rooms[0];
    HttpResult r;
    switch (how) {
      case End::kTask:
        r = Post(TaskPath(d.task, "/end"), json::object());
        break;
      case End::kProctorTask:  // the proctor's end of the slots of his own rooms
        r = Post(TaskPath(d.task, "/end"), json::object(), proctor_);
        break;
      case End::kConsole:
        r = Post(LessonPath(room.session, "/end"), json::object());
        break;
      case End::kProctor:
        r = Post(ProctorLesson(room.session, "/end"), json::object(), proctor_);
        break;
      case End::kTimer:
        // Two seconds left: the proctor's pause and resume arm the timer with what is left.
        Db().Exec(
            "UPDATE sessions SET started_at = now() - interval '30 minutes'"
            " + interval '2 seconds' WHERE id = $1",
            room.session);
        ASSERT_EQ(Post(ProctorLesson(room.session, "/pause"), json::object(), proctor_).status,
                  200);
        r = Post(ProctorLesson(room.session, "/resume"), json::object(), proctor_);
        break;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_TRUE(Await([&] { return SessionStatus(room.session) == "finished"; }))
        << SessionStatus(room.session);
  }

  // "<seat>:<status>:<candidate>" of the session's submissions, by seat.
  static std::string Submissions(int64_t session) {
    return Text(
        "SELECT string_agg(seat_no || ':' || status || ':' ||"
        " COALESCE(exam_candidate_id::text, '-'), ',' ORDER BY seat_no)"
        " FROM submissions WHERE session_id = $1",
        session);
  }
  static std::string Booked(const PlannedRoom& room) {
    return "01:submitted:" + std::to_string(room.candidates[0]) +
           ",02:submitted:" + std::to_string(room.candidates[1]);
  }

  static inline httpclient::Headers proctor_, grader_;
  static inline int64_t proctor_id_ = 0, grader_id_ = 0;
};

TEST_F(ExamDayOperations, TaskStartArmsEveryRoomsTimerAndTellsItsTerminals) {
  PlannedDay d = PlanDay("一分钟考试", 2, 1);
  const PlannedRoom& first = d.rooms[0];
  const PlannedRoom& second = d.rooms[1];
  std::vector<std::unique_ptr<WsClient>> channels;
  for (const PlannedRoom& room : d.rooms) {
    for (const std::string& t : room.terminals)
      channels.push_back(ConnectTerminal(Srv().Port(), t));
  }

  // The first room's proctor starts it; the office then starts the task: the second room.
  HttpResult own = Post(ProctorLesson(first.session, "/start"), json::object(), proctor_);
  ASSERT_EQ(own.status, 200) << own.body;
  HttpResult task = Post(TaskPath(d.task, "/start"), json::object());
  ASSERT_EQ(task.status, 200) << task.body;
  EXPECT_EQ(task.Json()["started"], 1) << task.body;
  EXPECT_EQ(SessionStatus(second.session), "running");

  // Every room's terminals are told that their own room's exam began.
  for (size_t i = 0; i < channels.size(); ++i) {
    const PlannedRoom& room = d.rooms[i / 2];
    const json m = channels[i]->ReadType("session.start");
    EXPECT_FALSE(m.is_null()) << "room " << i / 2 + 1 << " seat " << i % 2 + 1
                              << " heard no session.start";
    if (m.is_null()) continue;
    EXPECT_EQ(m["payload"]["session_id"], room.session);
    EXPECT_EQ(m["payload"]["session_type"], "exam");
  }
  EXPECT_EQ(Text("SELECT status FROM exam_tasks WHERE id = $1", d.task), "active");

  // Nobody ends the exams: the minute runs out and each room ends by itself, its seats handed in
  // and its terminals told. Each terminal keeps reading its channel meanwhile, as a terminal
  // does (which also answers the server's pings).
  std::vector<std::future<json>> ends;
  for (const auto& channel : channels) {
    ends.push_back(std::async(std::launch::async, [ws = channel.get()] {
      return ws->ReadType("session.end", std::chrono::seconds(100));
    }));
  }
  for (const PlannedRoom& room : d.rooms) {
    EXPECT_TRUE(AwaitFor(std::chrono::seconds(90),
                         [&] { return SessionStatus(room.session) == "finished"; }))
        << "session " << room.session << " is " << SessionStatus(room.session);
  }
  for (size_t i = 0; i < ends.size(); ++i) {
    const json m = ends[i].get();
    EXPECT_EQ(m.is_null() ? json() : m["payload"]["session_id"], d.rooms[i / 2].session)
        << "terminal " << i << " heard no session.end";
  }
  EXPECT_EQ(Text("SELECT string_agg(status, ',' ORDER BY seat_no) FROM session_devices"
                 " WHERE session_id = $1",
                 second.session),
            "submitted,submitted");
}

TEST_F(ExamDayOperations, EveryEndLeavesEachSeatHoldingASheetItsSubmission) {
  struct Case {
    const char* name;
    End how;
  };
  const std::vector<Case> cases = {{"the task's end", End::kTask},
                                   {"the proctor's end of his rooms", End::kProctorTask},
                                   {"the console's end", End::kConsole},
                                   {"the proctor's end", End::kProctor},
                                   {"the timer", End::kTimer}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlannedDay d = DayWithDrafts(std::string("结束方式") + c.name);
    const PlannedRoom& room = d.rooms[0];
    EndExam(c.how, d);

    EXPECT_EQ(Submissions(room.session), Booked(room)) << "booked to the candidates logged in";
    EXPECT_EQ(Text("SELECT string_agg(status, ',') FROM session_exam_answers"
                   " WHERE session_id = $1",
                   room.session),
              "submitted,submitted");

    // The grading room lists both; a grader marks them; the score report counts them.
    ASSERT_EQ(
        Put(TaskPath(d.task, "/grading-config"), {{"grading_review_policy", "single"}}).status,
        200);
    ASSERT_EQ(
        Post(TaskPath(d.task, "/graders"), {{"user_id", grader_id_}, {"grading_role", "grader"}})
            .status,
        201);
    HttpResult listed = Get(TaskPath(d.task, "/grading-room"), grader_);
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json items = listed.Json()["items"];
    ASSERT_EQ(items.size(), 2u) << listed.body;
    for (const json& it : items) {
      const std::string seat = it["seat_no"].get<std::string>();
      EXPECT_EQ(it["student_no"], room.student_nos[seat == "01" ? 0 : 1]) << it.dump();
      HttpResult claim =
          Post(ItemPath("submissions", it["submission_id"].get<int64_t>(), "/grading-claim"),
               json::object(), grader_);
      ASSERT_EQ(claim.status, 200) << claim.body;
      HttpResult mark = Post("/api/v1/grading-assignments/" +
                                 std::to_string(claim.Json()["id"].get<int64_t>()) + "/submit",
                             {{"score", 0}}, grader_);
      ASSERT_EQ(mark.status, 200) << mark.body;
    }
    HttpResult report = Get(TaskPath(d.task, "/score-report"));
    ASSERT_EQ(report.status, 200) << report.body;
    const json rows = report.Json()["rows"];
    ASSERT_TRUE(rows.is_array() && rows.size() == 1u) << report.body;
    EXPECT_EQ(rows[0]["attempt_count"], 2) << report.body;
    EXPECT_EQ(rows[0]["examined_count"], 2) << "nobody counted absent: " << report.body;
  }
}

TEST_F(ExamDayOperations, HandInsOfTheTimerAndOfAnEndEnterTheBooksOnce) {
  for (End how : {End::kTimer, End::kTask}) {
    SCOPED_TRACE(how == End::kTimer ? "the timer" : "the task's end");
    const PlannedDay d = DayWithDrafts(how == End::kTimer ? "计时错题" : "结束错题");
    const PlannedRoom& room = d.rooms[0];
    // Seat 01 hands in itself, its answer now right; seat 02 keeps its wrong draft.
    HttpResult own =
        AsTerminal("POST", kSubmit, room.terminals[0], {{"answers", d.paper.Answer("o1")}});
    ASSERT_EQ(own.status, 200) << own.body;
    EndExam(how, d);

    EXPECT_TRUE(Await([&] {
      return Text(
                 "SELECT count(*) FROM session_exam_answers WHERE session_id = $1"
                 " AND wrong_book_recorded AND difficulty_stats_recorded",
                 room.session) == "2";
    })) << "sheets recorded: "
        << Text(
               "SELECT string_agg(wrong_book_recorded || '/' || difficulty_stats_recorded, ',')"
               " FROM session_exam_answers WHERE session_id = $1",
               room.session);
    // The statistics count each sheet once: two answers, one wrong.
    EXPECT_EQ(Text("SELECT answered_count || '/' || wrong_count || '/' || correct_count"
                   " FROM question_difficulty_stats WHERE bank_id = $1 AND card_question_id = 'q1'",
                   d.paper.bank),
              "2/1/1");
    // Seat 02's candidate has the question in the book, once; seat 01's answered it right.
    const std::string book =
        "SELECT COALESCE(string_agg(w.question_id || ':' || w.wrong_count, ','), '')"
        " FROM student_wrong_questions w JOIN exam_candidates c"
        " ON c.student_identity_id = w.student_identity_id WHERE c.id = $1";
    EXPECT_EQ(Text(book, room.candidates[1]), "q1:1");
    EXPECT_EQ(Text(book, room.candidates[0]), "");
  }
}

TEST_F(ExamDayOperations, ASeatWithoutAVerifiedCandidateHandsInNothing) {
  PlannedDay d = PlanDay("无人登录", 1, 30);
  const PlannedRoom& room = d.rooms[0];
  ASSERT_EQ(Post(ProctorLesson(room.session, "/start"), json::object(), proctor_).status, 200);

  // Check-in never opened: nobody is logged in at either seat, whatever the terminal says.
  const json claimed = {{"answers", d.paper.Answer("o1")},
                        {"student_no", room.student_nos[0]},
                        {"student_name", "考生" + room.student_nos[0]}};
  for (const std::string& t : room.terminals) {
    HttpResult saved = AsTerminal("PUT", kAnswers, t, claimed);
    EXPECT_EQ(saved.status, 403) << saved.body;
    HttpResult finished = AsTerminal("POST", kFinish, t, claimed);
    EXPECT_EQ(finished.status, 403) << finished.body;
    EXPECT_EQ(Err(finished), "candidate verification required");
    // An upload would start the seat's submission: refused the same way.
    HttpResult upload = AsTerminal("POST", "/api/v1/device/upload/init", t,
                                   {{"file_role", "answer_card"}, {"content_type", "image/jpeg"}});
    EXPECT_EQ(upload.status, 403) << upload.body;
    EXPECT_EQ(Err(upload), "candidate verification required");
  }
  EXPECT_EQ(Submissions(room.session), "<none>") << "nothing booked to the planned candidates";

  // Seat 01's candidate logs in; the terminal's body names the other candidate: the sheet and the
  // hand-in are the logged-in candidate's all the same. Seat 02 stays without a candidate.
  const std::string slot = "/slots/" + std::to_string(room.slot);
  ASSERT_EQ(Post(TaskPath(d.task, slot + "/checkin/open"), json::object()).status, 200);
  ASSERT_EQ(Post(TaskPath(d.task, slot + "/checkin/confirm-seat"),
                 {{"candidate_id", room.candidates[0]}, {"seat_no", "01"}})
                .status,
            200);
  ASSERT_EQ(
      AsTerminal("POST", kLogin, room.terminals[0],
                 {{"student_no", room.student_nos[0]}, {"name", "考生" + room.student_nos[0]}})
          .status,
      200);
  const json other = {{"answers", d.paper.Answer("o2")},
                      {"student_no", room.student_nos[1]},
                      {"student_name", "考生" + room.student_nos[1]}};
  HttpResult saved = AsTerminal("PUT", kAnswers, room.terminals[0], other);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.Json()["student_no"], room.student_nos[0]) << saved.body;
  HttpResult finished = AsTerminal("POST", kFinish, room.terminals[0], other);
  EXPECT_EQ(finished.status, 200) << finished.body;
  EXPECT_EQ(AsTerminal("POST", kFinish, room.terminals[1], other).status, 403);

  ASSERT_EQ(Post(ProctorLesson(room.session, "/end"), json::object(), proctor_).status, 200);
  EXPECT_EQ(Submissions(room.session), "01:submitted:" + std::to_string(room.candidates[0]));
  EXPECT_EQ(Text("SELECT string_agg(COALESCE(student_no, '-'), ',') FROM session_exam_answers"
                 " WHERE session_id = $1",
                 room.session),
            room.student_nos[0]);
}

}  // namespace
}  // namespace orvella::testing
