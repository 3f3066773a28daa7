/*
 * Calls MaskIDCard and the portal's handler methods directly, with no server or router, and checks
 * the results against in-memory fakes. The Portal fixture connects one Handler to the fakes; Call
 * builds a request, puts the caller's claims into the context, runs a method and parses what it
 * wrote. One FakeRecords object plays both the learning records and the wrong-question book, so a
 * test can read back what the handler passed on, or switch on a failure. Tests change these fakes
 * between calls, so the order of steps inside a test matters.
 */
#include "internal/studentauthhandler/studentauthhandler.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "internal/auth/auth.h"
#include "internal/middleware/middleware.h"
#include "internal/repository/core/errors.h"

namespace orvella::studentauthhandler {
namespace {

// The expected values are built from the normalised number: blanks and hyphens are gone and the
// final x is a capital. Eight characters are still shown whole, while the nine of "123456789" give
// 1234 and 6789, hiding only the 5. The mask has eight asterisks in both cases where it appears
// for 18 and for 9 characters, so it doesn't give away the length.
TEST(MaskIDCard, ShowsFourAndFourOfLongNumbers) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"11010519491231002x", "1101********002X"},
      {" 1101-0519 491231002X ", "1101********002X"},
      {"123456789", "1234********6789"},
      {"12345678", "12345678"},
      {"12-34", "1234"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskIDCard(c.in), c.want) << c.in;
}

// Learning records and wrong questions of one student, 42; asking for anyone else is refused as
// "not found", like the real services do.
class FakeRecords : public LearningViews, public WrongQuestionBook {
 public:
  // Also the default caller of Portal::Call, so a test that names no student acts as the owner of
  // these records.
  static constexpr int64_t kStudent = 42;

  // The overrides that take a student ID call this before anything else. A handler that passed on
  // an ID other than the token's would therefore get NotFound instead of data.
  void Own(int64_t sid) {
    if (sid != kStudent) throw repository::NotFound();
  }

  ojson ListStudentLearningExperiments(int64_t sid) override {
    Own(sid);
    return ojson::array({{{"experiment_id", 5}}});
  }
  ojson GetStudentLearningExperimentDetail(int64_t sid, int64_t experiment_id) override {
    Own(sid);
    if (experiment_id != 5) throw repository::NotFound();
    return ojson{{"experiment_id", 5}, {"lesson_plan", nullptr}};
  }
  ojson ListStudentGrades(int64_t sid) override {
    Own(sid);
    return nullptr;  // a service may hand over null for an empty list
  }
  // The two files cover both signing outcomes in one reply: FakeSigner signs "a.mp4" and throws on
  // "broken".
  ojson GetStudentSubmissionDetail(int64_t sid, int64_t submission_id) override {
    Own(sid);
    if (submission_id != 9) throw repository::NotFound();
    return ojson{{"submission_id", 9},
                 {"files", ojson::array({{{"bucket", "videos"}, {"object_key", "a.mp4"}},
                                         {{"bucket", "videos"}, {"object_key", "broken"}}})}};
  }
  // The checks come before the assignment, so last_report changes only when a report is accepted.
  void UpdateStudentSubmissionReport(int64_t sid, int64_t submission_id,
                                     const std::string& report) override {
    Own(sid);
    if (submission_id != 9) throw repository::NotFound();
    // The exact wording counts: ReportErrors expects this text in the reply, with status 400.
    if (report == "late") throw std::runtime_error("submission is not editable");
    last_report = report;
  }
  // Echoes the filter it was given, with null for an absent one, so a test can tell "no semester"
  // from a number that was passed through.
  ojson ListStudentSelfLearning(int64_t sid, std::optional<int64_t> semester_id) override {
    Own(sid);
    return ojson{{"semester_id", semester_id ? ojson(*semester_id) : ojson(nullptr)}};
  }
  // Fails even for the owner, which gives the tests a service error that is not a NotFound.
  ojson ListStudentPendingLearning(int64_t sid) override {
    Own(sid);
    throw std::runtime_error("db down");
  }

