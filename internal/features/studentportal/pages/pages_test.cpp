/*
 * Tests the student portal's pages and the JSON of their records. The Portal fixture fills a test
 * database with the records of two students, and its Call runs one handler method on a router of
 * its own and returns the status and parsed body. Signing and experiment media are fakes that fail
 * by object key or by a flag, while store failures are made in the database itself. The Replies
 * tests use no database: they fill records by hand and check values, key order and which keys are
 * left out.
 */
#include "internal/features/studentportal/pages/handler.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "internal/features/studentportal/pages/replies.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/core/store.h"
#include "internal/repository/roster/wrong_questions_json.h"
#include "internal/runtime/auth/auth.h"
#include "internal/services/experiments/experimentmedia/testing_media.h"
#include "internal/services/media/uploads/testing_uploads.h"
#include "pkg/text/text.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/classroom.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/table_away.h"
#include "tests/harness/testdb.h"

namespace orvella::features::studentportal::pages {
namespace {

using web::ojson;

// Builds a predictable address from bucket and key, and throws for the key "broken", which SetUp
// gives to one file of the graded work. One GradeDetail reply thus holds a signed and an unsigned
// file.
class FakeSigner : public upload::StubUploads {
 public:
  std::string PresignedGetURL(const std::string& bucket, const std::string& key) const override {
    if (key == "broken") throw std::runtime_error("sign failed");
    return "http://s3/" + bucket + "/" + key + "?sig";
  }
};

// An experiment whose media has one demonstration video with its address.
class FakeMedia : public experimentmedia::StubExperimentMedia {
 public:
  // Leaves steps_resolved unset while media_urls is filled, so one reply shows both a resolved
  // value and a null.
  std::optional<experimentmedia::EnrichedExperiment> EnrichByID(int64_t id) const override {
    if (!readable) return std::nullopt;
    experimentmedia::EnrichedExperiment e;
    e.experiment.id = id;
    e.media_urls = Resolved();
    return e;
  }
  // Static, so a test can build its expected value from the same media the handler is given.
  static experimentmedia::ResolvedMedia Resolved() {
    experimentmedia::ResolvedMedia m;
    experimentmedia::ResolvedDemoVideo v;
    v.video.id = "v1";
    v.url = "u";
    m.demo_videos.push_back(v);
    return m;
  }
  // Set to false, it makes EnrichByID return nothing, as for an experiment that cannot be read.
  bool readable = true;
};

// The body is plain nlohmann::json, which sorts its keys, so tests through Call check values but
// not key order. It stays null when the response has no body.
struct Reply {
  int status = 0;
  nlohmann::json body;
};

// While it lives, the list of a student's wrong-question subjects fails and every other read of
// the book works: the table is read through a view whose subject column fails inside the
// statement that asks for the distinct subjects, and only there.
class SubjectListFails {
 public:
  // away_ is initialized before this body runs, so the table already carries its "_away" name when
  // the columns are read, and the view can take the name the repository queries.
  explicit SubjectListFails(pg::Pool& db) : db_(db), away_(db, "student_wrong_questions") {
    // current_query() gives the text of the statement the client sent. The match depends on the
    // repository writing "SELECT DISTINCT w.subject"; if that wording changes, this helper no
    // longer makes the list fail.
    db_.Exec(
        "CREATE FUNCTION subject_list_fails(subject text) RETURNS text LANGUAGE plpgsql AS $$"
        " BEGIN"
        "  IF current_query() LIKE '%SELECT DISTINCT w.subject%' THEN"
        "   RAISE EXCEPTION 'subject list fails';"
        "  END IF;"
        "  RETURN subject;"
        " END $$");
    std::string columns;
    // Keeps the table's column order and names, so the view reads like the table. Columns id and
    // subject, for example, become "id, subject_list_fails(subject) AS subject".
    for (const pg::Row& r : db_.Query(
             "SELECT column_name FROM information_schema.columns"
             " WHERE table_name = 'student_wrong_questions_away' ORDER BY ordinal_position")) {
      const std::string name = r[0].as<std::string>();
      if (!columns.empty()) columns += ", ";
      columns += name == "subject" ? "subject_list_fails(subject) AS subject" : name;
    }
    db_.Exec("CREATE VIEW student_wrong_questions AS SELECT " + columns +
             " FROM student_wrong_questions_away");
  }
  // The view goes first, because PostgreSQL refuses to drop a function a view still depends on.
  // Members are destroyed after this body, so the table's name is free again when away_ ends.
  ~SubjectListFails() {
    db_.Exec("DROP VIEW student_wrong_questions");
    db_.Exec("DROP FUNCTION subject_list_fails(text)");
  }
  // A copy would drop the view and the function a second time.
  SubjectListFails(const SubjectListFails&) = delete;
  SubjectListFails& operator=(const SubjectListFails&) = delete;

