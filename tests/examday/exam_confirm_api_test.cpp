// Schedule confirmation and the exam day's first steps over HTTP: the readiness report and the
// preview, the confirmation that makes one pending exam session per slot and room group with its
// mapping row and the task's dispatch, its refusals, a second confirmation and two racing ones,
// the start and end of a task, a proctor's start of a slot, and who may call which row.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Tests talk to one server started for the whole suite. The helpers build tasks, groups, slots and
// candidates through the HTTP API, and turn to SQL for what they set up or read back directly:
// labs, draft sheets, mapping rows and session states. Each test starts from emptied exam tables
// but keeps the four staff accounts, whose login headers and ids sit in static members. Most tests
// begin with ReadyPlan, then post to a confirm, start or end path, and check both the reply and
// the rows left behind.
class ExamConfirmApi : public ServerSuite {
 protected:
  // gtest calls this once before the first test of the suite, so the server and the accounts
  // outlive each test. SetUp must therefore leave the account rows alone.
  static void SetUpTestSuite() {
    StartServer();
    exam_staff_ = SeedStaff("ec_exam_staff", "exam_staff", &exam_staff_id_);
    proctor_ = SeedStaff("ec_proctor", "proctor", &proctor_id_);
    other_proctor_ = SeedStaff("ec_proctor2", "proctor", &other_proctor_id_);
    grader_ = SeedStaff("ec_grader", "grader", &grader_id_);
  }
  void SetUp() override {
    // The order runs from rows that refer to others down to the rows referred to: mapping rows
    // before slots, slots before groups, tasks and sessions, seats before labs. A new table that
    // points at one of these belongs ahead of it in the list.
    DeleteRows({"exam_slot_group_sessions", "exam_checkins", "exam_task_dispatches",
                "exam_group_proctors", "exam_candidates", "exam_task_papers", "exam_slots",
                "exam_groups", "exam_tasks", "sessions", "question_banks", "seats", "labs"});
  }

