// The learning record store link over HTTP: the xAPI download of a class, the LRS settings with
// the credential kept sealed and never shown, the push of a class now (to the fake LRS) or queued
// in the outbox, the queued pushes listed and re-armed, and the hand-back the outbox worker calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "internal/services/learning/xapi/lrs.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/fakes/lrs.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr const char* kHost = "lrs.school.example";

class LearningLRS : public ServerSuite {
 public:
  // The worker never runs a queued push here: the tests run them through the hand-back.
  static void SetUpTestSuite() { StartServer({.extra_yaml = kOutboxIdleYaml}); }

 protected:
  void SetUp() override {
    DeleteRows({"sync_outbox", "learning_evidence_events", "org_students", "org_classes", "majors",
                "colleges", "school_semesters"});
    Db().Exec("DELETE FROM system_config WHERE key LIKE 'learning_%'");
    const auto college = repository::CreateCollege(Store(), "理学院", "", "", 0);
    const auto major = repository::CreateMajor(Store(), college.id, "物理", "", "", 0);
    klass_ = repository::CreateOrgClass(Store(), major.id, "一班", "", 2026, "", 0).id;
    other_class_ = repository::CreateOrgClass(Store(), major.id, "二班", "", 2026, "", 0).id;
    ann_ = repository::CreateOrgStudent(Store(), klass_, " S001 ", "安", "", "", "", "").id;
    bo_ = repository::CreateOrgStudent(Store(), klass_, "S002", "博", "", "", "", "").id;
  }

  // An evidence line of the class, titled after its type.
  int64_t Evidence(int64_t student, const std::string& type, const std::string& occurred,
                   repository::LearningEvidenceInput in = {}) {
    in.org_class_id = klass_;
    in.org_student_id = student;
    in.evidence_type = type;
    in.title = type + " title";
    in.detail = type + " detail";
    in.occurred_at = text::ParseRFC3339(occurred);
    return repository::CreateLearningEvidence(Store(), in).id;
  }

  static void SetHost() {
    Db().Exec("INSERT INTO system_config (key, value) VALUES ('learning_xapi_host', $1)",
              std::string(kHost));
  }

  // Enabled settings towards the fake with the credential given.
  static void Link(const FakeLRS& lrs, const std::string& auth) {
    HttpResult r = Put("/api/v1/org/learning/lrs", {{"enabled", true},
                                                    {"endpoint", "  " + lrs.Endpoint() + " "},
                                                    {"auth", auth},
                                                    {"statement_host", kHost}});
    ASSERT_EQ(r.status, 200) << r.body;
  }

  std::string XAPIPath(const std::string& query = "") const {
    return "/api/v1/org/classes/" + std::to_string(klass_) + "/learning-xapi" + query;
  }
  std::string PushPath(const std::string& query) const {
    return "/api/v1/org/learning/xapi/push?org_class_id=" + std::to_string(klass_) + query;
  }

  static std::string Stamp(const std::string& rfc3339) {
    const auto t = text::ParseRFC3339(rfc3339);
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return text::FormatRFC3339(t, static_cast<int>(tm.tm_gmtoff));
  }

  // A statement without its ID.
  static ojson Content(ojson statement) {
    statement.erase("id");
    return statement;
  }
  // The stored statements' IDs by the evidence they state.
  static std::map<int64_t, std::string> IDsByEvidence(const std::vector<json>& statements) {
    std::map<int64_t, std::string> out;
    for (const json& st : statements) {
      out[st["context"]["extensions"][std::string("https://") + kHost + "/xapi/evidence_id"]] =
          st["id"];
    }
    return out;
  }
  HttpResult Rename(int64_t student, const std::string& number, const std::string& name) {
    return Put("/api/v1/org/students/" + std::to_string(student),
               {{"student_no", number}, {"name", name}});
  }

  // The newest entry of the server's log with that message ({} when there is none).
  static json LastLogEntry(const std::string& msg) {
    json last = json::object();
    std::istringstream lines(Srv().Log());
    for (std::string line; std::getline(lines, line);) {
      const json entry = json::parse(line, nullptr, false);
      if (entry.is_object() && entry.value("msg", "") == msg) last = entry;
    }
    return last;
  }

  static std::string Config(const std::string& key) {
    pg::Result r = Db().Query("SELECT value FROM system_config WHERE key = $1", key);
    return r.size() == 0 ? "<none>" : r[0][0].as<std::string>();
  }

  int64_t klass_ = 0, other_class_ = 0, ann_ = 0, bo_ = 0;
};

