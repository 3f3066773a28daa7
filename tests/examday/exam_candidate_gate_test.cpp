// What a seat terminal of an exam may do before and after its candidate is verified: the answer
// sheet's save and submit, and the candidate a finished submission is recorded for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Plays the terminal of one seat against the test server: rows are planted straight in the
// database, and the requests then go over HTTP with the terminal's headers. Make comes first and
// stores the ids of what it inserts in the fixture; Seat05 then registers the terminal and ties it
// to that session. Login is the step that turns a planned exam's refusals into accepted writes.
// The tests compare the same calls with and without it, and check the replies together with the
// rows left in the database.
constexpr char kLogin[] = "/api/v1/device/exam-candidate/verify";
constexpr char kLogout[] = "/api/v1/device/exam-candidate/logout";
constexpr char kSave[] = "/api/v1/device/exam-answers";
constexpr char kSubmit[] = "/api/v1/device/exam-answers/submit";
constexpr char kFinish[] = "/api/v1/device/submissions/finish";

// A running session of the room, an exam one with its task, room group and slot unless asked
// for a lesson or for an exam outside exam planning; one candidate seated on seat 05.
class CandidateGateFixture : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"face_verify_logs", "exam_checkins", "session_exam_answers", "submission_files",
                "submissions", "session_events", "session_devices", "exam_slot_group_sessions",
                "exam_candidates", "exam_slots", "exam_groups", "exam_tasks", "sessions",
                "question_bank_items", "question_banks", "client_devices", "seats", "labs"});
    // A new lab id for each run of SetUp; Make and Seat05 both build on it, so neither can run
    // before this.
    lab_ = SeedLab(Store(), "生物实验室");
  }

  enum class Kind { kPlannedExam, kUnplannedExam, kLesson };
  // Fills the id members for the kind asked for. A lesson or an unplanned exam sets bank_ and
  // session_ alone, and the four exam ids keep whatever an earlier Make left in them.
  void Make(Kind kind) {
    bank_ = Db().QueryRow("INSERT INTO question_banks (name) VALUES ('生物卷') RETURNING id")[0]
                .as<int64_t>();
    // The CASE has no ELSE, so an exam session gets NULL as its practice start and a lesson gets
    // now().
    session_ = Db().QueryRow(
                       "INSERT INTO sessions (lab_id, session_type, status, title, started_at,"
                       " question_bank_id, classroom_practice_started_at)"
                       " VALUES ($1, $2, 'running', '考试', now(), $3,"
                       " CASE WHEN $2 = 'lesson' THEN now() END) RETURNING id",
                       lab_, kind == Kind::kLesson ? "lesson" : "exam", bank_)[0]
                   .as<int64_t>();
    // Without a task, group, slot and candidate there is nobody to verify on the seat, which is
    // what the other two kinds are for.
    if (kind != Kind::kPlannedExam) return;
    task_ = Db().QueryRow(
                    "INSERT INTO exam_tasks (name, status, identity_auth_mode,"
                    " admission_mode) VALUES ('期末', 'active', 'none', 'preplanned')"
                    " RETURNING id")[0]
                .as<int64_t>();
    group_ = Db().QueryRow(
                     "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                     " RETURNING id",
                     task_, lab_)[0]
                 .as<int64_t>();
    // session_id is what joins the planned exam to the running session; the terminal itself knows
    // the session through session_devices.
    slot_ = Db().QueryRow(
                    "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title,"
                    " session_id) VALUES ($1, $2, 1, '上午场', $3) RETURNING id",
                    task_, group_, session_)[0]
                .as<int64_t>();
    cand_ = Db().QueryRow(
                    "INSERT INTO exam_candidates (exam_task_id, exam_group_id,"
                    " exam_slot_id, name, student_no, seat_no, question_bank_id)"
                    " VALUES ($1, $2, $3, '张三', 'S100', '05', $4) RETURNING id",
                    task_, group_, slot_, bank_)[0]
                .as<int64_t>();
    Db().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, '05', 'seated')",
        task_, slot_, group_, cand_);
  }
  // The terminal of seat 05 with its row in the session, not yet verified.
  std::string Seat05() {
    // Must follow Make, since session_ goes into the row. The INSERT takes its seat_id from the
    // client_devices row of the new terminal, so it adds nothing if that row does not exist.
    const std::string dev = RegisterSeatTerminal(Store(), lab_, "05", "gate");
    Db().Exec(
        "INSERT INTO session_devices (session_id, device_id, seat_id, seat_no, status)"
        " SELECT $1, d.device_id, d.seat_id, '05', 'idle' FROM client_devices d"
        " WHERE d.device_id = $2",
        session_, dev);
    return dev;
  }
  static HttpResult Send(const char* method, const char* path, const std::string& dev,
                         const json& body) {
    return Srv().Do(method, path, body.dump(), TerminalHeaders(dev));
  }
  static HttpResult Login(const std::string& dev) {
    // Number and name have to equal those Make gives the candidate; the task's identity_auth_mode
    // is 'none', and these two fields are enough for a 200.
    return Send("POST", kLogin, dev, {{"student_no", "S100"}, {"name", "张三"}});
  }
  // The nested braces become the object {"answers": {"1:q1": "A"}}, one answer under one key.
  static json Answers() { return {{"answers", {{"1:q1", "A"}}}}; }

  // Zero means no row, the same value the finish test reads for a submission without a candidate.
  int64_t lab_ = 0, bank_ = 0, session_ = 0, task_ = 0, group_ = 0, slot_ = 0, cand_ = 0;
};

