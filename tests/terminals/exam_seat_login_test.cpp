// Exam candidates at the seat terminals over HTTP: preview, login by student number and name
// under each admission mode, the terminal's own admission of walk-in candidates, logout, the
// login keys of the terminal's session payload, the per-terminal limit of failed attempts, and
// face verification against the fake face service (verdicts, retries, manual confirmation, the
// kept probe images).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/fakes/face_service.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The terminal routes that Call and Face post to. The plain login sits under "verify", while the
// face routes are "verify-face" and its "manual" subpath, so the two kinds are easy to mix up.
constexpr char kLogin[] = "/api/v1/device/exam-candidate/verify";
constexpr char kPreview[] = "/api/v1/device/exam-candidate/preview";
constexpr char kLogout[] = "/api/v1/device/exam-candidate/logout";
constexpr char kFace[] = "/api/v1/device/exam-candidate/verify-face";
constexpr char kFaceManual[] = "/api/v1/device/exam-candidate/verify-face/manual";

// The rows an exam day stands on, written straight: a pending or running exam session of the
// room whose slot records it, a task with its admission and identity modes, candidates and
// seated check-ins (rows no API of this file writes).
class SeatExamFixture : public ServerSuite {
 protected:
  // Rows that refer to others go before the rows they refer to: check-ins before candidates, slots
  // before groups and tasks, seats before labs. Tests that loop over modes call SetUp again in the
  // middle, so it has to leave the same empty state however often it runs.
  void SetUp() override {
    DeleteRows({"face_verify_logs", "exam_checkins", "session_exam_answers", "session_devices",
                "exam_slot_group_sessions", "exam_candidates", "exam_slots", "exam_groups",
                "exam_tasks", "sessions", "client_devices", "seats", "labs"});
    lab_ = SeedLab(Store(), "物理实验室");
  }

  // The ids of one exam's linked rows. The tests mostly pass the whole struct to Candidate and
  // CheckIn, and use session to find the seat row and the face logs.
  struct Exam {
    int64_t task = 0, group = 0, slot = 0, session = 0;
  };
  // Inserts in the order the ids are needed: the session and the task stand alone, the group needs
  // the task, and the slot needs all three. By default the exam asks for no identity check and its
  // session has not started.
  static Exam MakeExam(int64_t lab, const std::string& admission,
                       const std::string& identity = "none",
                       const std::string& session_status = "pending") {
    Exam e;
    // The CASE has no ELSE, so a pending session gets a NULL started_at and only a running one
    // gets a start time.
    e.session = Db().QueryRow(
                        "INSERT INTO sessions (lab_id, session_type, status, title,"
                        " duration_minutes, started_at) VALUES ($1, 'exam', $2, '考试', 30,"
                        " CASE WHEN $2 = 'running' THEN now() END) RETURNING id",
                        lab, session_status)[0]
                    .as<int64_t>();
    // The columns take identity first and admission second, the reverse of the function's
    // parameters. Both are plain strings, so a swap would compile and only show up as wrong modes.
    e.task = Db().QueryRow(
                     "INSERT INTO exam_tasks (name, status, identity_auth_mode, admission_mode)"
                     " VALUES ('期末实验考', 'active', $1, $2) RETURNING id",
                     identity, admission)[0]
                 .as<int64_t>();
    e.group = Db().QueryRow(
                      "INSERT INTO exam_groups (exam_task_id, lab_id) VALUES ($1, $2)"
                      " RETURNING id",
                      e.task, lab)[0]
                  .as<int64_t>();
    // The slot's session_id is what ties the room's session to this task and its candidates. Tests
    // that need a second session for the same slot add a row to exam_slot_group_sessions instead.
    e.slot = Db().QueryRow(
                     "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, title,"
                     " session_id) VALUES ($1, $2, 1, '上午场', $3) RETURNING id",
                     e.task, e.group, e.session)[0]
                 .as<int64_t>();
    return e;
  }
  // Adds a roster row only; the candidate is not checked in until CheckIn or a terminal's own
  // admission does it. An empty seat_no or photo_key is stored as an empty string, not NULL.
  // Grade, class and gender are fixed because the login and session tests compare them literally.
  static int64_t Candidate(const Exam& e, const std::string& name, const std::string& no,
                           const std::string& seat_no, const std::string& photo_key = "") {
    return Db()
        .QueryRow(
            "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
            " student_no, seat_no, grade, class_name, gender, photo_object_key)"
            " VALUES ($1, $2, $3, $4, $5, $6, '初二', '3班', '女', $7) RETURNING id",
            e.task, e.group, e.slot, name, no, seat_no, photo_key)[0]
        .as<int64_t>();
  }
  // Stands in for a check-in made before the candidate reaches the terminal. It does not name a
  // channel, so the tests compare Seated strings only for check-ins that the server wrote itself.
  // The seat given here may differ from the roster seat, which several tests leave empty.
  static void CheckIn(const Exam& e, int64_t candidate, const std::string& seat_no) {
    Db().Exec(
        "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
        " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, $5, 'seated')",
        e.task, e.slot, e.group, candidate, seat_no);
  }