TEST_F(LearningLRS, ExportBuildsOneStatementPerEvidenceNewestFirst) {
  SetHost();
  const int64_t quiz = Evidence(ann_, "quiz", "2026-03-02T08:30:00Z",
                                {.node_type = "section", .node_id = 5, .score = 87.5});
  const int64_t practice = Evidence(bo_, "practice", "2026-03-01T08:00:00Z");
  const int64_t half =
      Evidence(ann_, "experiment", "2026-03-01T09:00:00Z", {.node_type = "knowledge_point"});

  HttpResult r = Get(XAPIPath());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.headers.Get("Content-Disposition"), "attachment; filename=\"learning-xapi.json\"");
  const ojson statements = ojson::parse(r.body)["statements"];
  ASSERT_EQ(statements.size(), 3u);

  const std::string base = std::string("https://") + kHost;
  ojson want = {
      {"actor",
       {{"name", "安"}, {"account", {{"name", std::to_string(ann_)}, {"homePage", base}}}}},
      {"verb",
       {{"id", "http://adlnet.gov/expapi/verbs/scored"},
        {"display", {{"zh-CN", "quiz"}, {"en-US", "quiz"}}}}},
      {"object",
       {{"id", base + "/xapi/node/section/5"},
        {"objectType", "Activity"},
        {"definition",
         {{"name", {{"zh-CN", "quiz title"}}},
          {"description", {{"zh-CN", "quiz detail"}}},
          {"type", base + "/xapi/activities/quiz"}}}}},
      {"result", {{"score", {{"raw", 87.5}, {"min", 0}, {"max", 100}}}}},
      {"context",
       {{"platform", "orvella"},
        {"extensions",
         {{base + "/xapi/class_id", klass_},
          {base + "/xapi/evidence_id", quiz},
          {base + "/xapi/node_type", "section"},
          {base + "/xapi/node_id", 5},
          {base + "/xapi/textbook_id", nullptr}}}}},
      {"timestamp", Stamp("2026-03-02T08:30:00Z")}};
  EXPECT_EQ(Content(statements[0]).dump(), want.dump());
  // The ID comes first: a name-based UUID.
  EXPECT_EQ(statements[0].begin().key(), "id");
  const std::string id = statements[0]["id"];
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '5') << id;

  // A node type without a node ID names the evidence; no score, no result.
  EXPECT_EQ(statements[1]["object"]["id"], base + "/xapi/evidence/" + std::to_string(half));
  EXPECT_EQ(statements[1]["verb"]["id"], "http://adlnet.gov/expapi/verbs/completed");
  EXPECT_FALSE(statements[1].contains("result"));
  EXPECT_EQ(statements[1]["context"]["extensions"][base + "/xapi/node_type"], "knowledge_point");
  EXPECT_TRUE(statements[1]["context"]["extensions"][base + "/xapi/node_id"].is_null());
  EXPECT_EQ(statements[2]["context"]["extensions"][base + "/xapi/evidence_id"], practice);
  EXPECT_EQ(statements[2]["verb"]["id"], "http://adlnet.gov/expapi/verbs/experienced");

  // The same evidence exported again keeps its statement IDs; each statement has its own.
  const ojson again = ojson::parse(Get(XAPIPath()).body)["statements"];
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i]["id"], statements[i]["id"]);
  EXPECT_NE(statements[1]["id"], statements[0]["id"]);
  EXPECT_NE(statements[2]["id"], statements[1]["id"]);
}

TEST_F(LearningLRS, ExportVerbsAndAccounts) {
  SetHost();
  // A blank student number cannot be entered through the roster; older rows hold one.
  Db().Exec("UPDATE org_students SET student_no = '  ' WHERE id = $1", bo_);
  struct Case {
    const char* type;
    const char* verb;
  };
  const Case cases[] = {{"quiz", "scored"},          {"manual_score", "scored"},
                        {"experiment", "completed"}, {"teacher_note", "commented"},
                        {"practice", "experienced"}, {"other", "experienced"}};
  int minute = 0;
  for (const Case& c : cases) {
    Evidence(bo_, c.type, "2026-03-01T08:0" + std::to_string(minute++) + ":00Z");
  }
  const json statements = Get(XAPIPath()).Json()["statements"];
  ASSERT_EQ(statements.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[std::size(cases) - 1 - i];  // newest first
    EXPECT_EQ(statements[i]["verb"]["id"], std::string("http://adlnet.gov/expapi/verbs/") + c.verb)
        << c.type;
    // The student by the record, a blank number or not.
    EXPECT_EQ(statements[i]["actor"]["account"]["name"], std::to_string(bo_));
    EXPECT_FALSE(statements[i]["actor"].contains("mbox"));
  }
}

TEST_F(LearningLRS, ExportLimitsAndSemesters) {
  SetHost();
  // 205 lines in one statement rather than 205 calls of the evidence store.
  Db().Exec(
      "INSERT INTO learning_evidence_events (org_class_id, org_student_id, evidence_type,"
      " occurred_at) SELECT $1, $2, 'practice', now() - g * interval '1 minute'"
      " FROM generate_series(1, 205) g",
      klass_, ann_);
  struct Case {
    const char* query;
    size_t count;
  };
  for (const Case& c :
       {Case{"", 200}, Case{"?limit=0", 200}, Case{"?limit=-5", 200}, Case{"?limit=1001", 200},
        Case{"?limit=abc", 200}, Case{"?limit=1000", 205}, Case{"?limit=3", 3}}) {
    HttpResult r = Get(XAPIPath(c.query));
    ASSERT_EQ(r.status, 200) << c.query << " " << r.body;
    EXPECT_EQ(r.Json()["statements"].size(), c.count) << c.query;
  }

  // A semester: its own evidence and the evidence without one; the current semester by default.
  DeleteRows({"learning_evidence_events"});
  const int64_t none = Evidence(ann_, "practice", "2026-03-01T08:00:00Z");
  const int64_t sem7 = Evidence(ann_, "practice", "2026-03-01T09:00:00Z", {.semester_id = 70007});
  const int64_t sem8 = Evidence(ann_, "practice", "2026-03-01T10:00:00Z", {.semester_id = 70008});
  auto ids = [&](const std::string& query) {
    std::vector<std::string> out;
    const json statements = Get(XAPIPath(query)).Json()["statements"];
    for (const auto& s : statements) {
      out.push_back(
          s["context"]["extensions"][std::string("https://") + kHost + "/xapi/evidence_id"].dump());
    }
    return out;
  };
  const auto id = [](int64_t v) { return std::to_string(v); };
  EXPECT_EQ(ids(""), (std::vector<std::string>{id(sem8), id(sem7), id(none)}));
  EXPECT_EQ(ids("?semester_id=70007"), (std::vector<std::string>{id(sem7), id(none)}));
  const int64_t current = repository::CreateSchoolSemester(
                              Store(), "2026 春", text::ParseRFC3339("2026-02-01T00:00:00Z"),
                              text::ParseRFC3339("2026-07-01T00:00:00Z"), true)
                              .id;
  const int64_t in_current =
      Evidence(ann_, "practice", "2026-03-01T11:00:00Z", {.semester_id = current});
  EXPECT_EQ(ids(""), (std::vector<std::string>{id(in_current), id(none)}));
  // Another class's evidence never shows.
  EXPECT_EQ(Get("/api/v1/org/classes/" + id(other_class_) + "/learning-xapi").body,
            R"({"statements":[]})");
}

