// Classroom practice over HTTP: the teacher selects a paper, starts it (the room's terminals are
// told on their websocket), dispatches it again only after confirming that the students' work may
// be thrown away, and clears it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/statement_fault.h"
#include "tests/harness/suites.h"
#include "tests/harness/ws_client.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the select, start and clear routes of classroom practice and checks the reply, the
// pushes, the rows and the event log. A selection stores a paper on the session, the first start
// stamps a time and tells the room's terminals, further starts dispatch again, and clear takes
// paper and time away. Papers and student work are planted by SQL, so that the check for existing
// work has known amounts to count. Where that check applies, the request is refused with those
// counts unless it carries confirm_clear_answers.
class ClassroomPracticeApi : public ServerSuite {
 protected:
  // Inserts the paper directly, so a test can have one in a status that the select route must
  // refuse.
  static int64_t Bank(const std::string& name, const std::string& status) {
    return Db()
        .QueryRow("INSERT INTO question_banks (name, status) VALUES ($1, $2) RETURNING id", name,
                  status)[0]
        .as<int64_t>();
  }
  // The action is the bare last segment, such as "start"; the slash is added here.
  static std::string PracticePath(int64_t session, const std::string& action) {
    return LessonPath(session, "/classroom-practice/" + action);
  }
  // The statement must take the session as $1 and return a row with a number first, as a count(*)
  // does even when nothing matches.
  static int64_t Count(const std::string& sql, int64_t session) {
    return Db().QueryRow(sql, session)[0].as<int64_t>();
  }
  // Gives the complete refusal body, so comparing with it checks the zero counters as well. The
  // second number is part of the first: one handed-in answer sheet is Conflict(1, 1, 0, 0).
  static json Conflict(int64_t answers, int64_t submitted, int64_t submissions, int64_t files) {
    return {{"error", "answers_exist"},
            {"detail", "已有学生交卷或正在答题，重新下发会删除这些答卷并让学生重新作答"},
            {"answer_count", answers},
            {"submitted_count", submitted},
            {"submission_count", submissions},
            {"file_count", files}};
  }
};

TEST_F(ClassroomPracticeApi, OnlyRunningLessons) {
  // The paper is enabled, so a refusal below can only be about the session.
  const int64_t bank = Bank("守卫卷", "enabled");
  const Classroom finished = MakeClassroom({.name = "Practice finished", .status = "finished"});
  const Classroom exam = MakeClassroom({.name = "Practice exam", .type = "exam"});
  const Classroom pending = MakeClassroom({.name = "Practice pending", .status = "pending"});
  for (int64_t s : {finished.session, exam.session, pending.session}) {
    for (const char* action : {"select", "start", "clear"}) {
      HttpResult r = Post(PracticePath(s, action), {{"question_bank_id", bank}}, teacher_);
      EXPECT_EQ(r.status, 409) << action << " " << r.body;
      // Select, start and clear share one guard and one text, whether the session fails by status
      // or by type.
      EXPECT_EQ(Err(r), "session is not a running lesson");
    }
  }
  for (const char* action : {"select", "start", "clear"}) {
    HttpResult r = Post(PracticePath(999999999, action), {{"question_bank_id", bank}}, teacher_);
    EXPECT_EQ(r.status, 404) << action;
    EXPECT_EQ(Err(r), "not found");
    EXPECT_EQ(Post("/api/v1/lessons/abc/classroom-practice/" + std::string(action), json::object(),
                   teacher_)
                  .status,
              404);
  }
  // Readers may not write.
  httpclient::Headers viewer = SeedStaff("practice_viewer", "viewer");
  // The exam would give a writer 409, so 403 shows that the role is checked first.
  EXPECT_EQ(Post(PracticePath(exam.session, "start"), json::object(), viewer).status, 403);
  // Refused actions leave no trace in the log.
  EXPECT_EQ(SessionEventLog(finished.session).size(), 0u);
}

