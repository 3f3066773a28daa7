// Exam tasks and their room groups over HTTP: who may read and write, the task's create with its
// normalised value sets, change and delete under the planning guard of each status, the task
// detail with its recomputed status, the list's visibility and paging, the room groups with the
// room's seat limit and the session refusals, and the exam webhook's echo.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Exercises task and group planning over HTTP and checks both the replies and the stored rows.
// Slots, sessions, dispatches and most statuses are written with SQL to set the scene. The task's
// status is the state that ties the tests together: creating a group moves a draft to "grouping",
// and reading the detail recomputes the status from the slots. Tests therefore add groups and
// slots first, set the status last, and read the column directly where a detail request could
// change it. A second suite at the end runs the planning routes against a server in "upper" mode.
constexpr const char* kGuardText = "exam task cannot be modified in current status";

class ExamTaskApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    exam_staff_ = SeedStaff("et_exam_staff", "exam_staff", &exam_staff_id_);
    proctor_ = SeedStaff("et_proctor", "proctor", &proctor_id_);
    draw_staff_ = SeedStaff("et_draw", "draw_staff", &draw_staff_id_);
    grader_ = SeedStaff("et_grader", "grader", &grader_id_);
  }
  void SetUp() override {
    // Besides the exam tables this clears the experiments, question banks, bundles, rooms and
    // sessions that tests insert with SQL. Tests can thus count exam_tasks exactly, and expect 0
    // after refused requests. The seeded accounts are not in the list and stay.
    DeleteRows({"exam_task_dispatches", "exam_slots", "exam_candidates", "exam_groups",
                "exam_task_papers", "exam_tasks", "exam_bundles", "question_banks", "experiments",
                "sessions", "seats", "labs"});
  }

  static int64_t Task(const json& extra = json::object()) {
    json body = {{"name", "期中实验考试"}};
    // Fields in extra overwrite the defaults of the same name, so Task({{"name", "复赛"}}) replaces
    // the name, while other keys are added beside it.
    body.update(extra);
    HttpResult r = Post("/api/v1/exam-tasks", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static void SetStatus(int64_t task, const std::string& status) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  // Reads the column itself. The detail route recomputes the status and stores the result, so
  // asking it could change the very value a test wants to see.
  static std::string Status(int64_t task) {
    return Db().QueryRow("SELECT status FROM exam_tasks WHERE id = $1", task)[0].as<std::string>();
  }
  // A room with `seats` seats.
  static int64_t Lab(int seats) {
    const int64_t lab =
        Db().QueryRow("INSERT INTO labs (name) VALUES ('化学实验室') RETURNING id")[0]
            .as<int64_t>();
    for (int i = 1; i <= seats; ++i) {
      Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", lab, std::to_string(i));
    }
    return lab;
  }
  // The first group has a side effect on its task: a draft becomes "grouping". A test that needs
  // another status has to call SetStatus after this helper.
  static int64_t Group(int64_t task, const json& extra = json::object()) {
    json body = {{"name", "第一考场"}};
    body.update(extra);
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // A slot of the group, with a session of the given status unless it is empty.
  static void Slot(int64_t task, int64_t group, const std::string& session_status = "") {
    // Left empty, this stores NULL in session_id, which is a slot that is planned but has no
    // session. An empty session_status chooses that case; any other text is written as the status
    // of a new session.
    std::optional<int64_t> session;
    if (!session_status.empty()) {
      session = Db().QueryRow(
                        "INSERT INTO sessions (lab_id, status, session_type)"
                        " VALUES ($1, $2, 'exam') RETURNING id",
                        Lab(0), session_status)[0]
                    .as<int64_t>();
    }
    // The slot number is fixed at 1, as no test here gives a group more than one slot at a time.
    Db().Exec(
        "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no, session_id)"
        " VALUES ($1, $2, 1, $3)",
        task, group, session);
  }
  // Writes a bare dispatch row with no group, group name or sender. The role is that of the post
  // and may differ from the user's account role, which the visibility test relies on.
  static void Dispatch(int64_t task, int64_t user, const std::string& role) {
    Db().Exec(
        "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id)"
        " VALUES ($1, $2, $3)",
        task, role, user);
  }
  static std::vector<int64_t> ListedIDs(const std::string& query, const httpclient::Headers& as) {
    HttpResult r = Get("/api/v1/exam-tasks" + query, as);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<int64_t> ids;
    // A failed request returns an empty list, which would equal an expectation of no tasks. The
    // EXPECT above has already failed the test by then, so the error can't pass unnoticed.
    if (r.status != 200) return ids;
    const json body = r.Json();
    for (const json& t : body["items"]) ids.push_back(t["id"]);
    return ids;
  }

  static inline httpclient::Headers exam_staff_, proctor_, draw_staff_, grader_;
  static inline int64_t exam_staff_id_ = 0, proctor_id_ = 0, draw_staff_id_ = 0, grader_id_ = 0;
};

TEST_F(ExamTaskApi, RolesReadAndWrite) {
  const int64_t task = Task();
  const int64_t group = Group(task);
  for (const auto* as : {&admin_, &exam_staff_, &proctor_, &draw_staff_, &grader_}) {
    EXPECT_EQ(Get("/api/v1/exam-tasks", *as).status, 200);
    EXPECT_EQ(Get(ItemPath("exam-tasks", task), *as).status, 200);
  }
  EXPECT_EQ(Err(Get("/api/v1/exam-tasks", teacher_)), "permission denied");
  EXPECT_EQ(Get("/api/v1/exam-tasks", {}).status, 401);

  // Seven write routes are tried by four roles, 28 calls in all. The paths name a real task and
  // group, so a route that let one of these roles through would act on them instead of ending in a
  // 404.
  const struct {
    std::string method, path;
  } writes[] = {
      {"POST", "/api/v1/exam-tasks"},           {"PUT", ItemPath("exam-tasks", task)},
      {"DELETE", ItemPath("exam-tasks", task)}, {"POST", ItemPath("exam-tasks", task, "/groups")},
      {"PUT", ItemPath("exam-groups", group)},  {"DELETE", ItemPath("exam-groups", group)},
      {"POST", "/api/v1/exam-webhook/events"}};
  for (const auto& w : writes) {
    for (const auto* as : {&proctor_, &draw_staff_, &grader_, &teacher_}) {
      SCOPED_TRACE(w.method + " " + w.path);
      // One body serves all routes: it has a name for tasks and groups and an event for the
      // webhook. With the required fields present, a 403 can't be mistaken for the 400 of a
      // malformed body.
      HttpResult r = Send(w.method, w.path, {{"name", "x"}, {"event", "e"}}, *as);
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(Err(r), "permission denied");
    }
  }
  // An exam manager writes.
  HttpResult r = Put(ItemPath("exam-tasks", task), {{"name", "改名"}}, exam_staff_);
  EXPECT_EQ(r.status, 200) << r.body;
  // The administrator created the task and exam staff changed it just now; the change must not
  // take over created_by.
  EXPECT_EQ(Db().QueryRow("SELECT created_by FROM exam_tasks WHERE id = $1", task)[0].as<int64_t>(),
            admin_id_);
}

TEST_F(ExamTaskApi, CreateNormalisesTheValueSets) {
  const struct {
    json body;
    // The mode is stored in a normalised form: without one the task gets "computer", and
    // "video_only" is stored as "practical".
    std::string runtime_mode;
    // The default depends on the mode as it was sent, not as it is stored. With no mode at all the
    // task becomes "computer" with recording on, but an explicit "computer" turns recording off. A
    // recording_enabled in the request wins over both.
    bool recording;
    // Unknown values are not refused but replaced: "FACE" becomes "none", and both "" and "Mock"
    // become "experimental". Case counts, so only the exact spellings such as "face_assist" and
    // "unified" are kept.
    std::string identity, exam_type;
    // Zero and negative durations fall back to 45 minutes, as a missing one does, while 60 is
    // kept.
    int duration;
  } cases[] = {
      {json::object(), "computer", true, "none", "experimental", 45},
      {{{"runtime_mode", "computer"}}, "computer", false, "none", "experimental", 45},
      {{{"runtime_mode", "video_only"}}, "practical", true, "none", "experimental", 45},
      {{{"runtime_mode", "computer"}, {"recording_enabled", true}},
       "computer",
       true,
       "none",
       "experimental",
       45},
      {{{"runtime_mode", "practical"}, {"recording_enabled", false}},
       "practical",
       false,
       "none",
       "experimental",
       45},
      {{{"identity_auth_mode", "FACE"}, {"exam_type", ""}, {"duration_minutes", 0}},
       "computer",
       true,
       "none",
       "experimental",
       45},
      {{{"identity_auth_mode", "face_assist"}, {"exam_type", "unified"}, {"duration_minutes", 60}},
       "computer",
       true,
       "face_assist",
       "unified",
       60},
      {{{"identity_auth_mode", "account"}, {"exam_type", "Mock"}, {"duration_minutes", -5}},
       "computer",
       true,
       "account",
       "experimental",
       45},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body.dump());
    // Each case is laid over this common body. The subject is sent in Chinese and must come back
    // as "physics".
    json body = {{"name", " 实验操作考试 "}, {"subject", "物理"}};
    body.update(tc.body);
    HttpResult r = Post("/api/v1/exam-tasks", body, exam_staff_);
    ASSERT_EQ(r.status, 201) << r.body;
    const json t = r.Json();
    EXPECT_EQ(t["status"], "draft");
    EXPECT_EQ(t["subject"], "physics");
    EXPECT_EQ(t["runtime_mode"], tc.runtime_mode);
    EXPECT_EQ(t["recording_enabled"], tc.recording);
    EXPECT_EQ(t["identity_auth_mode"], tc.identity);
    EXPECT_EQ(t["exam_type"], tc.exam_type);
    EXPECT_EQ(t["duration_minutes"], tc.duration);
    EXPECT_EQ(t["require_answer_card_upload"], false);
    EXPECT_EQ(t["created_by"], exam_staff_id_);
    // The stored row says the same as the reply.
    EXPECT_EQ(Get(ItemPath("exam-tasks", t["id"].get<int64_t>())).Json()["task"]["runtime_mode"],
              tc.runtime_mode);
  }
}

TEST_F(ExamTaskApi, CreateRefusesBadInputAndTakesTheExperimentsBank) {
  // Rows with an empty error are turned away while the body is read, and only some message is
  // required. In the row where both dates are bad, the start is reported, so the dates are checked
  // in that order. A name of 257 characters and a subject of 33 are already too long.
  const struct {
    json body;
    std::string error;
  } bad[] = {
      {{{"subject", "physics"}}, ""},           // no name: the binder's message
      {{{"name", std::string(257, 'a')}}, ""},  // too long
      {{{"name", "x"}, {"subject", std::string(33, 's')}}, ""},
      {{{"name", "x"}, {"duration_minutes", "45"}}, ""},  // wrong type
      {{{"name", "x"}, {"plan_start_at", "tomorrow"}}, "invalid plan_start_at"},
      {{{"name", "x"}, {"plan_end_at", "2030-13-01T00:00:00Z"}}, "invalid plan_end_at"},
      {{{"name", "x"}, {"plan_start_at", "bad"}, {"plan_end_at", "bad"}}, "invalid plan_start_at"},
      {{{"name", "x"}, {"experiment_id", 987654321}}, "experiment not found"},
  };
  for (const auto& tc : bad) {
    SCOPED_TRACE(tc.body.dump());
    HttpResult r = Post("/api/v1/exam-tasks", tc.body);
    EXPECT_EQ(r.status, 400) << r.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(r).empty());
    } else {
      EXPECT_EQ(Err(r), tc.error);
    }
  }
  // The rows are counted in the table, so a request that stored a task and only then reported an
  // error would be caught.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_tasks")[0].as<int64_t>(), 0);

  const int64_t exp =
      Db().QueryRow("INSERT INTO experiments (name) VALUES ('密度测量') RETURNING id")[0]
          .as<int64_t>();
  // Two banks belong to the same experiment. The request below names the experiment but no bank,
  // and the task must take the bank that was inserted last.
  Db().Exec("INSERT INTO question_banks (name, experiment_id) VALUES ('旧卷', $1)", exp);
  const int64_t newest =
      Db().QueryRow(
              "INSERT INTO question_banks (name, experiment_id) VALUES ('新卷', $1) RETURNING id",
              exp)[0]
          .as<int64_t>();
  // The start is sent as 08:00:00.5 at +08:00 and comes back as 00:00:00Z: it is converted to UTC
  // and the half second is dropped. The reply must carry no bundle_id although the request sends
  // 5, so that field is not taken from a create.
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "x"},
                                             {"experiment_id", exp},
                                             {"bundle_id", 5},
                                             {"plan_start_at", "2030-05-01T08:00:00.5+08:00"},
                                             {"require_answer_card_upload", true}});
  ASSERT_EQ(r.status, 201) << r.body;
  const json t = r.Json();
  EXPECT_EQ(t["experiment_id"], exp);
  EXPECT_EQ(t["experiment_name"], "密度测量");
  EXPECT_EQ(t["question_bank_id"], newest);
  EXPECT_EQ(t["plan_start_at"], "2030-05-01T00:00:00Z");
  EXPECT_FALSE(t.contains("plan_end_at"));
  EXPECT_FALSE(t.contains("bundle_id"));
  EXPECT_EQ(t["require_answer_card_upload"], true);
}