TEST_F(LearningLRS, ExportRefusals) {
  struct Case {
    std::string path;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {XAPIPath(), 400, "xapi statement host not configured"},
      {"/api/v1/org/classes/abc/learning-xapi", 400, "invalid class id"},
      {"/api/v1/org/classes/0/learning-xapi", 400, "invalid class id"},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(Err(r), c.error) << c.path;
  }
  SetHost();
  EXPECT_EQ(Err(Get(XAPIPath("?semester_id=0"))), "invalid semester_id");
  EXPECT_EQ(Err(Get(XAPIPath("?semester_id=x"))), "invalid semester_id");
  EXPECT_EQ(Get(XAPIPath(), teacher_).status, 403);
}

TEST_F(LearningLRS, SettingsSavedSealedAndReadBack) {
  EXPECT_EQ(
      Get("/api/v1/org/learning/lrs").body,
      R"({"enabled":false,"endpoint":"","has_auth":false,"last_push_at":"","statement_host":""})");

  HttpResult r =
      Put("/api/v1/org/learning/lrs", {{"enabled", true},
                                       {"endpoint", " https://lrs.example/xapi/statements "},
                                       {"auth", " Basic dXNlcjpwYXNz "},
                                       {"statement_host", kHost}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(
      r.body,
      std::string(
          R"({"enabled":true,"endpoint":"https://lrs.example/xapi/statements","has_auth":true,"statement_host":")") +
          kHost + "\"}");
  // The credential is kept sealed, never in the clear, and no reply shows it.
  const std::string stored = Config("learning_lrs_auth");
  EXPECT_EQ(stored.rfind("gcm1:", 0), 0u);
  EXPECT_EQ(stored.find("dXNlcjpwYXNz"), std::string::npos);
  HttpResult read = Get("/api/v1/org/learning/lrs", teacher_);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body.find("dXNlcjpwYXNz"), std::string::npos);
  EXPECT_EQ(read.Json()["has_auth"], true);

  // A blank credential keeps the stored one; a left-out host keeps the stored host; a left-out
  // enabled switches pushing off.
  for (const json& body : {json{{"endpoint", "https://lrs.example/x"}, {"auth", "   "}},
                           json{{"endpoint", "https://lrs.example/x"}}}) {
    r = Put("/api/v1/org/learning/lrs", body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(
        r.body,
        std::string(
            R"({"enabled":false,"endpoint":"https://lrs.example/x","has_auth":true,"statement_host":")") +
            kHost + "\"}");
    EXPECT_EQ(Config("learning_lrs_auth"), stored);
  }

  // How the stored switch reads.
  for (const auto& [value, enabled] : std::vector<std::pair<std::string, bool>>{
           {"TRUE", true}, {" true ", true}, {"yes", false}, {"1", false}}) {
    Db().Exec("UPDATE system_config SET value = $1 WHERE key = 'learning_lrs_enabled'", value);
    EXPECT_EQ(Get("/api/v1/org/learning/lrs").Json()["enabled"], enabled) << value;
  }
  // A credential that does not open under this server's secret counts as none.
  Db().Exec("UPDATE system_config SET value = 'Basic plain' WHERE key = 'learning_lrs_auth'");
  EXPECT_EQ(Get("/api/v1/org/learning/lrs").Json()["has_auth"], false);
}

TEST_F(LearningLRS, SettingsRefusals) {
  struct Case {
    json body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {{{"statement_host", "evil.example/path"}}, 400, "invalid statement_host"},
      {{{"statement_host", "a b"}}, 400, "invalid statement_host"},
      {{{"statement_host", "host:80x"}}, 400, "invalid statement_host"},
      // No port above 65535 (or 0), no dotted digits that are no IPv4 address, no empty label.
      {{{"statement_host", "lrs.example:65536"}}, 400, "invalid statement_host"},
      {{{"statement_host", "lrs.example:0"}}, 400, "invalid statement_host"},
      {{{"statement_host", "1.2.3.4.5"}}, 400, "invalid statement_host"},
      {{{"statement_host", "256.1.1.1"}}, 400, "invalid statement_host"},
      {{{"statement_host", "1.2.3"}}, 400, "invalid statement_host"},
      {{{"statement_host", "a..b"}}, 400, "invalid statement_host"},
      {{{"statement_host", "x."}}, 400, "invalid statement_host"},
      {{{"statement_host", "a.-b.example"}}, 400, "invalid statement_host"},
      {{{"enabled", "yes"}}, 400, ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Put("/api/v1/org/learning/lrs", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(Err(r), c.error) << c.body.dump();
    }
    EXPECT_FALSE(Err(r).empty());
  }
  EXPECT_EQ(Config("learning_lrs_enabled"), "<none>");  // nothing written
  EXPECT_EQ(Put("/api/v1/org/learning/lrs", {{"enabled", true}}, teacher_).status, 403);
  // A host with a port is a host, and so is an IPv4 address.
  for (const char* host : {"lrs.local:8443", "10.0.0.7:65535", "school-1.example"}) {
    EXPECT_EQ(Put("/api/v1/org/learning/lrs", {{"statement_host", host}}).Json()["statement_host"],
              host);
  }
}

TEST_F(LearningLRS, PushNowSendsTheStatementsWithTheCredential) {
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z", {.score = 90});
  Evidence(bo_, "practice", "2026-03-01T08:30:00Z");
  struct Case {
    std::string auth;
    std::string header;
  };
  const Case cases[] = {{"dXNlcjpwYXNz", "Basic dXNlcjpwYXNz"}, {"Bearer tok en", "Bearer tok en"}};
  for (const Case& c : cases) {
    FakeLRS lrs;  // a store of its own: it has taken nothing yet
    Link(lrs, c.auth);
    HttpResult r = Post(PushPath("&async=0"), json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"pushed":2,"queued":false})");
    const auto requests = lrs.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const FakeLRS::Request& got = requests.back();
    EXPECT_EQ(got.authorization, c.header);
    EXPECT_EQ(got.xapi_version, "1.0.3");
    EXPECT_EQ(got.content_type, "application/json");
    // The export's statements, oldest first.
    ojson exported = ojson::parse(Get(XAPIPath()).body)["statements"];
    std::reverse(exported.begin(), exported.end());
    EXPECT_EQ(got.body, exported.dump());
    // Taken: pushed again, nothing goes.
    r = Post(PushPath("&async=0"), json::object());
    EXPECT_EQ(r.body, R"({"ok":true,"pushed":0,"queued":false})");
    EXPECT_EQ(lrs.Requests().size(), 1u);
  }
  const std::string last = Get("/api/v1/org/learning/lrs").Json()["last_push_at"];
  ASSERT_TRUE(text::TryParseRFC3339(last).has_value()) << last;
  EXPECT_EQ(last.back(), 'Z');
}

TEST_F(LearningLRS, PushNowFailures) {
  FakeLRS lrs;
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z");
  // Disabled, or enabled without an endpoint: nothing is sent.
  EXPECT_EQ(Err(Post(PushPath("&async=0"), json::object())), "LRS 未启用或未配置 endpoint");
  Put("/api/v1/org/learning/lrs", {{"enabled", true}, {"statement_host", kHost}});
  EXPECT_EQ(Err(Post(PushPath("&async=0"), json::object())), "LRS 未启用或未配置 endpoint");

  Link(lrs, "");
  lrs.Script(500, "  " + std::string(2100, 'e') + std::string(2900, 'x'));
  HttpResult r = Post(PushPath("&async=0"), json::object());
  EXPECT_EQ(r.status, 400);
  // The client reads the status only; the store's own words go to the log, at most 2 KiB.
  EXPECT_EQ(r.body, R"({"error":"LRS 返回 500"})");
  const json logged = LastLogEntry("learning lrs refused the push");
  EXPECT_EQ(logged["status"], 500);
  EXPECT_EQ(logged["org_class_id"], klass_);
  EXPECT_EQ(logged["body"], std::string(2046, 'e'));
  EXPECT_EQ(lrs.Requests().at(0).authorization, "");  // no credential stored
  EXPECT_EQ(Config("learning_lrs_last_push_at"), "<none>");

  // A class without statements sends nothing and keeps the last push time.
  r = Post("/api/v1/org/learning/xapi/push?async=0&org_class_id=" + std::to_string(other_class_),
           json::object());
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":0,"queued":false})");
  EXPECT_EQ(lrs.Requests().size(), 1u);
  EXPECT_EQ(Config("learning_lrs_last_push_at"), "<none>");

  // Only web addresses are posted to.
  for (const char* endpoint :
       {"file:///tmp/lrs-statements", "gopher://127.0.0.1/x", "lrs.example"}) {
    Put("/api/v1/org/learning/lrs", {{"enabled", true}, {"endpoint", endpoint}});
    EXPECT_EQ(Err(Post(PushPath("&async=0"), json::object())),
              "unsupported LRS endpoint: http or https only")
        << endpoint;
  }

  // An LRS that cannot be reached: the transport's error.
  Put("/api/v1/org/learning/lrs", {{"enabled", true}, {"endpoint", "http://127.0.0.1:1/x"}});
  r = Post(PushPath("&async=0"), json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_FALSE(Err(r).empty());

  // The statement host cleared: statements cannot be named.
  Put("/api/v1/org/learning/lrs",
      {{"enabled", true}, {"endpoint", lrs.Endpoint()}, {"statement_host", ""}});
  EXPECT_EQ(Err(Post(PushPath("&async=0"), json::object())), "xapi statement host not configured");
}

TEST_F(LearningLRS, PushQueryRefusals) {
  struct Case {
    std::string query;
    const char* error;
  };
  const Case cases[] = {{"", "org_class_id required"},
                        {"?org_class_id=abc", "org_class_id required"},
                        {"?org_class_id=0", "org_class_id required"},
                        {"?org_class_id=3&semester_id=0", "invalid semester_id"},
                        {"?org_class_id=3&semester_id=x&async=0", "invalid semester_id"}};
  for (const Case& c : cases) {
    HttpResult r = Post("/api/v1/org/learning/xapi/push" + c.query, json::object());
    EXPECT_EQ(r.status, 400) << c.query;
    EXPECT_EQ(Err(r), c.error) << c.query;
  }
  EXPECT_EQ(Post(PushPath(""), json::object(), teacher_).status, 403);
  EXPECT_EQ(Get("/api/v1/org/learning/lrs/outbox").body, R"({"items":[]})");
}

TEST_F(LearningLRS, QueuedPushIsAnOutboxRowRunByTheHandBack) {
  FakeLRS lrs;
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z", {.semester_id = 7});
  const int64_t practice = Evidence(ann_, "practice", "2026-03-01T08:30:00Z", {.semester_id = 8});
  const int64_t other = Evidence(bo_, "other", "2026-03-01T07:30:00Z", {.semester_id = 8});
  // Queued whatever the link says: `async` absent or anything but "0". A class has one queued
  // push: asked again the same, it stays; asked otherwise, it pushes the whole class.
  const std::string k = std::to_string(klass_);
  struct Ask {
    std::string query;
    std::string payload;
  };
  const Ask asks[] = {
      {"&semester_id=7&limit=5", R"({"org_class_id":)" + k + R"(,"limit":5,"semester_id":7})"},
      {"&semester_id=7&limit=5&async=false",
       R"({"org_class_id":)" + k + R"(,"limit":5,"semester_id":7})"},
      {"&async=1", R"({"org_class_id":)" + k + R"(,"limit":0})"},
      {"&semester_id=7", R"({"org_class_id":)" + k + R"(,"limit":0})"},
  };
  for (const Ask& a : asks) {
    HttpResult r = Post(PushPath(a.query), json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"queued":true})");
    const ojson items = ojson::parse(Get("/api/v1/org/learning/lrs/outbox").body)["items"];
    ASSERT_EQ(items.size(), 1u) << a.query;
    EXPECT_EQ(items[0]["payload_json"].dump(), a.payload) << a.query;
  }
  // Another class's push is a row of its own.
  ASSERT_EQ(Post("/api/v1/org/learning/xapi/push?org_class_id=" + std::to_string(other_class_),
                 json::object())
                .status,
            200);
  HttpResult list = Get("/api/v1/org/learning/lrs/outbox");
  ASSERT_EQ(list.status, 200);
  const ojson items = ojson::parse(list.body)["items"];
  ASSERT_EQ(items.size(), 2u);
  const ojson& first = items[1];  // newest first
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "event_type", "payload_json", "status",
                                            "retry_count", "next_retry_at", "created_at"}));
  EXPECT_EQ(first["event_type"], "learning.xapi.push");
  EXPECT_EQ(first["status"], "pending");
  EXPECT_EQ(first["retry_count"], 0);
  EXPECT_GT(items[0]["id"].get<int64_t>(), items[1]["id"].get<int64_t>());

  // The worker hands the decoded payload back; numbers may come as reals. Each run sends what
  // the store has not taken, oldest first.
  learninglrs::Service service(Store(), Srv().JwtSecret());
  const json semester7 = {{"org_class_id", klass_}, {"limit", 5}, {"semester_id", 7}};
  EXPECT_THROW(service.ProcessLearningXAPIOutbox(semester7),
               learninglrs::LRSPushFailed);  // the link is off: the row would be retried
  Link(lrs, "dXNlcjpwYXNz");
  service.ProcessLearningXAPIOutbox(semester7);
  ASSERT_EQ(lrs.Requests().size(), 1u);
  EXPECT_EQ(lrs.Requests()[0].authorization, "Basic dXNlcjpwYXNz");
  const json sent = json::parse(lrs.Requests()[0].body);
  ASSERT_EQ(sent.size(), 1u);  // semester 7 only
  EXPECT_EQ(sent[0]["verb"]["id"], "http://adlnet.gov/expapi/verbs/scored");

  const std::string evidence_key = std::string("https://") + kHost + "/xapi/evidence_id";
  struct Case {
    json payload;
    int64_t evidence;  // the one statement sent
  };
  const Case cases[] = {
      {{{"org_class_id", static_cast<double>(klass_)}, {"limit", 1.0}}, other},
      {{{"org_class_id", klass_}, {"semester_id", "8"}}, practice},  // not a number: none
  };
  for (const Case& c : cases) {
    const size_t before = lrs.Requests().size();
    service.ProcessLearningXAPIOutbox(c.payload);
    ASSERT_EQ(lrs.Requests().size(), before + 1) << c.payload.dump();
    const json body = json::parse(lrs.Requests().back().body);
    ASSERT_EQ(body.size(), 1u) << c.payload.dump();
    EXPECT_EQ(body[0]["context"]["extensions"][evidence_key], c.evidence) << c.payload.dump();
  }
  // All taken, or no class: nothing to send, no request.
  const size_t before = lrs.Requests().size();
  service.ProcessLearningXAPIOutbox(
      json{{"org_class_id", klass_}, {"limit", 0}, {"semester_id", 0}});
  service.ProcessLearningXAPIOutbox(json{{"org_class_id", "x"}});
  service.ProcessLearningXAPIOutbox(json::array());
  EXPECT_EQ(lrs.Requests().size(), before);
  EXPECT_EQ(lrs.Active().size(), 3u);
}