 private:
  pg::Pool& db_;
  testing::TableAway away_;  // put back after the view goes
};

// GoogleTest builds a new Portal for each test, so turning media_.readable off in one test does
// not reach the next.
class Portal : public ::testing::Test {
 protected:
  // Runs one handler method as the given caller (no claims when role is empty; the student
  // identity 张三's unless `sid` is given) on a router of its own, whose errors are answered as
  // the server answers them: a missing record 404 "not found", any other failure the row's
  // `fail_text`.
  Reply Call(void (Handler::*method)(web::Context&) const,
             std::map<std::string, std::string> params = {}, const std::string& query = "",
             const std::string& body = "", const std::string& role = "student", int64_t sid = -1,
             const std::string& fail_text = "") {
    web::Router router;
    // Returning false hands the error back to the router, so errors that bring their own status,
    // such as the 403 for a wrong role, keep it.
    router.MapErrors([](const std::exception& e, web::Context& c) {
      if (dynamic_cast<const repository::NotFound*>(&e) == nullptr) return false;
      c.Error(404, "not found");
      return true;
    });
    // Path and pattern are built from the same sorted map, so their parts line up: {"id": "7"}
    // gives /call/7 and /call/:id. An empty value travels as "-", and the lambda below puts the
    // real one back before the method runs.
    std::string path = "/call";
    for (const auto& [name, value] : params) path += "/" + (value.empty() ? "-" : value);
    std::string pattern = "/call";
    for (const auto& [name, value] : params) pattern += "/:" + name;
    router.Root().Handle(
        "POST", pattern,
        [&](web::Context& c) {
          // An empty path variable cannot be routed: it is given as it stands.
          for (const auto& [name, value] : params) c.req().params[name] = value;
          // The claims go straight into the context, so no token is signed or checked in these
          // tests.
          if (!role.empty()) {
            auth::Claims claims;
            claims.role = role;
            // Only a negative sid means the default caller. 0 is passed on as it stands, which is
            // how a test makes a token without an identity.
            claims.student_identity_id = sid < 0 ? me_ : sid;
            claims.user_id = role == "student" ? 0 : 1;
            c.Put(claims);
          }
          (h_.*method)(c);
        },
        fail_text);
    web::Request req;
    req.method = "POST";
    // The request is built by hand and not parsed, so each form of the path has to be set.
    req.target = req.path = req.raw_path = path;
    req.raw_query = query;
    req.body = body;
    req.headers.Set("Content-Type", "application/json");
    web::Response res;
    router.Serve(req, res);
    Reply r{res.status, nullptr};
    // Parsing an empty text would throw, so an empty response body is left as null.
    if (!res.body.empty()) r.body = nlohmann::json::parse(res.body);
    return r;
  }

