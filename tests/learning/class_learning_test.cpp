// Class learning over HTTP: the teaching scope, states, evidence, batches, mastery rules,
// rebinding, note images and the learning written back by a terminal's hand-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/roster/teacher_org.h"
#include "internal/repository/submissions/submission.h"
#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The server starts once for the whole suite and its database is shared by the tests, so a test
// sees what earlier ones stored unless SetUp removes it. Each test works on its own newly seeded
// class and teacher scope, and most of them read back over HTTP what they wrote over HTTP.
class ClassLearningAPI : public ServerSuite {
 public:
  // The queued pushes stay as queued.
  static void SetUpTestSuite() { StartServer({.extra_yaml = kOutboxIdleYaml}); }

 protected:
  // Clears the tables that are not tied to one class before seeding a new class. A current
  // semester left behind would change which states the lists read, saved mastery rules would
  // replace the expected defaults, and old outbox rows would show up among the pushes a test
  // counts.
  void SetUp() override {
    Db().Exec("DELETE FROM school_semesters");
    // In LIKE an underscore matches one character of any kind, so it is escaped to mean itself.
    // The doubled backslash is C++ spelling: the database receives learning\_lrs\_%.
    Db().Exec(
        "DELETE FROM system_config WHERE key = 'learning_mastery_rules'"
        " OR key LIKE 'learning\\_lrs\\_%'");
    Db().Exec("DELETE FROM sync_outbox");
    // The tests index students 0 to 2 and sections 0 to 2 of these rows. A test that needs a
    // stranger calls SeedLearningRows again and gets a second class whose student does not belong
    // to rows_.klass.
    rows_ = SeedLearningRows(Db(), 3);
  }
  // The rest brings its own leading slash and, where needed, its query string.
  std::string ClassPath(int64_t klass, const std::string& rest) {
    return ItemPath("org/classes", klass, rest);
  }
  // The class in the path is rows_.klass whichever student is passed. Passing a student of another
  // class is therefore how the tests reach the "student not in class" refusal.
  std::string StudentPath(int64_t student, const std::string& rest) {
    return ClassPath(rows_.klass, "/students/" + std::to_string(student) + rest);
  }
  // Starts the query string with its question mark, so it has to come first; further parameters
  // are appended with an ampersand, as in Tb() + "&semester_id=0".
  std::string Tb() { return "?textbook_id=" + std::to_string(rows_.textbook); }
  // Writes the teacher's assignment to the class straight into the store. Requests sent with the
  // teacher's headers are refused for the class until this has run.
  void Teach(int64_t klass) {
    repository::AddTeacherOrgAssignment(Store(), teacher_id_, 0, 0, klass, "class", "");
  }
  // Builds the smallest body that sets a section's state. The status goes in unchecked, so that
  // refused values such as "done" or an empty one can be sent too, and callers add optional fields
  // like score or write_evidence to the returned object.
  json State(int64_t section, const std::string& status) {
    return {{"textbook_id", rows_.textbook},
            {"node_type", "section"},
            {"node_id", section},
            {"status", status}};
  }
  // The first student hands in at the terminal of a new running lesson whose experiment,
  // 测量小灯泡的电功率, is assigned to the class.
  HttpResult HandInAtATerminal() {
    // The experiment has the same name as the title of sections[1], so the learning written by the
    // hand-in is expected on the second node of the textbook.
    const Classroom room =
        MakeClassroom({.seats = 1, .experiment = ExperimentSeed{.name = "测量小灯泡的电功率"}});
    Db().Exec(
        "INSERT INTO class_experiment_assignments (org_class_id, experiment_id)"
        " VALUES ($1, $2)",
        rows_.klass, room.experiment);
    // The submission has to exist before the identity can be set on it, and the identity has to be
    // there before the finish request, because it is what ties this seat's work to students[0].
    const repository::Submission sub =
        repository::GetOrCreateSubmission(Store(), room.session, room.devices[0]);
    // The seat login writes a lesson submission's identity; these tests start after it.
    Db().Exec("UPDATE submissions SET student_identity_id = $2 WHERE id = $1", sub.id,
              rows_.identities[0]);
    // The request goes out with the terminal's own headers rather than those of a staff account,
    // as the device route expects.
    return Post("/api/v1/device/submissions/finish", json::object(),
                TerminalHeaders(room.devices[0]));
  }
  // Refilled by SetUp for each test, so ids kept here belong to the running test's class.
  LearningRows rows_;
};