TEST_F(ClassroomPracticeApi, SelectRefusals) {
  const Classroom room = MakeClassroom({.name = "Practice select-bad"});
  const int64_t s = room.session;
  struct Bad {
    json body;
    int status;
    std::string error;
  };
  // The required rule treats 0 like a missing field. The value -3 passes it and fails only when
  // the paper is looked up, hence the different texts below.
  const std::string required =
      "Key: 'question_bank_id' Error:Field validation for 'question_bank_id' failed on the "
      "'required' tag";
  const std::vector<Bad> bad = {
      {json::object(), 400, required},
      {{{"question_bank_id", 0}}, 400, required},
      {{{"question_bank_id", Bank("草稿卷", "draft")}}, 400, "question bank is not enabled"},
      {{{"question_bank_id", Bank("停用卷", "disabled")}}, 400, "question bank is not enabled"},
      {{{"question_bank_id", 987654321}}, 400, "question bank not found"},
      {{{"question_bank_id", -3}}, 400, "question bank not found"},
  };
  for (const Bad& b : bad) {
    HttpResult r = Post(PracticePath(s, "select"), b.body, teacher_);
    EXPECT_EQ(r.status, b.status) << b.body.dump() << " " << r.body;
    EXPECT_EQ(Err(r), b.error) << b.body.dump();
  }
  EXPECT_EQ(SendRaw("POST", PracticePath(s, "select"), "nope", "application/json", teacher_).status,
            400);

  // Start without a paper; clear without a paper changes nothing and logs nothing.
  HttpResult st = Post(PracticePath(s, "start"), json::object(), teacher_);
  EXPECT_EQ(st.status, 400);
  EXPECT_EQ(Err(st), "select a practice paper first");
  HttpResult cl = Post(PracticePath(s, "clear"), json::object(), teacher_);
  ASSERT_EQ(cl.status, 200) << cl.body;
  EXPECT_EQ(cl.Json()["cleared"], false);
  EXPECT_EQ(cl.Json()["session"]["id"], s);
  // No push field at all, rather than one with zero counts: the terminals have nothing to hear
  // about.
  EXPECT_FALSE(cl.Json().contains("push"));
  // Also covers the refused selections above, none of which may log.
  EXPECT_TRUE(SessionEventLog(s).empty());
}