  ojson ListStudentWrongQuestions(int64_t sid, const std::string& subject,
                                  bool include_mastered) override {
    Own(sid);
    // Kept so that a test can check how the query string was parsed, which the returned list
    // doesn't show.
    last_subject = subject;
    last_include_mastered = include_mastered;
    return ojson::array({{{"id", 1}}});
  }
  std::vector<std::string> ListStudentWrongQuestionSubjects(int64_t sid) override {
    Own(sid);
    if (subjects_fail) throw std::runtime_error("db down");
    return {"biology", "physics"};
  }
  ojson GetStudentWrongQuestion(int64_t sid, int64_t id) override {
    Own(sid);
    if (id != 1) throw repository::NotFound();
    return ojson{{"id", 1}};
  }
  // Marks the state with mastered_at, a text or null; EnrichWrongQuestions below turns that into
  // the boolean the tests read.
  ojson SetStudentWrongQuestionMastered(int64_t sid, int64_t id, bool mastered) override {
    Own(sid);
    if (id != 1) throw repository::NotFound();
    return ojson{{"id", 1}, {"mastered_at", mastered ? ojson("now") : ojson(nullptr)}};
  }
  ojson EnrichWrongQuestions(const ojson& questions, QuestionMedia* media) override {
    ojson out = ojson::array();
    // Each question is copied, as the input is const and two keys are added.
    for (ojson q : questions) {
      // A missing or null mastered_at gives false, any other value true. The contains test has to
      // come first: operator[] on a mutable JSON object would insert the missing key as null.
      q["mastered"] = q.contains("mastered_at") && !q["mastered_at"].is_null();
      q["enriched_with_media"] = media != nullptr;
      out.push_back(std::move(q));
    }
    return out;
  }

  std::string last_report;
  std::string last_subject;
  bool last_include_mastered = false;
  bool subjects_fail = false;
};

class FakeSigner : public DownloadSigner {
 public:
  // Both arguments go into the result, so swapping bucket and key in the handler would change the
  // expected address.
  std::string PresignedGetURL(const std::string& bucket, const std::string& key) override {
    if (key == "broken") throw std::runtime_error("sign failed");
    return "http://s3/" + bucket + "/" + key + "?sig";
  }
};

class FakeMedia : public ExperimentMedia, public QuestionMedia {
 public:
  // Two kinds of "nothing" are kept apart here. An empty optional means the experiment can't be
  // read, and the reply then lacks the media keys; a result whose second part is null still yields
  // the key "steps_resolved", with the value null.
  std::optional<ExperimentMediaURLs> Resolve(int64_t) override {
    if (!readable) return std::nullopt;
    return ExperimentMediaURLs{ojson::array({"u"}), nullptr};
  }
  ojson EnrichStemSegments(const ojson& s) override { return s; }
  ojson EnrichQuestionOptions(const ojson& o) override { return o; }
  bool readable = true;
};

// The body stays null when the handler wrote none.
struct Reply {
  int status = 0;
  nlohmann::json body;
};

// GoogleTest builds a new fixture for each test, so a flag or handler field changed in one test
// doesn't reach the next.
class Portal : public ::testing::Test {
 protected:
  Portal() {
    h_.learning = &records_;
    h_.wrong_questions = &records_;
    h_.upload = &signer_;
    h_.media = &media_;
    h_.qb_media = &media_;
  }

  // Runs one handler method as the given caller (no claims when role is empty).
  Reply Call(void (Handler::*method)(web::Context&) const,
             std::map<std::string, std::string> params = {}, const std::string& query = "",
             const std::string& body = "", const std::string& role = "student",
             int64_t sid = FakeRecords::kStudent) {
    web::Request req;
    req.params = std::move(params);
    req.raw_query = query;
    req.body = body;
    web::Response res;
    web::Context c(req, res);
    // Without a role no claims are stored at all, which is different from storing empty ones: the
    // first case must end in 401, a caller with unsuitable claims in 403.
    if (!role.empty()) {
      auth::Claims claims;
      claims.role = role;
      claims.student_identity_id = sid;
      // Student callers get user_id 0, so a handler that relied on this field instead of
      // student_identity_id would not find student 42.
      claims.user_id = role == "student" ? 0 : 1;
      c.Put(claims);
    }
    (h_.*method)(c);
    Reply r{res.status, nullptr};
    // An empty text is not valid JSON and parse would throw on it, hence the check.
    if (!res.body.empty()) r.body = nlohmann::json::parse(res.body);
    return r;
  }