TEST_F(ExamTaskApi, UpdateUnderTheGuardOfEachStatus) {
  const struct {
    std::string status;
    int code;
  } cases[] = {
      {"draft", 200}, {"grouping", 200}, {"scheduled", 409}, {"active", 409}, {"finished", 409}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    const int64_t task = Task({{"duration_minutes", 30}});
    // The status is set by SQL because creating the task always gives a draft. It comes just
    // before the change, so nothing in between can move it.
    SetStatus(task, tc.status);
    HttpResult r = Put(ItemPath("exam-tasks", task), {{"name", "新名称"}});
    EXPECT_EQ(r.status, tc.code) << r.body;
    if (tc.code == 409) {
      EXPECT_EQ(Err(r), kGuardText);
      // A 409 must mean that nothing was written, so the name is still the one from the Task
      // helper.
      EXPECT_EQ(Get(ItemPath("exam-tasks", task)).Json()["task"]["name"], "期中实验考试");
    } else {
      EXPECT_EQ(r.Json()["name"], "新名称");
      // Changing a task doesn't move its status: a draft stays a draft and "grouping" stays
      // "grouping".
      EXPECT_EQ(r.Json()["status"], tc.status);
    }
  }
}

TEST_F(ExamTaskApi, UpdateReplacesKeepsAndClears) {
  const int64_t exp =
      Db().QueryRow("INSERT INTO experiments (name) VALUES ('e') RETURNING id")[0].as<int64_t>();
  const int64_t bank =
      Db().QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
          .as<int64_t>();
  const int64_t task = Task({{"experiment_id", exp},
                             {"question_bank_id", bank},
                             {"duration_minutes", 50},
                             {"require_answer_card_upload", true},
                             {"plan_start_at", "2030-01-01T00:00:00Z"},
                             {"remark", "r"}});
  // A change is neither a full replacement nor a patch. The duration of 0 keeps the stored 50, and
  // the missing bank and answer-card flag are kept as well. The missing experiment and start time
  // are cleared, and the missing remark becomes empty. A client that wants to keep those last
  // three has to send them again.
  HttpResult r = Put(ItemPath("exam-tasks", task), {{"name", "改"},
                                                    {"duration_minutes", 0},
                                                    {"exam_type", "school"},
                                                    {"runtime_mode", "computer"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json t = r.Json();
  EXPECT_EQ(t["duration_minutes"], 50);
  EXPECT_EQ(t["question_bank_id"], bank);
  EXPECT_FALSE(t.contains("experiment_id"));
  EXPECT_FALSE(t.contains("plan_start_at"));
  EXPECT_EQ(t["require_answer_card_upload"], true);
  EXPECT_EQ(t["remark"], "");
  EXPECT_EQ(t["exam_type"], "school");
  // The mode was sent as "computer" without a recording flag, so recording goes off, by the same
  // rule as on create.
  EXPECT_EQ(t["recording_enabled"], false);

  // An explicit false is told apart from a missing flag: the request above left the field out and
  // true survived, while this one turns it off. A positive duration likewise replaces the stored
  // 50.
  r = Put(ItemPath("exam-tasks", task),
          {{"name", "改"}, {"require_answer_card_upload", false}, {"duration_minutes", 90}});
  EXPECT_EQ(r.Json()["require_answer_card_upload"], false);
  EXPECT_EQ(r.Json()["duration_minutes"], 90);

  // An id that is no number is handled like one that doesn't exist. Both give 404 with the same
  // text, not a 400.
  for (const std::string& path :
       {ItemPath("exam-tasks", 987654321), std::string("/api/v1/exam-tasks/abc")}) {
    HttpResult missing = Put(path, {{"name", "x"}});
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
  EXPECT_EQ(Put(ItemPath("exam-tasks", task), {{"name", "x"}, {"plan_end_at", "x"}}).status, 400);
  EXPECT_EQ(Err(Put(ItemPath("exam-tasks", task), {{"name", "x"}, {"plan_end_at", "x"}})),
            "invalid plan_end_at");
}

TEST_F(ExamTaskApi, DeleteUnderTheGuard) {
  // What blocks the deletion of a scheduled task is a session, not a slot: with a slot that has no
  // session the task can go, with a pending session it can't. Active and finished tasks are
  // refused even without slots.
  const struct {
    std::string status;
    std::string session;  // a slot's session status; "" for a slot without one, "-" for no slot
    int code;
  } cases[] = {{"draft", "-", 204},           {"grouping", "-", 204}, {"scheduled", "", 204},
               {"scheduled", "pending", 409}, {"active", "-", 409},   {"finished", "-", 409}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status + " " + tc.session);
    const int64_t task = Task();
    const int64_t group = Group(task);
    // "-" and "" must not be confused here: the first adds no slot, the second adds one whose
    // session_id is NULL.
    if (tc.session != "-") Slot(task, group, tc.session);
    // This has to follow the creation of the group, which would otherwise turn a draft into
    // "grouping" or be refused by an active task.
    SetStatus(task, tc.status);
    HttpResult r = Delete(ItemPath("exam-tasks", task));
    EXPECT_EQ(r.status, tc.code) << r.body;
    if (tc.code == 204) {
      EXPECT_TRUE(r.body.empty());
      EXPECT_EQ(Get(ItemPath("exam-tasks", task)).status, 404);
      // Deleting a task takes its groups along. They are counted with SQL because the detail of a
      // deleted task is a 404.
      EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_groups WHERE exam_task_id = $1", task)[0]
                    .as<int64_t>(),
                0);
    } else {
      EXPECT_EQ(Err(r), kGuardText);
      EXPECT_EQ(Get(ItemPath("exam-tasks", task)).status, 200);
    }
  }
  HttpResult missing = Delete(ItemPath("exam-tasks", 987654321));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "not found");
}

TEST_F(ExamTaskApi, DetailRecomputesTheStatus) {
  const int64_t task = Task();
  HttpResult r = Get(ItemPath("exam-tasks", task), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  json d = r.Json();
  EXPECT_EQ(d["groups"], json::array());
  EXPECT_EQ(d["slots"], json::array());
  EXPECT_EQ(d["papers"], json::array());
  EXPECT_EQ(d["task"]["status"], "draft");
  EXPECT_EQ(d["task"]["display_status"], "not_started");

  // The group created first sorts second, so the expected order can come only from sort_order.
  const int64_t group = Group(task, {{"sort_order", 2}});
  const int64_t first = Group(task, {{"name", "第零考场"}, {"sort_order", 1}});
  // The slot is inserted behind the server's back, with the task in "grouping". The next read of
  // the detail finds a slot without a session and turns the status into "scheduled".
  Slot(task, group);
  d = Get(ItemPath("exam-tasks", task)).Json();
  EXPECT_EQ(d["task"]["status"], "scheduled");
  ASSERT_EQ(d["groups"].size(), 2u);
  EXPECT_EQ(d["groups"][0]["id"], first);
  EXPECT_EQ(d["slots"].size(), 1u);

  // Every slot with a finished session finishes the task on the next read.
  Db().Exec("DELETE FROM exam_slots WHERE exam_task_id = $1", task);
  Slot(task, group, "finished");
  d = Get(ItemPath("exam-tasks", task)).Json();
  EXPECT_EQ(d["task"]["status"], "finished");
  // The column is checked too, since the read has to store the recomputed status and not just show
  // it in its reply.
  EXPECT_EQ(Status(task), "finished");

  for (const std::string& path :
       {ItemPath("exam-tasks", 987654321), std::string("/api/v1/exam-tasks/abc")}) {
    HttpResult missing = Get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
}

TEST_F(ExamTaskApi, ReplyNamesTheSchedulePolicyAndLeavesOutEmptyStates) {
  // A reply that computes no states (create, change) leaves both out; the policy is a JSON value
  // under its column's name.
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "政策考试"}});
  ASSERT_EQ(r.status, 201) << r.body;
  json t = r.Json();
  const int64_t task = t["id"];
  EXPECT_EQ(t["schedule_policy_json"], json::object());
  // The policy appears under its column's name alone, so the shorter key must be missing. The two
  // states are left out altogether, neither null nor empty, so a client has to test for the key.
  for (const char* key : {"schedule_policy", "display_status", "grading_status"}) {
    EXPECT_FALSE(t.contains(key)) << key;
  }
  r = Put(ItemPath("exam-tasks", task), {{"name", "政策考试二"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json().contains("display_status"));
  EXPECT_FALSE(r.Json().contains("grading_status"));

  // The policy is set in the row directly. The reply must then carry it as an object with the
  // number 30 inside, not as a string of JSON text.
  Db().Exec(
      "UPDATE exam_tasks SET schedule_policy_json = '{\"interval_minutes\": 30}'::jsonb"
      " WHERE id = $1",
      task);
  t = Get(ItemPath("exam-tasks", task)).Json()["task"];
  EXPECT_EQ(t["schedule_policy_json"], json({{"interval_minutes", 30}}));
  EXPECT_FALSE(t.contains("schedule_policy"));
  EXPECT_EQ(t["display_status"], "not_started");
  EXPECT_EQ(t["grading_status"], "none");
}

TEST_F(ExamTaskApi, ListVisibilityByRole) {
  const int64_t a = Task();
  const int64_t b = Task();
  const int64_t c = Task();
  // The dispatches are laid out so that the role matters: the proctor is dispatched to task a as
  // proctor but to b as draw staff, and the grader to b as proctor. Exam staff has one for a,
  // which must not narrow its list.
  Dispatch(a, proctor_id_, "proctor");
  Dispatch(b, proctor_id_, "draw_staff");  // another role's dispatch: not the proctor's
  Dispatch(b, grader_id_, "proctor");
  Dispatch(c, draw_staff_id_, "draw_staff");
  Dispatch(a, exam_staff_id_, "proctor");

  const struct {
    const char* name;
    const httpclient::Headers* as;
    std::string query;
    // The ids are in the order expected from the list, newest task first, hence {c, b, a}. The
    // proctor gets only a, even with assigned=0, because the narrowing can't be switched off for
    // that role. A grader sees everything unless it asks for assigned=1, which leaves b. Exam
    // staff and administrators see everything even then.
    std::vector<int64_t> ids;
  } cases[] = {
      {"proctor", &proctor_, "", {a}},
      {"proctor ignores assigned=0", &proctor_, "?assigned=0", {a}},
      {"draw staff", &draw_staff_, "", {c}},
      {"grader sees all", &grader_, "", {c, b, a}},
      {"grader assigned", &grader_, "?assigned=1", {b}},
      {"exam staff assigned", &exam_staff_, "?assigned=1", {c, b, a}},
      {"admin assigned", &admin_, "?assigned=1", {c, b, a}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(ListedIDs(tc.query, *tc.as), tc.ids);
  }
  // Both of the proctor's rows go, so nothing is left to see. The raw text is checked below
  // because an empty list has to be written as [] and not as null.
  Db().Exec("DELETE FROM exam_task_dispatches WHERE user_id = $1", proctor_id_);
  EXPECT_EQ(ListedIDs("", proctor_), std::vector<int64_t>{});
  HttpResult empty = Get("/api/v1/exam-tasks", proctor_);
  EXPECT_EQ(empty.body.find("\"items\":[]") != std::string::npos, true) << empty.body;
  EXPECT_EQ(empty.Json()["total"], 0);
}

TEST_F(ExamTaskApi, ListFiltersAndPages) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Task());
  SetStatus(ids[0], "finished");
  SetStatus(ids[1], "active");

  HttpResult all = Get("/api/v1/exam-tasks");
  ASSERT_EQ(all.status, 200) << all.body;
  json j = all.Json();
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["page"], 1);
  // Without paging parameters the whole list comes back, and page_size reports the number of
  // tasks, here 3.
  EXPECT_EQ(j["page_size"], 3);
  EXPECT_EQ(j["items"][0]["id"], ids[2]);

  // One task has each status: ids[0] is finished, ids[1] active and ids[2] still a draft. The
  // phase "examining" covers the active one and "not_started" the draft. Status and phase must
  // both match, so "draft" with "examining" finds nothing.
  EXPECT_EQ(ListedIDs("?status=active", admin_), std::vector<int64_t>{ids[1]});
  EXPECT_EQ(ListedIDs("?phase=examining", admin_), std::vector<int64_t>{ids[1]});
  EXPECT_EQ(ListedIDs("?phase=not_started", admin_), std::vector<int64_t>{ids[2]});
  EXPECT_EQ(ListedIDs("?status=draft&phase=examining", admin_), std::vector<int64_t>{});

  // Newest first, page 1 would hold ids[2] and ids[1], so page 2 has only ids[0]. The total still
  // counts all three tasks.
  j = Get("/api/v1/exam-tasks?page=2&page_size=2").Json();
  EXPECT_EQ(j["total"], 3);
  EXPECT_EQ(j["page"], 2);
  EXPECT_EQ(j["page_size"], 2);
  ASSERT_EQ(j["items"].size(), 1u);
  EXPECT_EQ(j["items"][0]["id"], ids[0]);
  // Giving just the page is enough to turn paging on, with a default size of 20. A page past the
  // end is an empty list, not an error.
  j = Get("/api/v1/exam-tasks?page=9").Json();
  EXPECT_EQ(j["page_size"], 20);
  EXPECT_EQ(j["items"], json::array());

  // These 200 rows join the three tasks above, which makes 203. A requested size of 500 is cut to
  // 200, so there have to be more than 200 rows for the cap to show in the number of items.
  Db().Exec("INSERT INTO exam_tasks (name) SELECT 't' || g FROM generate_series(1, 200) g");
  j = Get("/api/v1/exam-tasks?page_size=500").Json();
  EXPECT_EQ(j["page_size"], 200);
  EXPECT_EQ(j["items"].size(), 200u);
  EXPECT_EQ(j["total"], 203);
}

