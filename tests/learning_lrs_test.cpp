// The learning record store link over HTTP: the xAPI download of a class, the LRS settings with
// the credential kept sealed and never shown, the push of a class now (to the fake LRS) or queued
// in the outbox, the queued pushes listed and re-armed, and the hand-back the outbox worker calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/learninglrs/lrs.h"
#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/org.h"
#include "internal/repository/roster/semesters.h"
#include "internal/repository/syncoutbox/sync_outbox.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "platform/httpclient/httpclient.h"
#include "tests/fakes/lrs.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr const char* kHost = "lrs.school.example";

class LearningLRS : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows({"sync_outbox", "learning_evidence_events", "org_students", "org_classes",
                "majors", "colleges", "school_semesters"});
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

  static void SetHost() { Db().Exec("INSERT INTO system_config (key, value) VALUES ('learning_xapi_host', $1)", std::string(kHost)); }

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

  // The name-based UUID a statement of the evidence row at that version carries.
  static std::string StatementID(int64_t evidence, int64_t version) {
    return crypto::Uuid5(crypto::kUuidNamespaceURL, std::string("https://") + kHost +
                                                        "/xapi/statements/" +
                                                        std::to_string(evidence) + "/" +
                                                        std::to_string(version));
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
      {"id", StatementID(quiz, 1)},
      {"actor", {{"name", "安"}, {"account", {{"name", "S001"}, {"homePage", base}}}}},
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
  EXPECT_EQ(statements[0].dump(), want.dump());

  // A node type without a node ID names the evidence; no score, no result.
  EXPECT_EQ(statements[1]["object"]["id"], base + "/xapi/evidence/" + std::to_string(half));
  EXPECT_EQ(statements[1]["verb"]["id"], "http://adlnet.gov/expapi/verbs/completed");
  EXPECT_FALSE(statements[1].contains("result"));
  EXPECT_EQ(statements[1]["context"]["extensions"][base + "/xapi/node_type"], "knowledge_point");
  EXPECT_TRUE(statements[1]["context"]["extensions"][base + "/xapi/node_id"].is_null());
  EXPECT_EQ(statements[2]["id"], StatementID(practice, 1));
  EXPECT_EQ(statements[2]["verb"]["id"], "http://adlnet.gov/expapi/verbs/experienced");

  // The same evidence exported again keeps its statement IDs.
  EXPECT_EQ(ojson::parse(Get(XAPIPath()).body)["statements"][0]["id"], want["id"]);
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
    // A blank number names the student by the record.
    EXPECT_EQ(statements[i]["actor"]["account"]["name"], "student-" + std::to_string(bo_));
    EXPECT_FALSE(statements[i]["actor"].contains("mbox"));
  }
}