  // A new seat of the room with its terminal.
  std::string Terminal(const std::string& seat_no) {
    // The seat belongs to the current lab_, which changes with each SetUp. Terminals for other
    // rooms are made with RegisterSeatTerminal directly.
    return RegisterSeatTerminal(Store(), lab_, seat_no, "seatlogin");
  }
  static HttpResult Call(const char* path, const std::string& device, const json& body) {
    return Srv().Do("POST", path, body.dump(), TerminalHeaders(device));
  }
  static json Creds(const std::string& no, const std::string& name) {
    return {{"student_no", no}, {"name", name}};
  }
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing here.
  static json Body(const HttpResult& r) { return json::parse(r.body, nullptr, false); }
  // A face verification form: student number, name and, when given, the probe image.
  static HttpResult Face(const char* path, const std::string& device, const std::string& no,
                         const std::string& name, std::optional<std::string> probe = "probe-1") {
    httpclient::Multipart form;
    form.AddField("student_no", no);
    form.AddField("name", name);
    // No value leaves the part out altogether, while an empty string sends a part with no bytes.
    // The server answers these two cases with different errors, so the distinction must be kept.
    if (probe) form.AddFile("probe_image", "p.jpg", *probe, "image/jpeg");
    httpclient::Headers h = TerminalHeaders(device);
    // The header must come from the form itself, since it carries the boundary that separates the
    // parts of the body.
    h.emplace_back("Content-Type", form.ContentType());
    return Srv().Do("POST", path, form.Body(), h);
  }

  // The terminal's row in the session: {verified_candidate_id, status, exam_started_at}.
  static std::optional<json> SeatRow(int64_t session, const std::string& device) {
    // NULLs are turned into 0 and an empty string so that the values can be read without
    // optionals. The start time is read down to the microsecond, so comparing two reads as text
    // reveals even a quick rewrite.
    pg::Result r = Db().Query(
        "SELECT COALESCE(verified_candidate_id, 0), status,"
        " COALESCE(to_char(exam_started_at, 'YYYY-MM-DD HH24:MI:SS.US'), '')"
        " FROM session_devices WHERE session_id = $1 AND device_id = $2",
        session, device);
    // A terminal may have no row at all or a row without a candidate. Both mean that nobody is
    // logged in, so the negative checks in the tests accept either.
    if (r.empty()) return std::nullopt;
    return json{{"verified", r[0][0].as<int64_t>()},
                {"status", r[0][1].as<std::string>()},
                {"started", r[0][2].as<std::string>()}};
  }
  // The candidate's seated check-ins as "seat/channel".
  static std::vector<std::string> Seated(int64_t candidate) {
    std::vector<std::string> out;
    // A check-in on seat 07 made by the terminal reads "07/seat_terminal". Only rows still in
    // status seated count, and ordering by id keeps the result stable for comparison.
    for (const auto& row : Db().Query("SELECT seat_no || '/' || channel FROM exam_checkins"
                                      " WHERE exam_candidate_id = $1 AND status = 'seated'"
                                      " ORDER BY id",
                                      candidate)) {
      out.push_back(row[0].as<std::string>());
    }
    return out;
  }
  // The seat on the roster, which is separate from the check-in's seat. NULL and an empty string
  // both read as no seat.
  static std::string RosterSeat(int64_t candidate) {
    return Db()
        .QueryRow("SELECT COALESCE(seat_no, '') FROM exam_candidates WHERE id = $1", candidate)[0]
        .as<std::string>();
  }

  // The room of the current test, replaced by a new one whenever SetUp runs.
  int64_t lab_ = 0;
};

// ---- Login by account

class SeatLoginApi : public SeatExamFixture {};