TEST_F(ExamTaskApi, ListItemsShowWhatTheDetailShows) {
  // A task at every column's default (NULL where the column allows it) and one whose settings
  // all differ from the defaults: each list item is the detail's task, the grading, runtime,
  // recording, answer-card, bundle, admission and schedule-policy settings included.
  const int64_t plain = Task();
  // Creating a task fills these columns, so they are set back to NULL to cover rows that never had
  // a value.
  Db().Exec(
      "UPDATE exam_tasks SET runtime_mode = NULL, recording_enabled = NULL,"
      " require_answer_card_upload = NULL WHERE id = $1",
      plain);
  const int64_t set = Task();
  const int64_t bundle =
      Db().QueryRow("INSERT INTO exam_bundles (name) VALUES ('联考') RETURNING id")[0]
          .as<int64_t>();
  Db().Exec(
      "UPDATE exam_tasks SET grading_mode = 'live', grading_score_threshold = 7,"
      " grading_claim_timeout_minutes = 45, grading_review_policy = 'single',"
      " ai_grading_enabled = false, omr_enabled = true, runtime_mode = 'computer',"
      " recording_enabled = false, require_answer_card_upload = true, bundle_id = $2,"
      " admission_mode = 'onsite', admission_mode_locked = true,"
      " schedule_policy_json = '{\"interval_minutes\": 30, \"rooms\": [1, 2]}' WHERE id = $1",
      set, bundle);

  const json items = Get("/api/v1/exam-tasks").Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  const std::vector<std::string> settings = {"grading_mode",
                                             "grading_score_threshold",
                                             "grading_claim_timeout_minutes",
                                             "grading_review_policy",
                                             "ai_grading_enabled",
                                             "omr_enabled",
                                             "runtime_mode",
                                             "recording_enabled",
                                             "require_answer_card_upload",
                                             "bundle_id",
                                             "admission_mode",
                                             "admission_mode_locked",
                                             "schedule_policy_json"};
  for (const json& item : items) {
    const int64_t id = item["id"];
    SCOPED_TRACE(id);
    const json detail = Get(ItemPath("exam-tasks", id)).Json()["task"];
    // The settings are compared one by one so that a failure names its key; the comparison of the
    // whole objects below covers the other fields. Presence is compared apart from the value
    // because an unset field such as bundle_id is left out of the reply.
    for (const std::string& key : settings) {
      EXPECT_EQ(item.contains(key), detail.contains(key)) << key;
      if (detail.contains(key)) {
        EXPECT_EQ(item[key], detail[key]) << key;
      }
    }
    EXPECT_EQ(item, detail);
  }
  const json& s = items[0];  // the newer task first
  // Stops the test if the order is not as assumed, since the checks that follow would otherwise
  // judge each task by the other's values.
  ASSERT_EQ(s["id"], set);
  EXPECT_EQ(s["grading_mode"], "live");
  EXPECT_EQ(s["grading_score_threshold"], 7);
  EXPECT_EQ(s["bundle_id"], bundle);
  EXPECT_EQ(s["schedule_policy_json"], json({{"interval_minutes", 30}, {"rooms", {1, 2}}}));
  // This is the task with the NULL columns. A NULL mode is shown as "experimental" and NULL
  // recording as true, which differs from a task created without a mode, where "computer" is
  // stored.
  const json& p = items[1];
  EXPECT_EQ(p["grading_mode"], "post_exam");
  EXPECT_EQ(p["ai_grading_enabled"], true);
  EXPECT_EQ(p["recording_enabled"], true);
  EXPECT_EQ(p["runtime_mode"], "experimental");
  EXPECT_EQ(p["admission_mode"], "preplanned");
  EXPECT_EQ(p["schedule_policy_json"], json::object());
  EXPECT_FALSE(p.contains("bundle_id"));
}