// Select, start (pushed to the room's terminals only), a re-dispatch refused while an answer
// sheet exists and done once confirmed, then a clear refused while files exist and done once
// confirmed.
TEST_F(ClassroomPracticeApi, SelectStartRedispatchClear) {
  // Two terminals in this room and one in the other show both that a push reaches the whole room
  // and that it stays inside it.
  const Classroom room =
      MakeClassroom({.name = "Practice flow", .seat_nos = {"01", "02"}, .prefix = "practice"});
  const Classroom other =
      MakeClassroom({.name = "Practice flow-other", .seat_nos = {"01"}, .prefix = "practice"});
  const int64_t s = room.session;
  const int64_t bank = Bank("力学练习", "enabled");
  const int64_t bank2 = Bank("电学练习", "enabled");

  WsClient t1, t2, stranger;
  ASSERT_TRUE(t1.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(room.devices[0])));
  ASSERT_TRUE(t2.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(room.devices[1])));
  ASSERT_TRUE(
      stranger.Connect(Srv().Port(), "/api/v1/device/ws", TerminalHeaders(other.devices[0])));
  ASSERT_EQ(t1.ReadJSON()["type"], "connected");
  ASSERT_EQ(t2.ReadJSON()["type"], "connected");
  ASSERT_EQ(stranger.ReadJSON()["type"], "connected");

  // An answer sheet from earlier work: the first selection needs the confirmation.
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, $3, 'draft')",
      s, room.seats[0], room.devices[0]);
  HttpResult sel = Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_);
  EXPECT_EQ(sel.status, 409) << sel.body;
  // One sheet, still a draft, so it counts as an answer but not as submitted. Unsubmitted work is
  // protected too.
  EXPECT_EQ(sel.Json(), Conflict(1, 0, 0, 0));
  // The refusal came before anything was written: the session still has no paper.
  EXPECT_EQ(Count("SELECT count(*) FROM sessions WHERE id = $1 AND question_bank_id IS NULL", s),
            1);
  // Takes the second paper on purpose, so that choosing the first one next is a change of paper.
  sel = Post(PracticePath(s, "select"),
             {{"question_bank_id", bank2}, {"confirm_clear_answers", true}}, teacher_);
  ASSERT_EQ(sel.status, 200) << sel.body;
  EXPECT_EQ(sel.Json()["session"]["question_bank_id"], bank2);
  // Selecting alone does not start the practice.
  EXPECT_FALSE(sel.Json()["session"].contains("classroom_practice_started_at"));
  EXPECT_EQ(sel.Json()["question_bank"], json({{"id", bank2}, {"name", "电学练习"}}));
  // The confirmation really deletes the sheet; it does more than skip the check.
  EXPECT_EQ(Count("SELECT count(*) FROM session_exam_answers WHERE session_id = $1", s), 0);

  // Another paper is checked; the same unstarted paper is not, whatever exists.
  sel = Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_);
  // Goes through without confirmation because the previous step removed the only sheet.
  ASSERT_EQ(sel.status, 200) << sel.body;
  Db().Exec(
      "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
      " VALUES ($1, $2, $3, 'submitted')",
      s, room.seats[0], room.devices[0]);
  sel = Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_);
  // A submitted sheet exists now, but the session already holds this paper and has not started it,
  // so nothing is checked and nothing is deleted.
  ASSERT_EQ(sel.status, 200) << sel.body;
  EXPECT_EQ(sel.Json()["session"]["question_bank_id"], bank);

  // The first start never checks, and reaches both terminals of the room only.
  HttpResult st = SendRaw("POST", PracticePath(s, "start"), "", "application/json", teacher_);
  ASSERT_EQ(st.status, 200) << st.body;
  json j = st.Json();
  // The third connected terminal sits in the other room and is not part of either count.
  EXPECT_EQ(j["push"], json({{"sent", 2}, {"online", 2}}));
  EXPECT_EQ(j["question_bank"], json({{"id", bank}, {"name", "力学练习"}}));
  // Kept to show later that dispatching again sets a new time.
  const std::string first_start = j["session"]["classroom_practice_started_at"];
  for (WsClient* t : {&t1, &t2}) {
    json m = t->ReadType("lesson.classroom_practice");
    ASSERT_FALSE(m.is_null());
    EXPECT_EQ(m["v"], 1);
    const json& p = m["payload"];
    EXPECT_EQ(p["action"], "start");
    EXPECT_EQ(p["session_id"], s);
    EXPECT_EQ(p["question_bank_id"], bank);
    EXPECT_EQ(p["classroom_practice_started"], true);
    EXPECT_EQ(p["classroom_practice_started_at"], first_start);
    EXPECT_EQ(p["question_bank"], json({{"id", bank}, {"name", "力学练习"}}));
  }
  // The sheet planted before the start is still there: a first start neither asks about existing
  // work nor removes it.
  EXPECT_EQ(Count("SELECT count(*) FROM session_exam_answers WHERE session_id = $1", s), 1);

  // Dispatching again: refused while the submitted sheet exists, also with a body that is no
  // JSON; the state stays as it was.
  for (const std::string& body : {std::string("{}"), std::string("not json"),
                                  std::string(R"({"confirm_clear_answers":"yes"})")}) {
    HttpResult again =
        SendRaw("POST", PracticePath(s, "start"), body, "application/json", teacher_);
    EXPECT_EQ(again.status, 409) << body << " " << again.body;
    EXPECT_EQ(again.Json(), Conflict(1, 1, 0, 0)) << body;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM session_exam_answers WHERE session_id = $1", s), 1);

  HttpResult again = Post(PracticePath(s, "start"), {{"confirm_clear_answers", true}}, teacher_);
  ASSERT_EQ(again.status, 200) << again.body;
  // Confirmed, the dispatch removes the sheets so that students begin afresh.
  EXPECT_EQ(Count("SELECT count(*) FROM session_exam_answers WHERE session_id = $1", s), 0);
  const std::string second_start = again.Json()["session"]["classroom_practice_started_at"];
  EXPECT_NE(second_start, first_start);
  json m = t1.ReadType("lesson.classroom_practice");
  // The action differs from the first "start", and together with the new time it tells a terminal
  // that this is another round of the same paper.
  EXPECT_EQ(m["payload"]["action"], "redispatch");
  EXPECT_EQ(m["payload"]["classroom_practice_started_at"], second_start);
  EXPECT_EQ(t2.ReadType("lesson.classroom_practice")["payload"]["action"], "redispatch");

  // Nothing left: a further dispatch goes through unasked.
  ASSERT_EQ(Post(PracticePath(s, "start"), json::object(), teacher_).status, 200);
  // These messages must be taken off both sockets here, or the later reads that expect "clear"
  // would find them first.
  EXPECT_EQ(t1.ReadType("lesson.classroom_practice")["payload"]["action"], "redispatch");
  EXPECT_EQ(t2.ReadType("lesson.classroom_practice")["payload"]["action"], "redispatch");

  // A handed-in submission with its files: clear is refused, then resets them once confirmed.
  const int64_t sub =
      Db().QueryRow(
              "INSERT INTO submissions (session_id, device_id, seat_no, status, score,"
              " review_comment, rubric_scores, grading_status, grading_round, submitted_at)"
              " VALUES ($1, $2, '01', 'reviewed', 8, '好', '{\"a\":1}', 'done', 2, now())"
              " RETURNING id",
              s, room.devices[0])[0]
          .as<int64_t>();
  // Two files on one submission, so that the file count in the refusal differs from the submission
  // count.
  Db().Exec(
      "INSERT INTO submission_files (submission_id, file_role, bucket, object_key) VALUES"
      " ($1, 'video_main', 'videos', 'k1'), ($1, 'answer_card', 'images', 'k2')",
      sub);
  // Moves one terminal out of "running", so that the reset after the clear has something to
  // change.
  Db().Exec(
      "UPDATE session_devices SET status = 'submitted' WHERE session_id = $1 AND device_id = $2", s,
      room.devices[0]);
  HttpResult cl = Post(PracticePath(s, "clear"), json::object(), teacher_);
  EXPECT_EQ(cl.status, 409) << cl.body;
  // The answer sheets are gone by now; what blocks the clear is one submission with two files.
  EXPECT_EQ(cl.Json(), Conflict(0, 0, 1, 2));
  // Paper and start time both survive the refusal, so the practice goes on as before.
  EXPECT_EQ(Count("SELECT count(*) FROM sessions WHERE id = $1 AND question_bank_id IS NOT NULL"
                  " AND classroom_practice_started_at IS NOT NULL",
                  s),
            1);

  cl = Post(PracticePath(s, "clear"), {{"confirm_clear_answers", true}}, teacher_);
  ASSERT_EQ(cl.status, 200) << cl.body;
  EXPECT_EQ(cl.Json()["cleared"], true);
  EXPECT_EQ(cl.Json()["push"], json({{"sent", 2}, {"online", 2}}));
  EXPECT_FALSE(cl.Json()["session"].contains("question_bank_id"));
  EXPECT_FALSE(cl.Json()["session"].contains("classroom_practice_started_at"));
  m = t1.ReadType("lesson.classroom_practice");
  // Compared as a whole: a clear names only the action and the session, without a paper or a start
  // time.
  EXPECT_EQ(m["payload"], json({{"action", "clear"}, {"session_id", s}}));
  EXPECT_EQ(t2.ReadType("lesson.classroom_practice")["payload"]["action"], "clear");
  EXPECT_EQ(Count("SELECT count(*) FROM submission_files WHERE submission_id IN"
                  " (SELECT id FROM submissions WHERE session_id = $1)",
                  s),
            0);
  // The submission's row outlives the clear, unlike its files, and goes back to its beginnings:
  // from reviewed with score 8 in round 2 to uploading with no score in round 0. The checks below
  // follow the column order of this statement.
  const pg::Row row = Db().QueryRow(
      "SELECT status, submitted_at IS NULL, score IS NULL, review_comment, rubric_scores::text,"
      " grading_status, grading_round FROM submissions WHERE id = $1",
      sub);
  EXPECT_EQ(row[0].as<std::string>(), "uploading");
  EXPECT_TRUE(row[1].as<bool>());
  EXPECT_TRUE(row[2].as<bool>());
  EXPECT_EQ(row[3].as<std::string>(), "");
  EXPECT_EQ(row[4].as<std::string>(), "{}");
  EXPECT_EQ(row[5].as<std::string>(), "pending");
  EXPECT_EQ(row[6].as<int>(), 0);
  // Both terminals count again, including the one set to submitted above.
  EXPECT_EQ(
      Count("SELECT count(*) FROM session_devices WHERE session_id = $1 AND status = 'running'", s),
      2);

  // The terminal of the other room heard none of it.
  while (std::optional<std::string> msg = stranger.Read(std::chrono::milliseconds(300))) {
    EXPECT_EQ(msg->find("lesson.classroom_practice"), std::string::npos) << *msg;
  }

  // The log: selects, start, three dispatches again, the clear; actors are the teacher.
  std::vector<std::string> types;
  for (const json& e : SessionEventLog(s)) types.push_back(e["type"]);
  // Three selections went through, the last of them for the paper already chosen, so repeating a
  // choice is logged as well. The refused requests in between left no entries.
  EXPECT_EQ(types, (std::vector<std::string>{
                       "classroom_practice_selected", "classroom_practice_selected",
                       "classroom_practice_selected", "classroom_practice_started",
                       "classroom_practice_redispatched", "classroom_practice_redispatched",
                       "classroom_practice_cleared"}));
  const std::vector<json> ev = SessionEventLog(s);
  // The first logged selection is the second paper, because the attempt with the first one was
  // refused.
  EXPECT_EQ(ev[0]["payload"], json({{"question_bank_id", bank2}}));
  // Start and clear also record how many terminals were reached; selections push nothing and log
  // only the paper.
  EXPECT_EQ(ev[3]["payload"], json({{"question_bank_id", bank}, {"sent", 2}, {"online", 2}}));
  EXPECT_EQ(ev[6]["payload"], json({{"sent", 2}, {"online", 2}}));
  EXPECT_EQ(Count("SELECT count(*) FROM session_events WHERE session_id = $1"
                  " AND actor_user_id IS NULL",
                  s),
            0);

  // Cleared: clear again reports nothing cleared.
  cl = Post(PracticePath(s, "clear"), {{"confirm_clear_answers", true}}, teacher_);
  ASSERT_EQ(cl.status, 200);
  EXPECT_EQ(cl.Json()["cleared"], false);
  // A clear with nothing to clear adds no event, even with the confirmation.
  EXPECT_EQ(SessionEventLog(s).size(), 7u);
}