TEST_F(SeatLoginApi, PreplannedCandidateLogsInOnTheSeatOfTheCheckin) {
  const Exam e = MakeExam(lab_, "preplanned");
  const int64_t cand = Candidate(e, "李雷", "S001", "05");
  CheckIn(e, cand, "05");
  const std::string at05 = Terminal("05"), at06 = Terminal("06");

  // The spaces around the number are deliberate: the answer carries "S001", so the server trims
  // what the candidate typed.
  HttpResult r = Call(kPreview, at05, Creds(" S001 ", "李雷"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Comparing the raw text pins the order of the keys as well as their values.
  EXPECT_EQ(r.body, R"({"student_no":"S001","name":"李雷","grade":"初二","class_name":"3班",)"
                    R"("gender":"女","seat_no":"05"})");
  // The preview binds nothing.
  EXPECT_FALSE(SeatRow(e.session, at05).has_value() &&
               SeatRow(e.session, at05)->at("verified") != 0);

  r = Call(kLogin, at05, Creds("S001", "李雷"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Login answers with the preview's fields followed by the session's state. The session is still
  // pending here, so exam_round_pending is true; WalkInGoesToTheRunningSession shows it false for
  // a running one.
  EXPECT_EQ(r.body, R"({"student_no":"S001","name":"李雷","grade":"初二","class_name":"3班",)"
                    R"("gender":"女","seat_no":"05","verified":true,"session_id":)" +
                        std::to_string(e.session) +
                        R"(,"session_status":"pending","exam_round_pending":true})");
  std::optional<json> row = SeatRow(e.session, at05);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->at("verified"), cand);
  // The seat's own row turns to running and gets its start time at login, although the session
  // itself is still pending.
  EXPECT_EQ(row->at("status"), "running");
  const std::string started = row->at("started");
  EXPECT_NE(started, "");

  // A second login keeps the seat's first exam start.
  ASSERT_EQ(Call(kLogin, at05, Creds("S001", "李雷")).status, 200);
  EXPECT_EQ(SeatRow(e.session, at05)->at("started"), started);

  // Seated on 05, not on 06.
  for (const char* path : {kPreview, kLogin}) {
    // The number and name are right, so only the seat can be the reason for the refusal. Preview
    // and login must agree on it.
    r = Call(path, at06, Creds("S001", "李雷"));
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_EQ(Err(r), "您未签到到本座位，请到抽签分座的座位登录") << path;
  }
}

TEST_F(SeatLoginApi, Refusals) {
  const Exam e = MakeExam(lab_, "onsite_room");
  Candidate(e, "韩梅梅", "S002", "");  // never checked in
  const int64_t seated = Candidate(e, "王五", "S003", "");
  CheckIn(e, seated, "02");
  // The face exam gets a room of its own, so the first room holds a single exam session and the
  // rows below cannot pick up the wrong one.
  const Exam face = MakeExam(SeedLab(Store(), "化学实验室"), "preplanned", "face");
  const int64_t face_cand = Candidate(face, "赵六", "S004", "");
  CheckIn(face, face_cand, "03");

  // A terminal registered without a seat, for the row that expects the unbound device error.
  const std::string seatless = TerminalID("seatlogin", "no-seat");
  RegisterTerminal(Store(), seatless, std::nullopt);

  // The rows also fix which check wins. S002 is never checked in, yet on the seatless terminal the
  // answer is 400 for the missing seat and not 403, so the seat is looked at first. A wrong number
  // or name gives the same text on both routes, but 404 on preview and 401 on login.
  const struct {
    std::string name;
    const char* path;
    std::string device;  // "" : a new terminal at seat 01 of the first room
    json body;
    int status;
    std::string error;
  } rows[] = {
      {"not checked in, preview", kPreview, "", Creds("S002", "韩梅梅"), 403,
       "请先完成抽签签到后再登录考场"},
      {"not checked in, login", kLogin, "", Creds("S002", "韩梅梅"), 403,
       "请先完成抽签签到后再登录考场"},
      {"unknown, preview", kPreview, "", Creds("S999", "韩梅梅"), 404, "考号或姓名不正确"},
      {"unknown, login", kLogin, "", Creds("S002", "韩梅"), 401, "考号或姓名不正确"},
      {"seated elsewhere", kLogin, "", Creds("S003", "王五"), 400,
       "您未签到到本座位，请到抽签分座的座位登录"},
      {"no seat", kLogin, seatless, Creds("S002", "韩梅梅"), 400, "设备未绑定座位"},
      {"no name", kLogin, "", json{{"student_no", "S002"}}, 400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows with an empty device get a fresh terminal on seat 10, 11 and so on, none of which is
    // seat 02 where S003 is checked in. A new terminal per row also keeps one row's failure out of
    // the next row's attempt limit.
    const std::string dev = row.device.empty() ? Terminal(std::to_string(10 + n++)) : row.device;
    HttpResult r = Call(row.path, dev, row.body);
    EXPECT_EQ(r.status, row.status) << r.body;
    EXPECT_EQ(Err(r), row.error);
  }

  // A face task refuses the plain login; its preview still answers.
  const std::string face_dev = RegisterSeatTerminal(
      Store(),
      Db().QueryRow("SELECT lab_id FROM exam_groups WHERE id = $1", face.group)[0].as<int64_t>(),
      "03", "seatlogin");
  // The candidate is checked in on seat 03 and the terminal stands there, so the preview passes
  // and the task's face mode is the only thing left to refuse the login.
  EXPECT_EQ(Call(kPreview, face_dev, Creds("S004", "赵六")).status, 200);
  HttpResult r = Call(kLogin, face_dev, Creds("S004", "赵六"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "use face verify for this exam");
  EXPECT_FALSE(SeatRow(face.session, face_dev).has_value() &&
               SeatRow(face.session, face_dev)->at("verified") != 0);
}

TEST_F(SeatLoginApi, TerminalAdmitsWalkInAndContinuousCandidates) {
  for (const std::string mode : {"walkin_start", "continuous"}) {
    SCOPED_TRACE(mode);
    // Clears the previous mode's rows and makes a new room, since both rounds use the same student
    // number and seat numbers.
    SetUp();
    const Exam e = MakeExam(lab_, mode);
    const int64_t cand = Candidate(e, "李雷", "S010", "");
    const std::string at07 = Terminal("07"), at08 = Terminal("08");

    // Nobody has checked this candidate in. In these modes the login does it: it writes a seated
    // check-in through the seat_terminal channel and moves the roster seat from empty to 07.
    HttpResult r = Call(kLogin, at07, Creds("S010", "李雷"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Body(r)["session_id"], e.session);
    EXPECT_EQ(Seated(cand), std::vector<std::string>{"07/seat_terminal"});
    EXPECT_EQ(RosterSeat(cand), "07");
    EXPECT_EQ(SeatRow(e.session, at07)->at("verified"), cand);

    // Now seated on 07: another seat does not fit.
    r = Call(kLogin, at08, Creds("S010", "李雷"));
    // Here a wrong seat gives 401 with a text that covers both wrong credentials and a wrong seat,
    // unlike the 400 of the preplanned and onsite_room tests. The check-in count stays at one, so
    // the second terminal did not add its own.
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(Err(r), "考号或姓名不正确，或与本座位签到不符");
    EXPECT_EQ(Seated(cand).size(), 1u);
  }
}

TEST_F(SeatLoginApi, WalkInRefusalsWithoutASessionOrOnATakenSeat) {
  // Without a live exam session in the room.
  const Exam other = MakeExam(SeedLab(Store(), "生物实验室"), "walkin_start");
  // This candidate's exam runs in another room, while the terminal below stands in lab_, which has
  // no session yet. The second exam must therefore be made only after this first login.
  Candidate(other, "李雷", "S020", "");
  HttpResult r = Call(kLogin, Terminal("01"), Creds("S020", "李雷"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "当前无可登录的考试场次，请等待监考建课");

  // Seat 07 of the room's slot is already taken: the check-in is refused and so is the login.
  const Exam e = MakeExam(lab_, "walkin_start");
  const int64_t first = Candidate(e, "韩梅梅", "S021", "07");
  CheckIn(e, first, "07");
  // Right name, right room and no earlier check-in, so only the occupied seat can stop this
  // candidate.
  const int64_t second = Candidate(e, "王五", "S022", "");
  const std::string at07 = Terminal("07");
  r = Call(kLogin, at07, Creds("S022", "王五"));
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "该考位已有考生就位");
  EXPECT_TRUE(Seated(second).empty());
  // A refused admission must leave nothing half done: no check-in, no roster seat and no candidate
  // bound to the terminal.
  EXPECT_EQ(RosterSeat(second), "");
  std::optional<json> row = SeatRow(e.session, at07);
  EXPECT_TRUE(!row || row->at("verified") == 0);
}

TEST_F(SeatLoginApi, Logout) {
  // Logging out with nobody logged in, and no session in the room, still succeeds. The answer then
  // has no session_id key.
  const std::string idle = Terminal("01");
  HttpResult r = Call(kLogout, idle, json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true,"logged_out":true})");

  const Exam e = MakeExam(lab_, "preplanned", "none", "running");
  const int64_t cand = Candidate(e, "李雷", "S030", "02");
  CheckIn(e, cand, "02");
  const std::string dev = Terminal("02");
  ASSERT_EQ(Call(kLogin, dev, Creds("S030", "李雷")).status, 200);
  const std::string started = SeatRow(e.session, dev)->at("started");

  r = Call(kLogout, dev, json::object());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"ok":true,"logged_out":true,"session_id":)" + std::to_string(e.session) + "}");
  // The row must still exist, or this dereference is invalid: logout clears the candidate and sets
  // the row to idle but does not delete it. The start time stays as it was, so logging out does
  // not reset the seat's exam start.
  const json row = *SeatRow(e.session, dev);
  EXPECT_EQ(row["verified"], 0);
  EXPECT_EQ(row["status"], "idle");
  EXPECT_EQ(row["started"], started);
}

TEST_F(SeatLoginApi, SessionPayloadCarriesTheLoginState) {
  // An identity mode of "none" or an empty one is reported to the terminal as "account";
  // "face_assist" is passed on unchanged.
  const struct {
    std::string identity, reported;
  } rows[] = {
      {"none", "account"}, {"", "account"}, {"account", "account"}, {"face_assist", "face_assist"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identity);
    // Every row reuses S040 and seat 03, so the earlier round's rows have to go first.
    SetUp();
    const Exam e = MakeExam(lab_, "preplanned", row.identity, "running");
    const int64_t cand = Candidate(e, "李雷", "S040", "03");
    CheckIn(e, cand, "03");
    const std::string dev = Terminal("03");

    // Before login the payload already says that a login is required, and the verified_ details
    // are left out instead of being sent empty.
    json p = Body(Srv().Get("/api/v1/device/session", TerminalHeaders(dev)));
    EXPECT_EQ(p["identity_auth_mode"], row.reported);
    EXPECT_EQ(p["seat_login_required"], true);
    EXPECT_EQ(p["candidate_verified"], false);
    EXPECT_FALSE(p.contains("verified_student_no"));

    // The rest logs in through the account route, so the face_assist row ends here.
    if (row.reported != "account") continue;
    ASSERT_EQ(Call(kLogin, dev, Creds("S040", "李雷")).status, 200);
    p = Body(Srv().Get("/api/v1/device/session", TerminalHeaders(dev)));
    EXPECT_EQ(p["candidate_verified"], true);
    EXPECT_EQ(p["verified_student_no"], "S040");
    EXPECT_EQ(p["verified_candidate_name"], "李雷");
    EXPECT_EQ(p["verified_candidate_grade"], "初二");
    EXPECT_EQ(p["verified_candidate_class"], "3班");
    EXPECT_EQ(p["verified_candidate_gender"], "女");
  }
}

TEST_F(SeatLoginApi, FailedAttemptsAreLimitedPerTerminal) {
  const Exam e = MakeExam(lab_, "preplanned");
  const int64_t cand = Candidate(e, "李雷", "S050", "");
  CheckIn(e, cand, "05");
  // The candidate is seated on 05, where other stands. On dev, at seat 04, even the right name
  // would normally be refused for the wrong seat, so a 429 there shows that the limit is applied
  // before the lookup.
  const std::string dev = Terminal("04"), other = Terminal("05");

  // Even rounds log in and odd rounds preview, five of each, so the window is only full if both
  // routes count towards the same limit. The tenth failure still gets its ordinary answer; the
  // request after it is the first to get 429.
  for (int i = 0; i < 10; ++i) {
    const char* path = i % 2 ? kPreview : kLogin;
    ASSERT_NE(Call(path, dev, Creds("S050", "错名")).status, 429) << i;
  }
  // The window is full: even the right name is refused, on every route, before any lookup.
  for (const char* path : {kPreview, kLogin, kFace}) {
    // Call sends JSON even to the face route, which otherwise takes a form. The 429 still comes
    // back, so the limit acts before the form is read.
    HttpResult r = Call(path, dev, Creds("S050", "李雷"));
    EXPECT_EQ(r.status, 429) << path;
    EXPECT_EQ(r.body, R"({"error":"rate_limited"})") << path;
  }
  // Another terminal has its own window; right answers never fill one.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(Call(kPreview, other, Creds("S050", "李雷")).status, 200);
}

TEST_F(SeatLoginApi, WalkInGoesToTheRunningSession) {
  // Walk-in candidates of a room with a pending and a running exam session go to the running one.
  const Exam pending = MakeExam(lab_, "walkin_start");
  // A second session in the same room, already running. MakeExam is not used because it would
  // create another task, and the candidate must belong to both sessions' slot.
  const int64_t running = Db().QueryRow(
                                  "INSERT INTO sessions (lab_id, session_type, status,"
                                  " title, started_at) VALUES ($1, 'exam', 'running',"
                                  " '下午场', now()) RETURNING id",
                                  lab_)[0]
                              .as<int64_t>();
  // Links the running session to the same slot and group. The slot row itself still names the
  // pending session, so the login has to look at both links and prefer the running one.
  Db().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      pending.slot, pending.group, running);
  const int64_t here = Candidate(pending, "李雷", "S060", "");

  const std::string dev = Terminal("06");
  HttpResult r = Call(kLogin, dev, Creds("S060", "李雷"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Body(r)["session_id"], running);
  EXPECT_EQ(Body(r)["session_status"], "running");
  EXPECT_EQ(Body(r)["exam_round_pending"], false);
  EXPECT_EQ(SeatRow(running, dev)->at("verified"), here);
  EXPECT_EQ(Seated(here), std::vector<std::string>{"06/seat_terminal"});
}

// ---- Face verification against the fake service

class FaceVerifyApi : public SeatExamFixture {
 protected:
  // The fake service must exist before the server starts, because its address goes into the
  // server's configuration. The threshold of 0.7, the three retries and the two flags are the
  // values that the tests below expect back in answers and limits.
  static void SetUpTestSuite() {
    face_ = new FakeFaceService();
    StartServer({.extra_yaml = "face:\n  enabled: true\n  base_url: \"" + face_->BaseURL() +
                               "\"\n  threshold: 0.7\n  max_retries: 3\n"
                               "  store_probe_images: true\n  allow_manual_fallback: true\n"});
    s3_ = new s3::Client(TestS3Config());
    // Reference photos are stored in "videos" and the probe images that the server keeps go to
    // "uploads".
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    ASSERT_TRUE(EnsureBucket(*s3_, "uploads"));
  }
  // The server stops first, since its configuration points at the fake service that is deleted
  // afterwards.
  static void TearDownTestSuite() {
    StopServer();
    delete s3_;
    delete face_;
  }
  // The fake service lives for the whole suite, so a reply or a recorded call would otherwise
  // carry over into the next test. Without a set reply it reports a match, which the passing tests
  // rely on.
  void SetUp() override {
    SeatExamFixture::SetUp();
    face_->ClearReply();
    face_->ClearCalls();
  }

  // A candidate with a reference photo in the object store.
  int64_t PhotoCandidate(const Exam& e, const std::string& name, const std::string& no,
                         const std::string& seat_no) {
    // For task 12 and number F001 the key is "exam-candidates/12/F001.jpg" and the object holds
    // "reference-F001". The content differs per candidate, so a test can tell whose photo the
    // service fetched.
    const std::string key = "exam-candidates/" + std::to_string(e.task) + "/" + no + ".jpg";
    s3_->PutObject("videos", key, "reference-" + no, {.content_type = "image/jpeg"});
    return Candidate(e, name, no, seat_no, key);
  }

  // The session's log rows as "mode/passed/fail_reason/verified_by/similarity".
  static std::vector<std::string> Logs(int64_t session) {
    std::vector<std::string> out;
    // A pass reads "auto/true//system/0.93", with nothing between the two slashes because there is
    // no fail reason. A NULL similarity is shown as "-"; without the COALESCE the NULL would
    // swallow the whole string.
    for (const auto& row :
         Db().Query("SELECT mode || '/' || passed::text || '/' || fail_reason || '/' || verified_by"
                    " || '/' || COALESCE(similarity::text, '-') FROM face_verify_logs"
                    " WHERE session_id = $1 ORDER BY id",
                    session)) {
      out.push_back(row[0].as<std::string>());
    }
    return out;
  }

  // Shared by all tests of the suite and null until SetUpTestSuite fills them.
  static inline FakeFaceService* face_ = nullptr;
  static inline s3::Client* s3_ = nullptr;
};

TEST_F(FaceVerifyApi, PassingFaceBindsTheSeatAndKeepsTheProbe) {
  const Exam e = MakeExam(lab_, "preplanned", "face");
  const int64_t cand = PhotoCandidate(e, "李雷", "F001", "05");
  CheckIn(e, cand, "05");
  const std::string dev = Terminal("05");

  HttpResult r = Face(kFace, dev, " F001 ", "李雷", "probe-bytes");
  ASSERT_EQ(r.status, 200) << r.body;
  const json b = Body(r);
  EXPECT_EQ(b["verified"], true);
  // The similarity is the fake service's default reply, and the threshold is the configured one.
  EXPECT_EQ(b["similarity"], 0.93);
  EXPECT_EQ(b["threshold"], 0.7);
  EXPECT_EQ(b["student_no"], "F001");
  EXPECT_NE(b.value("photo_url", ""), "");
  EXPECT_NE(b.value("probe_preview_url", ""), "");

  // The service got the form and could fetch the reference photo.
  const std::vector<FakeFaceService::Call> calls = face_->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].threshold, "0.7");
  EXPECT_EQ(calls[0].probe, "probe-bytes");
  // The fake service records what it got when it fetched the reference photo itself, so this
  // proves that the address the server sent really works.
  EXPECT_EQ(calls[0].reference_status, 200);
  EXPECT_EQ(calls[0].reference_body, "reference-F001");

  EXPECT_EQ(Logs(e.session), std::vector<std::string>{"auto/true//system/0.93"});
  EXPECT_EQ(SeatRow(e.session, dev)->at("verified"), cand);
  // The probe image under face-verify/<task>/<session>/<uuid>.jpg.
  const std::string key = Db().QueryRow(
                                  "SELECT probe_object_key FROM face_verify_logs"
                                  " WHERE session_id = $1",
                                  e.session)[0]
                              .as<std::string>();
  const std::string prefix =
      "face-verify/" + std::to_string(e.task) + "/" + std::to_string(e.session) + "/";
  ASSERT_EQ(key.rfind(prefix, 0), 0u) << key;
  // A UUID in text form has 36 characters and ".jpg" has 4.
  EXPECT_EQ(key.size(), prefix.size() + 36 + 4) << key;
  EXPECT_EQ(s3_->GetObject("uploads", key), "probe-bytes");
}

TEST_F(FaceVerifyApi, OnlyAComparedMatchVerifies) {
  // A match needs both ok and passed. The third row has passed true and a similarity of 0.8, above
  // the 0.7 threshold, and is still refused because ok is false. The service's own error text is
  // handed on when there is one, otherwise the error is face_mismatch. A failure of the service is
  // no verdict on the face, so it gives 502 and leaves no log row.
  const struct {
    std::string name;
    int reply_status;
    std::string reply;
    int status;
    std::string error;
    std::string log;  // "" : no log row
  } rows[] = {
      {"mismatch", 200, R"({"ok":true,"similarity":0.41,"passed":false,"threshold":0.7})", 401,
       "face_mismatch", "auto/false/face_mismatch/system/0.41"},
      {"not compared", 200, R"({"ok":false,"similarity":0,"passed":false,"error":"no face"})", 401,
       "no face", "auto/false/no face/system/0"},
      {"not compared but passed", 200,
       R"({"ok":false,"similarity":0.8,"passed":true,"error":"low quality"})", 401, "low quality",
       "auto/false/low quality/system/0.8"},
      {"service failure", 500, "boom", 502, "face service error", ""},
  };
  int seat = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    const Exam e = MakeExam(lab_, "preplanned", "face");
    const int64_t cand = PhotoCandidate(e, "李雷", "F002", "");
    const std::string seat_no = std::to_string(seat++);
    CheckIn(e, cand, seat_no);
    const std::string dev = Terminal(seat_no);
    // Must come after SetUp, which clears any reply set before it.
    face_->SetReply(row.reply_status, row.reply);

    HttpResult r = Face(kFace, dev, "F002", "李雷");
    EXPECT_EQ(r.status, row.status) << r.body;
    const json b = Body(r);
    EXPECT_EQ(b["error"], row.error);
    if (row.status == 401) {
      EXPECT_EQ(b["verified"], false);
      EXPECT_EQ(b["threshold"], 0.7);
      EXPECT_EQ(b["allow_manual_fallback"], true);
      // Nothing of the reference photo: a face that failed must not get the one to show.
      EXPECT_FALSE(b.contains("photo_url")) << r.body;
      // Searching the raw text for the start of the object key catches a leak of the photo's
      // address under any key name.
      EXPECT_EQ(r.body.find("exam-candidates"), std::string::npos) << r.body;
    } else {
      // The detail passes on the service's status and body, which helps to tell its failure from
      // the server's own.
      EXPECT_EQ(b["detail"], "face verify http 500: boom");
    }
    EXPECT_EQ(Logs(e.session),
              row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.log});
    std::optional<json> seat_row = SeatRow(e.session, dev);
    EXPECT_TRUE(!seat_row || seat_row->at("verified") == 0);
  }
}

