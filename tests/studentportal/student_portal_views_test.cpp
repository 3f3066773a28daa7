// The student portal's learning pages over HTTP: assigned experiments, graded work and its
// report, the wrong-question book and the learning views, each limited to the caller's own
// records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Seeds one database with two students' rows, then reads and edits them over HTTP as the first
// student, so that expected counts and 404s show whose rows the portal gives out. SetUpTestSuite
// inserts parent rows before those that carry their ids, logs in through the portal's own endpoint
// and leaves ids and the bearer header in static members. The tests share that database:
// ReportEdits leaves a report on the caller's submitted work, while WrongQuestionBook marks a
// question and then opens it again. Several checks go back to SQL to see that a refused request
// wrote nothing.
template <typename... A>
int64_t Id(TestServer& srv, const std::string& sql, const A&... args) {
  // The statement must return a row with the id in its first column, hence RETURNING id in the
  // inserts. The word template is needed because the row's type depends on A.
  return srv.Db().Pool().QueryRow(sql, args...)[0].template as<int64_t>();
}

// One server for the suite: 张三 (the caller) and 李四 each have a class, work and a book.
class StudentPortalViews : public ServerSuite {
 protected:
  // Runs once, before the first test. The server must be up before Srv() is used, and the login
  // comes after the identity it looks for.
  static void SetUpTestSuite() {
    StartServer();
    TestServer& s = Srv();
    // The login below sends this same number and name, so the three places must change together.
    me_ = Id(s,
             "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
             " VALUES ('11010519491231002X', '11010519491231002X', '张三') RETURNING id");
    other_ = Id(s,
                "INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
                " VALUES ('220102199001011234', '220102199001011234', '李四') RETURNING id");
    const int64_t college = Id(s, "INSERT INTO colleges (name) VALUES ('初中部') RETURNING id");
    const int64_t major =
        Id(s, "INSERT INTO majors (college_id, name) VALUES ($1, '八年级') RETURNING id", college);
    const int64_t cls = Id(s,
                           "INSERT INTO org_classes (major_id, name, grade)"
                           " VALUES ($1, '3班', '八年级') RETURNING id",
                           major);
    // Puts the caller into the class through student_identity_id; the other student gets no such
    // row here.
    s.Db().Pool().Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id)"
        " VALUES ($1, 'S1', '张三', $2)",
        cls, me_);
    // Both experiments are drafts, so status does not explain why one is listed and the other
    // answers 404. The assignment and the lesson below tie this one to the caller.
    experiment_ =
        SeedExperiment(Store(), {.name = "凸透镜成像", .status = "draft", .purpose = "观察成像"});
    other_experiment_ =
        SeedExperiment(Store(), {.name = "未布置实验", .subject = "", .status = "draft"});
    // The experiment reaches the caller twice, by this assignment to the class and by the
    // submissions to its lesson. The list is expected to fold the two into one item with the
    // source "both".
    s.Db().Pool().Exec(
        "INSERT INTO class_experiment_assignments (org_class_id, experiment_id) VALUES ($1, $2)",
        cls, experiment_);
    // A lesson of a room that is not there: a row only SQL writes.
    const int64_t session = Id(s,
                               "INSERT INTO sessions (session_type, experiment_id, lab_id)"
                               " VALUES ('lesson', $1, 1) RETURNING id",
                               experiment_);
    // Score and submitted_at are filled in whatever the status, so an uploading row differs from a
    // submitted one by its status and not by a missing grade.
    auto submission = [&](const std::string& device, int64_t identity, const std::string& status) {
      return Id(s,
                "INSERT INTO submissions (session_id, device_id, student_identity_id, status,"
                " score, submitted_at) VALUES ($1, $2, $3, $4, 88, now()) RETURNING id",
                session, device, identity, status);
    };
    mine_ = submission("d1", me_, "submitted");
    uploading_ = submission("d2", me_, "uploading");
    theirs_ = submission("d3", other_, "submitted");

    const int64_t bank = Id(s, "INSERT INTO question_banks (name) VALUES ('期中卷') RETURNING id");
    // The options are stored as bare strings without ids; WrongQuestionBook expects them back as
    // objects with ids.
    const int64_t item =
        Id(s,
           "INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1, '{\"card_questions\":"
           " [{\"id\": \"q1\", \"type\": \"single_choice\", \"title\": \"焦距是多少\","
           " \"options\": [\"5cm\", \"10cm\"],"
           " \"stem_segments\": [{\"type\": \"text\", \"text\": \"凸透镜\"}]}]}') RETURNING id",
           bank);
    // Without an ELSE the CASE yields NULL when the flag is false, which is what makes a question
    // open. No title is stored, so the page has to take it from the item's body.
    auto wrong = [&](int64_t identity, const std::string& subject, bool mastered) {
      return Id(s,
                "INSERT INTO student_wrong_questions (student_identity_id, subject,"
                " question_bank_id, item_id, question_id, mastered_at)"
                " VALUES ($1, $2, $3, $4, 'q1', CASE WHEN $5 THEN now() END) RETURNING id",
                identity, subject, bank, item, mastered);
    };
    open_question_ = wrong(me_, "physics", false);
    // Item 999 is not inserted here and no bank is named, which leaves the stored title as the one
    // to show.
    mastered_question_ = Id(s,
                            "INSERT INTO student_wrong_questions (student_identity_id, subject,"
                            " item_id, question_id, title, mastered_at)"
                            " VALUES ($1, 'chemistry', 999, 'x', '已掌握', now()) RETURNING id",
                            me_);
    // The caller has no biology question, so a leak of this row would also show up in the list of
    // subjects.
    their_question_ = wrong(other_, "biology", false);

    json login = s.PostJSON("/api/v1/student-auth/login",
                            {{"id_card_no", "11010519491231002X"}, {"name", "张三"}})
                     .Json();
    // A reply object without a token gives an empty string here, so the assertion below can print
    // the reply.
    token_ = login.value("token", "");
    ASSERT_FALSE(token_.empty()) << login.dump();
    student_ = TestServer::Bearer(token_);
  }

  // Calls as the student.
  static HttpResult Get(const std::string& path) { return ServerSuite::Get(path, student_); }
  static HttpResult Put(const std::string& path, const std::string& body) {
    return SendRaw("PUT", path, body, "application/json", student_);
  }

  static inline std::string token_;
  static inline httpclient::Headers student_;
  // Static because googletest builds a new fixture object for each test, while the seeded ids must
  // last for the suite.
  static inline int64_t me_ = 0, other_ = 0, experiment_ = 0, other_experiment_ = 0;
  static inline int64_t mine_ = 0, uploading_ = 0, theirs_ = 0;
  static inline int64_t open_question_ = 0, mastered_question_ = 0, their_question_ = 0;
};