  // 张三, the caller, has a class with one assigned experiment, graded work with two files (the
  // second cannot be signed), work still uploading and a wrong-question book of an open and a
  // mastered physics question and a mastered chemistry one; 李四 has work and a question of his
  // own.
  void SetUp() override {
    // Parents are inserted before their children, since each returned ID is used by the rows that
    // follow.
    me_ =
        Id("INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
           " VALUES ('11010519491231002X', '11010519491231002X', '张三') RETURNING id");
    other_ =
        Id("INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
           " VALUES ('220102199001011234', '220102199001011234', '李四') RETURNING id");
    const int64_t college = Id("INSERT INTO colleges (name) VALUES ('初中部') RETURNING id");
    const int64_t major =
        Id("INSERT INTO majors (college_id, name) VALUES ($1, '八年级') RETURNING id", college);
    const int64_t cls = Id(
        "INSERT INTO org_classes (major_id, name, grade) VALUES ($1, '3班', '八年级') RETURNING id",
        major);
    // This row ties the caller's identity to the class, and the assignment below names only the
    // class. Without it the experiment would not reach the caller.
    Db().Exec(
        "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id)"
        " VALUES ($1, 'S1', '张三', $2)",
        cls, me_);
    // Both experiments are drafts, and only the first is assigned to the class. The 404 for the
    // second therefore comes from the absent assignment and not from its status.
    experiment_ = testing::SeedExperiment(store_, {.name = "凸透镜成像", .status = "draft"});
    other_experiment_ = testing::SeedExperiment(store_, {.name = "未布置实验", .status = "draft"});
    Db().Exec(
        "INSERT INTO class_experiment_assignments (org_class_id, experiment_id) VALUES ($1, $2)",
        cls, experiment_);
    const int64_t session =
        Id("INSERT INTO sessions (session_type, experiment_id, lab_id) VALUES ('lesson', $1, 1)"
           " RETURNING id",
           experiment_);
    // Every submission gets the score 88, the one still uploading too, so its absence from the
    // grades is due to its status and not to an absent score.
    auto submission = [&](const std::string& device, int64_t identity, const std::string& status) {
      return Id(
          "INSERT INTO submissions (session_id, device_id, student_identity_id, status,"
          " score, submitted_at) VALUES ($1, $2, $3, $4, 88, now()) RETURNING id",
          session, device, identity, status);
    };
    mine_ = submission("d1", me_, "submitted");
    uploading_ = submission("d2", me_, "uploading");
    theirs_ = submission("d3", other_, "submitted");
    // Inserted in this order because GradeDetailSignsEachFileItCan expects the signed file at
    // index 0 and the unsigned one at index 1.
    for (const char* key : {"a.mp4", "broken"}) {
      Db().Exec(
          "INSERT INTO submission_files (submission_id, file_role, bucket, object_key)"
          " VALUES ($1, 'video', 'videos', $2)",
          mine_, std::string(key));
    }

    const int64_t bank = Id("INSERT INTO question_banks (name) VALUES ('期中卷') RETURNING id");
    // The paper holds only q1, which is where the book test's "single_choice" comes from. The
    // wrong questions q2 and q3 have no entry in it and are still listed.
    const int64_t item =
        Id("INSERT INTO question_bank_items (bank_id, body_json) VALUES ($1, '{\"card_questions\":"
           " [{\"id\": \"q1\", \"type\": \"single_choice\", \"title\": \"焦距是多少\","
           " \"options\": [\"5cm\", \"10cm\"]}]}') RETURNING id",
           bank);
    auto wrong = [&](int64_t identity, const std::string& subject, const std::string& question,
                     bool mastered) {
      // A CASE without ELSE gives NULL, so a question that is not mastered gets no mastered_at.
      return Id(
          "INSERT INTO student_wrong_questions (student_identity_id, subject,"
          " question_bank_id, item_id, question_id, mastered_at)"
          " VALUES ($1, $2, $3, $4, $5, CASE WHEN $6 THEN now() END) RETURNING id",
          identity, subject, bank, item, question, mastered);
    };
    open_question_ = wrong(me_, "physics", "q1", false);
    wrong(me_, "physics", "q2", true);
    wrong(me_, "chemistry", "q3", true);
    their_question_ = wrong(other_, "biology", "q1", false);
  }

  pg::Pool& Db() { return db_.Pool(); }
  // For statements that return a row with the ID in its first column. The word template is needed
  // because the row's type depends on A.
  template <typename... A>
  int64_t Id(const std::string& sql, const A&... args) {
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  }