class ExamCandidateGateApi : public CandidateGateFixture {};

// One terminal goes through three states, not verified, verified and logged out, with the same
// body sent each time, so a change of status can come from the login state alone.
TEST_F(ExamCandidateGateApi, ExamSeatWorksOnlyOnceItsCandidateIsVerified) {
  Make(Kind::kPlannedExam);
  const std::string dev = Seat05();
  const struct {
    const char* method;
    const char* path;
  } calls[] = {{"PUT", kSave}, {"POST", kSubmit}};

  for (const auto& call : calls) {
    SCOPED_TRACE(call.path);
    HttpResult r = Send(call.method, call.path, dev, Answers());
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(Err(r), "candidate verification required");
  }
  // A refused call must not leave a draft behind. The count needs no filter because SetUp has
  // emptied the table.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM session_exam_answers")[0].as<int64_t>(), 0);

  ASSERT_EQ(Login(dev).status, 200);
  HttpResult r = Send("PUT", kSave, dev, Answers());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "draft");
  r = Send("POST", kSubmit, dev, Answers());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "submitted");

  // Logged out again: the submitted sheet still reads, but nothing more is written.
  ASSERT_EQ(Send("POST", kLogout, dev, json::object()).status, 200);
  // The sheet is already submitted here, yet the answer is the 403 of the gate and not a reply
  // about the sheet's state.
  r = Send("POST", kSubmit, dev, Answers());
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(Err(r), "candidate verification required");
  // Reading uses the same path as saving; the method decides whether a verified candidate is
  // needed.
  r = Srv().Get(kSave, TerminalHeaders(dev));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "submitted");
}

TEST_F(ExamCandidateGateApi, SeatsOutsideAnExamContextPassTheGate) {
  for (const Kind kind : {Kind::kLesson, Kind::kUnplannedExam}) {
    SCOPED_TRACE(kind == Kind::kLesson ? "lesson" : "exam without planning");
    // gtest runs SetUp once per test, so the loop repeats it to start the second kind with empty
    // tables and a new lab.
    SetUp();
    Make(kind);
    const std::string dev = Seat05();
    // No Login comes before this, so a 200 shows that the session type alone does not close the
    // gate: the second kind is an exam too.
    HttpResult r = Send("PUT", kSave, dev, Answers());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["status"], "draft");
  }
}

TEST_F(ExamCandidateGateApi, FinishedSubmissionBelongsToTheSeatsCandidate) {
  const struct {
    const char* name;
    Kind kind;
    bool login;
    int status;
    bool candidate;  // whether the seat's candidate is expected on the submission
  } rows[] = {
      {"verified", Kind::kPlannedExam, true, 200, true},
      // Planned on the seat but not logged in: the seat hands in nothing, for nobody.
      {"planned on the seat", Kind::kPlannedExam, false, 403, false},
      {"lesson", Kind::kLesson, false, 200, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's submissions and devices, which the queries by session and device
    // would otherwise have to tell apart.
    SetUp();
    Make(row.kind);
    const std::string dev = Seat05();
    // The login must come before the seat number is wiped from the roster; afterwards the roster
    // no longer leads from seat 05 to the candidate.
    if (row.login) {
      ASSERT_EQ(Login(dev).status, 200);
      // The verified candidate wins over the one planned on the seat.
      Db().Exec("UPDATE exam_candidates SET seat_no = '' WHERE id = $1", cand_);
    }
    // The body names S100 in all three rows, including the lesson, so the expected 0 there shows
    // that a matching number in the body does not make a candidate.
    HttpResult r = Send("POST", kFinish, dev, {{"student_no", "S100"}, {"student_name", "张三"}});
    ASSERT_EQ(r.status, row.status) << r.body;
    if (row.status == 403) {
      EXPECT_EQ(Err(r), "candidate verification required");
      EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM submissions WHERE session_id = $1", session_)[0]
                    .as<int64_t>(),
                0);
      continue;
    }
    // COALESCE turns a missing candidate into 0, so that one integer comparison covers both
    // outcomes.
    const int64_t got = Db().QueryRow(
                                "SELECT COALESCE(exam_candidate_id, 0) FROM submissions"
                                " WHERE session_id = $1 AND device_id = $2",
                                session_, dev)[0]
                            .as<int64_t>();
    // In the lesson row cand_ still holds the id from the row before, as Make returned early; the
    // expectation therefore goes by row.candidate and not by cand_ itself.
    EXPECT_EQ(got, row.candidate ? cand_ : 0);
  }
}

}  // namespace
}  // namespace orvella::testing