// A started practice withdrawn by a new selection: the check runs even for the same paper, and
// the start time goes.
TEST_F(ClassroomPracticeApi, SelectWhileStarted) {
  const Classroom room =
      MakeClassroom({.name = "Practice reselect", .seat_nos = {"01"}, .prefix = "practice"});
  const int64_t s = room.session;
  const int64_t bank = Bank("光学练习", "enabled");
  ASSERT_EQ(Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_).status, 200);
  ASSERT_EQ(Post(PracticePath(s, "start"), json::object(), teacher_).status, 200);
  // The submission has no files, which shows that it blocks a new selection by itself.
  Db().Exec(
      "INSERT INTO submissions (session_id, device_id, seat_no, status) VALUES"
      " ($1, $2, '01', 'submitted')",
      s, room.devices[0]);
  HttpResult r = Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.Json(), Conflict(0, 0, 1, 0));
  r = Post(PracticePath(s, "select"), {{"question_bank_id", bank}, {"confirm_clear_answers", true}},
           teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["session"]["question_bank_id"], bank);
  // The session is back to a selected but unstarted paper, so the start below is a first start
  // again.
  EXPECT_FALSE(r.Json()["session"].contains("classroom_practice_started_at"));
  // A paper disabled after its selection still starts.
  Db().Exec("UPDATE question_banks SET status = 'disabled' WHERE id = $1", bank);
  HttpResult st = Post(PracticePath(s, "start"), json::object(), teacher_);
  ASSERT_EQ(st.status, 200) << st.body;
  // The room has a seat but no connected terminal; the start succeeds all the same and reports
  // zeros.
  EXPECT_EQ(st.Json()["push"], json({{"sent", 0}, {"online", 0}}));
}