  // The order of these members matters: store_ takes the pool of db_, and h_ keeps references to
  // store_, media_, signer_ and qb_media_. Members are destroyed in reverse, so h_ goes before
  // what it refers to.
  testing::TestDatabase db_;
  repository::Store store_{db_.Pool()};
  FakeSigner signer_;
  FakeMedia media_;
  s3::Client minio_{s3::Config{.endpoint = "127.0.0.1:1"}};  // never reached
  questionbankmedia::Service qb_media_{minio_, {}};
  Handler h_{{.store = store_, .media = media_, .upload = signer_, .qb_media = qb_media_}};
  int64_t me_ = 0, other_ = 0, experiment_ = 0, other_experiment_ = 0;
  int64_t mine_ = 0, uploading_ = 0, theirs_ = 0;
  int64_t open_question_ = 0, their_question_ = 0;
};

std::string S(int64_t id) { return std::to_string(id); }

TEST_F(Portal, OnlyStudentTokensReachPortalData) {
  // The admin with an identity shows that the role is checked and not just the identity, and the
  // student without one shows the reverse. Only a caller with no claims gets 401 instead of 403.
  const struct {
    const char* role;
    bool with_identity;
    int status;
    const char* error;
  } cases[] = {
      {"", false, 401, "unauthorized"},
      {"admin", false, 403, "student only"},
      {"admin", true, 403, "student only"},
      {"student", false, 403, "student only"},
  };
  for (const auto& c : cases) {
    Reply r = Call(&Handler::ListGrades, {}, "", "", c.role, c.with_identity ? me_ : 0);
    EXPECT_EQ(r.status, c.status) << c.role << " " << c.with_identity;
    EXPECT_EQ(r.body["error"], c.error);
  }
  // The identity comes from the token: another student's token reads nothing of 张三's.
  EXPECT_EQ(
      Call(&Handler::GradeDetail, {{"submissionId", S(mine_)}}, "", "", "student", other_).status,
      404);
}

TEST_F(Portal, GradeDetailSignsEachFileItCan) {
  Reply r = Call(&Handler::GradeDetail, {{"submissionId", S(mine_)}});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.body["files"].size(), 2u) << r.body;
  EXPECT_EQ(r.body["files"][0]["play_url"], "http://s3/videos/a.mp4?sig");
  EXPECT_FALSE(r.body["files"][1].contains("play_url"));

  // "9x" must not be read as 9, and the empty value reaches the handler although it cannot be
  // routed.
  for (const char* bad : {"0", "-1", "x", "9x", ""}) {
    r = Call(&Handler::GradeDetail, {{"submissionId", bad}});
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body["error"], "invalid submission id");
  }
  // The submission exists but belongs to the other student, and the answer is the same 404 as for
  // an ID without a record.
  EXPECT_EQ(Call(&Handler::GradeDetail, {{"submissionId", S(theirs_)}}).status, 404);
}

TEST_F(Portal, ReportErrors) {
  // The cases run in order on the same rows: the first saves "my findings", the second replaces it
  // with an empty report, and the rest are refused. An error of nullptr means the text is not
  // compared.
  const struct {
    std::string id;
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {S(mine_), R"({"report":"my findings"})", 200, nullptr},
      {S(mine_), R"({})", 200, nullptr},  // an empty report is allowed
      {S(uploading_), R"({"report":"late"})", 400, "submission is not editable"},
      {S(theirs_), R"({"report":"x"})", 404, "not found"},
      {"abc", R"({"report":"x"})", 400, "invalid submission id"},
      {S(mine_), R"({"report":5})", 400, nullptr},
  };
  for (const auto& c : cases) {
    Reply r = Call(&Handler::UpdateSubmissionReport, {{"submissionId", c.id}}, "", c.body);
    EXPECT_EQ(r.status, c.status) << c.id << " " << c.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, nlohmann::json({{"ok", true}}));
    }
    if (c.error) {
      EXPECT_EQ(r.body["error"], c.error);
    }
  }
  // Empty because the {} case was the last write accepted; neither the earlier text nor a refused
  // one is left.
  EXPECT_EQ(Db().QueryRow("SELECT student_report FROM submissions WHERE id = $1", mine_)[0]
                .as<std::string>(),
            "");

  // A failure of the store is the route's failure, never a refusal carrying its text.
  testing::FailingWrites down(Db(), "submissions", "UPDATE");
  // The fail text is given here because Call's default is empty and the test could not tell
  // whether the row's own text was used.
  Reply r = Call(&Handler::UpdateSubmissionReport, {{"submissionId", S(mine_)}}, "",
                 R"({"report":"down"})", "student", me_, "update failed");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error"], "update failed");
}