TEST_F(FaceVerifyApi, FailedFaceSeatsNoWalkInAndRetriesAreBounded) {
  const Exam e = MakeExam(lab_, "walkin_start", "face");
  const int64_t cand = PhotoCandidate(e, "李雷", "F003", "");
  const std::string dev = Terminal("07");
  // A similarity of 0.2 with passed false makes every attempt a real comparison that fails, so
  // each one is logged and counts as a retry.
  face_->SetReply(200, R"({"ok":true,"similarity":0.2,"passed":false})");

  for (int i = 0; i < 3; ++i) {
    HttpResult r = Face(kFace, dev, "F003", "李雷");
    ASSERT_EQ(r.status, 401) << i << r.body;
    // The walk-in is admitted only after the face passes. If the check-in came first, a failed
    // face would already have taken the seat.
    EXPECT_TRUE(Seated(cand).empty()) << i;
    EXPECT_EQ(RosterSeat(cand), "") << i;
  }
  // The fourth failed attempt of the candidate in the session is not sent to the service.
  HttpResult r = Face(kFace, dev, "F003", "李雷");
  EXPECT_EQ(r.status, 429);
  // The body differs from the terminal's attempt limit, which has no allow_manual_fallback key.
  // Three failures are also well below the ten that fill the terminal's window, so this is the
  // face retry limit at work.
  EXPECT_EQ(r.body, R"({"error":"rate_limited","allow_manual_fallback":true})");
  EXPECT_EQ(face_->Calls().size(), 3u);
  EXPECT_EQ(Logs(e.session).size(), 3u);

  // In another session the candidate starts afresh; a pass admits the walk-in on the seat.
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", e.session);
  // A second session of the same slot, inserted by hand so that the task and the candidate, with
  // the three failures, stay the same.
  const int64_t next = Db().QueryRow(
                               "INSERT INTO sessions (lab_id, session_type, status, title)"
                               " VALUES ($1, 'exam', 'running', '下午场') RETURNING id",
                               lab_)[0]
                           .as<int64_t>();
  Db().Exec(
      "INSERT INTO exam_slot_group_sessions (exam_slot_id, exam_group_id, session_id)"
      " VALUES ($1, $2, $3)",
      e.slot, e.group, next);
  // Back to the default matching reply; otherwise the attempt in the new session would fail for
  // its face and prove nothing about the limit.
  face_->ClearReply();
  r = Face(kFace, Terminal("08"), "F003", "李雷");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Seated(cand), std::vector<std::string>{"08/seat_terminal"});
  EXPECT_EQ(RosterSeat(cand), "08");
}