// Sends one table of requests twice, before and after the teacher is assigned to the class. Since
// nothing else changes in between, the switch from 403 to 200 comes from the teaching scope alone.
TEST_F(ClassLearningAPI, TeachingScopeGuardsEveryClassRoute) {
  const std::string student = StudentPath(rows_.students[0], "/learning-states");
  struct Route {
    std::string method;
    std::string path;
    json body;
  };
  // Each request has to be valid in itself, or the second pass would answer 400 instead of 200.
  // That is why the batch carries a textbook with an empty item list, which is accepted, and why
  // both the org/classes and the org/my/classes forms bring their textbook_id.
  const std::vector<Route> routes = {
      {"GET", ClassPath(rows_.klass, "/learning-overview" + Tb()), nullptr},
      {"GET", ClassPath(rows_.klass, "/learning-evidence"), nullptr},
      {"GET", student + Tb(), nullptr},
      {"GET", ItemPath("org/my/classes", rows_.klass, "/learning-overview" + Tb()), nullptr},
      {"GET",
       ItemPath("org/my/classes", rows_.klass,
                "/students/" + std::to_string(rows_.students[0]) + "/learning-states" + Tb()),
       nullptr},
      {"PUT", student, State(rows_.sections[0], "learning")},
      {"POST",
       StudentPath(rows_.students[0], "/learning-evidence"),
       {{"evidence_type", "teacher_note"}}},
      {"POST",
       ClassPath(rows_.klass, "/learning-states/batch"),
       {{"textbook_id", rows_.textbook}, {"items", json::array()}}},
  };
  for (const Route& r : routes) {
    HttpResult res = Send(r.method, r.path, r.body, teacher_);
    EXPECT_EQ(res.status, 403) << r.method << " " << r.path;
    EXPECT_EQ(Err(res), "class not in teaching scope");
  }
  // One assignment to the class is enough for all the routes in the table, reading and writing
  // alike.
  Teach(rows_.klass);
  for (const Route& r : routes) {
    EXPECT_EQ(Send(r.method, r.path, r.body, teacher_).status, 200) << r.method << " " << r.path;
  }
  // The rebinding rows are for administrators only.
  HttpResult res = Post(ClassPath(rows_.klass, "/learning-evidence/batch-rebind"),
                        {{"node_type", "section"}, {"node_id", rows_.sections[0]}}, teacher_);
  // The teacher has the class in scope by now, so this 403 comes from the role and not from the
  // scope.
  EXPECT_EQ(res.status, 403);
}

// Sends the requests without the teacher's headers, so the teaching scope does not get in the way
// and the reply shows which step of the request turned it down.
TEST_F(ClassLearningAPI, RefusalsOfTheRequestSteps) {
  // Supplies a student who really exists but sits in another class, which sets "student not in
  // class" apart from an id that is malformed.
  const LearningRows other = SeedLearningRows(Db(), 1);
  const std::string states = StudentPath(rows_.students[0], "/learning-states");
  struct Case {
    std::string method;
    std::string path;
    json body;
    int status;
    std::string error;
  };
  // Similar mistakes have different replies. A missing textbook_id is "required", while 0 is
  // "invalid" on the evidence list. An unknown textbook gives 404 on both state routes, but with a
  // text of its own on each. An empty status stops at the required-field check, whereas "done"
  // passes that check and fails as an unknown value.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/org/classes/x/learning-overview" + Tb(), nullptr, 400, "invalid class id"},
      {"GET", ClassPath(rows_.klass, "/learning-overview"), nullptr, 400, "textbook_id required"},
      {"GET", ClassPath(rows_.klass, "/learning-overview" + Tb() + "&semester_id=0"), nullptr, 400,
       "invalid semester_id"},
      {"GET", ClassPath(rows_.klass, "/learning-overview" + Tb() + "&semester_id=abc"), nullptr,
       400, "invalid semester_id"},
      {"GET", ClassPath(rows_.klass, "/learning-overview?textbook_id=99999999"), nullptr, 404,
       "class or textbook not found"},
      {"GET", ClassPath(rows_.klass, "/students/0/learning-states" + Tb()), nullptr, 400,
       "invalid student id"},
      {"GET", StudentPath(other.students[0], "/learning-states" + Tb()), nullptr, 400,
       "student not in class"},
      {"GET", states + "?textbook_id=99999999", nullptr, 404, "not found"},
      {"PUT", states, State(rows_.sections[0], "done"), 400, "invalid learning status"},
      {"PUT",
       states,
       {{"textbook_id", rows_.textbook},
        {"node_type", "chapter"},
        {"node_id", 1},
        {"status", "learning"}},
       400,
       "invalid learning node"},
      {"PUT", states, State(rows_.sections[0], ""), 400,
       "Key: 'status' Error:Field validation for 'status' failed on the 'required' tag"},
      {"POST",
       StudentPath(rows_.students[0], "/learning-evidence"),
       {{"evidence_type", "note"}},
       400,
       "invalid evidence type"},
      {"GET", ClassPath(rows_.klass, "/learning-evidence?textbook_id=0"), nullptr, 400,
       "invalid textbook_id"},
      {"GET",
       ClassPath(rows_.klass, "/learning-evidence?student_id=" + std::to_string(other.students[0])),
       nullptr, 400, "student not in class"},
  };
  for (const Case& c : cases) {
    HttpResult r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.method << " " << c.path;
  }
}