TEST_F(Portal, WrongQuestionBook) {
  // Only exactly "true" counts: the mastered physics question stays out.
  Reply r = Call(&Handler::ListWrongQuestions, {}, "subject=physics&include_mastered=TRUE");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.body["items"].size(), 1u) << r.body;
  EXPECT_EQ(r.body["items"][0]["id"], open_question_);
  EXPECT_EQ(r.body["items"][0]["mastered"], false);
  EXPECT_EQ(r.body["items"][0]["question_type"], "single_choice");  // from the paper's item
  // Chemistry is listed although the query asks for physics and its only question is mastered: the
  // subjects come from the whole book.
  EXPECT_EQ(r.body["subjects"], nlohmann::json({"chemistry", "physics"}));

  r = Call(&Handler::ListWrongQuestions, {}, "include_mastered=true");
  ASSERT_EQ(r.status, 200) << r.body;
  // The open question and the two mastered ones; the other student's biology question is not among
  // them.
  EXPECT_EQ(r.body["items"].size(), 3u) << r.body;

  // A failed subject list does not fail the request.
  {
    // The braces end the failure here, so the calls after the block read the real table again.
    SubjectListFails fails(Db());
    r = Call(&Handler::ListWrongQuestions);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body["items"].size(), 1u) << r.body;
    EXPECT_TRUE(r.body["subjects"].is_null());
  }

  const std::map<std::string, std::string> open = {{"id", S(open_question_)}};
  r = Call(&Handler::SetWrongQuestionMastered, open, "", R"({"mastered":true})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body["item"]["mastered"], true);
  // The call before marked the question mastered, so false here shows that a body without the key
  // opens it again.
  r = Call(&Handler::SetWrongQuestionMastered, open, "", R"({})");
  EXPECT_EQ(r.body["item"]["mastered"], false);
  // The unreadable ID gives 404, where the experiment and submission pages answer 400.
  EXPECT_EQ(Call(&Handler::SetWrongQuestionMastered, {{"id", "x"}}, "", "{}").status, 404);
  EXPECT_EQ(Call(&Handler::GetWrongQuestion, {{"id", S(their_question_)}}).status, 404);
  EXPECT_EQ(Call(&Handler::GetWrongQuestion, open).body["item"]["id"], open_question_);
}

TEST_F(Portal, ExperimentDetailMediaKeys) {
  const std::map<std::string, std::string> assigned = {{"experimentId", S(experiment_)}};
  Reply r = Call(&Handler::LearningExperimentDetail, assigned);
  ASSERT_EQ(r.status, 200) << r.body;
  // Writing the expected value out and parsing it again turns the ordered JSON into the plain type
  // of r.body, so the two can be compared.
  EXPECT_EQ(r.body["media_urls"],
            nlohmann::json::parse(experimentmedia::ToJSON(FakeMedia::Resolved()).dump()));
  // contains has to come first: on a non-const object, [] adds an absent key with the value null,
  // and is_null alone would pass without the key.
  EXPECT_TRUE(r.body.contains("steps_resolved") && r.body["steps_resolved"].is_null());

  media_.readable = false;  // the experiment cannot be read: the keys are left out
  r = Call(&Handler::LearningExperimentDetail, assigned);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.body.contains("media_urls"));

  EXPECT_EQ(
      Call(&Handler::LearningExperimentDetail, {{"experimentId", S(other_experiment_)}}).status,
      404);
  EXPECT_EQ(Call(&Handler::LearningExperimentDetail, {{"experimentId", "0"}}).body["error"],
            "invalid experiment id");
}

TEST_F(Portal, ListsAndLearningViews) {
  Reply r = Call(&Handler::ListGrades);
  ASSERT_EQ(r.body["items"].size(), 1u) << r.body;  // the work still uploading is not graded
  EXPECT_EQ(r.body["items"][0]["submission_id"], mine_);
  EXPECT_EQ(Call(&Handler::ListExperiments).body["items"][0]["experiment_id"], experiment_);

  EXPECT_EQ(Call(&Handler::MyLearning, {}, "semester_id=3").body["semester_id"], 3);
  EXPECT_TRUE(Call(&Handler::MyLearning).body["semester_id"].is_null());
  // The second query has the parameter with an empty value, which is refused, while leaving it out
  // altogether gives a null semester in the check above.
  for (const char* q : {"semester_id=0", "semester_id=", "semester_id=abc"}) {
    r = Call(&Handler::MyLearning, {}, q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(r.body["error"], "invalid semester_id");
  }
  // A failing store: the row's 500 text.
  testing::TableAway away(Db(), "org_students");
  // The pending learning is read through org_students, so moving that table away makes the query
  // itself fail.
  r = Call(&Handler::MyPendingLearning, {}, "", "", "student", me_, "load failed");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body["error"], "load failed");
}