TEST_F(StudentPortalViews, ExperimentsAndGrades) {
  HttpResult r = Get("/api/v1/student/me/experiments");
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 1u) << r.body;
  EXPECT_EQ(items[0]["experiment_id"], experiment_);
  EXPECT_EQ(items[0]["source"], "both");
  EXPECT_EQ(items[0]["org_class_name"], "3班");

  r = Get("/api/v1/student/me/experiments/" + std::to_string(experiment_));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["purpose"], "观察成像");
  // The row exists, so this 404 comes from the missing link to the caller.
  EXPECT_EQ(Get("/api/v1/student/me/experiments/" + std::to_string(other_experiment_)).status, 404);

  r = Get("/api/v1/student/me/grades");
  ASSERT_EQ(r.status, 200) << r.body;
  // Three submissions share the lesson: uploading_ is left out for its status and theirs_ for its
  // owner, which leaves one.
  ASSERT_EQ(r.Json()["items"].size(), 1u) << r.body;
  EXPECT_EQ(r.Json()["items"][0]["submission_id"], mine_);

  // Unfinished work is absent from the list but still opens by its id. Its files must be an empty
  // array; null or a missing key would fail the comparison.
  r = Get("/api/v1/student/me/grades/" + std::to_string(uploading_));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "uploading");
  EXPECT_EQ(r.Json()["files"], json::array());
  EXPECT_EQ(Get("/api/v1/student/me/grades/" + std::to_string(theirs_)).status, 404);
}

