// The candidates of an exam task over HTTP: who may read and write; create, change and delete
// with their refusals and the status guard of each; the list's filters and paging; the import of
// a roster class; automatic seat numbers; photo uploads against the real object store with the
// photo key rule of candidate writes; and the upper node's rows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/classroom.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"
#include "tests/harness/testdb.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The refusal text that create, change, delete, roster import and seat assignment are all expected
// to give when the task's status forbids them. It is compared word for word, so rewording the
// server's message breaks each of those checks.
constexpr const char* kGuard = "exam task cannot be modified in current status";

// One server, two staff accounts and one object store client serve all tests of the suite, while
// exam, roster and room rows are cleared before each test. The helpers are static and report
// failed requests with EXPECT, so a test goes on after a failed helper and may show follow-up
// failures.
class ExamCandidateApi : public ServerSuite {
 protected:
  // The accounts and the bucket are made once, because the per-test cleaning does not touch them.
  // A failed bucket check returns from here at once, and the site name below is then not written.
  static void SetUpTestSuite() {
    StartServer();
    exam_staff_ = SeedStaff("ec_exam_staff", "exam_staff");
    proctor_ = SeedStaff("ec_proctor", "proctor");
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    // The site name is the value a candidate gets when its exam_site_name is sent empty, which
    // CreateStoresTheRowOrRefusesIt checks. The upsert makes the value certain whether or not the
    // key already has a row.
    Db().Exec(
        "INSERT INTO system_config (key, value) VALUES ('site_name', '一中考点')"
        " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value");
  }
  // This static method hides the one of ServerSuite, so the base teardown has to be called by name
  // or it would not run for this suite. The client is deleted first and its pointer reset, so no
  // stale address stays behind.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  // The list names referring tables before the ones they point to, such as org_students,
  // org_classes, majors, colleges, and seats before labs. Tests rely on the empty start: one looks
  // up student S3 without naming a task, and another expects exactly one class option.
  void SetUp() override {
    DeleteRows({"exam_slots", "exam_candidates", "exam_group_seat_plans", "exam_groups",
                "exam_tasks", "org_students", "org_classes", "majors", "colleges", "seats",
                "labs"});
  }