// ---- Replies ------------------------------------------------------------------------------------

std::chrono::system_clock::time_point At(const char* rfc3339) {
  // The result is an instant without its offset, so 15:30 at +08:00 is written back as 07:30Z in
  // the replies.
  return text::ParseRFC3339(rfc3339);
}

TEST(Replies, IdentityLeavesOutEmptyPhoto) {
  repository::StudentIdentity s;
  s.id = 7;
  s.id_card_no = "11010519491231002X";
  s.name = "张三";
  ojson j = ToJSON(s);
  EXPECT_FALSE(j.contains("photo_object_key"));
  // Comparing the dumped text fixes the key order as well as the values. Empty texts stay in the
  // reply; only the photo key is left out when empty.
  EXPECT_EQ(j.dump(),
            R"({"id":7,"id_card_no":"11010519491231002X","name":"张三","home_school_name":"",)"
            R"("student_record_no":"","registration_no":"","grade":"","class_name":"",)"
            R"("gender":""})");
  s.photo_object_key = "photos/7.jpg";
  j = ToJSON(s);
  EXPECT_EQ(j["photo_object_key"], "photos/7.jpg");
}

TEST(Replies, ScoreRowsAndDashboard) {
  repository::StudentScoreRow row;
  row.submission_id = 11;
  row.session_id = 12;
  row.exam_task_id = 13;
  row.exam_task_name = "期末考试";
  row.experiment_id = 14;
  row.experiment_name = "未命名实验";
  row.score = 70;
  row.ai_score = 77;
  row.reviewed_at = At("2026-05-01T15:30:00+08:00");
  row.ended_at = At("2026-05-01T10:00:00+08:00");
  row.slot_no = 3;
  row.seat_no = "05";
  // Both sides are ordered JSON and are compared as text, so a key in another place fails the
  // test. The unset subject is sent as an empty text.
  EXPECT_EQ(ToJSON(row).dump(), ojson({{"submission_id", 11},
                                       {"session_id", 12},
                                       {"exam_task_id", 13},
                                       {"exam_task_name", "期末考试"},
                                       {"experiment_id", 14},
                                       {"experiment_name", "未命名实验"},
                                       {"subject", ""},
                                       {"score", 70},
                                       {"ai_score", 77},
                                       {"reviewed_at", "2026-05-01T07:30:00Z"},
                                       {"ended_at", "2026-05-01T02:00:00Z"},
                                       {"slot_no", 3},
                                       {"seat_no", "05"}})
                                    .dump());
  // Without an AI result and a review time those keys are left out.
  row.ai_score.reset();
  row.reviewed_at.reset();
  ojson j = ToJSON(row);
  EXPECT_FALSE(j.contains("ai_score"));
  EXPECT_FALSE(j.contains("reviewed_at"));
  // Never set on this row, so it is absent from the start and not only after a reset.
  EXPECT_FALSE(j.contains("submitted_at"));

  repository::StudentExperimentDetail d;
  d.experiment_id = 14;
  d.avg_score = 85;
  d.recent_scores = {row};
  j = ToJSON(d);
  // Checks the order by its two ends: the experiment's ID comes first and the list of scores last.
  EXPECT_EQ(j.begin().key(), "experiment_id");
  EXPECT_EQ(std::prev(j.end()).key(), "recent_scores");
  EXPECT_FALSE(j.contains("max_score"));

  // A dashboard without any scores still sends its lists, as [] and not as null.
  repository::StudentDashboard empty;
  empty.identity.id_card_no = "11010519491231002X";
  j = ToJSON(empty);
  EXPECT_EQ(j["recent_scores"], ojson::array());
  EXPECT_EQ(j["by_experiment"], ojson::array());
  EXPECT_EQ(j["identity"]["id_card_no"], "11010519491231002X");
}