  // Creates a task that runs 45 minutes in experimental mode and returns its id. When the creation
  // is refused, the EXPECT records the reply and 0 comes back, so the test runs on with an id that
  // matches nothing.
  static int64_t Task(const json& extra = json::object()) {
    json body = {
        {"name", "期末实验考试"}, {"duration_minutes", 45}, {"runtime_mode", "experimental"}};
    // Keys in extra replace the defaults of the same name and new ones are added: {"runtime_mode":
    // "practical"} changes the mode but keeps the name and the 45 minutes.
    body.update(extra);
    // No headers are passed here; the tests below treat such a call as the administrator's.
    HttpResult r = Post("/api/v1/exam-tasks", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Writes the room straight to the database and returns its id. Names may repeat, since tests
  // that loop over cases create the same rooms again.
  static int64_t Lab(const std::string& name) {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ($1) RETURNING id", name)[0].as<int64_t>();
    // Draft hangs its sheet on a seat of the session's lab, so a room without seats would leave it
    // nothing to insert.
    for (int i = 1; i <= 4; ++i) {
      Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", lab, std::to_string(i));
    }
    return lab;
  }
  // Adds a room group to the task. With no lab the group is stored without a room, which the venue
  // pool test uses to get a group that receives no session.
  static int64_t Group(int64_t task, const std::string& name, std::optional<int64_t> lab,
                       const std::string& paper_subject = "") {
    json body = {{"name", name}, {"paper_subject", paper_subject}};
    // The key is left out altogether rather than sent as null when there is no lab.
    if (lab) body["lab_id"] = *lab;
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Creates a slot for one group. The title comes from the number, so slot 2 is "第2场", and tests
  // expect that text again as the session's title. Every slot shares one start time, so tests tell
  // slots apart by id and title.
  static int64_t Slot(int64_t task, int64_t group, int no) {
    HttpResult r = Post(ItemPath("exam-tasks", task, "/slots"),
                        {{"exam_group_id", group},
                         {"slot_no", no},
                         {"title", "第" + std::to_string(no) + "场"},
                         {"scheduled_start_at", "2030-06-01T09:00:00+08:00"}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A candidate of the group (the task still takes candidates), its seat the student number.
  static int64_t Candidate(int64_t task, int64_t group, const std::string& no) {
    HttpResult r = Post(
        ItemPath("exam-tasks", task, "/candidates"),
        {{"name", "考生" + no}, {"student_no", no}, {"exam_group_id", group}, {"seat_no", no}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Puts one candidate into a slot. The inner braces make a JSON array with a single id, as the
  // batch route takes a list. It answers 200, unlike the creating calls, which answer 201.
  static void Place(int64_t task, int64_t slot, int64_t candidate) {
    HttpResult r = Post(ItemPath("exam-tasks", task, "/candidate-schedules/batch"),
                        {{"exam_slot_id", slot}, {"candidate_ids", {candidate}}});
    EXPECT_EQ(r.status, 200) << r.body;
  }
  // Gives the user the chief's post in the group. Confirmation makes that user the teacher of the
  // group's session, and the post also decides which rooms the user may start and end.
  static void Proctor(int64_t task, int64_t group, int64_t user) {
    HttpResult r = Post(ItemPath("exam-tasks", task, "/proctors"),
                        {{"exam_group_id", group}, {"user_id", user}, {"role", "chief"}});
    EXPECT_EQ(r.status, 201) << r.body;
  }
  // Only builds the path; the caller posts to it, with the headers of whoever should confirm.
  static std::string Confirm(int64_t task) {
    return ItemPath("exam-tasks", task, "/confirm-schedule");
  }
  // Sessions of the mapping: (slot, group, session status, teacher, title) in slot, group order.
  static std::vector<std::string> Mapping(int64_t task) {
    std::vector<std::string> out;
    // Each row becomes one string, such as "12/7 pending exam t5 第1场 45": slot 12, group 7,
    // status, type, teacher 5, title, minutes. A session without a teacher shows as t0. Slots that
    // have no mapping row yet do not appear, so the size of the result is the number of mapped
    // room sessions.
    for (const auto& r :
         Db().Query("SELECT m.exam_slot_id, m.exam_group_id, s.status, s.session_type,"
                    " COALESCE(s.teacher_user_id, 0), s.title, s.duration_minutes"
                    " FROM exam_slot_group_sessions m JOIN exam_slots sl ON sl.id = m.exam_slot_id"
                    " JOIN sessions s ON s.id = m.session_id WHERE sl.exam_task_id = $1"
                    " ORDER BY m.exam_slot_id, m.exam_group_id",
                    task)) {
      out.push_back(r[0].as<std::string>() + "/" + r[1].as<std::string>() + " " +
                    r[2].as<std::string>() + " " + r[3].as<std::string>() + " t" +
                    r[4].as<std::string>() + " " + r[5].as<std::string>() + " " +
                    r[6].as<std::string>());
    }
    return out;
  }
  // The session of the slot and room group in the mapping.
  static int64_t RoomSession(int64_t slot, int64_t group) {
    // Reads the one row for this pair, so call it only after a confirmation or a slot start has
    // written the mapping.
    return Db()
        .QueryRow(
            "SELECT session_id FROM exam_slot_group_sessions"
            " WHERE exam_slot_id = $1 AND exam_group_id = $2",
            slot, group)[0]
        .as<int64_t>();
  }
  static std::string Status(int64_t session) {
    return Db().QueryRow("SELECT status FROM sessions WHERE id = $1", session)[0].as<std::string>();
  }
  // A seat's answer sheet still in draft, as the terminal's save leaves it.
  static void Draft(int64_t session, const std::string& device) {
    // The SELECT picks the seat with the lowest id in the session's lab and inserts exactly one
    // sheet. submitted_at is not set, so Sheets reports the new row as "draft -".
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status)"
        " SELECT s.id, st.id, $2, 'draft' FROM sessions s"
        " JOIN seats st ON st.lab_id = s.lab_id WHERE s.id = $1 ORDER BY st.id LIMIT 1",
        session, device);
  }
  // The session's sheets: "<status> <handed in or not>", one per sheet.
  static std::vector<std::string> Sheets(int64_t session) {
    std::vector<std::string> out;
    for (const auto& r : Db().Query("SELECT status, submitted_at IS NOT NULL"
                                    " FROM session_exam_answers WHERE session_id = $1 ORDER BY id",
                                    session)) {
      // A sheet that is handed in with its time reads "submitted at", one still open "draft -". A
      // status changed without a time would show as "submitted -" and fail the comparison.
      out.push_back(r[0].as<std::string>() + (r[1].as<bool>() ? " at" : " -"));
    }
    return out;
  }
  static int64_t SessionCount() {
    // Counts the whole table, including sessions without a mapping row. That works because SetUp
    // empties sessions first, and it catches a stray session that Mapping would not list.
    return Db().QueryRow("SELECT count(*) FROM sessions")[0].as<int64_t>();
  }

  // A task ready to confirm: two rooms, each one slot with a seated candidate; the first group
  // has a chief proctor.
  struct Plan {
    // The ids come in pairs: s1 is the slot of group g1, s2 the slot of g2.
    int64_t task = 0, g1 = 0, g2 = 0, s1 = 0, s2 = 0;
  };
  // Builds the plan in the order its parts depend on each other: task, groups with their rooms,
  // candidates, slots, then the placements, which need both a slot and a candidate. The values in
  // extra go to Task.
  static Plan ReadyPlan(const json& extra = json::object()) {
    Plan p;
    p.task = Task(extra);
    p.g1 = Group(p.task, "一号考场", Lab("化学一室"));
    p.g2 = Group(p.task, "二号考场", Lab("化学二室"));
    const int64_t c1 = Candidate(p.task, p.g1, "01");
    const int64_t c2 = Candidate(p.task, p.g2, "02");
    p.s1 = Slot(p.task, p.g1, 1);
    p.s2 = Slot(p.task, p.g2, 2);
    Place(p.task, p.s1, c1);
    Place(p.task, p.s2, c2);
    // g2 is left without a proctor on purpose: tests rely on the readiness warning this causes and
    // on the confirming user becoming the teacher of that room. Adding a post here would break
    // both.
    Proctor(p.task, p.g1, proctor_id_);
    return p;
  }

  // Static because SetUpTestSuite fills them before any test object exists; inline lets them be
  // defined inside the class.
  static inline httpclient::Headers exam_staff_, proctor_, other_proctor_, grader_;
  static inline int64_t exam_staff_id_ = 0, proctor_id_ = 0, other_proctor_id_ = 0, grader_id_ = 0;
};

// A warning does not block. The second group has no proctor, so one warning is reported while
// is_ready stays true.
TEST_F(ExamConfirmApi, ReadinessAndPreviewOfAReadyTask) {
  const Plan p = ReadyPlan();
  HttpResult r = Get(ItemPath("exam-tasks", p.task, "/confirm-readiness"), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_TRUE(j["is_ready"].get<bool>()) << r.body;
  // An empty list is left out of the reply, not sent as []. The same holds for a group's issues
  // and for the proctor's name in the preview.
  EXPECT_FALSE(j.contains("blocking_issues")) << r.body;
  EXPECT_EQ(j["warnings"], json::array({"1 个分组未指定监考"})) << r.body;
  EXPECT_EQ(j["pending_slots"], 2);
  EXPECT_EQ(j["confirmed_slots"], 0);
  EXPECT_EQ(j["groups_without_proctor"], 1);
  ASSERT_EQ(j["groups"].size(), 2u);
  EXPECT_EQ(j["groups"][0]["group_name"], "一号考场");
  EXPECT_FALSE(j["groups"][0].contains("issues"));

  // The grader may read the report and the preview, though Guards shows that the same account is
  // refused the confirmation.
  r = Get(ItemPath("exam-tasks", p.task, "/confirm-preview"), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json pv = r.Json();
  EXPECT_EQ(pv["pending_count"], 2);
  ASSERT_EQ(pv["slots"].size(), 2u);
  EXPECT_EQ(pv["slots"][0]["slot_id"], p.s1);
  EXPECT_EQ(pv["slots"][0]["lab_name"], "化学一室");
  EXPECT_EQ(pv["slots"][0]["candidate_count"], 1);
  EXPECT_EQ(pv["slots"][0]["proctor_name"], "ec_proctor");
  EXPECT_FALSE(pv["slots"][1].contains("proctor_name"));
  EXPECT_FALSE(pv["slots"][0]["already_confirmed"].get<bool>());
  EXPECT_FALSE(pv["slots"][0].contains("session_id"));
}

// With two candidates and only one placed, the report must count one unassigned, and the
// confirmation must refuse for as long as that is so.
TEST_F(ExamConfirmApi, ReadinessBlockingIssues) {
  const int64_t task = Task();
  const int64_t g = Group(task, "一号考场", Lab("化学一室"));
  const int64_t c1 = Candidate(task, g, "01");
  Candidate(task, g, "02");  // stays without a slot
  Place(task, Slot(task, g, 1), c1);
  HttpResult r = Get(ItemPath("exam-tasks", task, "/confirm-readiness"));
  ASSERT_EQ(r.status, 200) << r.body;
  json j = r.Json();
  EXPECT_FALSE(j["is_ready"].get<bool>());
  EXPECT_EQ(j["unassigned_count"], 1);
  ASSERT_TRUE(j.contains("blocking_issues")) << r.body;
  // The unassigned candidate is expected as the last blocking issue; issues listed ahead of it are
  // not compared.
  EXPECT_EQ(j["blocking_issues"].back(), "尚有 1 名考生未安排到场次") << r.body;
  EXPECT_EQ(j["groups"][0]["issues"], json::array({"1 人未安排场次"})) << r.body;

  r = Post(Confirm(task), json::object());
  EXPECT_EQ(r.status, 409) << r.body;
  // rfind with position 0 can match only at the start, which makes this a prefix check. The
  // reasons after the colon are not compared here.
  EXPECT_EQ(Err(r).rfind("exam schedule not ready to confirm: ", 0), 0u) << r.body;
  // The refusal must come before anything is written: not even the slot with a placed candidate
  // gets a session.
  EXPECT_EQ(SessionCount(), 0);
  EXPECT_EQ(Get(ItemPath("exam-tasks", 999999, "/confirm-readiness")).status, 404);
}

TEST_F(ExamConfirmApi, ConfirmCreatesOnePendingSessionPerSlotAndGroup) {
  const Plan p = ReadyPlan();
  // Sent as exam staff rather than as the administrator because the confirming user's id has to
  // show up as the teacher of the second room.
  HttpResult r = Post(Confirm(p.task), json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["created"], 2);
  ASSERT_EQ(j["sessions"].size(), 2u);
  EXPECT_EQ(j["sessions"][0]["slot_id"], p.s1);
  EXPECT_EQ(j["sessions"][0]["title"], "第1场");
  EXPECT_EQ(j["sessions"][0]["proctor_name"], "ec_proctor");
  EXPECT_FALSE(j["sessions"][1].contains("proctor_name"));
  ASSERT_TRUE(j.contains("dispatch")) << r.body;

  // The chief proctor teaches the first room; the confirming user the room without a proctor.
  EXPECT_EQ(Mapping(p.task),
            (std::vector<std::string>{
                std::to_string(p.s1) + "/" + std::to_string(p.g1) + " pending exam t" +
                    std::to_string(proctor_id_) + " 第1场 45",
                std::to_string(p.s2) + "/" + std::to_string(p.g2) + " pending exam t" +
                    std::to_string(exam_staff_id_) + " 第2场 45"}));
  // Besides the mapping row, each slot carries its own status and session id, and a confirmation
  // has to set both for both slots.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_slots WHERE exam_task_id = $1"
                          " AND status = 'session_created' AND session_id IS NOT NULL",
                          p.task)[0]
                .as<int64_t>(),
            2);
  EXPECT_EQ(
      Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", p.task)[0].as<std::string>(),
      "scheduled");
  // Only the chief proctor's own dispatch is counted, by user and role.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_task_dispatches WHERE exam_task_id = $1"
                          " AND target_role = 'proctor' AND user_id = $2",
                          p.task, proctor_id_)[0]
                .as<int64_t>(),
            1);

  // A second confirmation: everything is confirmed already.
  r = Post(Confirm(p.task), json::object());
  // With no slot pending, the readiness check itself refuses, so a repeated confirmation answers
  // 409 and the two sessions stay as they are.
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "exam schedule not ready to confirm: 全部场次已确认，无需重复操作");
  EXPECT_EQ(SessionCount(), 2);
  r = Get(ItemPath("exam-tasks", p.task, "/confirm-preview"));
  EXPECT_EQ(r.Json()["pending_count"], 0) << r.body;
  EXPECT_TRUE(r.Json()["slots"][0]["already_confirmed"].get<bool>());
}

// The task's "scheduled" mark after the sessions is best effort: when its write fails, the
// sessions and the reply stand, the task keeps its status until its next status refresh, and the
// log keeps the cause.
TEST_F(ExamConfirmApi, AFailedScheduledMarkKeepsTheSessionsAndIsLogged) {
  const Plan p = ReadyPlan();
  // Read before the confirmation, so the later check compares with whatever status the plan left
  // the task in.
  const std::string before =
      Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", p.task)[0].as<std::string>();
  HttpResult r;
  {
    // The condition limits the failure to updates that set the status to 'scheduled'; other writes
    // to the task go through. The surrounding block limits it to this one confirmation.
    FailingWrites fail(Db(), "exam_tasks", "UPDATE", "NEW.status = 'scheduled'");
    r = Post(Confirm(p.task), json::object(), exam_staff_);
  }
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["created"], 2) << r.body;
  EXPECT_EQ(Mapping(p.task).size(), 2u);
  EXPECT_EQ(
      Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", p.task)[0].as<std::string>(),
      before);
  const std::string log = Srv().Log();
  const size_t at = log.find("mark exam task scheduled failed");
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts from the message to the end of its line, so the cause and the task id must stand in the
  // same log entry and cannot be matched from other lines. If no newline follows, substr simply
  // runs to the end of the log.
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("forced failure"), std::string::npos) << line;
  EXPECT_NE(line.find("\"exam_task_id\":" + std::to_string(p.task)), std::string::npos) << line;
}

// The same plan is ready in experimental mode but blocked in the two others, each for one reason:
// computer mode needs a paper, practical mode a bound experiment.
TEST_F(ExamConfirmApi, ReadinessOfTheRuntimeModes) {
  const struct {
    const char* mode;
    std::vector<std::string> blocking;  // absent when empty
  } cases[] = {
      {"experimental", {}},
      {"computer", {"机考考务未配置试卷"}},
      {"practical", {"纯实操考务须绑定实验（用于机位/录像要求）"}},
  };
  for (const auto& c : cases) {
    // Rounds are not cleared in between. Each makes its own task and reads only that task's
    // report, so earlier rounds do not matter.
    const Plan p = ReadyPlan({{"runtime_mode", c.mode}});
    HttpResult r = Get(ItemPath("exam-tasks", p.task, "/confirm-readiness"));
    ASSERT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    // The default turns an absent key into an empty array, which equals json() of an empty vector.
    // One comparison thus covers the ready mode and the blocked ones.
    EXPECT_EQ(j.value("blocking_issues", json::array()), json(c.blocking)) << c.mode;
    EXPECT_EQ(j["is_ready"].get<bool>(), c.blocking.empty()) << c.mode;
  }
}

TEST_F(ExamConfirmApi, ConfirmRefusals) {
  struct Case {
    const char* name;
    std::string change;  // what the task's row is set to before the confirmation
    int want_status;
    std::string want_error;
  };
  const std::vector<Case> cases = {
      {"active", "status = 'active'", 409, "exam task cannot be modified in current status"},
      {"finished", "status = 'finished'", 409, "exam task cannot be modified in current status"},
      {"no duration", "duration_minutes = 0", 400, "exam requires duration_minutes"},
  };
  for (const Case& c : cases) {
    // gtest runs SetUp once per test, not once per case, so the loop calls it to give each case
    // empty tables.
    SetUp();
    const Plan p = ReadyPlan();
    // The row is changed only after the plan is complete, because adding candidates needs a task
    // that still takes them. The change is a piece of a SET clause and so is joined into the
    // statement; the id is bound as a parameter.
    Db().Exec("UPDATE exam_tasks SET " + c.change + " WHERE id = $1", p.task);
    HttpResult r = Post(Confirm(p.task), json::object());
    EXPECT_EQ(r.status, c.want_status) << c.name << ": " << r.body;
    EXPECT_EQ(Err(r), c.want_error) << c.name;
    EXPECT_EQ(SessionCount(), 0) << c.name;
  }
  EXPECT_EQ(Post(Confirm(999999), json::object()).status, 404);
}

TEST_F(ExamConfirmApi, RacingConfirmationsNeverMakeTwoSessionsForOneRoom) {
  // One round may happen to run the two requests one after the other; repeating gives them more
  // chances to overlap.
  for (int round = 0; round < 3; ++round) {
    SetUp();
    const Plan p = ReadyPlan();
    // launch::async forces a thread of its own. Under the default policy the call could be
    // deferred until get(), and the two confirmations would then run in sequence.
    auto a = std::async(std::launch::async, [&] { return Post(Confirm(p.task), json::object()); });
    auto b = std::async(std::launch::async, [&] { return Post(Confirm(p.task), json::object()); });
    // Both calls are waited for before p, which they hold by reference, goes out of scope, and
    // before any row is counted.
    const HttpResult ra = a.get(), rb = b.get();
    int created = 0;
    for (const HttpResult* r : {&ra, &rb}) {
      if (r->status == 200) {
        // The created counts are added up, so it does not matter which request wins: 2 from one
        // reply and a refusal from the other gives 2. A second set of sessions would give 4.
        created += r->Json()["created"].get<int>();
      } else {
        EXPECT_TRUE(r->status == 400 || r->status == 409) << r->body;
      }
    }
    EXPECT_EQ(created, 2) << ra.body << " " << rb.body;
    EXPECT_EQ(SessionCount(), 2);
    EXPECT_EQ(Mapping(p.task).size(), 2u);
  }
}

TEST_F(ExamConfirmApi, StartAndEndOfATask) {
  const Plan p = ReadyPlan();
  // A proctor with a post may call start, so this refusal is about the missing sessions and not
  // about rights.
  HttpResult r = Post(ItemPath("exam-tasks", p.task, "/start"), json::object(), proctor_);
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "no pending exam sessions to start");  // slots without sessions
  // The status is set by SQL to reach the draft refusal, then put back to 'scheduled', since the
  // confirmation that follows has to be accepted.
  Db().Exec("UPDATE exam_tasks SET status = 'draft' WHERE id = $1", p.task);
  EXPECT_EQ(Err(Post(ItemPath("exam-tasks", p.task, "/start"), json::object())),
            "exam task is not ready to start");
  Db().Exec("UPDATE exam_tasks SET status = 'scheduled' WHERE id = $1", p.task);
  ASSERT_EQ(Post(Confirm(p.task), json::object()).status, 200);

  r = Post(ItemPath("exam-tasks", p.task, "/start"), json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole reply is compared, so both rooms must be counted as started and none as skipped.
  EXPECT_EQ(r.Json(), (json{{"started", 2}, {"ended", 0}, {"skipped", 0}}));
  EXPECT_EQ(
      Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", p.task)[0].as<std::string>(),
      "active");
  r = Post(ItemPath("exam-tasks", p.task, "/end"), json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"started", 0}, {"ended", 2}, {"skipped", 0}}));
  EXPECT_EQ(
      Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", p.task)[0].as<std::string>(),
      "finished");
  // Here the whole task is finished. When a proctor has ended his own room while another still
  // runs, the refusal reads differently, as the next test shows.
  EXPECT_EQ(Err(Post(ItemPath("exam-tasks", p.task, "/end"), json::object())),
            "exam task has no running sessions");
  EXPECT_EQ(Post(ItemPath("exam-tasks", 999999, "/start"), json::object()).status, 404);
}