// The steps build on each other: the evidence list and the overview at the end count everything
// written before them, so adding or moving a write changes the expected titles and numbers.
TEST_F(ClassLearningAPI, StatesEvidenceAndBatchUnderTheCurrentSemester) {
  const std::string states = StudentPath(rows_.students[0], "/learning-states");
  // Without a current semester, a state set without one is stored without one.
  HttpResult r = Put(states, State(rows_.sections[1], "practiced"));
  ASSERT_EQ(r.status, 200) << r.body;
  // An ordered_json keeps the keys in the order of the reply; the plain json type sorts them, and
  // the comparison of key order below would then mean nothing.
  const nlohmann::ordered_json s = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // The list has neither semester_id nor score: a state without them leaves the keys out instead
  // of sending null. The extra parentheses keep the preprocessor from taking the commas inside the
  // braces as macro arguments.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "org_class_id", "org_student_id", "textbook_id", "node_type", "node_id",
                      "status", "remark", "source", "last_evidence_at", "created_at", "updated_at",
                      "node_title", "unit_title", "textbook_name", "student_name", "student_no"}));
  EXPECT_EQ(s["source"], "manual");
  EXPECT_EQ(s["node_title"], "测量小灯泡的电功率");

  // The final true makes this the current semester, which the writes and reads that follow pick up
  // without naming it.
  const int64_t semester =
      repository::CreateSchoolSemester(Store(), "2026 秋", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), true)
          .id;
  // The body names no semester, so the current one is filled in.
  r = Put(states, State(rows_.sections[0], "learning"));
  EXPECT_EQ(r.Json()["semester_id"], semester);
  // The list reads the current semester: one stored row of three nodes; "no semester" again
  // is only reachable through the row stored without one.
  r = Get(states + Tb());
  ASSERT_EQ(r.status, 200) << r.body;
  // sections[1] was set to "practiced" before the semester existed, yet it reads "not_started"
  // here, because that row belongs to no semester. Nodes without a stored row are still listed,
  // with id 0 and source "system".
  const json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["status"], "learning");
  EXPECT_EQ(items[1]["status"], "not_started");
  EXPECT_EQ(items[1]["source"], "system");
  EXPECT_EQ(items[1]["id"], 0);

  // Evidence without a semester stays without one, also while one is current.
  r = Post(StudentPath(rows_.students[0], "/learning-evidence"), {{"evidence_type", "quiz"},
                                                                  {"title", "  "},
                                                                  {"textbook_id", rows_.textbook},
                                                                  {"node_type", "section"},
                                                                  {"node_id", rows_.sections[2]},
                                                                  {"score", 95},
                                                                  {"bump_status", "mastered"}});
  ASSERT_EQ(r.status, 200) << r.body;
  // A title of blanks counts as no title, and the evidence type takes its place.
  EXPECT_EQ(r.Json()["title"], "quiz");
  EXPECT_FALSE(r.Json().contains("semester_id"));
  EXPECT_EQ(r.Json()["created_by"], admin_id_);
  EXPECT_EQ(r.Json()["node_title"], "焦耳定律");
  // The raised state also has no semester, so the list cannot show it while one is current; the
  // row is read straight from the table.
  EXPECT_EQ(Db().QueryRow("SELECT status FROM student_learning_states WHERE node_id = $1"
                          " AND semester_id IS NULL",
                          rows_.sections[2])[0]
                .as<std::string>(),
            "mastered");

  // A batch stops at its first failing item; the items before it stay written.
  const LearningRows other = SeedLearningRows(Db(), 1);
  json item = {{"node_type", "section"}, {"node_id", rows_.sections[2]}, {"status", "remedial"}};
  json items3 = json::array();
  // The foreign student comes last on purpose: the two items before it are valid and get written
  // before the third one fails the batch.
  for (int64_t st : {rows_.students[1], rows_.students[2], other.students[0]}) {
    item["org_student_id"] = st;
    items3.push_back(item);
  }
  // With write_evidence off, the two states that stay written leave no evidence lines, which keeps
  // the list checked further down free of them.
  r = Post(ClassPath(rows_.klass, "/learning-states/batch"),
           {{"textbook_id", rows_.textbook}, {"write_evidence", false}, {"items", items3}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "student not in class");
  // Removes the foreign student and sends the same two items again. Their states exist already and
  // still count, hence "updated":2. Without write_evidence in the body the lines are written, one
  // per item.
  items3.erase(2);
  r = Post(ClassPath(rows_.klass, "/learning-states/batch"),
           {{"textbook_id", rows_.textbook}, {"items", items3}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"updated":2})");

  // The class list, newest first: the batch's two "批量评价" lines (the failed batch wrote
  // none), the quiz, the two "教师更新学习状态" lines; limits outside 1..200 read 50.
  r = Get(ClassPath(rows_.klass, "/learning-evidence?limit=1000&student_id=x"));
  ASSERT_EQ(r.status, 200) << r.body;
  std::vector<std::string> titles;
  const json lines = r.Json()["items"];
  for (const json& e : lines) titles.push_back(e["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"批量评价", "批量评价", "quiz", "教师更新学习状态",
                                              "教师更新学习状态"}));
  // The newest lines of the class belong to the batch's students, so a limit of 1 applied before
  // the student filter would leave nothing for students[0]. Getting the quiz shows that the filter
  // comes first.
  r = Get(ClassPath(rows_.klass,
                    "/learning-evidence?limit=1&student_id=" + std::to_string(rows_.students[0])));
  ASSERT_EQ(r.Json()["items"].size(), 1u);
  EXPECT_EQ(r.Json()["items"][0]["title"], "quiz");

  r = Get(ClassPath(rows_.klass, "/learning-overview" + Tb()));
  ASSERT_EQ(r.status, 200) << r.body;
  const json o = r.Json();
  EXPECT_EQ(o["node_mode"], "section");
  EXPECT_EQ(o["student_count"], 3);
  EXPECT_EQ(o["nodes"][2]["remedial"], 2);  // the batch ran in the current semester
  EXPECT_EQ(o["nodes"][2]["mastered"], 0);  // the quiz's bump has no semester
  // This is the state set for students[0] after the semester was created; the "practiced" one from
  // before it does not enter the overview.
  EXPECT_EQ(o["nodes"][0]["learning"], 1);
  EXPECT_EQ(o["weak_nodes"].size(), 3u);
}