TEST_F(ClassroomPracticeApi, StartReadsTheSelectedPaper) {
  const Classroom room = MakeClassroom({.name = "Practice start-read"});
  const int64_t s = room.session;
  const int64_t bank = Bank("读卷练习", "enabled");
  ASSERT_EQ(Post(PracticePath(s, "select"), {{"question_bank_id", bank}}, teacher_).status, 200);

  // A paper that cannot be read is the route's failure, not a missing paper.
  HttpResult st;
  {
    // Makes reads of question_banks fail until the closing brace. The block must end before the
    // second start below, and the result is declared outside it so that it can be checked
    // afterwards.
    StatementFault fault(Db(), "question_banks", StatementFault::kReads);
    st = Post(PracticePath(s, "start"), json::object(), teacher_);
  }
  // Reading failure and missing paper stay apart: with no paper selected the same route answers
  // 400.
  EXPECT_EQ(st.status, 500) << st.body;
  EXPECT_EQ(Err(st), "load question bank failed");
  // The failed attempt must not leave a start time behind, or the next start would count as
  // dispatching again.
  EXPECT_EQ(
      Count("SELECT count(*) FROM sessions WHERE id = $1 AND classroom_practice_started_at IS NULL",
            s),
      1);

  // Readable again, the same paper starts.
  st = Post(PracticePath(s, "start"), json::object(), teacher_);
  ASSERT_EQ(st.status, 200) << st.body;
  EXPECT_EQ(st.Json()["question_bank"], json({{"id", bank}, {"name", "读卷练习"}}));
}

}  // namespace
}  // namespace orvella::testing