// Follows two rooms through start and end as different callers act on them. The counts cover all
// rooms of the task: skipped includes rooms outside the caller's groups as well as rooms not in a
// state the call can change.
TEST_F(ExamConfirmApi, AProctorStartsAndEndsOnlyTheRoomsOfHisGroups) {
  const Plan p = ReadyPlan();  // proctor_ holds the first room only
  ASSERT_EQ(Post(Confirm(p.task), json::object()).status, 200);
  const int64_t mine = RoomSession(p.s1, p.g1);
  const int64_t theirs = RoomSession(p.s2, p.g2);
  const std::string start = ItemPath("exam-tasks", p.task, "/start");
  const std::string end = ItemPath("exam-tasks", p.task, "/end");

  // No post in the task: neither start nor end touches a room.
  for (const std::string& path : {start, end}) {
    HttpResult r = Post(path, json::object(), other_proctor_);
    EXPECT_EQ(r.status, 403) << path << " " << r.body;
    EXPECT_EQ(Err(r), "只能开考本监考分组场次") << path;
  }
  EXPECT_EQ(Status(mine), "pending");
  EXPECT_EQ(Status(theirs), "pending");

  HttpResult r = Post(start, json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"started", 1}, {"ended", 0}, {"skipped", 1}}));
  EXPECT_EQ(Status(mine), "running");
  EXPECT_EQ(Status(theirs), "pending") << "another group's room stays as it was";
  // The second room is still pending, but it is not his, so for this proctor there is nothing left
  // to start.
  EXPECT_EQ(Err(Post(start, json::object(), proctor_)), "no pending exam sessions to start");

  // Exam staff start the rest of the task.
  r = Post(start, json::object(), exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Now the skipped room is the proctor's own, which is already running; exam staff start only the
  // remaining one.
  EXPECT_EQ(r.Json(), (json{{"started", 1}, {"ended", 0}, {"skipped", 1}}));
  // Both rooms get an open sheet before the proctor's end, so that the end can be seen to hand in
  // one and leave the other in draft.
  Draft(mine, "dev-mine");
  Draft(theirs, "dev-theirs");

  // The proctor's end ends his room and hands in its open sheet; the other room runs on.
  r = Post(end, json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"started", 0}, {"ended", 1}, {"skipped", 1}}));
  EXPECT_EQ(Status(mine), "finished");
  EXPECT_EQ(Sheets(mine), std::vector<std::string>{"submitted at"});
  EXPECT_EQ(Status(theirs), "running");
  EXPECT_EQ(Sheets(theirs), std::vector<std::string>{"draft -"});
  EXPECT_EQ(Err(Post(end, json::object(), proctor_)), "no running exam sessions to end");

  // An administrator ends the whole task.
  r = Post(end, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // One ended is the second room; the skipped one is the proctor's, finished before.
  EXPECT_EQ(r.Json(), (json{{"started", 0}, {"ended", 1}, {"skipped", 1}}));
  EXPECT_EQ(Sheets(theirs), std::vector<std::string>{"submitted at"});
}