  // The task is made over HTTP and so starts in the server's own first status. A non-empty status
  // is then written straight to the row, which lets a test reach "active" without passing through
  // the steps between.
  static int64_t Task(const std::string& status = "") {
    HttpResult r = Post("/api/v1/exam-tasks", {{"name", "实验考试"}});
    EXPECT_EQ(r.status, 201) << r.body;
    const int64_t id = r.Json()["id"];
    if (!status.empty()) SetStatus(id, status);
    return id;
  }
  // Writes the column directly, so no rule about which status may follow which applies. Tests use
  // this to go backwards too, for example from "active" to "grouping".
  static void SetStatus(int64_t task, const std::string& status) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, status);
  }
  // The extra fields are merged over the name, so {"lab_id": 5} yields a body with both name and
  // lab_id, and a "name" inside extra would replace the argument.
  static int64_t Group(int64_t task, const std::string& name, const json& extra = json::object()) {
    json body = {{"name", name}};
    body.update(extra);
    HttpResult r = Post(ItemPath("exam-tasks", task, "/groups"), body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["id"];
  }
  // The slot goes straight into the table with slot_no 1 and no session. Tests call this once per
  // group; a second slot for the same group would carry the same number.
  static int64_t Slot(int64_t task, int64_t group) {
    return Db()
        .QueryRow(
            "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no) VALUES ($1, $2, 1)"
            " RETURNING id",
            task, group)[0]
        .as<int64_t>();
  }
  // Returns the raw response, so that tests of refusals can read status and error. Candidate below
  // is the variant for setup that must succeed.
  static HttpResult Create(int64_t task, const json& body) {
    return Post(ItemPath("exam-tasks", task, "/candidates"), body);
  }
  // Gives 0 instead of reading an id from a refusal body, which would throw on the missing value
  // and hide the reported status and body.
  static int64_t Candidate(int64_t task, const json& body) {
    HttpResult r = Create(task, body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // The query is appended as it stands and must bring its own "?", as in "?q=north". Student
  // numbers come back in the order of the response, so comparing the vector checks both the filter
  // and the sorting.
  static std::vector<std::string> Listed(int64_t task, const std::string& query) {
    HttpResult r = Get(ItemPath("exam-tasks", task, "/candidates") + query);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> nos;
    // The parsed body is kept in a local that outlives the loop. Looping over a member of a
    // temporary document would leave the loop reading freed memory after the first full
    // expression.
    const json body = r.Json();
    for (const json& c : body["items"]) nos.push_back(c["student_no"]);
    return nos;
  }
  // A roster class with three active students and an inactive one.
  static int64_t RosterClass() {
    // Each insert returns the id the next level needs: college, major, class, then students. The
    // names chosen here make up the label that RosterClassImport expects, "理学院 / 物理 / 高一 1班".
    const int64_t college =
        Db().QueryRow("INSERT INTO colleges (name) VALUES ('理学院') RETURNING id")[0]
            .as<int64_t>();
    const int64_t major = Db().QueryRow(
                                  "INSERT INTO majors (college_id, name) VALUES ($1, '物理')"
                                  " RETURNING id",
                                  college)[0]
                              .as<int64_t>();
    const int64_t cls = Db().QueryRow(
                                "INSERT INTO org_classes (major_id, name, grade)"
                                " VALUES ($1, '1班', '高一') RETURNING id",
                                major)[0]
                            .as<int64_t>();
    // The fourth student is inactive, which is why the option count and the import both have to
    // say 3 and not 4.
    const struct {
      const char *no, *name;
      bool active;
    } students[] = {
        {"s1", "甲", true}, {"s2", "乙", true}, {"s3", "丙", true}, {"s4", "丁", false}};
    for (const auto& s : students) {
      Db().Exec(
          "INSERT INTO org_students (org_class_id, student_no, name, is_active)"
          " VALUES ($1, $2, $3, $4)",
          cls, s.no, s.name, s.active);
    }
    return cls;
  }
  // Puts bytes at a presigned upload URL and waits until the store shows the object.
  static void Upload(const json& slot, const std::string& type, const std::string& bytes) {
    // The slot is the JSON answer of the upload init call, which holds both the address and the
    // key. A failed ASSERT leaves only this helper, and the calling test continues, so its next
    // check on the object fails as well.
    ASSERT_TRUE(PutSigned(*s3_, slot["upload_url"], "videos", slot["object_key"], type, bytes));
  }

  // Inline statics need no definition outside the class. The pointer is owned by the suite: made
  // in SetUpTestSuite and deleted in TearDownTestSuite.
  static inline httpclient::Headers exam_staff_, proctor_;
  static inline s3::Client* s3_ = nullptr;
};

// Every write goes out with the same small body, although several routes need other fields. The
// role check must therefore answer before the body is examined: from-org-class without a class id
// says "org_class_id required" to a permitted caller, but "permission denied" here.
TEST_F(ExamCandidateApi, StaffReadManagersWrite) {
  const int64_t task = Task();
  const int64_t id = Candidate(task, {{"name", "甲"}});
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/candidates"), exam_staff_).status, 200);
  EXPECT_EQ(Err(Get(ItemPath("exam-tasks", task, "/candidates"), teacher_)), "permission denied");
  const struct {
    std::string method, path;
  } writes[] = {{"POST", ItemPath("exam-tasks", task, "/candidates")},
                {"PUT", ItemPath("exam-candidates", id)},
                {"DELETE", ItemPath("exam-candidates", id)},
                {"POST", ItemPath("exam-tasks", task, "/candidates/auto-assign-seats")},
                {"POST", ItemPath("exam-tasks", task, "/candidates/from-org-class")},
                {"GET", "/api/v1/org/class-options"},
                {"POST", ItemPath("exam-tasks", task, "/candidates/photo/upload/init")},
                {"POST", ItemPath("exam-tasks", task, "/candidates/photo/upload/complete")}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.method + " " + w.path);
    EXPECT_EQ(Err(Send(w.method, w.path, {{"name", "乙"}}, proctor_)), "permission denied");
  }
  // The change succeeds on the same id the proctor tried to delete, so it also shows that the
  // refused DELETE left the row in place.
  EXPECT_EQ(Put(ItemPath("exam-candidates", id), {{"name", "乙"}}, exam_staff_).status, 200);
}

// Access is tested for each kind of post that ties a person to a task: a group's proctor, a grader
// or draw staff of the whole task, and a dispatched role. The same roles without a post on this
// task must be refused.
TEST_F(ExamCandidateApi, CandidatesAnswerManagersAndThePostsOfTheirTask) {
  const int64_t task = Task();
  const int64_t group = Group(task, "第一考场");
  const int64_t other = Task();
  const int64_t other_group = Group(other, "他场");
  Candidate(task, {{"name", "甲"},
                   {"id_card_no", "110101200801011234"},
                   {"admission_ticket_no", "T-001"},
                   {"exam_group_id", group}});
  // SeedStaff fills these ids while the cases table is being built. The rows that use them can
  // only be inserted after the table, and must be there before the loop sends its requests.
  int64_t posted_proctor = 0, grader = 0, draw = 0, dispatched = 0, elsewhere = 0, unposted = 0;
  const struct {
    const char* name;
    httpclient::Headers as;
    int status;
  } cases[] = {
      {"administrator", admin_, 200},
      {"exam staff", exam_staff_, 200},
      {"proctor of a group", SeedStaff("ecp_proctor", "proctor", &posted_proctor), 200},
      {"whole-task grader", SeedStaff("ecp_grader", "grader", &grader), 200},
      {"draw staff of the desk", SeedStaff("ecp_draw", "draw_staff", &draw), 200},
      {"dispatched proctor", SeedStaff("ecp_dispatched", "proctor", &dispatched), 200},
      {"proctor of another task", SeedStaff("ecp_elsewhere", "proctor", &elsewhere), 403},
      {"proctor without a post", proctor_, 403},
      {"grader without a post", SeedStaff("ecp_unposted", "grader", &unposted), 403},
      {"teacher", teacher_, 403},
  };
  // The accounts and their headers exist before any post does, so a post has to take effect
  // without new headers. The "elsewhere" proctor gets a real post, but on the other task, which
  // shows that a post counts only for its own task.
  Db().Exec(
      "INSERT INTO exam_group_proctors (exam_task_id, exam_group_id, user_id)"
      " VALUES ($1, $2, $3), ($4, $5, $6)",
      task, group, posted_proctor, other, other_group, elsewhere);
  Db().Exec("INSERT INTO exam_group_graders (exam_task_id, user_id) VALUES ($1, $2)", task, grader);
  Db().Exec("INSERT INTO exam_group_draw_staff (exam_task_id, user_id) VALUES ($1, $2)", task,
            draw);
  Db().Exec(
      "INSERT INTO exam_task_dispatches (exam_task_id, target_role, user_id)"
      " VALUES ($1, 'proctor', $2)",
      task, dispatched);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The CSV export carries the same personal data as the list, so both routes must follow the
    // same access rule.
    for (const char* rest : {"/candidates", "/candidates/export.csv"}) {
      HttpResult r = Get(ItemPath("exam-tasks", task, rest), tc.as);
      EXPECT_EQ(r.status, tc.status) << rest << ": " << r.body;
      // Both sides are booleans: the card number must be present exactly when 200 is expected. For
      // a 403 case, find gives npos, so false equals false and the check passes; a refusal that
      // leaked the number would fail.
      EXPECT_EQ(r.body.find("110101200801011234") != std::string::npos, tc.status == 200) << rest;
      EXPECT_EQ(r.body.find("T-001") != std::string::npos, tc.status == 200) << rest;
      if (tc.status == 403) {
        EXPECT_EQ(Err(r), "permission denied") << rest;
      }
    }
  }
}