TEST_F(LearningLRS, ExportLimitsAndSemesters) {
  SetHost();
  // 205 lines in one statement rather than 205 calls of the evidence store.
  Db().Exec("INSERT INTO learning_evidence_events (org_class_id, org_student_id, evidence_type,"
            " occurred_at) SELECT $1, $2, 'practice', now() - g * interval '1 minute'"
            " FROM generate_series(1, 205) g",
            klass_, ann_);
  struct Case {
    const char* query;
    size_t count;
  };
  for (const Case& c : {Case{"", 200}, Case{"?limit=0", 200}, Case{"?limit=-5", 200},
                        Case{"?limit=1001", 200}, Case{"?limit=abc", 200},
                        Case{"?limit=1000", 205}, Case{"?limit=3", 3}}) {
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
      out.push_back(s["context"]["extensions"][std::string("https://") + kHost +
                                               "/xapi/evidence_id"]
                        .dump());
    }
    return out;
  };
  const auto id = [](int64_t v) { return std::to_string(v); };
  EXPECT_EQ(ids(""), (std::vector<std::string>{id(sem8), id(sem7), id(none)}));
  EXPECT_EQ(ids("?semester_id=70007"), (std::vector<std::string>{id(sem7), id(none)}));
  const int64_t current =
      repository::CreateSchoolSemester(Store(), "2026 春", text::ParseRFC3339("2026-02-01T00:00:00Z"),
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
  EXPECT_EQ(Get("/api/v1/org/learning/lrs").body,
            R"({"enabled":false,"endpoint":"","has_auth":false,"last_push_at":"","statement_host":""})");

  HttpResult r = Put("/api/v1/org/learning/lrs", {{"enabled", true},
                                                  {"endpoint", " https://lrs.example/xapi/statements "},
                                                  {"auth", " Basic dXNlcjpwYXNz "},
                                                  {"statement_host", kHost}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, std::string(R"({"enabled":true,"endpoint":"https://lrs.example/xapi/statements","has_auth":true,"statement_host":")") + kHost + "\"}");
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
    EXPECT_EQ(r.body, std::string(R"({"enabled":false,"endpoint":"https://lrs.example/x","has_auth":true,"statement_host":")") + kHost + "\"}");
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
      {{{"enabled", "yes"}}, 400, ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Put("/api/v1/org/learning/lrs", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    if (!c.error.empty()) EXPECT_EQ(Err(r), c.error) << c.body.dump();
    EXPECT_FALSE(Err(r).empty());
  }
  EXPECT_EQ(Config("learning_lrs_enabled"), "<none>");  // nothing written
  EXPECT_EQ(Put("/api/v1/org/learning/lrs", {{"enabled", true}}, teacher_).status, 403);
  // A host with a port is a host.
  EXPECT_EQ(Put("/api/v1/org/learning/lrs", {{"statement_host", "lrs.local:8443"}}).Json()["statement_host"],
            "lrs.local:8443");
}

TEST_F(LearningLRS, PushNowSendsTheStatementsWithTheCredential) {
  FakeLRS lrs;
  Evidence(ann_, "quiz", "2026-03-02T08:30:00Z", {.score = 90});
  Evidence(bo_, "practice", "2026-03-01T08:30:00Z");
  struct Case {
    std::string auth;
    std::string header;
  };
  const Case cases[] = {{"dXNlcjpwYXNz", "Basic dXNlcjpwYXNz"},
                        {"Bearer tok en", "Bearer tok en"}};
  size_t sent = 0;
  for (const Case& c : cases) {
    Link(lrs, c.auth);
    HttpResult r = Post(PushPath("&async=0"), json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"pushed":2,"queued":false})");
    const auto requests = lrs.Requests();
    ASSERT_EQ(requests.size(), ++sent);
    const FakeLRS::Request& got = requests.back();
    EXPECT_EQ(got.authorization, c.header);
    EXPECT_EQ(got.xapi_version, "1.0.3");
    EXPECT_EQ(got.content_type, "application/json");
    EXPECT_EQ(got.body, ojson::parse(Get(XAPIPath()).body)["statements"].dump());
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
  for (const char* endpoint : {"file:///tmp/lrs-statements", "gopher://127.0.0.1/x", "lrs.example"}) {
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
  Put("/api/v1/org/learning/lrs", {{"enabled", true}, {"endpoint", lrs.Endpoint()}, {"statement_host", ""}});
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
  Evidence(ann_, "practice", "2026-03-01T08:30:00Z", {.semester_id = 8});
  // Queued whatever the link says: `async` absent or anything but "0".
  for (const std::string q : {"&semester_id=7&limit=5", "&async=false", "&async=1"}) {
    HttpResult r = Post(PushPath(q), json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true,"queued":true})");
  }
  HttpResult list = Get("/api/v1/org/learning/lrs/outbox");
  ASSERT_EQ(list.status, 200);
  const ojson items = ojson::parse(list.body)["items"];
  ASSERT_EQ(items.size(), 3u);
  const ojson& first = items[2];  // newest first
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "event_type", "payload_json", "status",
                                            "retry_count", "next_retry_at", "created_at"}));
  EXPECT_EQ(first["event_type"], "learning.xapi.push");
  EXPECT_EQ(first["payload_json"].dump(),
            R"({"org_class_id":)" + std::to_string(klass_) + R"(,"limit":5,"semester_id":7})");
  EXPECT_EQ(first["status"], "pending");
  EXPECT_EQ(first["retry_count"], 0);
  EXPECT_EQ(items[0]["payload_json"].dump(),
            R"({"org_class_id":)" + std::to_string(klass_) + R"(,"limit":0})");
  EXPECT_GT(items[0]["id"].get<int64_t>(), items[1]["id"].get<int64_t>());

  // The worker hands the decoded payload back; numbers may come as reals.
  learninglrs::Service service(Store(), Srv().JwtSecret());
  EXPECT_THROW(service.ProcessLearningXAPIOutbox(json::parse(first["payload_json"].dump())),
               learninglrs::LRSPushFailed);  // the link is off: the row would be retried
  Link(lrs, "dXNlcjpwYXNz");
  service.ProcessLearningXAPIOutbox(json::parse(first["payload_json"].dump()));
  ASSERT_EQ(lrs.Requests().size(), 1u);
  EXPECT_EQ(lrs.Requests()[0].authorization, "Basic dXNlcjpwYXNz");
  const json sent = json::parse(lrs.Requests()[0].body);
  ASSERT_EQ(sent.size(), 1u);  // semester 7 only
  EXPECT_EQ(sent[0]["verb"]["id"], "http://adlnet.gov/expapi/verbs/scored");

  struct Case {
    json payload;
    size_t statements;
  };
  const Case cases[] = {
      {{{"org_class_id", static_cast<double>(klass_)}, {"limit", 1.0}}, 1},
      {{{"org_class_id", klass_}, {"limit", 0}, {"semester_id", 0}}, 2},
      {{{"org_class_id", klass_}, {"semester_id", "8"}}, 2},
  };
  for (const Case& c : cases) {
    service.ProcessLearningXAPIOutbox(c.payload);
    EXPECT_EQ(json::parse(lrs.Requests().back().body).size(), c.statements) << c.payload.dump();
  }
  // No class: nothing to send, no request.
  const size_t before = lrs.Requests().size();
  service.ProcessLearningXAPIOutbox(json{{"org_class_id", "x"}});
  service.ProcessLearningXAPIOutbox(json::array());
  EXPECT_EQ(lrs.Requests().size(), before);
}

TEST_F(LearningLRS, OutboxListsThirtyNewestAndRearmsFailedPending) {
  for (int i = 0; i < 35; ++i) repository::EnqueueLearningXAPIPush(Store(), klass_, std::nullopt, i);
  repository::EnqueueSyncOutbox(Store(), "session.finished", R"({"session_id":1})");
  json items = Get("/api/v1/org/learning/lrs/outbox").Json()["items"];
  ASSERT_EQ(items.size(), 30u);
  EXPECT_EQ(items[0]["payload_json"]["limit"], 34);
  EXPECT_EQ(items[29]["payload_json"]["limit"], 5);

  // What the outbox worker leaves on rows: a failed pending row due later, a failed row being
  // processed, a done one, a pending one without an error, and another event type's failure.
  const int64_t failed = items[0]["id"], processing = items[1]["id"], done = items[2]["id"],
                fresh = items[3]["id"];
  Db().Exec("UPDATE sync_outbox SET last_error = 'LRS 返回 500: x', retry_count = 3,"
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
  EXPECT_TRUE(rows[1][1].as<bool>());          // due now
  EXPECT_EQ(rows[1][2].as<int64_t>(), 3);      // retries kept
  EXPECT_FALSE(rows[2][1].as<bool>());         // processing untouched
  EXPECT_FALSE(rows[3][1].as<bool>());         // done untouched
  EXPECT_FALSE(rows[0][1].as<bool>());         // another event type untouched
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
      {"http://lrs.example/xapi/statements", "", false},         // another scheme
      {"https://lrs2.example/xapi/statements", "", false},       // another host
      {"https://lrs.example:8443/xapi/statements", "", false},   // another port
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
// stored off the scale leaves no result, the same rows sent again are the same statements, and a
// rebound row is a new statement instead of other content under a stored ID.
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
  for (const char* warning : {"statement.actor: IfiCountWarning", "RawMoreThanMaxWarning",
                              "statement.id: TypeWarning"}) {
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
  Evidence(ann_, "quiz", at(), {.semester_id = 7, .node_type = "knowledge_point", .node_id = 9,
                                .score = 87.5});
  const int64_t low = Evidence(ann_, "quiz", at()), high = Evidence(bo_, "quiz", at());
  Db().Exec("UPDATE learning_evidence_events SET score = CASE id WHEN $1 THEN -5 ELSE 1e12 END"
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
    EXPECT_EQ(id[14], '5') << id;  // name-based
    EXPECT_EQ(st["actor"].size(), 2u) << st.dump();  // its name and one identifier
    EXPECT_EQ(st["actor"]["account"]["homePage"], base);
    const int64_t evidence = st["context"]["extensions"][base + "/xapi/evidence_id"];
    if (evidence == low || evidence == high) EXPECT_FALSE(st.contains("result")) << st.dump();
    if (!st.contains("result")) continue;
    ++results;
    const json& score = st["result"]["score"];
    EXPECT_EQ(score["min"], 0);
    EXPECT_EQ(score["max"], 100);
    EXPECT_GE(score["raw"].get<double>(), 0);
    EXPECT_LE(score["raw"].get<double>(), 100);
  }
  EXPECT_EQ(results, 3);
  // The same rows again: the same statements, nothing new stored and nothing in conflict.
  r = Post(PushPath("&async=0"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(lrs.Statements().size(), 11u);

  // A rebound row is sent under a new ID beside the one stored before.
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
  r = Post("/api/v1/org/classes/" + std::to_string(rows.klass) + "/learning-evidence/" +
               std::to_string(line) + "/rebind",
           {{"node_type", "section"}, {"node_id", rows.sections[1]}});
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(push_rows, json::object());
  ASSERT_EQ(r.status, 200) << r.body;  // the line and the rebinding's own line
  EXPECT_EQ(r.body, R"({"ok":true,"pushed":2,"queued":false})");
  std::vector<std::string> ids;
  for (const json& st : lrs.Statements()) ids.push_back(st["id"]);
  ASSERT_EQ(ids.size(), 14u);
  EXPECT_EQ(ids[11], StatementID(line, 1));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), StatementID(line, 2)), 1);
  const std::vector<FakeLRS::Reply> replies = lrs.Replies();
  ASSERT_EQ(replies.size(), 5u);  // the refused batch above, then four pushes taken
  for (size_t i = 1; i < replies.size(); ++i) EXPECT_LT(replies[i].status, 300) << replies[i].body;
}

}  // namespace
}  // namespace orvella::testing