TEST_F(ExamTaskApi, GroupCreateWithTheRoomsSeats) {
  const int64_t task = Task();
  const int64_t room40 = Lab(40);
  const int64_t bare = Lab(0);

  // The room has 40 seats, so 41 students are one too many, and the limit is part of the message.
  // Exactly 40 are accepted further down.
  HttpResult too_many = Post(ItemPath("exam-tasks", task, "/groups"),
                             {{"name", "一组"}, {"lab_id", room40}, {"student_count", 41}});
  EXPECT_EQ(too_many.status, 400);
  EXPECT_EQ(Err(too_many), "人数不能超过实验室座位数（40）");
  // The refused group must not move the task on. The first accepted group below is what turns the
  // draft into "grouping".
  EXPECT_EQ(Status(task), "draft");

  HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"),
                      {{"name", "一组"},
                       {"lab_id", room40},
                       {"student_count", 40},
                       {"grade", "八年级"},
                       {"class_name", "3班"},
                       {"paper_subject", "Physics"},
                       {"plan_start_at", "2030-06-01T09:00:00Z"}},
                      exam_staff_);
  ASSERT_EQ(r.status, 201) << r.body;
  json g = r.Json();
  EXPECT_EQ(g["exam_task_id"], task);
  EXPECT_EQ(g["lab_name"], "化学实验室");
  // The subject of a group's paper comes back just as it was sent, capital included, unlike the
  // subject of a task, which is normalised on create.
  EXPECT_EQ(g["paper_subject"], "Physics");
  EXPECT_EQ(g["has_slot"], false);
  EXPECT_EQ(g["candidate_count"], 0);
  EXPECT_EQ(g["plan_start_at"], "2030-06-01T09:00:00Z");
  EXPECT_EQ(Status(task), "grouping");

  // A room without seats sets no limit, so 500 students are accepted. It doesn't count as a room
  // with zero places.
  r = Post(ItemPath("exam-tasks", task, "/groups"),
           {{"name", "二组"}, {"lab_id", bare}, {"student_count", 500}});
  EXPECT_EQ(r.status, 201) << r.body;
  r = Post(ItemPath("exam-tasks", task, "/groups"), {{"name", "三组"}, {"student_count", -3}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["student_count"], 0);

  // When a group is created, an unknown task, an unknown room and a task id that is no number all
  // give 400 with one shared text. Changing a group answers 404 instead, so the two routes can't
  // share their expectations.
  const struct {
    std::string path;
    json body;
    int code;
    std::string error;
  } refused[] = {
      {ItemPath("exam-tasks", 987654321, "/groups"), {{"name", "x"}}, 400, "task or lab not found"},
      {ItemPath("exam-tasks", task, "/groups"),
       {{"name", "x"}, {"lab_id", 987654321}},
       400,
       "task or lab not found"},
      {"/api/v1/exam-tasks/abc/groups", {{"name", "x"}}, 400, "task or lab not found"},
      {ItemPath("exam-tasks", task, "/groups"), {{"grade", "x"}}, 400, ""},
      {ItemPath("exam-tasks", task, "/groups"),
       {{"name", "x"}, {"class_name", std::string(129, 'c')}},
       400,
       ""},
      {ItemPath("exam-tasks", task, "/groups"),
       {{"name", "x"}, {"plan_end_at", "soon"}},
       400,
       "invalid plan_end_at"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.path + " " + tc.body.dump());
    HttpResult res = Post(tc.path, tc.body);
    EXPECT_EQ(res.status, tc.code) << res.body;
    if (tc.error.empty()) {
      EXPECT_FALSE(Err(res).empty());
    } else {
      EXPECT_EQ(Err(res), tc.error);
    }
  }
}