TEST_F(FaceVerifyApi, RefusalsBeforeTheService) {
  // Walk-in tasks: nothing but a refused attempt stands between the candidate and the seat.
  const Exam face = MakeExam(lab_, "walkin_start", "face");
  // F010 has no reference photo and F011 has one, so the "no photo" row fails for that reason
  // alone and the other rows on this task cannot.
  Candidate(face, "韩梅梅", "F010", "");
  PhotoCandidate(face, "李雷", "F011", "");
  const int64_t lab2 = SeedLab(Store(), "化学实验室");
  const Exam assist = MakeExam(lab2, "walkin_start", "face_assist");
  Candidate(assist, "王五", "F012", "");
  const Exam account = MakeExam(SeedLab(Store(), "生物实验室"), "walkin_start", "account");
  Candidate(account, "赵六", "F013", "");
  // The third room's id was not kept when it was made, so it is read back through the exam's
  // group.
  const int64_t lab3 =
      Db().QueryRow("SELECT lab_id FROM exam_groups WHERE id = $1", account.group)[0].as<int64_t>();

  // Each task accepts one face route at most: "face" the automatic one, "face_assist" the manual
  // one, "account" not the automatic one. A missing probe and an empty one get different errors,
  // and a name of only spaces counts as missing.
  const struct {
    std::string name;
    const char* path;
    int64_t lab;
    std::string no, student;
    std::optional<std::string> probe;
    int status;
    std::string body;
  } rows[] = {
      {"no photo", kFace, lab_, "F010", "韩梅梅", "p", 400,
       R"({"error":"candidate_photo_missing","allow_manual_fallback":true})"},
      {"manual on a face task", kFaceManual, lab_, "F011", "李雷", "p", 400,
       R"({"error":"manual face verify not enabled for this exam"})"},
      {"automatic on a face_assist task", kFace, lab2, "F012", "王五", "p", 400,
       R"({"error":"automatic face verify not enabled for this exam"})"},
      {"automatic on an account task", kFace, lab3, "F013", "赵六", "p", 400,
       R"({"error":"automatic face verify not enabled for this exam"})"},
      {"no probe", kFace, lab_, "F011", "李雷", std::nullopt, 400,
       R"({"error":"probe_image required"})"},
      {"empty probe", kFaceManual, lab2, "F012", "王五", "", 400,
       R"({"error":"empty probe_image"})"},
      {"no name", kFace, lab_, "F011", " ", "p", 400,
       R"({"error":"student_no and name required"})"},
      {"unknown", kFace, lab_, "F011", "李", "p", 401, R"({"error":"考号或姓名不正确"})"},
  };
  int seat = 20;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new terminal for every row, from seat 20 upwards, so that the refusals do not add up in
    // one terminal's limit.
    const std::string dev =
        RegisterSeatTerminal(Store(), row.lab, std::to_string(seat++), "seatface");
    HttpResult r = Face(row.path, dev, row.no, row.student, row.probe);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.body, row.body);
  }
  EXPECT_TRUE(face_->Calls().empty());
  EXPECT_TRUE(Logs(face.session).empty());
  // Any of these candidates could have been seated by the terminal, so an empty table shows that
  // no refusal came after the admission.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_checkins")[0].as<int64_t>(), 0);
}