  // The fakes are declared ahead of the handler, so they are constructed before it and destroyed
  // after it.
  FakeRecords records_;
  FakeSigner signer_;
  FakeMedia media_;
  Handler h_;
};

// Role and identity are both required. An admin token that carries identity 42 is refused, and so
// is a student token whose identity is 0.
TEST_F(Portal, OnlyStudentTokensReachPortalData) {
  const struct {
    const char* role;
    int64_t sid;
    int status;
    const char* error;
  } cases[] = {
      {"", 0, 401, "unauthorized"},
      {"admin", 0, 403, "student only"},
      {"admin", FakeRecords::kStudent, 403, "student only"},
      {"student", 0, 403, "student only"},
  };
  for (const auto& c : cases) {
    Reply r = Call(&Handler::ListGrades, {}, "", "", c.role, c.sid);
    EXPECT_EQ(r.status, c.status) << c.role << " " << c.sid;
    EXPECT_EQ(r.body["error"], c.error);
  }
  // The identity comes from the token: another student's token reads nothing of 42's.
  EXPECT_EQ(Call(&Handler::GradeDetail, {{"submissionId", "9"}}, "", "", "student", 43).status,
            404);
}

// A file that can't be signed loses only its play_url; the request still succeeds and the other
// file keeps its address.
TEST_F(Portal, GradeDetailSignsEachFileItCan) {
  Reply r = Call(&Handler::GradeDetail, {{"submissionId", "9"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["files"][0]["play_url"], "http://s3/videos/a.mp4?sig");
  EXPECT_FALSE(r.body["files"][1].contains("play_url"));

  h_.upload = nullptr;
  r = Call(&Handler::GradeDetail, {{"submissionId", "9"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(r.body["files"][0].contains("play_url"));

  // The whole parameter must be a positive number: "9x" is refused although it starts with a valid
  // ID. The well-formed but unknown 10 gives 404 instead.
  for (const char* bad : {"0", "-1", "x", "9x", ""}) {
    r = Call(&Handler::GradeDetail, {{"submissionId", bad}});
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body["error"], "invalid submission id");
  }
  EXPECT_EQ(Call(&Handler::GradeDetail, {{"submissionId", "10"}}).status, 404);
}

// The order of the rows matters for the last check. The first row stores "my findings", the second
// replaces it with an empty text, and the remaining four are refused before anything is stored. An
// empty last_report at the end thus shows that a missing report was saved as empty and that no
// refused request wrote anything.
TEST_F(Portal, ReportErrors) {
  const struct {
    const char* id;
    const char* body;
    int status;
    const char* error;
  } cases[] = {
      {"9", R"({"report":"my findings"})", 200, nullptr},
      {"9", R"({})", 200, nullptr},  // an empty report is allowed
      {"9", R"({"report":"late"})", 400, "submission is not editable"},
      {"10", R"({"report":"x"})", 404, "not found"},
      {"abc", R"({"report":"x"})", 400, "invalid submission id"},
      {"9", R"({"report":5})", 400, nullptr},
  };
  for (const auto& c : cases) {
    Reply r = Call(&Handler::UpdateSubmissionReport, {{"submissionId", c.id}}, "", c.body);
    EXPECT_EQ(r.status, c.status) << c.id << " " << c.body;
    if (c.status == 200) EXPECT_EQ(r.body, nlohmann::json({{"ok", true}}));
    // A null error means that the text isn't pinned, as for the report of the wrong type, where
    // the status alone is checked.
    if (c.error) EXPECT_EQ(r.body["error"], c.error);
  }
  EXPECT_EQ(records_.last_report, "");
}

TEST_F(Portal, WrongQuestionBook) {
  Reply r = Call(&Handler::ListWrongQuestions, {}, "subject=physics&include_mastered=TRUE");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(records_.last_subject, "physics");
  EXPECT_FALSE(records_.last_include_mastered);  // only exactly "true" counts
  EXPECT_EQ(r.body["items"][0]["enriched_with_media"], true);
  EXPECT_EQ(r.body["subjects"], nlohmann::json({"biology", "physics"}));

  Call(&Handler::ListWrongQuestions, {}, "include_mastered=true");
  EXPECT_TRUE(records_.last_include_mastered);

  // A failed subject list does not fail the request.
  records_.subjects_fail = true;
  r = Call(&Handler::ListWrongQuestions);
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.body["subjects"].is_null());

  r = Call(&Handler::SetWrongQuestionMastered, {{"id", "1"}}, "", R"({"mastered":true})");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["item"]["mastered"], true);
  // A body without "mastered" counts as false, so this call takes back the mark set just before.
  r = Call(&Handler::SetWrongQuestionMastered, {{"id", "1"}}, "", R"({})");
  EXPECT_EQ(r.body["item"]["mastered"], false);
  // A malformed ID is answered as not found here, unlike a malformed submission or experiment ID,
  // which gives 400.
  EXPECT_EQ(Call(&Handler::SetWrongQuestionMastered, {{"id", "x"}}, "", "{}").status, 404);
  EXPECT_EQ(Call(&Handler::GetWrongQuestion, {{"id", "2"}}).status, 404);
  EXPECT_EQ(Call(&Handler::GetWrongQuestion, {{"id", "1"}}).body["item"]["id"], 1);
}

TEST_F(Portal, ExperimentDetailMediaKeys) {
  Reply r = Call(&Handler::LearningExperimentDetail, {{"experimentId", "5"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["media_urls"], nlohmann::json::array({"u"}));
  EXPECT_TRUE(r.body.contains("steps_resolved") && r.body["steps_resolved"].is_null());

  media_.readable = false;  // the experiment cannot be read: the keys are left out
  r = Call(&Handler::LearningExperimentDetail, {{"experimentId", "5"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(r.body.contains("media_urls"));

  h_.media = nullptr;  // no media service: nothing resolved
  r = Call(&Handler::LearningExperimentDetail, {{"experimentId", "5"}});
  EXPECT_TRUE(r.body.contains("media_urls") && r.body["media_urls"].is_null());

  // 6 is a valid ID of no known experiment, so it is looked up and gives 404; 0 is refused as
  // input.
  EXPECT_EQ(Call(&Handler::LearningExperimentDetail, {{"experimentId", "6"}}).status, 404);
  EXPECT_EQ(Call(&Handler::LearningExperimentDetail, {{"experimentId", "0"}}).body["error"],
            "invalid experiment id");
}

TEST_F(Portal, ListsAndLearningViews) {
  // The fake returns null for the grades, and the reply must still hold an empty array, so that a
  // client can loop over "items" without a null check.
  EXPECT_EQ(Call(&Handler::ListGrades).body, nlohmann::json({{"items", nlohmann::json::array()}}));
  EXPECT_EQ(Call(&Handler::ListExperiments).body["items"][0]["experiment_id"], 5);

  EXPECT_EQ(Call(&Handler::MyLearning, {}, "semester_id=3").body["semester_id"], 3);
  EXPECT_TRUE(Call(&Handler::MyLearning).body["semester_id"].is_null());
  // A semester_id that is present but empty is an error; only leaving the key out means "no
  // filter".
  for (const char* q : {"semester_id=0", "semester_id=", "semester_id=abc"}) {
    Reply r = Call(&Handler::MyLearning, {}, q);
    EXPECT_EQ(r.status, 400) << q;
    EXPECT_EQ(r.body["error"], "invalid semester_id");
  }
  Reply r = Call(&Handler::MyPendingLearning);
  EXPECT_EQ(r.status, 500);
  // The client sees the general text, not the service's own "db down".
  EXPECT_EQ(r.body["error"], "load failed");
}

TEST_F(Portal, MissingServicesAnswerNotAvailable) {
  h_.learning = nullptr;
  h_.wrong_questions = nullptr;
  for (auto method : {&Handler::ListExperiments, &Handler::ListGrades, &Handler::MyLearning,
                      &Handler::MyPendingLearning, &Handler::ListWrongQuestions}) {
    Reply r = Call(method);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body["error"], "not available");
  }
  // Input errors are still reported first.
  EXPECT_EQ(Call(&Handler::GradeDetail, {{"submissionId", "x"}}).status, 400);
}

}  // namespace
}  // namespace orvella::studentauthhandler