TEST_F(LearningLRS, OutboxListsThirtyNewestAndRearmsFailedPending) {
  // One queued push per class: 35 classes.
  for (int i = 0; i < 35; ++i) {
    repository::EnqueueLearningXAPIPush(Store(), 1000 + i, std::nullopt, i);
  }
  repository::EnqueueSyncOutbox(Store(), "session.finished", R"({"session_id":1})");
  json items = Get("/api/v1/org/learning/lrs/outbox").Json()["items"];
  ASSERT_EQ(items.size(), 30u);
  EXPECT_EQ(items[0]["payload_json"]["limit"], 34);
  EXPECT_EQ(items[29]["payload_json"]["limit"], 5);

  // What the outbox worker leaves on rows: a failed pending row due later, a failed row being
  // processed, a done one, a pending one without an error, and another event type's failure.
  const int64_t failed = items[0]["id"], processing = items[1]["id"], done = items[2]["id"],
                fresh = items[3]["id"];
  Db().Exec(
      "UPDATE sync_outbox SET last_error = 'LRS 返回 500: x', retry_count = 3,"
      " next_retry_at = now() + interval '1 hour', status = CASE id WHEN $2 THEN"
      " 'processing' WHEN $3 THEN 'done' ELSE 'pending' END"
      " WHERE id IN ($1, $2, $3) OR event_type = 'session.finished'",
      failed, processing, done);
  HttpResult r = Post("/api/v1/org/learning/lrs/outbox/retry", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"retried":1})");
  pg::Result rows = Db().Query(
      "SELECT id, next_retry_at <= now(), retry_count FROM sync_outbox WHERE id IN ($1, $2, $3,"
      " $4) OR event_type = 'session.finished' ORDER BY id DESC",
      failed, processing, done, fresh);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1][0].as<int64_t>(), failed);
  EXPECT_TRUE(rows[1][1].as<bool>());      // due now
  EXPECT_EQ(rows[1][2].as<int64_t>(), 3);  // retries kept
  EXPECT_FALSE(rows[2][1].as<bool>());     // processing untouched
  EXPECT_FALSE(rows[3][1].as<bool>());     // done untouched
  EXPECT_FALSE(rows[0][1].as<bool>());     // another event type untouched
  json after = Get("/api/v1/org/learning/lrs/outbox").Json()["items"];
  EXPECT_EQ(after[0]["last_error"], "LRS 返回 500: x");
  EXPECT_FALSE(after[3].contains("last_error"));
  EXPECT_EQ(Post("/api/v1/org/learning/lrs/outbox/retry", json::object(), teacher_).status, 403);
}