TEST(Replies, WrongQuestionShape) {
  repository::WrongQuestion q;
  q.id = 3;
  q.student_identity_id = 4;
  q.subject = "physics";
  q.question_bank_id = 5;
  q.question_bank_name = "期中卷";
  q.item_id = 7;
  q.question_id = "q1";
  q.title = "T";
  // The answers are held as JSON text and sent as parsed values, so this becomes the list ["B"]
  // and not a quoted string.
  q.user_answer_json = R"(["B"])";
  q.standard_answer_json = R"(["A"])";
  q.last_exam_task_id = 6;
  q.last_exam_task_name = "期中考试";
  q.wrong_count = 1;
  q.first_wrong_at = At("2026-01-01T00:00:00Z");
  q.last_wrong_at = At("2026-02-01T08:30:00+08:00");
  // An open question has no mastered_at here, and no "mastered" either: the flag the book's pages
  // send is added by EnrichWrongQuestions.
  EXPECT_EQ(ToJSON(q).dump(), ojson({{"id", 3},
                                     {"student_identity_id", 4},
                                     {"subject", "physics"},
                                     {"question_bank_id", 5},
                                     {"question_bank_name", "期中卷"},
                                     {"item_id", 7},
                                     {"question_id", "q1"},
                                     {"question_type", ""},
                                     {"title", "T"},
                                     {"user_answer_json", {"B"}},
                                     {"standard_answer_json", {"A"}},
                                     {"last_exam_task_id", 6},
                                     {"last_exam_task_name", "期中考试"},
                                     {"wrong_count", 1},
                                     {"first_wrong_at", "2026-01-01T00:00:00Z"},
                                     {"last_wrong_at", "2026-02-01T00:30:00Z"}})
                                  .dump());
  // A paper and task that are gone leave their keys out; unreadable answers read null.
  q.question_bank_id.reset();
  q.question_bank_name.clear();
  q.last_exam_task_id.reset();
  q.last_exam_task_name.clear();
  q.user_answer_json = "not json";
  q.mastered_at = At("2026-03-01T00:00:00Z");
  ojson j = ToJSON(q);
  EXPECT_FALSE(j.contains("question_bank_id"));
  EXPECT_FALSE(j.contains("question_bank_name"));
  EXPECT_FALSE(j.contains("last_exam_task_name"));
  EXPECT_TRUE(j["user_answer_json"].is_null());
  EXPECT_EQ(j["mastered_at"], "2026-03-01T00:00:00Z");
}

TEST(Replies, LearningRecordsLeaveOutWhatIsAbsent) {
  repository::StudentLearningExperiment e;
  e.experiment_id = 1;
  e.sort_order = 2;
  // Unset IDs and the unset score are left out, while empty texts and the sort order are sent.
  // Setting them below brings the three keys back.
  EXPECT_EQ(ToJSON(e).dump(),
            R"({"experiment_id":1,"experiment_name":"","subject":"","source":"","status":"",)"
            R"("lesson_plan_name":"","org_class_name":"","sort_order":2})");
  e.lesson_plan_id = 3;
  e.latest_submission_id = 4;
  e.latest_score = 5;
  ojson j = ToJSON(e);
  EXPECT_EQ(j["lesson_plan_id"], 3);
  EXPECT_EQ(j["latest_submission_id"], 4);
  EXPECT_EQ(j["latest_score"], 5);

  repository::StudentGrade g;
  g.exam_task_id = std::nullopt;
  g.started_at = At("2026-03-01T08:00:00Z");
  g.duration_seconds = 2730;
  j = ToJSON(g);
  EXPECT_FALSE(j.contains("exam_task_id"));
  EXPECT_FALSE(j.contains("exam_task_name"));
  EXPECT_FALSE(j.contains("seat_no"));
  EXPECT_EQ(j["started_at"], "2026-03-01T08:00:00Z");
  EXPECT_EQ(j["duration_seconds"], 2730);
  // A flag is sent even when false, unlike the optional values checked above.
  EXPECT_EQ(j["has_report"], false);

  // A plan whose sections are not JSON reads null; otherwise its fields in the plan's order.
  repository::LessonPlanBrief plan;
  plan.id = 8;
  plan.name = "教案";
  plan.sections_json = R"([{"title": "导入"}])";
  plan.created_at = plan.updated_at = At("2026-01-02T03:04:05Z");
  // Unlike the learning records above, a lesson plan keeps its unset fields and sends them as
  // null.
  EXPECT_EQ(ToJSON(plan).dump(),
            R"({"id":8,"name":"教案","subject":"","grade_level":"","summary":"","status":"",)"
            R"("is_sample":null,"design_type":null,"experiment_id":null,)"
            R"("sections":[{"title":"导入"}],"created_by":null,"published_at":null,)"
            R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z"})");
  plan.sections_json = "[";
  // The unfinished "[" turns the whole plan into null, where an unreadable answer of a wrong
  // question turns only its own field into null.
  EXPECT_TRUE(ToJSON(plan).is_null());
}