// A numeric seat is stored with leading zeros dropped and then padded to two digits, so "7" and
// "007" both become "07". The test takes one group through each way a seat can be written: create,
// change, CSV import, slot change and late entry.
TEST_F(ExamCandidateApi, SeatNumbersAreStoredAsTheRoomsSeats) {
  // A room whose seats are "01" to "08", as rooms store them.
  const int64_t lab =
      Db().QueryRow("INSERT INTO labs (name) VALUES ('物理实验室') RETURNING id")[0].as<int64_t>();
  Db().Exec(
      "INSERT INTO seats (lab_id, seat_no) SELECT $1, lpad(g::text, 2, '0')"
      " FROM generate_series(1, 8) g",
      lab);
  const int64_t task = Task();
  const int64_t group = Group(task, "第一考场", {{"lab_id", lab}});
  const int64_t slot = Slot(task, group);
  // Reads the column itself, so a response that merely formats the number would not satisfy the
  // check.
  const auto seat_of = [](int64_t id) {
    return Db()
        .QueryRow("SELECT seat_no FROM exam_candidates WHERE id = $1", id)[0]
        .as<std::string>();
  };

  HttpResult r = Create(task, {{"name", "甲"}, {"seat_no", "7"}, {"exam_group_id", group}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["seat_no"], "07");
  const int64_t jia = r.Json()["id"];
  const int64_t yi =
      Candidate(task, {{"name", "乙"}, {"seat_no", " A1 "}, {"exam_group_id", group}});
  EXPECT_EQ(seat_of(yi), "A1");  // a seat that is no number keeps its text
  // "007" is the seat "07" another candidate of the group holds.
  r = Put(ItemPath("exam-candidates", yi), {{"name", "乙"}, {"seat_no", "007"}});
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(Err(r), "seat_no already assigned in this group");
  // The refused change left the candidate without seat 07, and "8" is free in the group, so it is
  // accepted and padded to "08".
  r = Put(ItemPath("exam-candidates", yi), {{"name", "乙"}, {"seat_no", "8"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["seat_no"], "08");

  httpclient::Multipart m;
  // The import finds the group by its name, not by an id, so the text in the file must match the
  // name given to Group above. Seat 3 is free at this point, since the group holds 07 and 08.
  m.AddFile("file", "c.csv", "student_no,name,group_name,seat_no\nS3,丙,第一考场,3\n", "text/csv");
  r = SendRaw("POST", ItemPath("exam-tasks", task, "/candidates/import"), m.Body(),
              m.ContentType());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Db().QueryRow("SELECT seat_no FROM exam_candidates WHERE student_no = 'S3'")[0]
                .as<std::string>(),
            "03");

  // Scheduled: the slot and seat change, and a late candidate, take the same rule.
  SetStatus(task, "scheduled");
  r = Put(ItemPath("exam-candidates", jia),
          {{"name", "甲"}, {"exam_slot_id", slot}, {"seat_no", "2"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(seat_of(jia), "02");
  r = Post(ItemPath("exam-tasks", task, "/candidates/late-add"),
           {{"exam_group_id", group}, {"name", "丁"}, {"seat_no", "5"}, {"reason", "补报"}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_EQ(r.Json()["seat_no"], "05");
  // The late candidate before this one sent "5" and was stored as "05". Sending "05" now must
  // clash, which holds only if both are compared in their stored form.
  r = Post(ItemPath("exam-tasks", task, "/candidates/late-add"),
           {{"exam_group_id", group}, {"name", "戊"}, {"seat_no", "05"}, {"reason", "补报"}});
  EXPECT_EQ(Err(r), "seat_no already assigned in this group");

  // The exam's session names its seats as the room does.
  const int64_t session = Db().QueryRow(
                                  "INSERT INTO sessions (lab_id, session_type, status)"
                                  " VALUES ($1, 'exam', 'pending') RETURNING id",
                                  lab)[0]
                              .as<int64_t>();
  // Only candidates of this slot belong to the session. The first candidate was moved into the
  // slot above and now sits at 02; those at 08, 03 and 05 sent no slot, and the expected answer
  // names none of them.
  Db().Exec("UPDATE exam_slots SET session_id = $2 WHERE id = $1", slot, session);
  r = Get(LessonPath(session, "/student-names"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), (json{{"names", {{"02", "甲"}}}}));
}

TEST_F(ExamCandidateApi, StoredSeatNumbersTakeTheRoomsRuleOnce) {
  // Rows written before the rule, then the migration that gives it to them.
  const int64_t task = Task();
  // The values cover the edges of the rule: a short number, extra zeros, zero itself, three digits
  // with and without a leading zero, text, and a number of twenty digits that does not fit a
  // 64-bit integer.
  const char* stored[] = {"7", "007", "0", "100", "0100", "A1", "99999999999999999999"};
  for (const char* seat : stored) {
    // Direct inserts bypass the padding the HTTP routes apply. The same text is used as name, seat
    // and student number, so the student number still tells the original value after the seat has
    // changed. The rows have no group.
    Db().Exec(
        "INSERT INTO exam_candidates (exam_task_id, name, seat_no, student_no)"
        " VALUES ($1, $2, $2, $2)",
        task, std::string(seat));
  }
  // The migration's own file is run, so the test follows any edit to its SQL and breaks if the
  // file is renamed.
  std::ifstream file(std::filesystem::path(TestDatabase::MigrationsDir()) /
                     "0101_exam_candidate_seat_nos.up.sql");
  ASSERT_TRUE(file.good());
  // The extra parentheses around the first iterator are needed. Without them the line would
  // declare a function named sql instead of a string holding the file's contents.
  const std::string sql((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Db().Exec(sql);
  HttpResult r = Get(ItemPath("exam-tasks", task, "/candidates"));
  ASSERT_EQ(r.status, 200) << r.body;
  std::map<std::string, std::string> seats;
  const json body = r.Json();
  for (const json& c : body["items"]) seats[c["student_no"]] = c["seat_no"];
  // Zeros in front are dropped and the rest is padded to at least two digits: "0" gives "00",
  // "0100" gives "100", and "100" stays. "A1" and the twenty-digit number keep their text, so the
  // SQL must not fail on a cast that overflows.
  EXPECT_EQ(seats,
            (std::map<std::string, std::string>{{"7", "07"},
                                                {"007", "07"},
                                                {"0", "00"},
                                                {"100", "100"},
                                                {"0100", "100"},
                                                {"A1", "A1"},
                                                {"99999999999999999999", "99999999999999999999"}}));
}

TEST_F(ExamCandidateApi, CreateStoresTheRowOrRefusesIt) {
  const int64_t task = Task();
  const int64_t group = Group(task, "一组");
  const int64_t foreign_group = Group(Task(), "外组");
  // One request exercises several normalisations: spaces around name and card are trimmed, the
  // subject "物理" is stored as "physics", and the empty site name is filled from the configured
  // one.
  HttpResult r = Create(task, {{"name", " 甲 "},
                               {"exam_group_id", group},
                               {"student_no", "001"},
                               {"exam_subject", "物理"},
                               {"id_card_no", " 11010119900101123X "},
                               {"exam_site_name", ""}});
  ASSERT_EQ(r.status, 201) << r.body;
  const json c = r.Json();
  EXPECT_EQ(c["name"], "甲");
  EXPECT_EQ(c["group_name"], "一组");
  EXPECT_EQ(c["exam_subject"], "physics");
  EXPECT_EQ(c["exam_site_name"], "一中考点");
  EXPECT_EQ(c["id_card_no"], "11010119900101123X");
  EXPECT_TRUE(c.contains("student_identity_id"));
  // Values a candidate does not have are left out of the response instead of being sent as null,
  // so clients have to test for the key.
  EXPECT_FALSE(c.contains("exam_slot_id"));
  EXPECT_FALSE(c.contains("photo_url"));

  // The card case shows what is compared: "110101 19900101123x" loses its space and gets a capital
  // X, which equals the stored 11010119900101123X. A group that exists in another task gives 400,
  // while an id that no group has gives 404.
  const struct {
    std::string name;
    int64_t task;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"blank name", task, {{"name", "  "}}, 400, "name required"},
      {"same student number",
       task,
       {{"name", "乙"}, {"student_no", "001"}},
       409,
       "student_no already exists in this task"},
      {"same card written otherwise",
       task,
       {{"name", "乙"}, {"id_card_no", "110101 19900101123x"}},
       409,
       "同一考务内身份证号重复"},
      {"group of another task",
       task,
       {{"name", "乙"}, {"exam_group_id", foreign_group}},
       400,
       "group does not belong to task"},
      {"missing group",
       task,
       {{"name", "乙"}, {"exam_group_id", foreign_group + 100}},
       404,
       "not found"},
      {"missing task", task + 100, {{"name", "乙"}}, 404, "not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    HttpResult refused = Create(k.task, k.body);
    EXPECT_EQ(refused.status, k.status);
    EXPECT_EQ(Err(refused), k.error);
  }
  // Two candidates without a student number, and a card that normalises to nothing, never clash.
  Candidate(task, {{"name", "丙"}, {"id_card_no", "--"}});
  Candidate(task, {{"name", "丁"}, {"id_card_no", "--"}});
  // The three rows are the first candidate and the two with "--" as card, so none of the refused
  // requests above left a row behind.
  EXPECT_EQ(Listed(task, "").size(), 3u);

  SetStatus(task, "scheduled");
  r = Create(task, {{"name", "戊"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), kGuard);
}

TEST_F(ExamCandidateApi, ChangeFollowsTheTasksStatus) {
  const int64_t task = Task();
  const int64_t group = Group(task, "一组");
  const int64_t other = Group(task, "二组");
  const int64_t slot = Slot(task, group);
  const int64_t other_slot = Slot(task, other);
  const int64_t foreign_slot = Slot(Task(), Group(Task(), "外组"));
  // This candidate holds the student number, seat and card that the refused changes below try to
  // take. Its seat is held without a slot, which matters for the accepted change further down.
  Candidate(task, {{"name", "甲"},
                   {"student_no", "001"},
                   {"exam_group_id", group},
                   {"seat_no", "05"},
                   {"id_card_no", "11010119900101123X"}});
  const int64_t id =
      Candidate(task, {{"name", "乙"}, {"student_no", "002"}, {"exam_group_id", group}});
  const std::string path = ItemPath("exam-candidates", id);

  // The "seat taken" body names no group, so the clash can only be found by using the group stored
  // with the candidate. A slot of the same task but another group is a conflict, 409, while a slot
  // outside the task is a bad request, 400.
  const struct {
    std::string name;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"used student number",
       {{"name", "乙"}, {"student_no", "001"}},
       409,
       "student_no already exists in this task"},
      {"used card",
       {{"name", "乙"}, {"id_card_no", "11010119900101123x"}},
       409,
       "同一考务内身份证号重复"},
      {"seat taken",
       {{"name", "乙"}, {"seat_no", "05"}},
       409,
       "seat_no already assigned in this group"},
      {"slot of another group",
       {{"name", "乙"}, {"exam_slot_id", other_slot}},
       409,
       "slot does not belong to candidate group"},
      {"slot of another task",
       {{"name", "乙"}, {"exam_slot_id", foreign_slot}},
       400,
       "slot not found in task"},
      {"blank name", {{"name", " "}}, 400, "name required"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    HttpResult refused = Put(path, k.body);
    EXPECT_EQ(refused.status, k.status);
    EXPECT_EQ(Err(refused), k.error);
  }
  EXPECT_EQ(Err(Put(ItemPath("exam-candidates", id + 100), {{"name", "乙"}})), "not found");
  // An id that is not a number is answered like an unknown path or row, with 404 and not 400.
  EXPECT_EQ(Put("/api/v1/exam-candidates/abc", {{"name", "乙"}}).status, 404);

  // Without a group the candidate keeps its own; the slot is the one sent.
  HttpResult r = Put(path, {{"name", "乙二"}, {"exam_slot_id", slot}, {"seat_no", "05"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["exam_group_id"], group);
  EXPECT_EQ(r.Json()["exam_slot_id"], slot);
  EXPECT_EQ(r.Json()["seat_no"], "05");

  // Once scheduled, a change that brings neither slot nor seat is refused as a whole. With one of
  // them it is accepted, but only slot and seat are applied: the new name sent below is dropped
  // without an error, and "乙二" remains.
  SetStatus(task, "scheduled");
  r = Put(path, {{"name", "改名"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), kGuard);
  r = Put(path, {{"name", "改名"}, {"clear_exam_slot", true}, {"seat_no", "09"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json().contains("exam_slot_id"));
  EXPECT_EQ(r.Json()["seat_no"], "09");
  EXPECT_EQ(r.Json()["name"], "乙二");

  EXPECT_EQ(Err(Delete(path)), kGuard);
  // An active task refuses even the slot change that a scheduled one still allowed.
  SetStatus(task, "active");
  r = Put(path, {{"name", "乙"}, {"exam_slot_id", slot}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), kGuard);

  // The status is set back so that the delete can succeed; the second delete then finds no row,
  // which shows the first one really removed it.
  SetStatus(task, "grouping");
  EXPECT_EQ(Delete(path).status, 204);
  EXPECT_EQ(Err(Delete(path)), "not found");
}

// The rows are created in an order that differs from the expected one, so insertion order cannot
// pass for sorting.
TEST_F(ExamCandidateApi, ListFiltersAndPages) {
  const int64_t task = Task();
  const int64_t first = Group(task, "一组", {{"sort_order", 1}});
  const int64_t second = Group(task, "二组", {{"sort_order", 2}});
  Candidate(task, {{"name", "无组"}, {"student_no", "009"}});
  Candidate(task, {{"name", "乙"}, {"student_no", "002"}, {"exam_group_id", second}});
  Candidate(task, {{"name", "甲"},
                   {"student_no", "003"},
                   {"exam_group_id", first},
                   {"home_school_name", "North School"}});
  Candidate(task, {{"name", "丙"},
                   {"student_no", "001"},
                   {"exam_group_id", first},
                   {"admission_ticket_no", "T-77"}});

  // Groups come by sort_order, and student numbers are sorted within a group: 001 and 003 of the
  // first group, then 002 of the second. The candidate without a group comes last.
  EXPECT_EQ(Listed(task, ""), (std::vector<std::string>{"001", "003", "002", "009"}));
  // The search ignores case and matches part of a value: "north" finds "North School" in the home
  // school, and "t-7" finds the ticket "T-77".
  EXPECT_EQ(Listed(task, "?q=north"), std::vector<std::string>{"003"});
  EXPECT_EQ(Listed(task, "?q=t-7"), std::vector<std::string>{"001"});
  EXPECT_EQ(Listed(task, "?group_id=" + std::to_string(second)), std::vector<std::string>{"002"});
  // A group_id that is not a number is ignored rather than refused, so all four candidates are
  // listed.
  EXPECT_EQ(Listed(task, "?group_id=x").size(), 4u);

  // Without paging parameters the whole list is one page, and page_size reports the number of
  // rows, here 4. For an empty task it reports 20, as checked at the end of this test.
  json page = Get(ItemPath("exam-tasks", task, "/candidates")).Json();
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 4);
  EXPECT_EQ(page["total"], 4);
  // Four rows at three per page leave one for page 2, while total still counts all four.
  page = Get(ItemPath("exam-tasks", task, "/candidates?page=2&page_size=3")).Json();
  EXPECT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["total"], 4);
  // A requested size above the limit is cut to 200 and the request is still answered.
  page = Get(ItemPath("exam-tasks", task, "/candidates?page_size=500")).Json();
  EXPECT_EQ(page["page_size"], 200);
  page = Get(ItemPath("exam-tasks", Task(), "/candidates")).Json();
  EXPECT_EQ(page["items"], json::array());
  EXPECT_EQ(page["page_size"], 20);
}

TEST_F(ExamCandidateApi, RosterClassImport) {
  const int64_t cls = RosterClass();
  const int64_t task = Task();
  // Grade and class name equal those of the roster class. The import below names no group, and its
  // students must land in this one through that match.
  const int64_t group = Group(task, "高一组", {{"grade", "高一"}, {"class_name", "1班"}});

  json options = Get("/api/v1/org/class-options").Json();
  ASSERT_EQ(options["items"].size(), 1u);
  EXPECT_EQ(options["items"][0]["label"], "理学院 / 物理 / 高一 1班");
  EXPECT_EQ(options["items"][0]["student_count"], 3);

  const std::string path = ItemPath("exam-tasks", task, "/candidates/from-org-class");
  EXPECT_EQ(Err(Post(path, json::object())), "org_class_id required");
  // A negative id is treated like a missing one, while a positive id without a class gives "not
  // found".
  EXPECT_EQ(Err(Post(path, {{"org_class_id", -1}})), "org_class_id required");
  EXPECT_EQ(Err(Post(path, {{"org_class_id", cls + 100}})), "not found");

  HttpResult r = Post(path, {{"org_class_id", cls}, {"exam_subject", "物理"}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"imported", 3}, {"skipped", 0}, {"failed", 0}}));
  const json imported = Get(ItemPath("exam-tasks", task, "/candidates")).Json();
  ASSERT_EQ(imported["items"].size(), 3u);
  for (const json& c : imported["items"]) {
    EXPECT_EQ(c["exam_group_id"], group);
    EXPECT_EQ(c["exam_subject"], "physics");
  }
  // Skipping is the default, so importing the same class again changes nothing and counts each
  // student as skipped.
  r = Post(path, {{"org_class_id", cls}});
  EXPECT_EQ(r.Json(), json({{"imported", 0}, {"skipped", 3}, {"failed", 0}}));
  // With skipping off, each student already present counts as a failure. As nothing at all was
  // imported, the status is 400, and the body still carries the counts along with one line per
  // student: name, number and reason.
  r = Post(path, {{"org_class_id", cls}, {"skip_existing", false}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Json()["failed"], 3);
  EXPECT_EQ(r.Json()["errors"][0], "甲 (s1): student_no already exists in this task");

  r = Post(path, {{"org_class_id", cls}, {"exam_group_id", Group(Task(), "外组")}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "group does not belong to task");
  SetStatus(task, "scheduled");
  EXPECT_EQ(Err(Post(path, {{"org_class_id", cls}})), kGuard);
}

TEST_F(ExamCandidateApi, AutoAssignSeats) {
  const int64_t lab =
      Db().QueryRow("INSERT INTO labs (name) VALUES ('化学室') RETURNING id")[0].as<int64_t>();
  // The seats are inserted out of order, so handing them out in order of their number has to come
  // from sorting and not from insertion.
  for (const char* seat : {"03", "01", "02"}) {
    Db().Exec("INSERT INTO seats (lab_id, seat_no) VALUES ($1, $2)", lab, seat);
  }
  const int64_t task = Task();
  const int64_t group = Group(task, "一组", {{"lab_id", lab}});
  const int64_t roomless = Group(task, "二组");
  Candidate(task,
            {{"name", "甲"}, {"student_no", "a"}, {"exam_group_id", group}, {"seat_no", "01"}});
  Candidate(task, {{"name", "乙"}, {"student_no", "b"}, {"exam_group_id", group}});
  Candidate(task, {{"name", "丙"}, {"student_no", "c"}, {"exam_group_id", roomless}});
  // Seats may still be assigned in a scheduled task, although candidates can no longer be created
  // there, so the candidates have to be added before this line.
  SetStatus(task, "scheduled");

  const std::string path = ItemPath("exam-tasks", task, "/candidates/auto-assign-seats");
  HttpResult r = Post(path, json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // Only one candidate gets a seat. The first keeps 01, the second takes the lowest free one, 02,
  // and the third belongs to a group without a room, so there is nothing to choose from and its
  // seat stays empty.
  EXPECT_EQ(r.Json(), json({{"assigned", 1}}));
  json items = Get(ItemPath("exam-tasks", task, "/candidates")).Json()["items"];
  // The indexes rely on the list order by group and then student number: a, b, c. Other student
  // numbers or groups would shift them.
  EXPECT_EQ(items[1]["seat_no"], "02");
  EXPECT_EQ(items[2]["seat_no"], "");

  SetStatus(task, "finished");
  EXPECT_EQ(Err(Post(path, json::object())), kGuard);
  EXPECT_EQ(Err(Post(ItemPath("exam-tasks", task + 100, "/candidates/auto-assign-seats"),
                     json::object())),
            "not found");
}

TEST_F(ExamCandidateApi, PhotoUploadAndTheKeysCandidatesTake) {
  const int64_t task = Task();
  const int64_t other = Task();
  const std::string init = ItemPath("exam-tasks", task, "/candidates/photo/upload/init");
  const std::string complete = ItemPath("exam-tasks", task, "/candidates/photo/upload/complete");

  HttpResult r = Post(init, {{"content_type", "text/html"}, {"file_name", "a.html"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "unsupported content type");
  EXPECT_EQ(Err(Post(ItemPath("exam-tasks", task + 100, "/candidates/photo/upload/init"),
                     {{"content_type", "image/png"}})),
            "not found");

  r = Post(init, {{"content_type", "image/png"}, {"file_name", "face.PNG"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  const std::string key = slot["object_key"];
  // The key is built from the task's id, the upload's id and the extension of the file name with
  // its case kept, so "face.PNG" gives ".PNG". The task id in the folder is what later ties a key
  // to its task.
  EXPECT_EQ(key, "exam-candidates/" + std::to_string(task) + "/" +
                     slot["upload_id"].get<std::string>() + ".PNG");
  EXPECT_EQ(slot["bucket"], "videos");

  // Completing before any bytes were sent must fail. The rfind from position 0 tests only that the
  // message starts with this text, as what follows is not fixed here.
  r = Post(complete, {{"object_key", key}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r).rfind("object not found: ", 0), 0u) << r.body;
  Upload(slot, "image/png", "png!");
  // The size sent is wrong on purpose. The answer must say 4, the length of "png!", so the figure
  // has to come from the stored object and not from the client.
  r = Post(complete, {{"object_key", key}, {"file_name", "face.PNG"}, {"size_bytes", 999}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json asset = r.Json();
  EXPECT_EQ(asset["size_bytes"], 4);
  EXPECT_EQ(asset["content_type"], "image/png");
  EXPECT_EQ(asset["file_name"], "face.PNG");
  // The request carries no login headers, so the address alone has to be enough to fetch the
  // object.
  httpclient::Request get;
  get.url = asset["url"];
  EXPECT_EQ(httpclient::Do(get).body, "png!");
  EXPECT_EQ(Err(Post(ItemPath("exam-tasks", other, "/candidates/photo/upload/complete"),
                     {{"object_key", key}})),
            "invalid object key prefix");
  EXPECT_EQ(Post(complete, json::object()).status, 400);

  // A candidate takes a key of its task's folder, and is shown with a download address.
  r = Create(other, {{"name", "甲"}, {"photo_object_key", key}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid object key prefix");
  // Spaces around a key are trimmed before it is checked and stored. A key of spaces only, as sent
  // further down, counts as no photo and is not refused for its prefix.
  const int64_t id = Candidate(task, {{"name", "甲"}, {"photo_object_key", " " + key + " "}});
  json listed = Get(ItemPath("exam-tasks", task, "/candidates")).Json()["items"][0];
  EXPECT_EQ(listed["photo_object_key"], key);
  get.url = listed["photo_url"];
  EXPECT_EQ(httpclient::Do(get).body, "png!");
  EXPECT_TRUE(Candidate(task, {{"name", "乙"}, {"photo_object_key", "   "}}) > 0);

  // A copied task's candidate keeps its source's key through a change; another key outside the
  // task's folder is refused.
  const int64_t copied = Candidate(other, {{"name", "丙"}});
  // Written by SQL because creating the candidate with this key is refused, as the 400 above
  // shows. It stands for a row whose photo lies in another task's folder.
  Db().Exec("UPDATE exam_candidates SET photo_object_key = $2 WHERE id = $1", copied, key);
  r = Put(ItemPath("exam-candidates", copied), {{"name", "丙"}, {"photo_object_key", key}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["photo_object_key"], key);
  EXPECT_TRUE(r.Json().contains("photo_url"));
  // The folder is the same as that of the key just accepted, but the file differs. The exception
  // therefore covers only the exact key already stored, not the whole source folder.
  r = Put(
      ItemPath("exam-candidates", copied),
      {{"name", "丙"}, {"photo_object_key", "exam-candidates/" + std::to_string(task) + "/x.png"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid object key prefix");
  // A change without photo_object_key removes the photo, so a client that wants to keep it must
  // send the key each time.
  EXPECT_EQ(Put(ItemPath("exam-candidates", id), {{"name", "甲"}}).Json().count("photo_url"), 0u);
}

// A seat terminal of an exam shows the photo of the candidate planned at its seat and, once
// verified, of the verified candidate, as signed download addresses of the stored key.
TEST_F(ExamCandidateApi, TerminalSeesTheCandidatesPhoto) {
  // Seat number 12 links everything here: the terminal is registered at it, and the candidate and
  // its check-in both carry it. If one of them differed, the terminal would have no candidate
  // planned at its seat.
  const int64_t lab = SeedLab(Store(), "考场");
  const int64_t seat = SeedSeat(Store(), lab, "12");
  const std::string device = TerminalID("ecphoto", "a");
  RegisterTerminal(Store(), device, seat);
  // A running exam session with its task, group and slot, and a seated candidate with a photo:
  // rows exam-day admission writes, set straight here.
  const int64_t session =
      Db().QueryRow(
              "INSERT INTO sessions (lab_id, session_type, status, title, duration_minutes,"
              " started_at) VALUES ($1, 'exam', 'running', '考试', 60, now()) RETURNING id",
              lab)[0]
          .as<int64_t>();
  const int64_t task = Task("active");
  const int64_t group = Db().QueryRow(
                                "INSERT INTO exam_groups (exam_task_id, lab_id, name)"
                                " VALUES ($1, $2, '一组') RETURNING id",
                                task, lab)[0]
                            .as<int64_t>();
  const int64_t slot = Db().QueryRow(
                               "INSERT INTO exam_slots (exam_task_id, exam_group_id, slot_no,"
                               " session_id) VALUES ($1, $2, 1, $3) RETURNING id",
                               task, group, session)[0]
                           .as<int64_t>();
  const std::string key = "exam-candidates/" + std::to_string(task) + "/p.png";
  const int64_t candidate =
      Db().QueryRow(
              "INSERT INTO exam_candidates (exam_task_id, exam_group_id, exam_slot_id, name,"
              " student_no, seat_no, photo_object_key) VALUES ($1, $2, $3, '甲', '001', '12',"
              " $4) RETURNING id",
              task, group, slot, key)[0]
          .as<int64_t>();
  Db().Exec(
      "INSERT INTO exam_checkins (exam_task_id, exam_slot_id, exam_group_id,"
      " exam_candidate_id, seat_no, status) VALUES ($1, $2, $3, $4, '12', 'seated')",
      task, slot, group, candidate);
  // The terminal asks for its session once before the update, which changes an existing
  // session_devices row for the device. Without such a row the UPDATE would match nothing and no
  // candidate would count as verified.
  ASSERT_EQ(Get("/api/v1/device/session", TerminalHeaders(device)).status, 200);
  Db().Exec("UPDATE session_devices SET verified_candidate_id = $1 WHERE device_id = $2", candidate,
            device);

  HttpResult r = Get("/api/v1/device/session", TerminalHeaders(device));
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  // The same candidate is both planned at the seat and verified, so both addresses must hold the
  // same key. No object was uploaded under it: only the address and its signature parameter are
  // checked, and nothing is downloaded.
  for (const char* field : {"verified_candidate_photo_url", "assigned_candidate_photo_url"}) {
    ASSERT_TRUE(j.contains(field)) << field << " " << r.body;
    const std::string url = j[field];
    EXPECT_NE(url.find(key), std::string::npos) << url;
    EXPECT_NE(url.find("X-Amz-Signature="), std::string::npos) << url;
  }
}

// An upper node prepares candidates of its tasks with the list, write and photo rows, for
// administrators only, and has none of the school's seat and roster rows.
class UpperExamCandidateApi : public ServerSuite {
 protected:
  // The mode is the only setting that differs from the suite above. There is no cleaning before a
  // test and no store client, so a test here should rely only on rows it made itself.
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    exam_staff_ = SeedStaff("upc_exam_staff", "exam_staff");
  }
  static inline httpclient::Headers exam_staff_;
};

TEST_F(UpperExamCandidateApi, AdministratorsOnly) {
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "区统考"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"];
  r = Post(ItemPath("exam-tasks", task, "/candidates"), {{"name", "甲"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t id = r.Json()["id"];
  EXPECT_EQ(Get(ItemPath("exam-tasks", task, "/candidates")).Json()["total"], 1);
  EXPECT_EQ(Put(ItemPath("exam-candidates", id), {{"name", "乙"}}).status, 200);
  EXPECT_EQ(Post(ItemPath("exam-tasks", task, "/candidates/photo/upload/init"),
                 {{"content_type", "image/jpeg"}})
                .status,
            200);

  // Exam staff may read and write candidates in the suite above, but here even the GET is refused.
  // The candidate survives the refused DELETE, and the last line of the test removes it as
  // administrator.
  const struct {
    std::string method, path;
  } rows[] = {{"GET", ItemPath("exam-tasks", task, "/candidates")},
              {"POST", ItemPath("exam-tasks", task, "/candidates")},
              {"PUT", ItemPath("exam-candidates", id)},
              {"DELETE", ItemPath("exam-candidates", id)},
              {"POST", ItemPath("exam-tasks", task, "/candidates/photo/upload/init")},
              {"POST", ItemPath("exam-tasks", task, "/candidates/photo/upload/complete")}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    EXPECT_EQ(Err(Send(row.method, row.path, {{"name", "x"}}, exam_staff_)), "permission denied");
  }
  // The task exists, so the 404 cannot come from a missing task: for seat assignment, a server in
  // the other mode answers an existing task with 200 or a status refusal.
  for (const std::string& path : {ItemPath("exam-tasks", task, "/candidates/auto-assign-seats"),
                                  ItemPath("exam-tasks", task, "/candidates/from-org-class")}) {
    EXPECT_EQ(Post(path, {{"org_class_id", 1}}).status, 404) << path;
  }
  EXPECT_EQ(Get("/api/v1/org/class-options").status, 404);
  EXPECT_EQ(Delete(ItemPath("exam-candidates", id)).status, 204);
}

}  // namespace
}  // namespace orvella::testing