TEST_F(FaceVerifyApi, ManualConfirmationOnAFaceAssistTask) {
  const Exam e = MakeExam(lab_, "continuous", "face_assist");
  // The candidate has no reference photo. Manual confirmation does not compare faces and so does
  // not need one.
  const int64_t cand = Candidate(e, "李雷", "F020", "");
  const std::string dev = Terminal("09");

  HttpResult r = Face(kFaceManual, dev, "F020", "李雷", "confirm-shot");
  ASSERT_EQ(r.status, 200) << r.body;
  const json b = Body(r);
  EXPECT_EQ(b["verified"], true);
  // Nothing was compared, so the similarity is null and not 0, which would look like a measured
  // mismatch. The log shows it as "-" and names student_confirm in place of system.
  EXPECT_TRUE(b["similarity"].is_null());
  EXPECT_EQ(b["threshold"], 0.7);
  EXPECT_NE(b.value("probe_preview_url", ""), "");
  EXPECT_TRUE(face_->Calls().empty());
  EXPECT_EQ(Logs(e.session), std::vector<std::string>{"manual/true//student_confirm/-"});
  EXPECT_EQ(Seated(cand), std::vector<std::string>{"09/seat_terminal"});
  EXPECT_EQ(SeatRow(e.session, dev)->at("verified"), cand);
}