TEST_F(ExamTaskApi, GroupCreateByTaskStatus) {
  const struct {
    std::string status;
    int code;
    // Only a draft is moved on by a new group. A scheduled task accepts the group but stays
    // scheduled, and a refused request leaves the status as it was.
    std::string after;
  } cases[] = {{"draft", 201, "grouping"},
               {"grouping", 201, "grouping"},
               {"scheduled", 201, "scheduled"},
               {"active", 409, "active"},
               {"finished", 409, "finished"}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.status);
    const int64_t task = Task();
    SetStatus(task, tc.status);
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), {{"name", "组"}});
    EXPECT_EQ(r.status, tc.code) << r.body;
    if (tc.code == 409) {
      EXPECT_EQ(Err(r), kGuardText);
    }
    EXPECT_EQ(Status(task), tc.after);
  }
}

TEST_F(ExamTaskApi, GroupUpdate) {
  const int64_t task = Task();
  const int64_t room40 = Lab(40);
  const int64_t group = Group(task, {{"lab_id", room40}, {"student_count", 30}, {"remark", "r"}});

  // The request leaves out the room and the remark, and both are cleared: lab_id disappears from
  // the reply and the remark becomes empty. A client has to send the room again to keep it.
  HttpResult r = Put(ItemPath("exam-groups", group), {{"name", "改组"}, {"sort_order", 4}});
  ASSERT_EQ(r.status, 200) << r.body;
  json g = r.Json();
  EXPECT_EQ(g["name"], "改组");
  EXPECT_EQ(g["sort_order"], 4);
  EXPECT_FALSE(g.contains("lab_id"));
  EXPECT_EQ(g["remark"], "");
  EXPECT_EQ(Status(task), "grouping");

  // The room is sent again because the change above removed it. The limit is the one from
  // creation: 41 students don't fit into 40 seats.
  r = Put(ItemPath("exam-groups", group),
          {{"name", "g"}, {"lab_id", room40}, {"student_count", 41}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "人数不能超过实验室座位数（40）");

  for (const auto& path :
       {ItemPath("exam-groups", 987654321), std::string("/api/v1/exam-groups/abc")}) {
    HttpResult missing = Put(path, {{"name", "x"}});
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
  HttpResult no_room = Put(ItemPath("exam-groups", group), {{"name", "x"}, {"lab_id", 987654321}});
  EXPECT_EQ(no_room.status, 404);
  EXPECT_EQ(Err(no_room), "not found");

  // With a session in place, a scheduled task answers 400 about the group's sessions. Once the
  // task is active or finished the same request gives 409, although the session still exists, so
  // the status is judged before the sessions.
  Slot(task, group, "pending");
  SetStatus(task, "scheduled");
  r = Put(ItemPath("exam-groups", group), {{"name", "x"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "group already has sessions");
  for (const std::string status : {"active", "finished"}) {
    SetStatus(task, status);
    r = Put(ItemPath("exam-groups", group), {{"name", "x"}});
    EXPECT_EQ(r.status, 409) << status;
    EXPECT_EQ(Err(r), kGuardText);
  }
}

TEST_F(ExamTaskApi, GroupDelete) {
  const int64_t task = Task();
  const int64_t kept = Group(task);
  const int64_t gone = Group(task, {{"name", "二组"}});
  // The two groups differ only in their slot: one has no session, the other a pending one. Only
  // the session protects a group from deletion; a bare slot is deleted together with its group, as
  // the count below shows.
  Slot(task, gone);
  Slot(task, kept, "pending");
  SetStatus(task, "scheduled");

  HttpResult r = Delete(ItemPath("exam-groups", kept));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "group has created sessions");

  r = Delete(ItemPath("exam-groups", gone));
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_slots WHERE exam_group_id = $1", gone)[0]
                .as<int64_t>(),
            0);
  // Removing a group leaves the status alone, so the task stays scheduled.
  EXPECT_EQ(Status(task), "scheduled");
  r = Delete(ItemPath("exam-groups", gone));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");

  // This group has to be created while the task is still scheduled, because active and finished
  // tasks refuse new groups. It has no slot, so the 409 below can come only from the status.
  const int64_t other = Group(task, {{"name", "三组"}});
  for (const std::string status : {"active", "finished"}) {
    SetStatus(task, status);
    r = Delete(ItemPath("exam-groups", other));
    EXPECT_EQ(r.status, 409) << status;
    EXPECT_EQ(Err(r), kGuardText);
  }
}

TEST_F(ExamTaskApi, MyAssignmentsAndTheDispatchSummary) {
  const int64_t a = Task();
  const int64_t b = Task({{"name", "复赛"}});
  const int64_t group = Group(a, {{"name", "一组"}});
  // Three rows belong to the proctor: a proctor post in each of the two tasks and a draw-staff
  // post in the first. The fourth is an older proctor row of the grader. Groups and senders are
  // partly NULL so that the replies can be checked for left-out fields.
  Db().Exec(
      "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id, exam_group_id,"
      " group_name, dispatched_at, dispatched_by) VALUES"
      " ($1, 'proctor', $2, $3, '一组', '2030-01-01T00:00:00Z', $4),"
      " ($1, 'draw_staff', $2, NULL, '', '2030-01-02T00:00:00Z', $4),"
      " ($5, 'proctor', $2, NULL, '', '2030-01-01T00:00:00Z', NULL),"
      " ($1, 'proctor', $6, NULL, '', '2029-01-01T00:00:00Z', NULL)",
      a, proctor_id_, group, admin_id_, b, grader_id_);

  // A proctor sees only its proctor dispatches, newest first, then the higher task.
  HttpResult r = Get("/api/v1/my-exam-assignments", proctor_);
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  // Two of the proctor's three rows show. The draw-staff row is dropped although it has the latest
  // date. The other two have the same time, so the task with the higher id comes first.
  ASSERT_EQ(items.size(), 2u) << items.dump();
  EXPECT_EQ(items[0]["exam_task_id"], b);
  EXPECT_EQ(items[0]["task_name"], "复赛");
  EXPECT_EQ(items[0]["task_status"], "draft");
  EXPECT_FALSE(items[0].contains("group_name"));
  EXPECT_FALSE(items[0].contains("exam_group_id"));
  EXPECT_EQ(items[1]["exam_task_id"], a);
  EXPECT_EQ(items[1]["group_name"], "一组");
  EXPECT_EQ(items[1]["exam_group_id"], group);
  EXPECT_EQ(items[1]["dispatched_at"], "2030-01-01T00:00:00Z");
  EXPECT_EQ(items[1]["task_status"], "grouping");
  // A grader's list holds every dispatch of its own; an exam manager without any has [].
  EXPECT_EQ(Get("/api/v1/my-exam-assignments", grader_).Json()["items"].size(), 1u);
  HttpResult none = Get("/api/v1/my-exam-assignments", exam_staff_);
  EXPECT_NE(none.body.find("\"items\":[]"), std::string::npos) << none.body;
  EXPECT_EQ(Get("/api/v1/my-exam-assignments", teacher_).status, 403);

  // The time and sender in the head of the summary come from the task's own row, not from the
  // dispatch rows, whose latest date is 2030-01-02. The reply must show the 3rd.
  Db().Exec(
      "UPDATE exam_tasks SET dispatched_at = '2030-01-03T00:00:00Z', dispatched_by = $2"
      " WHERE id = $1",
      a, admin_id_);
  r = Get(ItemPath("exam-tasks", a, "/dispatch"), draw_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json d = r.Json();
  EXPECT_EQ(d["dispatched_at"], "2030-01-03T00:00:00Z");
  EXPECT_EQ(d["dispatched_by"], admin_id_);
  // The summary isn't tied to one user. It holds the rows of task a for everyone, which are one
  // draw-staff row and two proctor rows; the row of task b stays out.
  ASSERT_EQ(d["draw_staff"].size(), 1u);
  EXPECT_EQ(d["draw_staff"][0]["username"], "et_proctor");
  ASSERT_EQ(d["proctors"].size(), 2u);
  EXPECT_EQ(d["proctors"][0]["user_id"], grader_id_);  // group name "" sorts first
  EXPECT_EQ(d["proctors"][1]["group_name"], "一组");

  // A task that was never dispatched is no error: it has both lists, empty, and no dispatched_at.
  // Only an unknown or non-numeric task id gives 404.
  const json empty = Get(ItemPath("exam-tasks", Task(), "/dispatch")).Json();
  EXPECT_FALSE(empty.contains("dispatched_at"));
  EXPECT_EQ(empty["draw_staff"], json::array());
  EXPECT_EQ(empty["proctors"], json::array());
  for (const std::string& path : {ItemPath("exam-tasks", 987654321, "/dispatch"),
                                  std::string("/api/v1/exam-tasks/abc/dispatch")}) {
    HttpResult missing = Get(path);
    EXPECT_EQ(missing.status, 404) << path;
    EXPECT_EQ(Err(missing), "not found");
  }
}

TEST_F(ExamTaskApi, WebhookEchoesAndStoresNothing) {
  // The event is the one field left out here, so it is what the 400 is about.
  HttpResult r = Post("/api/v1/exam-webhook/events", {{"task_id", 7}});
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(Err(r).empty());

  r = Post("/api/v1/exam-webhook/events",
           {{"event", "score.ready"}, {"task_id", 7}, {"payload", {{"a", 1}}}}, exam_staff_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["event"], "score.ready");
  EXPECT_EQ(j["task_id"], 7);
  EXPECT_EQ(j["message"], "external exam webhook stub accepted");
  EXPECT_FALSE(j["received_at"].get<std::string>().empty());

  // A missing task_id is echoed as 0. The event names no existing task and is still accepted, and
  // the count afterwards shows that no task was created for it.
  r = Post("/api/v1/exam-webhook/events", {{"event", "x"}});
  EXPECT_EQ(r.Json()["task_id"], 0);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_tasks")[0].as<int64_t>(), 0);
}

// An upper node plans tasks and groups with the same endpoints, for administrators only, and has
// neither the assignments, the dispatch summary nor the webhook.
class UpperExamTaskApi : public ServerSuite {
 protected:
  // This fixture has no SetUp of its own that clears tables, so its test deletes the group and the
  // task it made. The account is needed only for its headers, so its id is not asked for.
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    exam_staff_ = SeedStaff("up_exam_staff", "exam_staff");
  }
  static inline httpclient::Headers exam_staff_;
};

TEST_F(UpperExamTaskApi, AdministratorsOnly) {
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "区统考"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"];
  r = Post(ItemPath("exam-tasks", task, "/groups"), {{"name", "一组"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t group = r.Json()["id"];
  EXPECT_EQ(Get(ItemPath("exam-tasks", task)).Json()["groups"].size(), 1u);
  EXPECT_EQ(Put(ItemPath("exam-groups", group), {{"name", "二组"}}).status, 200);

  // On the upper node even the two reads are refused to exam staff, a role that may read and write
  // on the default server. The ids are those of the real task and group.
  const struct {
    std::string method, path;
  } rows[] = {{"GET", "/api/v1/exam-tasks"},
              {"GET", ItemPath("exam-tasks", task)},
              {"POST", "/api/v1/exam-tasks"},
              {"PUT", ItemPath("exam-tasks", task)},
              {"POST", ItemPath("exam-tasks", task, "/groups")},
              {"DELETE", ItemPath("exam-groups", group)},
              {"DELETE", ItemPath("exam-tasks", task)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    HttpResult refused = Send(row.method, row.path, {{"name", "x"}}, exam_staff_);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(Err(refused), "permission denied");
  }
  // The default caller is used here, without the exam staff headers that were refused above, and
  // still gets 404. The path with the task names one that exists, so the 404 speaks of the route
  // and not of a missing task.
  for (const std::string& path :
       {std::string("/api/v1/my-exam-assignments"), ItemPath("exam-tasks", task, "/dispatch")}) {
    EXPECT_EQ(Get(path).status, 404) << path;
  }
  EXPECT_EQ(Post("/api/v1/exam-webhook/events", {{"event", "x"}}).status, 404);
  // The group goes first, because deleting the task would take its groups along. Both answer 204,
  // which also shows that the refused deletes above removed nothing.
  EXPECT_EQ(Delete(ItemPath("exam-groups", group)).status, 204);
  EXPECT_EQ(Delete(ItemPath("exam-tasks", task)).status, 204);
}

}  // namespace
}  // namespace orvella::testing