// A credential saved for one server never goes to another: moving the endpoint's scheme, host or
// port without a new credential clears it; another path on the same server keeps it.
TEST_F(LearningLRS, MovingTheEndpointToAnotherServerClearsTheCredential) {
  const std::string from = "https://lrs.example/xapi/statements";
  struct Case {
    std::string endpoint;
    std::string auth;
    bool has_auth;
  };
  const Case cases[] = {
      {"https://LRS.example:443/v2/statements?x=1", "", true},  // the same server
      {" https://lrs.example/xapi/statements ", "  ", true},
      {"http://lrs.example/xapi/statements", "", false},        // another scheme
      {"https://lrs2.example/xapi/statements", "", false},      // another host
      {"https://lrs.example:8443/xapi/statements", "", false},  // another port
      {"https://lrs.example@evil.example/xapi/statements", "", false},
      {"", "", false},
      {"https://lrs2.example/xapi/statements", "Bearer new", true},  // a new one comes with it
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Put("/api/v1/org/learning/lrs",
                  {{"enabled", true}, {"endpoint", from}, {"auth", "dXNlcjpwYXNz"}})
                  .status,
              200);
    HttpResult r = Put("/api/v1/org/learning/lrs",
                       {{"enabled", true}, {"endpoint", c.endpoint}, {"auth", c.auth}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["has_auth"], c.has_auth) << c.endpoint;
    EXPECT_EQ(Get("/api/v1/org/learning/lrs").Json()["has_auth"], c.has_auth) << c.endpoint;
  }

  // Over the wire: the first store's credential never reaches the second.
  FakeLRS first, second;
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z");
  Link(first, "dXNlcjpwYXNz");
  ASSERT_EQ(Post(PushPath("&async=0"), json::object()).status, 200);
  EXPECT_EQ(first.Requests().at(0).authorization, "Basic dXNlcjpwYXNz");
  Link(second, "");
  HttpResult r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(second.Requests().size(), 1u);
  EXPECT_EQ(second.Requests()[0].authorization, "");
}