// ---- Without the face service

class FaceServiceOffApi : public SeatExamFixture {};

TEST_F(FaceServiceOffApi, AutomaticNeedsTheServiceManualDoesNot) {
  const Exam face = MakeExam(lab_, "walkin_start", "face");
  // The photo key is filled in so that a missing photo cannot be the reason for the refusal. No
  // object is stored under it, because the request must stop before anything would fetch it.
  Candidate(face, "李雷", "F030", "", "exam-candidates/1/p.jpg");
  const int64_t lab2 = SeedLab(Store(), "化学实验室");
  const Exam assist = MakeExam(lab2, "walkin_start", "face_assist");
  const int64_t cand = Candidate(assist, "王五", "F031", "");

  HttpResult r = Face(kFace, Terminal("01"), "F030", "李雷");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body, R"({"error":"face service not configured"})");

  // The same server that answers 503 to the automatic route accepts this one, since manual
  // confirmation never calls the service.
  r = Face(kFaceManual, RegisterSeatTerminal(Store(), lab2, "02", "seatlogin"), "F031", "王五");
  ASSERT_EQ(r.status, 200) << r.body;
  // Probe images are kept only when configured.
  EXPECT_EQ(json::parse(r.body)["probe_preview_url"], "");
  // The log row is still written when probe images are not kept; only its object key is empty.
  // QueryRow also needs that row to exist.
  EXPECT_EQ(Db().QueryRow("SELECT probe_object_key FROM face_verify_logs WHERE exam_candidate_id"
                          " = $1",
                          cand)[0]
                .as<std::string>(),
            "");
  EXPECT_EQ(Seated(cand), std::vector<std::string>{"02/seat_terminal"});
}

}  // namespace
}  // namespace orvella::testing