// Covers the two ways to end a single room, apart from ending the task: the proctor's lesson route
// and the general lesson route. Both must hand in the open sheets.
TEST_F(ExamConfirmApi, EveryEndOfARoomHandsInItsOpenSheets) {
  const Plan p = ReadyPlan();
  Proctor(p.task, p.g2, other_proctor_id_);
  ASSERT_EQ(Post(Confirm(p.task), json::object()).status, 200);
  ASSERT_EQ(Post(ItemPath("exam-tasks", p.task, "/start"), json::object()).status, 200);
  const int64_t first = RoomSession(p.s1, p.g1);
  const int64_t second = RoomSession(p.s2, p.g2);
  for (const int64_t s : {first, second}) {
    // Each room gets two sheets, one in draft and one already submitted. Device names carry the
    // session id for the drafts, while 'dev-early' marks the sheet whose time must not move.
    Draft(s, "dev-" + std::to_string(s));
    // A sheet the candidate already handed in keeps its time.
    Db().Exec(
        "INSERT INTO session_exam_answers (session_id, seat_id, device_id, status,"
        " submitted_at) VALUES ($1, 0, 'dev-early', 'submitted', '2030-06-01T09:10:00Z')",
        s);
  }

  // The proctor's end of his room, and the console's end of the other.
  HttpResult r =
      Post("/api/v1/proctor/lessons/" + std::to_string(first) + "/end", json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(LessonPath(second, "/end"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  for (const int64_t s : {first, second}) {
    EXPECT_EQ(Status(s), "finished");
    EXPECT_EQ(Sheets(s), (std::vector<std::string>{"submitted at", "submitted at"})) << s;
    // Sheets shows only that a time is set, not which one, so an overwritten time would pass the
    // check above. Comparing inside the database also keeps the result free of how timestamps are
    // printed.
    EXPECT_EQ(
        Db().QueryRow("SELECT submitted_at = '2030-06-01T09:10:00Z' FROM"
                      " session_exam_answers WHERE session_id = $1 AND device_id = 'dev-early'",
                      s)[0]
            .as<bool>(),
        true);
  }
}

TEST_F(ExamConfirmApi, AProctorOfTwoRoomsStartsTheSlotOfEach) {
  const Plan p = ReadyPlan();
  Proctor(p.task, p.g2, proctor_id_);  // a second post, after the first group's
  // The slot of the later post comes first. A lookup that considered only the proctor's first post
  // would refuse it at once. The task is not confirmed beforehand: starting a slot creates its
  // room session.
  for (const int64_t slot : {p.s2, p.s1}) {
    HttpResult r =
        Post(ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(slot) + "/start-exam"),
             json::object(), proctor_);
    ASSERT_EQ(r.status, 200) << slot << " " << r.body;
    EXPECT_EQ(r.Json()["id"], slot);
  }
  EXPECT_EQ(Mapping(p.task).size(), 2u) << "one room session per group";
  EXPECT_NE(RoomSession(p.s2, p.g2), RoomSession(p.s1, p.g1));
}

TEST_F(ExamConfirmApi, ProctorStartsTheSlotOfTheirRoom) {
  const Plan p = ReadyPlan();
  const std::string own =
      ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(p.s1) + "/start-exam");
  const std::string other =
      ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(p.s2) + "/start-exam");
  // The two refusals differ: a proctor with a post elsewhere in the task is told he may start only
  // his own groups, one without any post that he has no group assigned.
  EXPECT_EQ(Err(Post(other, json::object(), proctor_)), "只能开考本监考分组场次");
  EXPECT_EQ(Err(Post(own, json::object(), other_proctor_)), "未分配监考分组");

  HttpResult r = Post(own, json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  const int64_t session = r.Json()["session_id"].get<int64_t>();
  EXPECT_EQ(r.Json()["id"], p.s1);
  // Starting one slot creates the session of that slot only; the other room still has no mapping
  // row.
  EXPECT_EQ(Mapping(p.task).size(), 1u);
  // Again: the same pending session, nothing new.
  r = Post(own, json::object(), proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["session_id"], session);
  EXPECT_EQ(SessionCount(), 1);

  // The room's session finished: only a reopen lets it start again.
  Db().Exec("UPDATE sessions SET status = 'finished' WHERE id = $1", session);
  // The administrator gets the same refusal as the proctor, so higher rights do not get round the
  // reopen. The reply names the session and its status along with need_reopen.
  for (const httpclient::Headers* as : {&proctor_, &admin_}) {
    r = Post(own, json::object(), *as);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.Json(), (json{{"error", "本场课次已结束，请使用「重开本场」作废旧成绩后再考"},
                              {"session_id", session},
                              {"session_status", "finished"},
                              {"need_reopen", true}}));
  }
  // The slot exists, but the path names a different task. The slot must belong to the task in the
  // path, even for an administrator.
  EXPECT_EQ(
      Err(Post(ItemPath("exam-tasks", p.task + 1, "/slots/" + std::to_string(p.s1) + "/start-exam"),
               json::object())),
      "slot mismatch");
}