// The replies are compared as text, so the order of the keys and the absence of unset ones are
// part of what is checked. A teacher may read the rules but gets 403 when replacing them.
TEST_F(ClassLearningAPI, MasteryRulesReadAndReplace) {
  const char* defaults =
      R"({"mastered_min_score":60,"practiced_min_score":0,"auto_master_on_pass":true,)"
      R"("by_subject":{"english":{"mastered_min_score":70},"math":{"mastered_min_score":70}}})";
  HttpResult r = Get("/api/v1/org/learning/mastery-rules", teacher_);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, defaults);
  EXPECT_EQ(
      Put("/api/v1/org/learning/mastery-rules", {{"mastered_min_score", 80}}, teacher_).status,
      403);
  struct Case {
    json body;
    std::string reply;
  };
  // A PUT replaces the whole set instead of merging into it. The first body omits
  // auto_master_on_pass and by_subject, so the flag comes back false and the subjects are gone. In
  // the second, -5 turns into the default 60 and not the 80 saved just before, and the subject
  // "Math" keeps its capital and just the field it was given.
  const std::vector<Case> cases = {
      {{{"mastered_min_score", 80}},
       R"({"mastered_min_score":80,"practiced_min_score":0,"auto_master_on_pass":false})"},
      {{{"mastered_min_score", -5},
        {"auto_master_on_pass", true},
        {"by_subject", {{"Math", {{"practiced_min_score", 30}}}}}},
       R"({"mastered_min_score":60,"practiced_min_score":0,"auto_master_on_pass":true,)"
       R"("by_subject":{"Math":{"practiced_min_score":30}}})"},
  };
  for (const Case& c : cases) {
    r = Put("/api/v1/org/learning/mastery-rules", c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, c.reply);
    // Reading again shows that the normalized form is what takes effect afterwards, not merely
    // what the PUT echoed.
    EXPECT_EQ(Get("/api/v1/org/learning/mastery-rules").body, c.reply);
  }
  // A number sent as a string is refused, not converted, and the error names the field.
  r = Put("/api/v1/org/learning/mastery-rules", {{"mastered_min_score", "80"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "mastered_min_score: number expected");
  // The PUTs above have saved a row under this key, so the update has something to blank. A value
  // of spaces then reads like no rules at all.
  Db().Exec("UPDATE system_config SET value = '   ' WHERE key = 'learning_mastery_rules'");
  EXPECT_EQ(Get("/api/v1/org/learning/mastery-rules").body, defaults);
}

// Covers moving a single line, the refusals, and the batch form. The three lines differ in match
// score and tokens, which are what the batch filters select by.
TEST_F(ClassLearningAPI, RebindingMovesWeakMatchLines) {
  // Stores a weak-match line on sections[0] directly, without a hand-in. With no tokens it becomes
  // a fallback line whose matched_tokens is null. The detail says score=4 for every line whatever
  // the score argument, so a filter on the score has to read match_score from the payload.
  auto weak_line = [&](int64_t student, double score, std::vector<std::string> tokens) {
    repository::LearningEvidenceInput in;
    in.org_class_id = rows_.klass;
    in.org_student_id = student;
    in.textbook_id = rows_.textbook;
    in.node_type = "section";
    in.node_id = rows_.sections[0];
    in.evidence_type = "experiment";
    in.title = "完成实验：测电阻（班级实验弱匹配）";
    in.detail = "weak_match;score=4";
    in.payload = json{{"weak_match", true},
                      {"match_score", score},
                      {"matched_tokens", tokens.empty() ? json(nullptr) : json(tokens)},
                      {"fallback", tokens.empty()},
                      {"experiment_name", "测电阻"}};
    return repository::CreateLearningEvidence(Store(), in).id;
  };
  // Scores 4, 0 and 9: a minimum of 5 leaves just c, and the token 电阻 leaves a and c.
  const int64_t a = weak_line(rows_.students[0], 4, {"电阻"});
  const int64_t b = weak_line(rows_.students[1], 0, {});
  const int64_t c = weak_line(rows_.students[2], 9, {"电阻", "伏安"});
  const std::string one =
      ClassPath(rows_.klass, "/learning-evidence/" + std::to_string(a) + "/rebind");
  HttpResult r = Post(one, {{"node_type", "section"}, {"node_id", rows_.sections[2]}});
  ASSERT_EQ(r.status, 200) << r.body;
  json moved = r.Json();
  EXPECT_EQ(moved["node_id"], rows_.sections[2]);
  EXPECT_EQ(moved["detail"], "weak_match;score=4;rebind");
  // The line keeps its weak_match mark after being moved, so it can be moved again and the batch
  // further down still finds it.
  EXPECT_EQ(moved["payload"]["weak_match"], true);
  EXPECT_EQ(moved["payload"]["rebinding"]["from_node_id"], rows_.sections[0]);
  EXPECT_EQ(moved["payload"]["rebinding"]["to_node_type"], "section");
  r = Post(one, {{"node_type", "section"}, {"node_id", rows_.sections[1]}});
  EXPECT_EQ(r.Json()["detail"], "weak_match;score=4;rebind");  // marked once
  // The payload describes the latest move: the first went from sections[0] to sections[2], the
  // second from sections[2] to sections[1], and from_node_id follows.
  EXPECT_EQ(r.Json()["payload"]["rebinding"]["from_node_id"], rows_.sections[2]);
  r = Get(StudentPath(rows_.students[0], "/learning-states" + Tb()));
  // Moving the line also raised the student's state on the new node, and the remark records which
  // evidence line did it.
  EXPECT_EQ(r.Json()["items"][1]["status"], "practiced");
  EXPECT_EQ(r.Json()["items"][1]["remark"], "evidence_id=" + std::to_string(a));

  // The first refusal uses a line that exists, but through another class's path; it is answered as
  // "not found", with status 400 like the others.
  const LearningRows other = SeedLearningRows(Db(), 1);
  struct Refusal {
    std::string path;
    json body;
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {ClassPath(other.klass, "/learning-evidence/" + std::to_string(a) + "/rebind"),
       {{"node_type", "section"}, {"node_id", rows_.sections[1]}},
       "not found"},
      {one, {{"node_type", "unit"}, {"node_id", rows_.sections[1]}}, "invalid learning node"},
      {ClassPath(rows_.klass, "/learning-evidence/0/rebind"),
       {{"node_type", "section"}, {"node_id", 1}},
       "invalid evidence id"},
  };
  for (const Refusal& f : refusals) {
    r = Post(f.path, f.body);
    EXPECT_EQ(r.status, 400) << f.path;
    EXPECT_EQ(Err(r), f.error) << f.path;
  }

  const std::string batch = ClassPath(rows_.klass, "/learning-evidence/batch-rebind");
  r = Post(batch, {{"node_type", "section"},
                   {"node_id", rows_.sections[2]},
                   {"min_match_score", 5},
                   {"dry_run", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["matched"], 1);  // the fallback line (0) and the line scored 4 dropped
  EXPECT_EQ(r.Json()["updated"], 0);
  // A dry run changes nothing, so the ids stay empty and the line that would move appears in the
  // preview alone.
  EXPECT_EQ(r.Json()["evidence_ids"], json::array());
  EXPECT_EQ(r.Json()["preview"][0]["evidence_id"], c);
  // Without dry_run the lines are really moved. Line a matches although it was already rebound
  // twice by hand.
  r = Post(batch,
           {{"node_type", "section"}, {"node_id", rows_.sections[2]}, {"matched_token", "电阻"}});
  EXPECT_EQ(r.Json()["matched"], 2);  // the fallback line has no tokens
  // The ids come newest line first, so c stands before a.
  EXPECT_EQ(r.Json()["evidence_ids"], (json{c, a}));
  (void)b;
}

// A slot is requested for each file name and type, and the key it returns is passed to the read
// link route, so the two routes have to agree on what a valid key is.
TEST_F(ClassLearningAPI, NoteImageSlotsAndReadLinks) {
  struct Case {
    std::string file_name;
    std::string content_type;
    std::string suffix;  // empty: refused
  };
  // The suffix comes from the file name when that has a usable extension, with its case kept, as
  // in .PNG. Without one, or with a backslash in it, the content type decides: webp and gif here.
  // An overlong extension with no content type ends as .jpg. A PDF is refused.
  const std::vector<Case> cases = {
      {"photo.PNG", "image/png", ".PNG"}, {"photo", "image/webp", ".webp"},
      {"a/b.c\\d", "image/gif", ".gif"},  {"x.toolongextension", "", ".jpg"},
      {"doc.pdf", "application/pdf", ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Post("/api/v1/org/learning/note-media/upload/init",
                        {{"file_name", c.file_name}, {"content_type", c.content_type}}, teacher_);
    if (c.suffix.empty()) {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(Err(r), "only image uploads allowed");
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string key = r.Json()["object_key"];
    // Keys are grouped under the id of the user who asked for the slot.
    const std::string prefix = "learning/notes/" + std::to_string(teacher_id_) + "/";
    // Searching backwards from position 0 can match nowhere but at the start, so this is a
    // starts-with check.
    EXPECT_EQ(key.rfind(prefix, 0), 0u) << key;
    EXPECT_EQ(key.substr(key.size() - c.suffix.size()), c.suffix) << c.file_name;
    // The part between prefix and suffix has the same length for each file, so nothing of the
    // uploaded name gets into the key except its extension. For photo.PNG that makes 36 + 4
    // characters after the prefix.
    EXPECT_EQ(key.size(), prefix.size() + 36 + c.suffix.size());
    EXPECT_EQ(r.Json()["bucket"], "videos");
    r = Get("/api/v1/org/learning/note-media/play-url?object_key=" + key, teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["object_key"], key);
  }
  // Four ways to be refused: a key outside the notes folder, one that climbs out of it with "..",
  // one with an empty segment, and the bare folder with nothing after it.
  for (const char* key :
       {"lessons/1/a.png", "learning/notes/../x.png", "learning/notes//x.png", "learning/notes/"}) {
    HttpResult r =
        Get(std::string("/api/v1/org/learning/note-media/play-url?object_key=") + key, teacher_);
    EXPECT_EQ(r.status, 400) << key;
    EXPECT_EQ(Err(r), "invalid object key") << key;
  }
}

// The semester is created before the hand-in, because the state is stored under whichever semester
// is current at that moment.
TEST_F(ClassLearningAPI, AHandInRaisesTheStateOfTheCurrentSemester) {
  const int64_t semester =
      repository::CreateSchoolSemester(Store(), "当前", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), true)
          .id;
  HttpResult r = HandInAtATerminal();
  ASSERT_EQ(r.status, 200) << r.body;
  r = Get(StudentPath(rows_.students[0], "/learning-states" + Tb()));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["items"][1]["status"], "practiced");  // no score yet
  EXPECT_EQ(r.Json()["items"][1]["semester_id"], semester);
  EXPECT_EQ(r.Json()["items"][1]["source"], "evidence");
  r = Get(ClassPath(rows_.klass, "/learning-evidence"));
  // One hand-in leaves two evidence lines; the newer one, at index 0, carries the tokens by which
  // the experiment's name was matched to the node.
  ASSERT_EQ(r.Json()["items"].size(), 2u);
  EXPECT_EQ(r.Json()["items"][0]["payload"]["matched_tokens"],
            (json{"小灯泡", "电功率", "测量小灯泡的电功率"}));
}

// Runs an exam submission through two graders to a final score and checks that the learning lands
// on the right student, although the submission itself names nobody. The order matters: candidate
// and submission first, then the graders, the assignment round and both marks.
TEST_F(ClassLearningAPI, AFinalScoreMastersTheNodeOfTheSeatsOwnCandidate) {
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "物理实验考试"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"].get<int64_t>();
  r = Post(ItemPath("exam-tasks", task, "/groups"), {{"name", "第一考场"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t group = r.Json()["id"].get<int64_t>();
  // A finished exam session with a seat and no terminals, so the submission is created by seat
  // number instead of by device.
  const Classroom room =
      BuildClassroom(Store(), {.seats = 1,
                               .terminals = false,
                               .experiment = ExperimentSeed{.name = "测量小灯泡的电功率"},
                               .type = "exam",
                               .status = "finished"});
  Db().Exec(
      "INSERT INTO class_experiment_assignments (org_class_id, experiment_id)"
      " VALUES ($1, $2)",
      rows_.klass, room.experiment);
  // Exam day links a slot to its session and exam planning's imports plan the candidates; this
  // test starts after both. The submission names no candidate: its seat's candidate in the
  // session's own slot is the student.
  const int64_t slot = Db().QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id,"
                               " slot_no, session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                               task, group, room.session)[0]
                           .as<int64_t>();
  // Seat '01' here and "01" in the submission below have to agree, as the seat within the
  // session's slot is the one link to the student's identity.
  Db().Exec(
      "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, seat_no,"
      " name, student_identity_id) VALUES ($1, $2, $3, '01', '学生1', $4)",
      task, group, slot, rows_.identities[0]);
  const repository::Submission sub =
      repository::GetOrCreateSubmissionBySeat(Store(), room.session, "01", "");
  repository::FinishSubmissionRow(Store(), room.session, sub.device_id, std::nullopt);

  int64_t a_id = 0, b_id = 0;
  const httpclient::Headers a = SeedStaff("cl_grader_a", "grader", &a_id);
  const httpclient::Headers b = SeedStaff("cl_grader_b", "grader", &b_id);
  // Both graders have to belong to the task before the round is assigned, since each is then
  // expected to own an assignment for the submission.
  for (int64_t user : {a_id, b_id}) {
    r = Post(ItemPath("exam-tasks", task, "/graders"),
             {{"user_id", user}, {"grading_role", "grader"}});
    ASSERT_EQ(r.status, 201) << r.body;
  }
  r = Post(ItemPath("exam-tasks", task, "/grading/assign-round1"), json::object(), a);
  ASSERT_EQ(r.status, 200) << r.body;
  // Each grader submits under their own account and gives the same 85, so the marks agree and the
  // final score is 85 without a further round.
  for (auto [user, as] : {std::pair{a_id, a}, std::pair{b_id, b}}) {
    const int64_t assignment = Db().QueryRow(
                                       "SELECT id FROM grading_assignments WHERE submission_id = $1"
                                       " AND user_id = $2",
                                       sub.id, user)[0]
                                   .as<int64_t>();
    r = Post("/api/v1/grading-assignments/" + std::to_string(assignment) + "/submit",
             {{"score", 85}}, as);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // No semester exists in this test, so the state is stored and read without one.
  r = Get(StudentPath(rows_.students[0], "/learning-states" + Tb()));
  ASSERT_EQ(r.status, 200) << r.body;
  const json items = r.Json()["items"];
  EXPECT_EQ(items[1]["status"], "mastered");  // 85 reaches physics' 60
  EXPECT_EQ(items[1]["score"], 85);
  r = Get(ClassPath(rows_.klass, "/learning-evidence"));
  const json lines = r.Json()["items"];
  ASSERT_EQ(lines.size(), 2u);
  // The newer line carries the final score in its title, and the older one records the submission
  // and session it came from.
  EXPECT_EQ(lines[0]["title"], "完成实验：测量小灯泡的电功率（成绩 85）（班级实验弱匹配）");
  EXPECT_EQ(lines[1]["detail"], "submission_id=" + std::to_string(sub.id) +
                                    " session_id=" + std::to_string(room.session));
}

// Scores live on a scale of 0 to 100: a state or evidence line off it is refused before
// anything is written, on every route that takes one.
TEST_F(ClassLearningAPI, ScoresOffTheScaleAreRefused) {
  const std::string states = StudentPath(rows_.students[0], "/learning-states");
  const std::string evidence = StudentPath(rows_.students[0], "/learning-evidence");
  const std::string batch = ClassPath(rows_.klass, "/learning-states/batch");
  // Takes the body by value, so quiz and the other templates stay without a score and can be used
  // again.
  auto with_score = [](json body, double score) {
    body["score"] = score;
    return body;
  };
  // The outer braces around the single item make "items" an array of one object. The item is for
  // students[1], while the other two routes write for students[0].
  auto batch_of = [&](double score) {
    return json{{"textbook_id", rows_.textbook},
                {"items",
                 {{{"org_student_id", rows_.students[1]},
                   {"node_type", "section"},
                   {"node_id", rows_.sections[0]},
                   {"status", "learning"},
                   {"score", score}}}}};
  };
  // The bump to "mastered" gives a refused quiz a second thing it could have written, which the
  // count of states below checks.
  const json quiz = {{"evidence_type", "quiz"},
                     {"textbook_id", rows_.textbook},
                     {"node_type", "section"},
                     {"node_id", rows_.sections[0]},
                     {"bump_status", "mastered"}};
  struct Case {
    std::string method, path;
    json body;
  };
  // 100.5 and -0.01 lie just outside the scale and show that scores are not rounded into it. The
  // teacher_note has no textbook or node and its score is checked all the same.
  const std::vector<Case> refused = {
      {"POST", evidence, with_score(quiz, -5)},
      {"POST", evidence, with_score(quiz, 100.5)},
      {"POST", evidence, with_score(quiz, 1e12)},
      {"POST", evidence, with_score({{"evidence_type", "teacher_note"}}, -0.01)},
      {"PUT", states, with_score(State(rows_.sections[0], "learning"), -1)},
      {"PUT", states, with_score(State(rows_.sections[0], "learning"), 101)},
      {"POST", batch, batch_of(150)},
  };
  for (const Case& c : refused) {
    HttpResult r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.method << " " << c.body.dump() << " " << r.body;
    EXPECT_EQ(Err(r), "invalid score") << c.method << " " << c.body.dump();
  }
  // Evidence is counted through its students and states by their class, so leftovers of other
  // tests' classes do not disturb the zeros.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM learning_evidence_events e JOIN org_students s"
                          " ON s.id = e.org_student_id WHERE s.org_class_id = $1",
                          rows_.klass)[0]
                .as<int64_t>(),
            0);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM student_learning_states WHERE org_class_id = $1",
                          rows_.klass)[0]
                .as<int64_t>(),
            0);

  // Both ends of the scale are on it.
  for (const Case& c :
       std::vector<Case>{{"POST", evidence, with_score(quiz, 0)},
                         {"POST", evidence, with_score(quiz, 100)},
                         {"PUT", states, with_score(State(rows_.sections[1], "practiced"), 100)},
                         {"POST", batch, batch_of(0)}}) {
    HttpResult r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 200) << c.method << " " << c.body.dump() << " " << r.body;
  }
  // Four accepted requests, four lines: two quizzes, one from the state set by hand and one from
  // the batch's single item.
  HttpResult r = Get(ClassPath(rows_.klass, "/learning-evidence"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["items"].size(), 4u);
}

// While the learning record push is on, every path that writes a class's evidence queues the
// class's push, one at a time: the push of every statement of the class not yet sent.
TEST_F(ClassLearningAPI, EveryNewEvidenceQueuesItsClassPushWhileThePushIsOn) {
  const std::string evidence = StudentPath(rows_.students[0], "/learning-evidence");
  const std::string states = StudentPath(rows_.students[0], "/learning-states");
  const std::string k = std::to_string(rows_.klass);
  // The whole payload as text, for class 7 {"org_class_id":7,"limit":0}. It names no semester, so
  // lines of different semesters expect the same push.
  const std::string queued_class = R"({"org_class_id":)" + k + R"(,"limit":0})";
  // The payloads queued since the last call; the worker's run of each is played by marking it
  // done, so that the next write queues again.
  auto queued = [&] {
    // Reading also drains: the update marks every outbox row done, so each call reports just what
    // was queued since the one before, and a second call in a row returns nothing.
    HttpResult r = Get("/api/v1/org/learning/lrs/outbox");
    // An EXPECT, because ASSERT macros return without a value and cannot be used in a lambda that
    // returns the list.
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    const nlohmann::ordered_json items = nlohmann::ordered_json::parse(r.body)["items"];
    for (const auto& item : items) {
      if (item["status"] == "pending") out.push_back(item["payload_json"].dump());
    }
    Db().Exec("UPDATE sync_outbox SET status = 'done'");
    return out;
  };
  const std::vector<std::string> once = {queued_class};
  auto link = [&](bool enabled, const std::string& endpoint) {
    HttpResult r = Put("/api/v1/org/learning/lrs", {{"enabled", enabled}, {"endpoint", endpoint}});
    ASSERT_EQ(r.status, 200) << r.body;
  };
  const json note = {{"evidence_type", "teacher_note"}};

  // Off, or on without an endpoint: nothing is queued.
  ASSERT_EQ(Post(evidence, note).status, 200);
  // A note without textbook or node is enough to count as new evidence, so these two writes would
  // have queued something had the push been on with an endpoint.
  link(true, "");
  ASSERT_EQ(Post(evidence, note).status, 200);
  EXPECT_TRUE(queued().empty());
  link(true, "https://lrs.example/xapi/statements");

  // The teacher's evidence line, with its semester or none.
  const int64_t earlier =
      repository::CreateSchoolSemester(Store(), "2026 春", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), false)
          .id;
  ASSERT_EQ(Post(evidence, note).status, 200);
  json with_semester = note;
  with_semester["semester_id"] = earlier;
  ASSERT_EQ(Post(evidence, with_semester).status, 200);
  EXPECT_EQ(queued(), once);  // the second line found the push queued
  // The previous push is marked done by now, so the same kind of write queues a new one.
  ASSERT_EQ(Post(evidence, with_semester).status, 200);
  EXPECT_EQ(queued(), once);

  // A state set by hand writes its line, in the current semester; without a line, nothing.
  const int64_t current =
      repository::CreateSchoolSemester(Store(), "2026 秋", std::chrono::system_clock::now(),
                                       std::chrono::system_clock::now(), true)
          .id;
  ASSERT_EQ(Put(states, State(rows_.sections[0], "learning")).status, 200);
  json quiet = State(rows_.sections[1], "learning");
  quiet["write_evidence"] = false;
  // The line written just before has already queued the push, so this write adds nothing visible.
  // It is therefore repeated once the outbox is drained, where the empty result shows that a state
  // without a line queues nothing.
  ASSERT_EQ(Put(states, quiet).status, 200);
  EXPECT_EQ(queued(), once);
  ASSERT_EQ(Put(states, quiet).status, 200);
  EXPECT_TRUE(queued().empty());

  // A batch: one line per student.
  json items = json::array();
  // Two students give two lines but a single push, since the second line finds the first one's
  // push still pending.
  for (int64_t st : {rows_.students[1], rows_.students[2]}) {
    items.push_back({{"org_student_id", st},
                     {"node_type", "section"},
                     {"node_id", rows_.sections[2]},
                     {"status", "practiced"}});
  }
  ASSERT_EQ(Post(ClassPath(rows_.klass, "/learning-states/batch"),
                 {{"textbook_id", rows_.textbook}, {"items", items}})
                .status,
            200);
  EXPECT_EQ(queued(), once);

  // A rebinding writes its own line (in the moved line's semester).
  const int64_t moved = Post(evidence, {{"evidence_type", "experiment"},
                                        {"textbook_id", rows_.textbook},
                                        {"node_type", "section"},
                                        {"node_id", rows_.sections[0]}})
                            .Json()["id"];
  HttpResult r =
      Post(ClassPath(rows_.klass, "/learning-evidence/" + std::to_string(moved) + "/rebind"),
           {{"node_type", "section"}, {"node_id", rows_.sections[1]}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(queued(), once);

  // A terminal's hand-in writes the class's lines in the current semester.
  r = HandInAtATerminal();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(queued(), once);

  // A carry-over with evidence queues each class it copied to once, in the new semester.
  r = Post("/api/v1/semesters/" + std::to_string(earlier) + "/learning-carry-over",
           {{"from_semester_id", current}, {"copy_evidence", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_GT(r.Json()["evidence_copied"].get<int64_t>(), 1);
  EXPECT_EQ(queued(), once);

  // Switched off again: nothing more.
  link(false, "https://lrs.example/xapi/statements");
  ASSERT_EQ(Post(evidence, note).status, 200);
  EXPECT_TRUE(queued().empty());
}

}  // namespace
}  // namespace orvella::testing
