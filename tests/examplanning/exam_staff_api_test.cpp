// Proctors and draw staff of exam tasks over HTTP: the posts and the eligible accounts, manual
// assignment with its refusals, automatic assignment over the uncovered groups (or the central
// draw desk), removal, the status guard, who may call which row, and the dispatch snapshot that
// the caller's assignments and a task's dispatch summary show.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/repository/examplanning/exam_dispatch.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the staffing routes of exam tasks through a server started once for the suite, and checks
// most results by reading them back through the same API. The accounts are seeded once and shared,
// while the exam tables are cleared before each test, so tests count posts exactly but must leave
// the accounts as they are. Tasks, groups and posts are built over HTTP; status and admission mode
// are then written with SQL. That order matters, because an active or finished task refuses every
// staffing change with the text below. The last test also records dispatches through the
// repository, then compares that snapshot with later changes.
constexpr const char* kStaffGuard = "exam task cannot be modified in current status";

class ExamStaffApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    manager_ = SeedStaff("es_manager", "exam_staff", &manager_id_);
    // The two proctors are seeded in the opposite order to their names. The eligible list expects
    // es_proctor_a before es_proctor_b, so a list that merely followed insertion order would fail
    // there.
    proctor_b_ = SeedStaff("es_proctor_b", "proctor", &proctor_b_id_);
    proctor_a_ = SeedStaff("es_proctor_a", "proctor", &proctor_a_id_);
    draw_ = SeedStaff("es_draw", "draw_staff", &draw_id_);
    grader_ = SeedStaff("es_grader", "grader", &grader_id_);
    // This account has the role of teacher, which may be a proctor, and is then switched off. A
    // refusal or absence of es_idle can therefore come only from is_active. Its login headers are
    // dropped because no test calls as this user.
    SeedStaff("es_idle", "teacher", &idle_id_);
    Db().Exec("UPDATE users SET is_active = false WHERE id = $1", idle_id_);
  }
  void SetUp() override {
    // The tables run from the dependents to exam_tasks. The users table is left out on purpose:
    // the accounts are seeded once in SetUpTestSuite and their ids must stay valid for every test.
    DeleteRows({"exam_task_dispatches", "exam_group_proctors", "exam_group_draw_staff",
                "exam_slots", "exam_groups", "exam_tasks"});
  }

  static int64_t Task() {
    // A fatal ASSERT can't be used in a function that returns a value, so a failed create is
    // recorded by EXPECT and the helper returns 0. The test then goes on with id 0, and the first
    // failure in its output is the one that matters.
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "实验操作考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static int64_t Group(int64_t task, const std::string& name, int sort_order = 0) {
    // Groups created without a sort_order share the value 0. Tests that check list positions or
    // automatic turns pass distinct values instead.
    HttpResult r =
        Post(ItemPath("exam-tasks", task, "/groups"), {{"name", name}, {"sort_order", sort_order}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Statuses past "scheduled" and admission modes come from exam-day routes that this suite does
  // not drive, so they are set on the row.
  static void SetStatus(int64_t task, const std::string& status) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  static void SetMode(int64_t task, const std::string& mode) {
    Db().Exec("UPDATE exam_tasks SET admission_mode = $2 WHERE id = $1", task, mode);
  }
  // The default argument is evaluated at each call, so it picks up the administrator's headers as
  // they are after the server has started, not as they were when the class was initialised.
  static HttpResult AssignProctor(int64_t task, const json& body,
                                  const httpclient::Headers& as = admin_) {
    return Post(ItemPath("exam-tasks", task, "/proctors"), body, as);
  }
  static HttpResult AssignDraw(int64_t task, const json& body,
                               const httpclient::Headers& as = admin_) {
    return Post(ItemPath("exam-tasks", task, "/draw-staff"), body, as);
  }
  static json Items(const std::string& path) {
    HttpResult r = Get(path);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return r.Json()["items"];
  }
  // The text is parsed as ordered_json because plain json sorts its keys by name. The comparison
  // thus covers the order in which the server wrote the fields as well as which fields there are.
  static std::vector<std::string> Keys(const std::string& object_text) {
    std::vector<std::string> keys;
    const nlohmann::ordered_json object = nlohmann::ordered_json::parse(object_text);
    for (const auto& [k, v] : object.items()) keys.push_back(k);
    return keys;
  }

  // GoogleTest builds a new fixture object for each test, so values set once in SetUpTestSuite
  // have to be static to reach the tests.
  static inline httpclient::Headers manager_, proctor_a_, proctor_b_, draw_, grader_;
  static inline int64_t manager_id_ = 0, proctor_a_id_ = 0, proctor_b_id_ = 0, draw_id_ = 0,
                        grader_id_ = 0, idle_id_ = 0;
};

TEST_F(ExamStaffApi, AssigningAProctorRefusesInOrderAndStoresTheRole) {
  const int64_t task = Task();
  const int64_t other = Task();
  const int64_t g = Group(task, "第一考场");
  const int64_t foreign = Group(other, "外场");
  struct Case {
    int64_t task;
    json body;
    std::string error;  // "" for a binder message
  };
  // A braced list of pairs that each start with a string becomes a JSON object, so each row spells
  // out a request body. The rows go from malformed bodies to unknown ids, a group of another task,
  // an unfit user and finally the role text. Roles are matched exactly: "Chief" and " chief" are
  // refused although "chief" is accepted below.
  const std::vector<Case> refusals = {
      {task, json::object(), ""},
      {task, {{"user_id", teacher_id_}}, ""},
      {task, {{"exam_group_id", g}}, ""},
      {task, {{"exam_group_id", "x"}, {"user_id", teacher_id_}}, ""},
      {987654321,
       {{"exam_group_id", g}, {"user_id", teacher_id_}},
       "task, group or user not found"},
      {task,
       {{"exam_group_id", 987654321}, {"user_id", teacher_id_}},
       "task, group or user not found"},
      {task,
       {{"exam_group_id", foreign}, {"user_id", teacher_id_}},
       "group does not belong to task"},
      {task, {{"exam_group_id", g}, {"user_id", 987654321}}, "user not found"},
      {task, {{"exam_group_id", g}, {"user_id", grader_id_}}, "user cannot be proctor"},
      {task, {{"exam_group_id", g}, {"user_id", draw_id_}}, "user cannot be proctor"},
      {task, {{"exam_group_id", g}, {"user_id", idle_id_}}, "user cannot be proctor"},
      {task,
       {{"exam_group_id", g}, {"user_id", teacher_id_}, {"role", "Chief"}},
       "invalid proctor role"},
      {task,
       {{"exam_group_id", g}, {"user_id", teacher_id_}, {"role", " chief"}},
       "invalid proctor role"},
  };
  for (const Case& c : refusals) {
    HttpResult r = AssignProctor(c.task, c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    if (c.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    } else {
      EXPECT_EQ(Err(r), c.error) << c.body.dump();
    }
  }
  // No refusal may leave a row behind. The empty list also gives the count at the end of the test
  // a known start.
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/proctors")), json::array());

  // An empty role is not an error like "Chief": it falls back to the default, and the reply below
  // must say "proctor".
  HttpResult r =
      AssignProctor(task, {{"exam_group_id", g}, {"user_id", teacher_id_}, {"role", ""}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(r.body),
            (std::vector<std::string>{"id", "exam_task_id", "exam_group_id", "group_name",
                                      "user_id", "username", "display_name", "role"}));
  const json post = r.Json();
  EXPECT_EQ(post["exam_task_id"], task);
  EXPECT_EQ(post["exam_group_id"], g);
  EXPECT_EQ(post["group_name"], "第一考场");
  EXPECT_EQ(post["user_id"], teacher_id_);
  EXPECT_EQ(post["username"], "suite_teacher");
  EXPECT_EQ(post["role"], "proctor");
  // One post per user and group, whatever the role.
  r = AssignProctor(task, {{"exam_group_id", g}, {"user_id", teacher_id_}, {"role", "chief"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "proctor already assigned to group");
  r = AssignProctor(task, {{"exam_group_id", g}, {"user_id", proctor_a_id_}, {"role", "chief"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["role"], "chief");
  // Three valid-looking requests were sent after the refusals, but the second one for the same
  // user and group was rejected, so just the teacher and es_proctor_a remain.
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/proctors")).size(), 2u);
}

TEST_F(ExamStaffApi, DrawStaffGoToGroupsOrToTheCentralDeskOfCentralModes) {
  const int64_t task = Task();
  const int64_t g = Group(task, "A");
  const int64_t foreign = Group(Task(), "外场");
  struct Case {
    json body;
    std::string error;
  };
  // The task is still in the mode it was created with, which has no central desk. The row with
  // only an unknown user still answers "user not found", so the user is looked up before the mode
  // is judged. A group id of 0 gets the same answer as a missing one: both ask for the desk.
  const std::vector<Case> refusals = {
      {{{"exam_group_id", g}}, ""},
      {{{"user_id", 987654321}}, "user not found"},
      {{{"exam_group_id", g}, {"user_id", teacher_id_}}, "user cannot be draw staff"},
      {{{"exam_group_id", g}, {"user_id", proctor_a_id_}}, "user cannot be draw staff"},
      {{{"user_id", draw_id_}}, "仅总抽签室/连续开放模式可指定任务级抽签员"},
      {{{"exam_group_id", 0}, {"user_id", draw_id_}}, "仅总抽签室/连续开放模式可指定任务级抽签员"},
      {{{"exam_group_id", 987654321}, {"user_id", draw_id_}}, "task, group or user not found"},
      {{{"exam_group_id", foreign}, {"user_id", draw_id_}}, "group does not belong to task"},
  };
  for (const Case& c : refusals) {
    HttpResult r = AssignDraw(task, c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    if (c.error.empty()) {
      EXPECT_FALSE(Err(r).empty()) << r.body;
    } else {
      EXPECT_EQ(Err(r), c.error) << c.body.dump();
    }
  }
  EXPECT_EQ(Err(AssignDraw(987654321, {{"user_id", draw_id_}})), "task, group or user not found");

  // A group post in the pre-planned mode.
  HttpResult r = AssignDraw(task, {{"exam_group_id", g}, {"user_id", draw_id_}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["scope"], "group");
  EXPECT_EQ(r.Json()["group_name"], "A");
  EXPECT_EQ(Err(AssignDraw(task, {{"exam_group_id", g}, {"user_id", draw_id_}})),
            "draw staff already assigned to group");

  // The central desk of an on-site central task, listed first; once per user.
  SetMode(task, "onsite_central");
  // A group id of -1 addresses the desk too. The reply doesn't echo it but reports group 0, the
  // desk's fixed name and the scope "task", so callers see one form whatever they sent.
  r = AssignDraw(task, {{"exam_group_id", -1}, {"user_id", manager_id_}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(Keys(r.body),
            (std::vector<std::string>{"id", "exam_task_id", "exam_group_id", "group_name",
                                      "user_id", "username", "display_name", "scope"}));
  EXPECT_EQ(r.Json()["exam_group_id"], 0);
  EXPECT_EQ(r.Json()["group_name"], "总抽签台");
  EXPECT_EQ(r.Json()["scope"], "task");
  // The field is missing here where the first request sent -1. Both mean the same desk, so the
  // same user is a duplicate.
  r = AssignDraw(task, {{"user_id", manager_id_}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "该用户已是本场总抽签员");
  // The desk can hold several users; the limit is one post for each user. This user also keeps the
  // group post made earlier, as a post in a group doesn't stand in the way of one at the desk.
  ASSERT_EQ(AssignDraw(task, {{"user_id", draw_id_}}).status, 201);

  const json list = Items(ItemPath("exam-tasks", task, "/draw-staff"));
  // The group post was made first but is expected last, because desk posts lead the list. The two
  // desk posts keep the order in which they were assigned: the manager, then es_draw.
  ASSERT_EQ(list.size(), 3u) << list.dump();
  EXPECT_EQ(list[0]["user_id"], manager_id_);
  EXPECT_EQ(list[1]["user_id"], draw_id_);
  EXPECT_EQ(list[1]["scope"], "task");
  EXPECT_EQ(list[2]["exam_group_id"], g);
}

TEST_F(ExamStaffApi, ListsFollowGroupOrderAndEligibleAccountsFollowRoleAndName) {
  const int64_t task = Task();
  // The group with sort_order 2 is created before the one with sort_order 1, so creation order and
  // sort order disagree and the list can satisfy just one of them.
  const int64_t late = Group(task, "后场", 2);
  const int64_t early = Group(task, "前场", 1);
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", late}, {"user_id", proctor_a_id_}}).status, 201);
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", early}, {"user_id", proctor_b_id_}}).status,
            201);
  // The manager's account was seeded before es_proctor_a but is assigned after it in the same
  // group. The expected order within the group is therefore that of assignment, not that of the
  // accounts.
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", late}, {"user_id", manager_id_}}).status, 201);
  const json proctors = Items(ItemPath("exam-tasks", task, "/proctors"));
  ASSERT_EQ(proctors.size(), 3u);
  EXPECT_EQ(proctors[0]["exam_group_id"], early);
  EXPECT_EQ(proctors[1]["user_id"], proctor_a_id_);
  EXPECT_EQ(proctors[2]["user_id"], manager_id_);
  // An unknown task gives an empty list with status 200, not a 404; Items checks that status.
  EXPECT_EQ(Items(ItemPath("exam-tasks", 987654321, "/proctors")), json::array());
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/draw-staff")), json::array());

  auto names = [](const json& users) {
    std::vector<std::string> out;
    for (const json& u : users)
      out.push_back(u["role"].get<std::string>() + ":" + u["username"].get<std::string>());
    return out;
  };
  // The path's task is not read.
  const json eligible = Items("/api/v1/exam-tasks/0/eligible-proctors");
  // Sorted by role, then by username. The grader and the draw staff are absent because of their
  // role, es_idle because it is inactive. The list is exact, so seeding another active account
  // with one of these roles changes this expectation and shifts the picks of automatic assignment.
  EXPECT_EQ(names(eligible),
            (std::vector<std::string>{"admin:suite_admin", "exam_staff:es_manager",
                                      "proctor:es_proctor_a", "proctor:es_proctor_b",
                                      "teacher:suite_teacher"}));
  for (const char* key : {"id", "username", "display_name", "role", "subject", "email", "is_active",
                          "created_at", "updated_at"}) {
    EXPECT_TRUE(eligible[0].contains(key)) << key;
  }
  EXPECT_EQ(eligible[0]["is_active"], true);
  EXPECT_EQ(names(Items(ItemPath("exam-tasks", task, "/eligible-draw-staff"))),
            (std::vector<std::string>{"admin:suite_admin", "draw_staff:es_draw",
                                      "exam_staff:es_manager"}));
}

TEST_F(ExamStaffApi, AutomaticProctorsFillTheUncoveredGroupsInTurn) {
  const int64_t task = Task();
  const int64_t g1 = Group(task, "G1", 1);
  const int64_t g2 = Group(task, "G2", 2);
  const int64_t g3 = Group(task, "G3", 3);
  const int64_t g4 = Group(task, "G4", 4);
  ASSERT_EQ(
      AssignProctor(task, {{"exam_group_id", g2}, {"user_id", teacher_id_}, {"role", "chief"}})
          .status,
      201);
  // The expected picks are read from the eligible list instead of being written out, since
  // automatic assignment walks that list. Three of the four groups are uncovered, and the size
  // check keeps index 2 in range, which a const json array does not check itself.
  const json eligible = Items(ItemPath("exam-tasks", task, "/eligible-proctors"));
  ASSERT_GE(eligible.size(), 3u);

  HttpResult r =
      Post(ItemPath("exam-tasks", task, "/proctors/auto-assign"), json::object(), manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 3}}));
  std::vector<std::pair<int64_t, int64_t>> posts;
  for (const json& p : Items(ItemPath("exam-tasks", task, "/proctors"))) {
    posts.emplace_back(p["exam_group_id"].get<int64_t>(), p["user_id"].get<int64_t>());
    if (p["exam_group_id"] != g2) {
      EXPECT_EQ(p["role"], "proctor");
    }
  }
  // The covered group keeps its chief and takes no turn.
  EXPECT_EQ(posts,
            (std::vector<std::pair<int64_t, int64_t>>{{g1, eligible[0]["id"].get<int64_t>()},
                                                      {g2, teacher_id_},
                                                      {g3, eligible[1]["id"].get<int64_t>()},
                                                      {g4, eligible[2]["id"].get<int64_t>()}}));

  // A task without groups counts as fully covered and gets the same 400. An unknown task is a 404
  // here, although manual assignment answers 400 for it.
  const std::vector<std::tuple<int64_t, int, std::string>> refusals = {
      {task, 400, "all groups already have proctors"},
      {Task(), 400, "all groups already have proctors"},  // no groups at all
      {987654321, 404, "not found"},
  };
  for (const auto& [id, status, error] : refusals) {
    HttpResult again = Post(ItemPath("exam-tasks", id, "/proctors/auto-assign"), json::object());
    EXPECT_EQ(again.status, status) << id;
    EXPECT_EQ(Err(again), error) << id;
  }
}

TEST_F(ExamStaffApi, AutomaticDrawStaffByAdmissionMode) {
  // Central modes: the first eligible account takes the central desk, once.
  for (const char* mode : {"continuous", " onsite_central "}) {
    const int64_t task = Task();
    Group(task, "G");
    SetMode(task, mode);
    const json eligible = Items(ItemPath("exam-tasks", task, "/eligible-draw-staff"));
    HttpResult r = Post(ItemPath("exam-tasks", task, "/draw-staff/auto-assign"), json::object());
    ASSERT_EQ(r.status, 200) << mode << r.body;
    // One account is assigned although group G has no draw staff: in a central mode the desk is
    // filled and the groups are left alone.
    EXPECT_EQ(r.Json()["assigned"], 1);
    const json list = Items(ItemPath("exam-tasks", task, "/draw-staff"));
    ASSERT_EQ(list.size(), 1u) << mode;
    EXPECT_EQ(list[0]["scope"], "task");
    EXPECT_EQ(list[0]["user_id"], eligible[0]["id"]);
    r = Post(ItemPath("exam-tasks", task, "/draw-staff/auto-assign"), json::object());
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "已有总抽签员") << mode;
  }

  // Other modes: the groups without draw staff in turn; a central-desk post covers no group.
  const int64_t task = Task();
  const int64_t g1 = Group(task, "G1", 1);
  const int64_t g2 = Group(task, "G2", 2);
  const int64_t g3 = Group(task, "G3", 3);
  // A desk post can be made only in a central mode, so the task is switched to one, given its desk
  // and G2 posts, and then moved to the mode under test. Existing posts survive the switch.
  SetMode(task, "onsite_central");
  ASSERT_EQ(AssignDraw(task, {{"user_id", draw_id_}}).status, 201);
  ASSERT_EQ(AssignDraw(task, {{"exam_group_id", g2}, {"user_id", draw_id_}}).status, 201);
  SetMode(task, "walkin_start");
  const json eligible = Items(ItemPath("exam-tasks", task, "/eligible-draw-staff"));
  HttpResult r =
      Post(ItemPath("exam-tasks", task, "/draw-staff/auto-assign"), json::object(), manager_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["assigned"], 2);
  const json list = Items(ItemPath("exam-tasks", task, "/draw-staff"));
  // The desk post comes first, then G1, G2 and G3, so indexes 1 and 3 are the new posts. G1 takes
  // eligible[0] and G3 takes eligible[1]; G2 takes no turn. The second eligible account is
  // es_draw, so holding two posts already does not keep a user from being picked.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1]["exam_group_id"], g1);
  EXPECT_EQ(list[1]["user_id"], eligible[0]["id"]);
  EXPECT_EQ(list[3]["exam_group_id"], g3);
  EXPECT_EQ(list[3]["user_id"], eligible[1]["id"]);
  r = Post(ItemPath("exam-tasks", task, "/draw-staff/auto-assign"), json::object());
  EXPECT_EQ(Err(r), "all groups already have draw staff");
  r = Post(ItemPath("exam-tasks", 987654321, "/draw-staff/auto-assign"), json::object());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ExamStaffApi, RemovingAPost) {
  const int64_t task = Task();
  const int64_t g = Group(task, "G");
  // The delete routes take the id of the post, not that of the user or group, so it is kept from
  // the reply. If the post were refused, the reply would have no numeric id and get would throw,
  // ending the test here.
  const auto proctor = AssignProctor(task, {{"exam_group_id", g}, {"user_id", teacher_id_}})
                           .Json()["id"]
                           .get<int64_t>();
  const auto draw =
      AssignDraw(task, {{"exam_group_id", g}, {"user_id", draw_id_}}).Json()["id"].get<int64_t>();
  for (const std::string& path :
       {ItemPath("exam-group-proctors", proctor), ItemPath("exam-group-draw-staff", draw)}) {
    HttpResult r = Delete(path);
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_TRUE(r.body.empty());
    // Repeating the delete shows that the first one really removed the row: an id that is gone is
    // a 404, not a silent success. An id that is no number gets the same status below.
    r = Delete(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(Err(r), "not found");
  }
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/proctors")), json::array());
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/draw-staff")), json::array());
  EXPECT_EQ(Delete("/api/v1/exam-group-proctors/abc").status, 404);
  EXPECT_EQ(Delete("/api/v1/exam-group-draw-staff/abc").status, 404);
}

TEST_F(ExamStaffApi, RunningAndFinishedTasksKeepTheirStaff) {
  // The loop variable is a std::string so that the comparison with "scheduled" below compares
  // text; with plain character pointers it would compare addresses.
  for (const std::string status : {"scheduled", "active", "finished"}) {
    const int64_t task = Task();
    const int64_t g = Group(task, "G");
    const int64_t spare = Group(task, "H");
    const json proctor =
        AssignProctor(task, {{"exam_group_id", g}, {"user_id", teacher_id_}}).Json();
    const json draw = AssignDraw(task, {{"exam_group_id", g}, {"user_id", draw_id_}}).Json();
    // The status is set only after both posts exist, because the guard would refuse those posts as
    // well.
    SetStatus(task, status);
    const bool guarded = status != "scheduled";
    // Elements of a braced list are evaluated from left to right, and the results depend on it. On
    // a scheduled task the first two calls staff group H, which leaves automatic assignment
    // nothing to do, hence 400, and the deletes come last. On a guarded task H stays uncovered, so
    // the 409 of the automatic calls can come only from the status.
    std::vector<HttpResult> calls = {
        AssignProctor(task, {{"exam_group_id", spare}, {"user_id", proctor_a_id_}}),
        AssignDraw(task, {{"exam_group_id", spare}, {"user_id", manager_id_}}),
        Post(ItemPath("exam-tasks", task, "/proctors/auto-assign"), json::object()),
        Post(ItemPath("exam-tasks", task, "/draw-staff/auto-assign"), json::object()),
        Delete(ItemPath("exam-group-proctors", proctor["id"].get<int64_t>())),
        Delete(ItemPath("exam-group-draw-staff", draw["id"].get<int64_t>())),
    };
    const std::vector<int> allowed = {201, 201, 400, 400, 204, 204};  // spare already covered
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (guarded) {
        EXPECT_EQ(calls[i].status, 409) << status << " call " << i;
        EXPECT_EQ(Err(calls[i]), kStaffGuard) << status << " call " << i;
      } else {
        EXPECT_EQ(calls[i].status, allowed[i]) << status << " call " << i << calls[i].body;
      }
    }
  }
}

TEST_F(ExamStaffApi, WhoMayCallWhichRow) {
  const int64_t task = Task();
  const int64_t g = Group(task, "G");
  struct Case {
    std::string method, path;
    json body;
    const httpclient::Headers* as;
    int status;
  };
  const std::string proctors = ItemPath("exam-tasks", task, "/proctors");
  const std::string draws = ItemPath("exam-tasks", task, "/draw-staff");
  // The rows run in order against one task, so accepted posts stay in place for later rows.
  // Deleting proctor post 987654321 gives a proctor 403 and the manager 404: the role is checked
  // before the post is looked up, so a refused caller doesn't learn whether the id exists.
  const std::vector<Case> cases = {
      // Exam staff read; a teacher is none of them.
      {"GET", proctors, nullptr, &grader_, 200},
      {"GET", draws, nullptr, &draw_, 200},
      {"GET", ItemPath("exam-tasks", task, "/eligible-proctors"), nullptr, &proctor_a_, 200},
      {"GET", ItemPath("exam-tasks", task, "/eligible-draw-staff"), nullptr, &grader_, 200},
      {"GET", proctors, nullptr, &teacher_, 403},
      {"GET", ItemPath("exam-tasks", task, "/eligible-draw-staff"), nullptr, &teacher_, 403},
      // Exam managers change proctors; a proctor may not.
      {"POST", proctors, {{"exam_group_id", g}, {"user_id", proctor_b_id_}}, &proctor_a_, 403},
      {"POST", proctors, {{"exam_group_id", g}, {"user_id", proctor_a_id_}}, &manager_, 201},
      {"POST", proctors, {{"exam_group_id", g}, {"user_id", manager_id_}}, &draw_, 403},
      {"POST", proctors, {{"exam_group_id", g}, {"user_id", manager_id_}}, &grader_, 403},
      {"POST", proctors, {{"exam_group_id", g}, {"user_id", manager_id_}}, &teacher_, 403},
      {"POST", proctors + "/auto-assign", json::object(), &draw_, 403},
      {"POST", proctors + "/auto-assign", json::object(), &proctor_a_, 403},
      // Exam managers change draw staff; a proctor may not.
      {"POST", draws, {{"exam_group_id", g}, {"user_id", draw_id_}}, &proctor_a_, 403},
      {"POST", draws, {{"exam_group_id", g}, {"user_id", draw_id_}}, &draw_, 403},
      {"POST", draws, {{"exam_group_id", g}, {"user_id", draw_id_}}, &manager_, 201},
      {"POST", draws + "/auto-assign", json::object(), &proctor_a_, 403},
      {"DELETE", "/api/v1/exam-group-draw-staff/1", nullptr, &proctor_a_, 403},
      {"DELETE", "/api/v1/exam-group-proctors/987654321", nullptr, &proctor_a_, 403},
      {"DELETE", "/api/v1/exam-group-proctors/987654321", nullptr, &manager_, 404},
      {"DELETE", "/api/v1/exam-group-proctors/987654321", nullptr, &draw_, 403},
  };
  for (const Case& c : cases) {
    HttpResult r = c.method == "GET"      ? Get(c.path, *c.as)
                   : c.method == "DELETE" ? Delete(c.path, *c.as)
                                          : Send(c.method, c.path, c.body, *c.as);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
  }
  // Empty headers mean no login at all, which is 401. The 403 rows above are callers who are
  // logged in but lack the role.
  EXPECT_EQ(Get(proctors, {}).status, 401);
}

TEST_F(ExamStaffApi, AProctorNeverHandsOutOrTakesAwayAPost) {
  const int64_t task = Task();
  const int64_t own = Group(task, "本考场", 1);
  const int64_t other = Group(task, "他考场", 2);
  // This room stays without a proctor so that the automatic assignment tried below would have
  // something to fill if it were let through.
  Group(task, "空考场", 3);
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", own}, {"user_id", proctor_a_id_}}).status, 201);
  const int64_t held =
      AssignProctor(task, {{"exam_group_id", other}, {"user_id", proctor_b_id_}}, manager_)
          .Json()["id"]
          .get<int64_t>();
  // The whole list is kept, not its size, so that a changed role or a swapped user would show up
  // as well as a missing post.
  const json before = Items(ItemPath("exam-tasks", task, "/proctors"));

  // The proctor of one room makes himself chief of another, drops its proctor, fills the rest.
  const std::vector<HttpResult> calls = {
      AssignProctor(task, {{"exam_group_id", other}, {"user_id", proctor_a_id_}, {"role", "chief"}},
                    proctor_a_),
      Delete(ItemPath("exam-group-proctors", held), proctor_a_),
      Post(ItemPath("exam-tasks", task, "/proctors/auto-assign"), json::object(), proctor_a_),
  };
  for (const HttpResult& r : calls) {
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(Err(r), "permission denied");
  }
  EXPECT_EQ(Items(ItemPath("exam-tasks", task, "/proctors")), before) << "no post changed";

  // Exam staff and administrators manage them.
  EXPECT_EQ(Delete(ItemPath("exam-group-proctors", held), manager_).status, 204);
  HttpResult r =
      Post(ItemPath("exam-tasks", task, "/proctors/auto-assign"), json::object(), manager_);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"assigned", 2}})) << "the emptied room and the spare one";
}

TEST_F(ExamStaffApi, TheDispatchSnapshotsTheStaffForTheirAssignments) {
  const int64_t task = Task();
  const int64_t a = Group(task, "A", 1);
  const int64_t b = Group(task, "B", 2);
  SetMode(task, "continuous");
  ASSERT_EQ(AssignDraw(task, {{"user_id", draw_id_}}).status, 201);
  // The administrator gets a draw post in A and, next, a proctor post in B. Holding both kinds
  // lets the test check that an administrator's own list shows both, and that removing one leaves
  // the other.
  ASSERT_EQ(AssignDraw(task, {{"exam_group_id", a}, {"user_id", admin_id_}}).status, 201);
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", a}, {"user_id", proctor_a_id_}}).status, 201);
  const auto removed = AssignProctor(task, {{"exam_group_id", b}, {"user_id", admin_id_}})
                           .Json()["id"]
                           .get<int64_t>();
  ASSERT_EQ(AssignProctor(task, {{"exam_group_id", b}, {"user_id", proctor_a_id_}}).status, 201);

  // Until the schedule is confirmed nothing is dispatched: the summary is empty.
  json d = Get(ItemPath("exam-tasks", task, "/dispatch")).Json();
  // The comparison is with the whole object, so it also proves that dispatched_at and
  // dispatched_by are absent. The posts made above already exist; they don't show because the
  // summary reads the recorded snapshot.
  EXPECT_EQ(d, json({{"draw_staff", json::array()}, {"proctors", json::array()}}));
  EXPECT_EQ(Get("/api/v1/my-exam-assignments", proctor_a_).Json()["items"], json::array());

  // The schedule confirmation records the dispatch; it is not among these routes.
  repository::RecordExamTaskDispatch(Store(), task, admin_id_);
  HttpResult r = Get(ItemPath("exam-tasks", task, "/dispatch"), grader_);
  ASSERT_EQ(r.status, 200) << r.body;
  d = r.Json();
  EXPECT_EQ(d["dispatched_by"], admin_id_);
  EXPECT_TRUE(d.contains("dispatched_at"));
  ASSERT_EQ(d["draw_staff"].size(), 2u) << d.dump();
  // By group name: "A" before the central desk's name.
  EXPECT_EQ(d["draw_staff"][0]["group_name"], "A");
  EXPECT_EQ(d["draw_staff"][0]["user_id"], admin_id_);
  EXPECT_EQ(d["draw_staff"][1]["group_name"], "总抽签台");
  EXPECT_EQ(d["draw_staff"][1]["exam_group_id"], 0);
  EXPECT_EQ(d["draw_staff"][1]["username"], "es_draw");
  EXPECT_EQ(d["draw_staff"][1]["target_role"], "draw_staff");
  EXPECT_FALSE(d["draw_staff"][1].contains("dispatched_by"));
  // One proctor in A and two in B, the administrator and es_proctor_a, make three entries,
  // although they are only two people.
  ASSERT_EQ(d["proctors"].size(), 3u);
  EXPECT_EQ(d["proctors"][0]["group_name"], "A");
  EXPECT_EQ(d["proctors"][0]["exam_group_id"], a);

  // A proctor sees its two proctor posts; an administrator holding both kinds sees both.
  r = Get("/api/v1/my-exam-assignments", proctor_a_);
  ASSERT_EQ(r.status, 200) << r.body;
  json mine = r.Json()["items"];
  ASSERT_EQ(mine.size(), 2u) << mine.dump();
  for (const json& m : mine) {
    EXPECT_EQ(m["target_role"], "proctor");
    EXPECT_EQ(m["exam_task_id"], task);
    EXPECT_EQ(m["task_name"], "实验操作考试");
  }
  std::vector<std::string> roles;
  for (const json& m : Items("/api/v1/my-exam-assignments")) {
    roles.push_back(m["target_role"].get<std::string>());
  }
  // The test doesn't pin the order of the administrator's two assignments, so the roles are sorted
  // before they are compared.
  std::sort(roles.begin(), roles.end());
  EXPECT_EQ(roles, (std::vector<std::string>{"draw_staff", "proctor"}));
  EXPECT_EQ(Get("/api/v1/my-exam-assignments", draw_).Json()["items"].size(), 1u);

  // A second dispatch replaces the first whole: the removed post is gone.
  ASSERT_EQ(Delete(ItemPath("exam-group-proctors", removed)).status, 204);
  // Another user records the second dispatch, so the check of dispatched_by shows that the header
  // of the snapshot is replaced along with its rows.
  repository::RecordExamTaskDispatch(Store(), task, manager_id_);
  d = Get(ItemPath("exam-tasks", task, "/dispatch")).Json();
  EXPECT_EQ(d["dispatched_by"], manager_id_);
  // Three proctor entries less the administrator's removed post in B leave es_proctor_a in both
  // groups. The administrator's own list likewise shrinks to the draw post in A.
  ASSERT_EQ(d["proctors"].size(), 2u);
  for (const json& p : d["proctors"]) EXPECT_EQ(p["user_id"], proctor_a_id_);
  EXPECT_EQ(d["draw_staff"].size(), 2u);
  roles.clear();
  for (const json& m : Items("/api/v1/my-exam-assignments")) {
    roles.push_back(m["target_role"].get<std::string>());
  }
  EXPECT_EQ(roles, (std::vector<std::string>{"draw_staff"}));
}

}  // namespace
}  // namespace orvella::testing