TEST_F(ExamConfirmApi, PracticalSlotNeedsASeatedCandidate) {
  // Readiness blocks a practical task without a bound experiment, as the runtime mode test shows,
  // yet this plan has none and its slot does start further down. Starting a slot has its own
  // condition: a seated check-in.
  const Plan p = ReadyPlan({{"runtime_mode", "practical"}});
  const std::string path =
      ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(p.s1) + "/start-exam");
  HttpResult r = Post(path, json::object());
  EXPECT_EQ(r.status, 409) << r.body;
  // The code field stands beside the text and is part of the expected reply, as is the absence of
  // further keys.
  EXPECT_EQ(r.Json(), (json{{"error", "纯实操开考前请先在「我的抽签」完成至少一名考生确认就位"},
                            {"code", "practical_no_seated"}}));
  EXPECT_EQ(SessionCount(), 0);
  // A seated check-in written as the check-in desk does; no store function writes one yet.
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no) SELECT exam_task_id, exam_slot_id, exam_group_id, id,"
      " seat_no FROM exam_candidates WHERE exam_slot_id = $1",
      p.s1);
  r = Post(path, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Mapping(p.task).size(), 1u);
}

TEST_F(ExamConfirmApi, VenuePoolSlotGetsASessionPerRoom) {
  // Three groups take part once the pool is open: two with rooms, each with its own proctor, and
  // one without a room. The expected result is therefore two sessions, not three.
  const Plan p = ReadyPlan();
  Group(p.task, "三号考场", std::nullopt);  // no room: no session
  Proctor(p.task, p.g2, other_proctor_id_);
  // The central desk opens venue pools; no store function marks one yet.
  Db().Exec("UPDATE exam_slots SET venue_pool = true WHERE id = $1", p.s1);
  const std::string path =
      ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(p.s1) + "/start-exam");
  HttpResult r = Post(path, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // The slot keeps a single session id of its own. In a pool it is the session of the slot's own
  // group, g1, which the mapping query further down confirms.
  const int64_t own =
      Db().QueryRow("SELECT session_id FROM exam_slots WHERE id = $1", p.s1)[0].as<int64_t>();
  EXPECT_EQ(r.Json()["session_id"], own);
  const std::string s1 = std::to_string(p.s1);
  // In a pool the title gains the group's name, "第1场 · 一号考场", since several rooms share one slot;
  // an ordinary slot's session has the bare slot title. Each session's teacher is the proctor of
  // its group.
  EXPECT_EQ(Mapping(p.task), (std::vector<std::string>{
                                 s1 + "/" + std::to_string(p.g1) + " pending exam t" +
                                     std::to_string(proctor_id_) + " 第1场 · 一号考场 45",
                                 s1 + "/" + std::to_string(p.g2) + " pending exam t" +
                                     std::to_string(other_proctor_id_) + " 第1场 · 二号考场 45"}));
  EXPECT_EQ(Db().QueryRow("SELECT session_id FROM exam_slot_group_sessions"
                          " WHERE exam_slot_id = $1 AND exam_group_id = $2",
                          p.s1, p.g1)[0]
                .as<int64_t>(),
            own);

  // The second room's proctor opens their own room of the pool, never the first room's.
  r = Post(path, json::object(), other_proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.Json()["session_id"], own);
  EXPECT_EQ(r.Json()["session_id"], Db().QueryRow("SELECT session_id FROM exam_slot_group_sessions"
                                                  " WHERE exam_slot_id = $1 AND exam_group_id = $2",
                                                  p.s1, p.g2)[0]
                                        .as<int64_t>());
  // The second proctor's call finds the session made by the first call, so the total stays at two.
  EXPECT_EQ(SessionCount(), 2);
}