// What a real record store takes. The fake refuses a batch with one statement that fails the
// xAPI validation, as a real store does; every row of a class passes, a score that older servers
// stored off the scale leaves no result, taken rows are not sent again, and a rebound row is a new
// statement, sent after the voiding of the one stored, instead of other content under its ID.
TEST_F(LearningLRS, PushedStatementsAreTakenByAValidatingStore) {
  FakeLRS lrs;
  const std::string base = std::string("https://") + kHost;
  const json old_form = {
      {"id", base + "/xapi/statements/1"},
      {"actor",
       {{"name", "安"},
        {"mbox", std::string("mailto:student-S001@") + kHost},
        {"account", {{"name", "S001"}, {"homePage", base + "/org-student"}}}}},
      {"verb", {{"id", "http://adlnet.gov/expapi/verbs/scored"}}},
      {"object", {{"id", base + "/xapi/evidence/1"}, {"objectType", "Activity"}}},
      {"result", {{"score", {{"raw", 120}, {"max", 100}}}}}};
  const httpclient::Response refused =
      httpclient::PostJSON(lrs.Endpoint(), json::array({old_form}),
                           {{"X-Experience-API-Version", "1.0.3"}}, std::chrono::seconds(15));
  EXPECT_EQ(refused.status, 400);
  const std::string why = json::parse(refused.body, nullptr, false).dump();
  for (const char* warning :
       {"statement.actor: IfiCountWarning", "RawMoreThanMaxWarning", "statement.id: TypeWarning"}) {
    EXPECT_NE(why.find(warning), std::string::npos) << why;
  }
  EXPECT_TRUE(lrs.Statements().empty());

  // Every evidence type; nodes, semesters and scores or none; both ends of the scale; a blank
  // student number; and two scores off the scale that older servers stored.
  Db().Exec("UPDATE org_students SET student_no = '' WHERE id = $1", bo_);
  int minute = 10;
  const auto at = [&] { return "2026-03-01T08:" + std::to_string(minute++) + ":00Z"; };
  for (const char* type :
       {"teacher_note", "manual_score", "experiment", "quiz", "practice", "other"}) {
    Evidence(ann_, type, at());
  }
  Evidence(bo_, "quiz", at(), {.node_type = "section", .node_id = 3, .score = 0});
  Evidence(ann_, "manual_score", at(), {.node_type = "knowledge_point", .score = 100});
  Evidence(ann_, "quiz", at(),
           {.semester_id = 7, .node_type = "knowledge_point", .node_id = 9, .score = 87.5});
  const int64_t low = Evidence(ann_, "quiz", at()), high = Evidence(bo_, "quiz", at());
  Db().Exec(
      "UPDATE learning_evidence_events SET score = CASE id WHEN $1 THEN -5 ELSE 1e12 END"
      " WHERE id IN ($1, $2)",
      low, high);
  Link(lrs, "dXNlcjpwYXNz");
  HttpResult r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":11,"queued":false})");
  const std::vector<json> stored = lrs.Statements();
  ASSERT_EQ(stored.size(), 11u);
  int results = 0;
  for (const json& st : stored) {
    const std::string id = st["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '5') << id;                    // name-based
    EXPECT_EQ(st["actor"].size(), 2u) << st.dump();  // its name and one identifier
    EXPECT_EQ(st["actor"]["account"]["homePage"], base);
    const int64_t evidence = st["context"]["extensions"][base + "/xapi/evidence_id"];
    if (evidence == low || evidence == high) {
      EXPECT_FALSE(st.contains("result")) << st.dump();
    }
    if (!st.contains("result")) continue;
    ++results;
    const json& score = st["result"]["score"];
    EXPECT_EQ(score["min"], 0);
    EXPECT_EQ(score["max"], 100);
    EXPECT_GE(score["raw"].get<double>(), 0);
    EXPECT_LE(score["raw"].get<double>(), 100);
  }
  EXPECT_EQ(results, 3);
  // Taken: the same rows again send nothing.
  r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":0,"queued":false})");
  EXPECT_EQ(lrs.Requests().size(), 2u);

  // A rebound row: the statement stored before is voided, then the row goes under its new ID.
  const LearningRows rows = SeedLearningRows(Db(), 1);
  repository::LearningEvidenceInput in{.org_class_id = rows.klass,
                                       .org_student_id = rows.students[0],
                                       .textbook_id = rows.textbook,
                                       .node_type = "section",
                                       .node_id = rows.sections[0],
                                       .evidence_type = "experiment",
                                       .score = 60};
  const int64_t line = repository::CreateLearningEvidence(Store(), in).id;
  const std::string push_rows =
      "/api/v1/org/learning/xapi/push?async=0&org_class_id=" + std::to_string(rows.klass);
  ASSERT_EQ(Post(push_rows, json::object()).status, 200);
  const std::string before = IDsByEvidence(lrs.Active()).at(line);
  r = Post("/api/v1/org/classes/" + std::to_string(rows.klass) + "/learning-evidence/" +
               std::to_string(line) + "/rebind",
           {{"node_type", "section"}, {"node_id", rows.sections[1]}});
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(push_rows, json::object());
  ASSERT_EQ(r.status, 200) << r.body;  // the line and the rebinding's own line
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":2,"queued":false})");
  const json body = json::parse(lrs.Requests().back().body);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0]["verb"]["id"], "http://adlnet.gov/expapi/verbs/voided");
  EXPECT_EQ(body[0]["object"], json({{"objectType", "StatementRef"}, {"id", before}}));
  EXPECT_EQ(body[1]["object"]["id"],
            base + "/xapi/node/section/" + std::to_string(rows.sections[1]));
  EXPECT_EQ(lrs.Voided(), std::vector<std::string>{before});
  const std::map<int64_t, std::string> held = IDsByEvidence(lrs.Active());
  EXPECT_EQ(held.size(), 13u);  // the 11, the line and the rebinding's line, one each
  EXPECT_NE(held.at(line), before);
  const std::vector<FakeLRS::Reply> replies = lrs.Replies();
  ASSERT_EQ(replies.size(), 4u);  // the refused batch above, then three pushes taken
  for (size_t i = 1; i < replies.size(); ++i) EXPECT_EQ(replies[i].status, 200) << replies[i].body;
}