TEST(Replies, SubmissionDetailParts) {
  repository::StudentSubmissionDetail d;
  d.seat_no = "A07";
  d.step_hint_usage = "{}";               // empty: left out
  d.demo_autoplay_usage = R"({"1": 2})";  // kept
  d.step_flow_quiz_usage = "null";        // null: left out
  d.step_hint_deduct_total = 0;           // 0: left out
  d.demo_autoplay_deduct_total = 1.5;     // kept
  d.exam_answers = "";                    // a NULL column: null
  repository::ClassQuizItem quiz;
  quiz.answers_json = "{}";
  d.class_quizzes = {quiz};
  repository::SessionEventRow event;
  event.event_type = "session_started";
  event.payload_json = "{}";
  d.session_events = {event};
  ojson j = ToJSON(d);
  EXPECT_EQ(j["seat_no"], "A07");
  EXPECT_FALSE(j.contains("device_id"));
  EXPECT_FALSE(j.contains("step_hint_usage"));
  // The braces around a text and a value make an object with the key "1", so the stored text has
  // been parsed and not passed on as a string.
  EXPECT_EQ(j["demo_autoplay_usage"], ojson({{"1", 2}}));
  EXPECT_FALSE(j.contains("step_flow_quiz_usage"));
  EXPECT_FALSE(j.contains("step_hint_deduct_total"));
  EXPECT_EQ(j["demo_autoplay_deduct_total"], 1.5);
  // An empty text and an unset value differ here: the first sends the key with null, the second,
  // checked at the end, leaves the key out.
  EXPECT_TRUE(j.contains("exam_answers") && j["exam_answers"].is_null());
  EXPECT_EQ(j["files"], ojson::array());
  EXPECT_EQ(j["class_quizzes"][0]["answers_json"], ojson::object());
  EXPECT_FALSE(j["class_quizzes"][0].contains("questions"));
  EXPECT_EQ(j["session_events"][0]["payload"], ojson::object());

  d.exam_answers.reset();  // a lesson: no answers key
  EXPECT_FALSE(ToJSON(d).contains("exam_answers"));
}

TEST(Replies, SelfAndPendingLearning) {
  repository::StudentSelfLearning empty;
  // Even an empty result carries its three keys, so the client finds lists to walk and a null
  // semester.
  EXPECT_EQ(ToJSON(empty).dump(), R"({"books":[],"evidence":[],"semester_id":null})");

  repository::LearningState s;
  s.node_type = "section";
  s.status = "not_started";
  s.source = "system";
  s.created_at = s.updated_at = At("2026-01-01T00:00:00Z");
  s.node_title = "光";
  ojson j = ToJSON(s);
  EXPECT_FALSE(j.contains("semester_id"));
  EXPECT_FALSE(j.contains("score"));
  EXPECT_FALSE(j.contains("unit_title"));
  EXPECT_EQ(j["node_title"], "光");

  repository::LearningEvidence e;
  // Valid JSON but not an object, so the payload below is replaced by {}.
  e.payload_json = "[1]";
  j = ToJSON(e);
  EXPECT_EQ(j["payload"], ojson::object());
  EXPECT_FALSE(j.contains("node_type"));

  repository::StudentPendingLearning p;
  // The node is value-initialized, so the "remedial" status expected below is not set by this
  // test.
  p.remedial_nodes.push_back({});
  j = ToJSON(p);
  EXPECT_EQ(j["remedial_nodes"][0]["status"], "remedial");
  EXPECT_EQ(j["pending_quizzes"], ojson::array());
  // The hint is sent even though nothing in this test sets it.
  EXPECT_EQ(j["hint"], repository::kPendingLearningHint);
}

}  // namespace
}  // namespace orvella::features::studentportal::pages