TEST_F(ExamConfirmApi, ConfirmRecordsASlotsOwnSessionWithoutCreatingOne) {
  const Plan p = ReadyPlan();
  // A slot session without a mapping row, as sessions made before the mapping are stored.
  const int64_t old = Db().QueryRow(
                              "INSERT INTO sessions (lab_id, status, session_type, title)"
                              " SELECT lab_id, 'pending', 'exam', 'old' FROM exam_groups"
                              " WHERE id = $1 RETURNING id",
                              p.g2)[0]
                          .as<int64_t>();
  // The slot now points at a session while the mapping has no row for it. The confirmation has to
  // adopt that session instead of making another.
  Db().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", p.s2, old);
  HttpResult r = Post(Confirm(p.task), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // Only the first slot needed a session, so created is 1 and the list starts with s1, though both
  // slots end up in the mapping.
  EXPECT_EQ(r.Json()["created"], 1);
  EXPECT_EQ(r.Json()["sessions"][0]["slot_id"], p.s1);
  EXPECT_EQ(Db().QueryRow("SELECT session_id FROM exam_slot_group_sessions"
                          " WHERE exam_slot_id = $1 AND exam_group_id = $2",
                          p.s2, p.g2)[0]
                .as<int64_t>(),
            old);
  // The old session and the new one. A third would mean that the second slot's session was made
  // again.
  EXPECT_EQ(SessionCount(), 2);
}

// A room takes the paper whose subject equals the group's. Without a match, a single paper is used
// whatever its subject, while with several the task's own bank is used.
TEST_F(ExamConfirmApi, RoomPaperFollowsItsGroupsSubject) {
  const auto bank = [](const std::string& name, const std::string& subject) {
    return Db()
        .QueryRow(
            "INSERT INTO question_banks (name, subject, status) VALUES ($1, $2, 'enabled')"
            " RETURNING id",
            name, subject)[0]
        .as<int64_t>();
  };
  const int64_t own = bank("理化卷", "physchem");
  const int64_t phys = bank("物理卷", "physics");
  const int64_t chem = bank("化学卷", "chemistry");
  // With physics and chemistry papers, "chemistry" picks chem and "biology" falls back to own.
  // With the physics paper alone, "biology" still gets phys.
  const struct {
    const char* name;
    std::vector<int64_t> papers;  // physics first, then chemistry
    std::string group_subject;
    int64_t want_bank;
    std::string want_name;
  } cases[] = {
      {"subject matches", {phys, chem}, "chemistry", chem, "化学卷"},
      {"no match of two", {phys, chem}, "biology", own, "理化卷"},
      {"the only paper", {phys}, "biology", phys, "物理卷"},
  };
  for (const auto& c : cases) {
    const int64_t task = Task({{"subject", "physchem"}});
    const int64_t g = Group(task, "考场", Lab("实验室"), c.group_subject);
    json papers = json::array();
    const char* subjects[] = {"physics", "chemistry"};
    // Subjects are assigned by position, so the first bank in papers is sent as physics and the
    // second as chemistry. A case that lists them the other way round would pair bank and subject
    // wrongly.
    for (size_t i = 0; i < c.papers.size(); ++i) {
      papers.push_back({{"paper_subject", subjects[i]}, {"question_bank_id", c.papers[i]}});
    }
    ASSERT_EQ(Put(ItemPath("exam-tasks", task, "/papers"), {{"papers", papers}}).status, 200)
        << c.name;
    // Replacing papers makes the first one the task's own bank; a task whose own bank is another
    // one is older data, written here as it is stored.
    Db().Exec("UPDATE exam_tasks SET question_bank_id = $2 WHERE id = $1", task, own);
    const int64_t slot = Slot(task, g, 1);
    // The preview must name the same bank that the started session then stores, so both are
    // checked against the one expected choice.
    HttpResult r = Get(ItemPath("exam-tasks", task, "/confirm-preview"));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["slots"][0]["question_bank_name"], c.want_name) << c.name;
    // No candidate was placed in this slot; in experimental mode starting it does not depend on
    // one.
    r = Post(ItemPath("exam-tasks", task, "/slots/" + std::to_string(slot) + "/start-exam"),
             json::object());
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    EXPECT_EQ(Db().QueryRow("SELECT question_bank_id FROM sessions WHERE id = $1",
                            r.Json()["session_id"].get<int64_t>())[0]
                  .as<int64_t>(),
              c.want_bank)
        << c.name;
  }
}