// A statement that changes after the store took it: the store holds every statement under its
// ID for good and refuses other content under it (409), so the changed statement goes under a
// new ID, after a statement voiding the one taken. A renumbered student changes nothing the
// store holds; one renamed back is sent again under an ID the store has not voided.
TEST_F(LearningLRS, AChangedStatementIsSentUnderANewIDAfterTheOldOneIsVoided) {
  FakeLRS lrs;
  Link(lrs, "");
  const int64_t quiz = Evidence(ann_, "quiz", "2026-03-02T08:30:00Z", {.score = 80});
  const int64_t note = Evidence(bo_, "teacher_note", "2026-03-02T09:30:00Z");
  HttpResult r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":2,"queued":false})");
  const std::string first = IDsByEvidence(lrs.Active()).at(quiz);

  // Renamed: voided, then sent again with the new name.
  ASSERT_EQ(Rename(ann_, "S001", "安然").status, 200);
  r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":1,"queued":false})");
  json body = json::parse(lrs.Requests().back().body);
  ASSERT_EQ(body.size(), 2u) << body.dump();
  EXPECT_EQ(body[0]["verb"]["id"], "http://adlnet.gov/expapi/verbs/voided");
  EXPECT_EQ(body[0]["object"], json({{"objectType", "StatementRef"}, {"id", first}}));
  EXPECT_EQ(body[1]["actor"]["name"], "安然");
  std::vector<json> active = lrs.Active();
  ASSERT_EQ(active.size(), 2u);
  std::map<int64_t, std::string> held = IDsByEvidence(active);
  const std::string renamed = held.at(quiz);
  EXPECT_NE(renamed, first);
  EXPECT_EQ(lrs.Voided(), std::vector<std::string>{first});

  // Renumbered: the number is in no statement; nothing goes.
  const size_t requests = lrs.Requests().size();
  ASSERT_EQ(Rename(bo_, "S099", "博").status, 200);
  r = Post(PushPath("&async=0"), json::object());
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":0,"queued":false})");
  EXPECT_EQ(lrs.Requests().size(), requests);

  // Renamed back: the first content, under an ID the store has not voided.
  ASSERT_EQ(Rename(ann_, "S001", "安").status, 200);
  r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":1,"queued":false})");
  active = lrs.Active();
  ASSERT_EQ(active.size(), 2u);
  held = IDsByEvidence(active);
  EXPECT_EQ(held.count(note), 1u);
  const std::vector<std::string> voided = lrs.Voided();
  EXPECT_EQ(voided, (std::vector<std::string>{first, renamed}));
  EXPECT_EQ(std::count(voided.begin(), voided.end(), held.at(quiz)), 0);
  for (const json& st : active) {
    if (st["id"] == held.at(quiz)) {
      EXPECT_EQ(st["actor"]["name"], "安");
    }
  }
  for (const FakeLRS::Reply& reply : lrs.Replies()) EXPECT_EQ(reply.status, 200) << reply.body;

  // The queued push of the class runs the same way.
  ASSERT_EQ(Rename(ann_, "S001", "安安").status, 200);
  learninglrs::Service(Store(), Srv().JwtSecret())
      .ProcessLearningXAPIOutbox(json{{"org_class_id", klass_}, {"limit", 0}});
  EXPECT_EQ(lrs.Replies().back().status, 200) << lrs.Replies().back().body;
  EXPECT_EQ(lrs.Active().size(), 2u);
  EXPECT_EQ(lrs.Voided().size(), 3u);
}