TEST_F(StudentPortalViews, ReportEdits) {
  struct Case {
    int64_t submission;
    int status;
    // Empty when the edit is accepted, which skips the message check.
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{mine_, 200, ""},
                                         {uploading_, 400, "submission is not editable"},
                                         {theirs_, 404, "not found"}}) {
    HttpResult r = Put("/api/v1/student/me/submissions/" + std::to_string(c.submission) + "/report",
                       R"({"report": "实验报告"})");
    EXPECT_EQ(r.status, c.status) << c.submission << " " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(r.Json()["error"], c.error);
    }
  }
  // The seed sets no report, so a row found here was written by the loop above. A refused edit
  // that still wrote would make a second row.
  pg::Result rows = srv_->Db().Pool().Query(
      "SELECT id FROM submissions WHERE student_report IS NOT NULL ORDER BY id");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].as<int64_t>(), mine_);
}

TEST_F(StudentPortalViews, WrongQuestionBook) {
  HttpResult r = Get("/api/v1/student/me/wrong-questions");
  ASSERT_EQ(r.status, 200) << r.body;
  json body = r.Json();
  // Subjects cover mastered questions too: chemistry is named although its one question is missing
  // from the items below.
  EXPECT_EQ(body["subjects"], json({"chemistry", "physics"}));
  ASSERT_EQ(body["items"].size(), 1u) << r.body;
  // Refers into body rather than r, so it stays valid when r is assigned again.
  const json& q = body["items"][0];
  EXPECT_EQ(q["id"], open_question_);
  EXPECT_EQ(q["mastered"], false);
  EXPECT_EQ(q["title"], "焦距是多少");  // the stored title is empty
  EXPECT_EQ(q["question_type"], "single_choice");
  EXPECT_EQ(q["stem_segments"], json::parse(R"([{"type": "text", "text": "凸透镜"}])"));
  // Ids follow the position in the stored list: "5cm" is first and becomes o1, "10cm" becomes o2.
  EXPECT_EQ(q["options"],
            json::parse(R"([{"id": "o1", "text": "5cm"}, {"id": "o2", "text": "10cm"}])"));
  EXPECT_FALSE(q.contains("hint_segments"));

  // With mastered questions included the caller has two; the subject filter brings them down to
  // one.
  r = Get("/api/v1/student/me/wrong-questions?include_mastered=true&subject=chemistry");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.Json()["items"].size(), 1u) << r.body;
  EXPECT_EQ(r.Json()["items"][0]["mastered"], true);
  EXPECT_EQ(r.Json()["items"][0]["title"], "已掌握");  // no item body: passed on as stored

  EXPECT_EQ(Get("/api/v1/student/me/wrong-questions/" + std::to_string(their_question_)).status,
            404);
  EXPECT_EQ(
      Put("/api/v1/student/me/wrong-questions/" + std::to_string(their_question_) + "/mastered",
          R"({"mastered": true})")
          .status,
      404);

  const std::string mark =
      "/api/v1/student/me/wrong-questions/" + std::to_string(open_question_) + "/mastered";
  r = Put(mark, R"({"mastered": true})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["mastered"], true);
  // This also returns the question to the open state in which it was seeded.
  r = Put(mark, "{}");  // an absent flag unmarks
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["item"]["mastered"], false);
  EXPECT_FALSE(r.Json()["item"].contains("mastered_at"));
  // The other student's question was seeded open, so a time here would mean that the PUT answered
  // with 404 had still marked it.
  EXPECT_TRUE(srv_->Db()
                  .Pool()
                  .QueryRow("SELECT mastered_at IS NULL FROM student_wrong_questions WHERE id = $1",
                            their_question_)[0]
                  .as<bool>());
}

TEST_F(StudentPortalViews, LearningViews) {
  HttpResult r = Get("/api/v1/student/me/learning");
  ASSERT_EQ(r.status, 200) << r.body;
  // Compares the whole body, so an added key fails as well. Nothing was seeded for these views,
  // hence the empty lists and the null semester.
  EXPECT_EQ(r.Json(), json::parse(R"({"books": [], "evidence": [], "semester_id": null})"));
  // A semester of 0 is refused, whereas leaving the parameter out is accepted.
  EXPECT_EQ(Get("/api/v1/student/me/learning?semester_id=0").status, 400);

  r = Get("/api/v1/student/me/learning/pending");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["remedial_nodes"], json::array());
  EXPECT_EQ(r.Json()["pending_quizzes"], json::array());
  EXPECT_EQ(r.Json()["hint"],
            "需补救请到实验室完成布置实验；待做随堂测请在进行中课次的学生终端作答");
}

}  // namespace
}  // namespace orvella::testing