// Every path names a real task, and a real slot where one is needed, so a 403 comes from the
// caller's role and not from a missing row.
TEST_F(ExamConfirmApi, Guards) {
  const Plan p = ReadyPlan();
  struct Case {
    std::string method, path;
    const httpclient::Headers* as;
  };
  // The refused roles differ by route: the proctor may start and end but not confirm, the grader
  // may read but neither confirm nor start, and the teacher is refused even the reading.
  const std::vector<Case> refused = {
      {"GET", ItemPath("exam-tasks", p.task, "/confirm-readiness"), &teacher_},
      {"GET", ItemPath("exam-tasks", p.task, "/confirm-preview"), &teacher_},
      {"POST", Confirm(p.task), &proctor_},
      {"POST", Confirm(p.task), &grader_},
      {"POST", ItemPath("exam-tasks", p.task, "/start"), &grader_},
      {"POST", ItemPath("exam-tasks", p.task, "/end"), &teacher_},
      {"POST", ItemPath("exam-tasks", p.task, "/slots/" + std::to_string(p.s1) + "/start-exam"),
       &grader_},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Send(c.method, c.path, json::object(), *c.as).status, 403) << c.path;
  }
  // A refused call must leave nothing behind, although the plan is ready and a permitted
  // confirmation would have made two sessions.
  EXPECT_EQ(SessionCount(), 0);
}

}  // namespace
}  // namespace orvella::testing