// The actor is the student's own record on this node, never the student number: two students of
// two classes with one number are two people at the store.
TEST_F(LearningLRS, TheActorIsTheStudentsRecordNotTheNumber) {
  FakeLRS lrs;
  Link(lrs, "");
  const int64_t twin =
      repository::CreateOrgStudent(Store(), other_class_, "S001", "安", "", "", "", "").id;
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z");
  repository::CreateLearningEvidence(Store(),
                                     {.org_class_id = other_class_,
                                      .org_student_id = twin,
                                      .evidence_type = "quiz",
                                      .occurred_at = text::ParseRFC3339("2026-03-02T08:30:00Z")});
  const std::string base = std::string("https://") + kHost;
  for (const auto& [klass, student] : {std::pair{klass_, ann_}, std::pair{other_class_, twin}}) {
    const std::string id = std::to_string(klass);
    const json statements =
        Get("/api/v1/org/classes/" + id + "/learning-xapi").Json()["statements"];
    ASSERT_EQ(statements.size(), 1u);
    EXPECT_EQ(statements[0]["actor"],
              json({{"name", "安"},
                    {"account", {{"name", std::to_string(student)}, {"homePage", base}}}}));
    EXPECT_EQ(statements[0]["actor"].dump().find("S001"), std::string::npos);
    ASSERT_EQ(
        Post("/api/v1/org/learning/xapi/push?async=0&org_class_id=" + id, json::object()).status,
        200);
  }
  const std::vector<json> active = lrs.Active();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_NE(active[0]["actor"], active[1]["actor"]);
}

// New evidence queues one push of its class, however many lines come before it runs; the push
// sends every statement the store has not taken, oldest first, 50 a request.
TEST_F(LearningLRS, EvidenceQueuesOnePushThatSendsEveryUnsentStatementOldestFirst) {
  FakeLRS lrs;
  Link(lrs, "");
  std::vector<int64_t> lines;
  const auto write = [&](int64_t student, int i) {
    HttpResult r =
        Post("/api/v1/org/classes/" + std::to_string(klass_) + "/students/" +
                 std::to_string(student) + "/learning-evidence",
             {{"evidence_type", "practice"}, {"title", "第" + std::to_string(i) + "条"}});
    ASSERT_EQ(r.status, 200) << r.body;
    lines.push_back(r.Json()["id"]);
  };
  for (int i = 0; i < 60; ++i) write(i % 2 == 0 ? ann_ : bo_, i);
  const std::string whole = R"({"org_class_id":)" + std::to_string(klass_) + R"(,"limit":0})";
  ojson items = ojson::parse(Get("/api/v1/org/learning/lrs/outbox").body)["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["status"], "pending");
  EXPECT_EQ(items[0]["payload_json"].dump(), whole);

  // What the worker runs: the 60, oldest first, 50 and 10.
  learninglrs::Service service(Store(), Srv().JwtSecret());
  const auto run = [&] { service.ProcessLearningXAPIOutbox(json::parse(whole)); };
  run();
  const std::string evidence_key = std::string("https://") + kHost + "/xapi/evidence_id";
  const auto sent = [&](size_t from) {
    std::vector<std::vector<int64_t>> out;
    const std::vector<FakeLRS::Request> requests = lrs.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      out.emplace_back();
      for (const json& st : json::parse(requests[i].body)) {
        out.back().push_back(st["context"]["extensions"][evidence_key]);
      }
    }
    return out;
  };
  EXPECT_EQ(sent(0), (std::vector<std::vector<int64_t>>{
                         std::vector<int64_t>(lines.begin(), lines.begin() + 50),
                         std::vector<int64_t>(lines.begin() + 50, lines.end())}));
  EXPECT_EQ(lrs.Active().size(), 60u);

  // The row done, one more line queues the next push; an ask for a semester meanwhile finds it
  // and widens nothing it does not cover. It sends only the new line.
  Db().Exec("UPDATE sync_outbox SET status = 'done'");
  write(ann_, 60);
  ASSERT_EQ(Post(PushPath("&semester_id=7&limit=5"), json::object()).status, 200);
  items = ojson::parse(Get("/api/v1/org/learning/lrs/outbox").body)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["status"], "pending");
  EXPECT_EQ(items[0]["payload_json"].dump(), whole);
  run();
  EXPECT_EQ(sent(2), (std::vector<std::vector<int64_t>>{{lines.back()}}));
  run();
  EXPECT_EQ(lrs.Requests().size(), 3u);
  EXPECT_EQ(lrs.Statements().size(), 61u);  // each once
}

}  // namespace
}  // namespace orvella::testing
