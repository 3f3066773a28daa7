// The learning rollup and the pull of a child's learning dashboard over HTTP: the rollup rows from
// the children's last summaries or the node's own figures, the pull through the child's callback
// address with its pull token (a fake child), the probe, and the repair that issues, seals, stores
// and hands over a new pull token.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/learning/learning_states.h"
#include "internal/repository/roster/student_learning.h"
#include "platform/crypto/seal.h"
#include "platform/pg/pg.h"
#include "tests/fakes/learning_child.h"
#include "tests/harness/learning_rows.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The hints are compared as whole texts. This one belongs to a child with no stored token, both
// after a 401 and when the callback address is missing as well.
constexpr const char* kHintUnsaved =
    "上级未保存 pull_token：请在辖校执行「向上注册」，或点击「修复鉴权」重新下发";
// Expected when no connection can be made, and from the probe when a token is stored but the
// callback is blank.
constexpr const char* kHintUnreachable = "无法连接辖校 callback_url，请检查网络与公网地址";
// Expected when a token is stored and the child still answers 401 or 403.
constexpr const char* kHintMismatch =
    "pull_token 与辖校不一致：可点「修复鉴权」下发新令牌，或让辖校重新「向上注册」";
// Expected for other failing statuses, such as 500 and 503, where the token is not the cause.
constexpr const char* kHintService = "请检查辖校服务是否正常，以及 callback_url 是否可达";
// Stands alone as the error, without a hint, because the address is refused before anything is
// sent.
constexpr const char* kInvalidCallback =
    "invalid callback_url: an http or https address with a host and no user information";

// A local address nothing listens on: a fake that was started and stopped again.
std::string DeadBaseURL() {
  // The returned string is built before `gone` is destroyed at the end of the function, so the
  // caller gets an address whose listener has just stopped.
  FakeLearningChild gone("X", "");
  return gone.BaseURL();
}

// Registry rows are written by the children's registration; the tests write the rows it leaves.
int64_t AddChild(pg::Pool& db, const std::string& code, const std::string& name,
                 const std::string& status, const std::string& kind,
                 const std::string& callback = "", const std::string& sealed_token = "") {
  // The token must already be sealed, with "" for none, and the callback is stored exactly as
  // given, blanks and trailing slashes included. The returned id is what AddSummary() needs.
  return db
      .Query(
          "INSERT INTO registered_schools (school_code, name, status, node_kind, callback_url,"
          " pull_token) VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
          code, name, status, kind, callback, sealed_token)[0][0]
      .as<int64_t>();
}

// The last operations summary a child sent, as the sync receiver stores it.
void AddSummary(pg::Pool& db, int64_t child, const json& payload) {
  // The payload goes in as text cast to json, so a test decides freely which fields a child has
  // reported and which are absent.
  db.Exec("INSERT INTO synced_node_summaries (child_id, payload_json) VALUES ($1, $2::json)", child,
          payload.dump());
}

// Fixture for a node in the default mode. Its helpers write and read the registry directly, so a
// test can set up a child's address and token without going through a registration.
class LearningRollup : public ServerSuite {
 protected:
  void SetUp() override {
    // The tables are shared by the tests, and some of them compare the complete list of rows.
    // Tables holding an id of another table are named before the one they point to, such as
    // summaries before schools.
    DeleteRows({"synced_node_summaries", "registered_schools", "learning_evidence_events",
                "student_learning_states", "org_students", "org_classes"});
    // The delivery test starts by expecting that no join code is set, so one left by the repair
    // test has to go.
    Db().Exec("DELETE FROM system_config WHERE key = 'sync_join_code'");
  }

  static std::string Seal(const std::string& token) {
    // Uses the running server's own secret, as a token sealed under another one could not be
    // opened by it.
    return crypto::SealWithSecret(Srv().JwtSecret(), token);
  }
  static std::string StoredToken(const std::string& code) {
    // Reads the column as stored, still sealed. The row must exist, because the first row is taken
    // without a check.
    return Db()
        .Query("SELECT pull_token FROM registered_schools WHERE school_code = $1", code)[0][0]
        .as<std::string>();
  }
  static std::string Path(const std::string& code, const std::string& what) {
    // The code goes into the path unchanged, so a caller has to percent-encode it where needed, as
    // in "%20%20".
    return "/api/v1/org/learning/children/" + code + "/" + what;
  }
  static void SetJoinCode(const std::string& code) {
    // Insert or update in one statement, so it works whether or not a code is already stored.
    Db().Exec(
        "INSERT INTO system_config (key, value) VALUES ('sync_join_code', $1)"
        " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
        code);
  }
};

TEST_F(LearningRollup, ChildRowsFromTheirLastSummaries) {
  AddChild(Db(), "C1", "Alpha", "active", "school");  // never sent a summary
  // The long mastery rate must come back digit for digit, which rounding to a few decimals would
  // break. Zero evidence beside real figures is still a proper report.
  AddSummary(Db(), AddChild(Db(), "C2", "Bravo", "active", "school"),
             {{"node_name", "Bravo"},
              {"learning_student_count", 120},
              {"learning_class_count", 4},
              {"learning_mastery_rate", 0.123456789012345},
              {"learning_coverage_rate", 0.5},
              {"learning_evidence_7d", 0}});
  // A summary arrived, but without any learning field: zeros, and a note that differs from the one
  // for a child with no summary at all.
  AddSummary(Db(), AddChild(Db(), "C3", "Charlie", "active", "school"),
             {{"lab_terminals_total", 30}});
  // The same lack of figures in a child of kind "upper" leads to another note.
  AddSummary(Db(), AddChild(Db(), "C4", "Delta", "active", "upper"),
             {{"learning_student_count", 0}});
  // A negative count is shown as 0 and does not count as reported learning data, so this child
  // gets the same note as Charlie.
  AddSummary(Db(), AddChild(Db(), "C5", "Echo", "active", ""), {{"learning_evidence_7d", -3}});
  // Comes first by code and by name but is disabled, so it would stand at the head of the list if
  // the status were ignored.
  AddSummary(Db(), AddChild(Db(), "C0", "Aaron", "disabled", "school"),
             {{"learning_student_count", 9}});

  const HttpResult r = Get("/api/v1/org/learning/rollup");
  ASSERT_EQ(r.status, 200) << r.body;
  // Builds one expected row. Whole-number zeros passed for the rates do no harm, as the JSON
  // library compares integers and floating-point numbers by value.
  auto row = [](const char* code, const char* name, int students, int classes, double mastery,
                double coverage, int evidence, const char* note) {
    return json{{"child_code", code},        {"child_name", name},
                {"student_count", students}, {"class_count", classes},
                {"mastery_rate", mastery},   {"coverage_rate", coverage},
                {"evidence_7d", evidence},   {"note", note}};
  };
  const std::string school_note = "辖校尚未上报学情字段，请确认子节点已升级并推送 ops summary";
  const json want = {
      row("C1", "Alpha", 0, 0, 0, 0, 0, "暂无汇总上报"),
      row("C2", "Bravo", 120, 4, 0.123456789012345, 0.5, 0, "辖节点上报学情汇总"),
      row("C3", "Charlie", 0, 0, 0, 0, 0, school_note.c_str()),
      row("C4", "Delta", 0, 0, 0, 0, 0, "来自辖节点上报学情；可到该节点查看明细"),
      // an unset kind counts as "school"
      row("C5", "Echo", 0, 0, 0, 0, 0, school_note.c_str()),
  };
  // The items form an array, so this also fixes the order of the children. Key order inside a row
  // is lost in this comparison, which is why the raw body is searched next: the fragment must be
  // found where the first row begins.
  EXPECT_EQ(r.Json()["items"], want);
  // The key order is the documented one.
  EXPECT_EQ(r.body.find(R"({"child_code":"C1","child_name":"Alpha","student_count":0,)"
                        R"("class_count":0,"mastery_rate":0,"coverage_rate":0,"evidence_7d":0,)"),
            r.body.find("{\"child_code\""));
  // A teacher reads it too.
  EXPECT_EQ(Get("/api/v1/org/learning/rollup", teacher_).status, 200);
}

TEST_F(LearningRollup, WithoutChildrenTheNodesOwnFigures) {
  // A fresh node: no class, no active student.
  HttpResult r = Get("/api/v1/org/learning/rollup");
  ASSERT_EQ(r.status, 200) << r.body;
  // With neither classes nor students the list is empty; the node does not report a row of zeros
  // about itself.
  EXPECT_EQ(r.body, R"({"items":[]})");

  const LearningRows rows = SeedLearningRows(Db(), 4);
  // A student who left the school; the roster editor writes it so.
  Db().Exec("UPDATE org_students SET is_active = false WHERE id = $1", rows.students[3]);
  // Stores one section state for a student of the class. Using two sections lets the first student
  // hold two states at once.
  auto state = [&](int64_t student, int64_t section, const char* status) {
    repository::UpsertStudentLearningState(Store(), {.org_class_id = rows.klass,
                                                     .org_student_id = student,
                                                     .textbook_id = rows.textbook,
                                                     .node_type = "section",
                                                     .node_id = section,
                                                     .status = status});
  };
  state(rows.students[0], rows.sections[0], "mastered");
  state(rows.students[0], rows.sections[1], "learning");
  state(rows.students[1], rows.sections[0], "not_started");
  using std::chrono::hours;
  const auto now = std::chrono::system_clock::now();
  // One hour, six days and eight days ago: the first two fall within seven days, hence evidence_7d
  // 2 below.
  for (const auto& at : {now - hours(1), now - hours(24 * 6), now - hours(24 * 8)}) {
    repository::CreateLearningEvidence(Store(), {.org_class_id = rows.klass,
                                                 .org_student_id = rows.students[0],
                                                 .evidence_type = "teacher_note",
                                                 .title = "t",
                                                 .occurred_at = at});
  }
  // A child that is not active does not count as a child.
  AddChild(Db(), "OFF", "Off", "disabled", "school");

  r = Get("/api/v1/org/learning/rollup");
  ASSERT_EQ(r.status, 200) << r.body;
  // Four students less the one who left give 3. The row has the fixed code "local", and the
  // disabled child neither appears nor keeps this row from being built.
  const json want = {{{"child_code", "local"},
                      {"child_name", "本节点"},
                      {"student_count", 3},
                      {"class_count", 1},
                      {"mastery_rate", 1.0 / 3.0},
                      {"coverage_rate", 2.0 / 3.0},
                      {"evidence_7d", 2},
                      {"note", "本节点本地学情汇总"}}};
  EXPECT_EQ(r.Json()["items"], want);
}

TEST_F(LearningRollup, PullPassesTheChildsDashboardThrough) {
  FakeLearningChild child("SCH1", "");
  child.SetToken("tok-abc");
  // The keys are deliberately not in alphabetical order. Parsing and writing them with a sorting
  // JSON type would move "rate" to the front, and the text comparison below would fail.
  child.SetDashboard(R"({"semester_id":3,"students":[{"name":"安","mastered":2}],"rate":0.25})");
  // The address ends in two slashes. Both base_url in the reply and the path the child sees are
  // expected without them.
  AddChild(Db(), "SCH1", "First School", "active", "school", child.BaseURL() + "//",
           Seal("tok-abc"));

  const HttpResult r = Get(Path("SCH1", "dashboard"));
  ASSERT_EQ(r.status, 200) << r.body;
  // Compared as text rather than as JSON, so the key order of the wrapper and of the child's
  // dashboard is checked too.
  EXPECT_EQ(r.body, R"({"child_code":"SCH1","child_name":"First School","base_url":")" +
                        child.BaseURL() +
                        R"(","dashboard":{"semester_id":3,"students":[{"name":"安","mastered":2}],)"
                        R"("rate":0.25}})");
  // Exactly one request per pull, with the opened token in both headers.
  const auto calls = child.Requests();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].target, "/api/v1/sync/learning/dashboard");
  EXPECT_EQ(FakeLearningChild::Header(calls[0], "Authorization"), "Bearer tok-abc");
  EXPECT_EQ(FakeLearningChild::Header(calls[0], "X-Pull-Token"), "tok-abc");
  // The stored token is sealed, not the token itself.
  EXPECT_EQ(StoredToken("SCH1").rfind("gcm1:", 0), 0u);
}

TEST_F(LearningRollup, PullFailuresAreReportedInTheResult) {
  FakeLearningChild child("SCH1", "");
  child.SetToken("tok-child");
  const std::string base = child.BaseURL();
  const std::string dead = DeadBaseURL();
  // One failing pull: what the registry holds, how the child answers, and the text expected in
  // "error".
  struct Case {
    std::string name;
    std::string callback;
    std::string stored_token;  // "" for none
    int force_status;          // 0: the child answers by its token
    std::string force_body;
    std::string want_error;
    // False for addresses that must be turned down beforehand, so that no request, and with it no
    // token, goes out.
    bool reaches_child;
  };
  const std::vector<Case> cases = {
      {"stored token differs", base, "tok-upper", 0, "",
       std::string("辖校返回 401。") + kHintMismatch, true},
      {"refused with 403", base, "tok-child", 403, "{}",
       std::string("辖校返回 403。") + kHintMismatch, true},
      {"no stored token", base, "", 0, "", std::string("辖校返回 401。") + kHintUnsaved, true},
      {"child fails", base, "tok-child", 503, "down", std::string("辖校返回 503。") + kHintService,
       true},
      {"no callback", "", "tok-child", 0, "",
       "辖校未配置 callback_url；请在辖校完善政务公开地址后重新向上注册", false},
      {"user information", "http://u:p@" + base.substr(7), "tok-child", 0, "", kInvalidCallback,
       false},
      {"other scheme", "ftp://" + base.substr(7), "tok-child", 0, "", kInvalidCallback, false},
      {"no host", "http://:80", "tok-child", 0, "", kInvalidCallback, false},
      {"too deep", base, "tok-child", 200, std::string(300, '[') + std::string(300, ']'),
       "dashboard nested too deep: at most 200 levels", true},
      {"too large", base, "tok-child", 200, "[\"" + std::string((8u << 20) + 16, 'x') + "\"]",
       "dashboard too large: at most 8388608 bytes", true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case registers the same code anew, so the previous row has to go first.
    DeleteRows({"registered_schools"});
    AddChild(Db(), "SCH1", "First", "active", "school", tc.callback,
             tc.stored_token.empty() ? "" : Seal(tc.stored_token));
    // One fake serves all the cases and its list of requests keeps growing, so a case compares
    // with the count from before its own call.
    const size_t before = child.Requests().size();
    // Set in every case: a status of 0 also ends the forced answer of the case before.
    child.ForceDashboard(tc.force_status, tc.force_body);
    const HttpResult r = Get(Path("SCH1", "dashboard"));
    // Trouble with the child is part of the result, not a failure of this request, so the status
    // stays 200.
    ASSERT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    EXPECT_EQ(j.value("error", ""), tc.want_error);
    EXPECT_FALSE(j.contains("dashboard"));
    EXPECT_EQ(child.Requests().size() > before, tc.reaches_child);
    // The test tokens all begin with "tok-", so one search shows that neither side's token appears
    // in the reply.
    EXPECT_EQ(r.body.find("tok-"), std::string::npos);
  }

  // A body that is not JSON: the decoder's text, no dashboard.
  DeleteRows({"registered_schools"});
  AddChild(Db(), "SCH1", "First", "active", "school", base, Seal("tok-child"));
  child.ForceDashboard(200, "<html>ok</html>");
  json j = Get(Path("SCH1", "dashboard")).Json();
  EXPECT_FALSE(j.contains("dashboard"));
  // The decoder's wording is left open; it just must not be empty.
  EXPECT_NE(j.value("error", ""), "");
  child.ForceDashboard(0, "");

  // Nobody listening.
  DeleteRows({"registered_schools"});
  AddChild(Db(), "SCH1", "First", "active", "school", dead, Seal("tok-child"));
  j = Get(Path("SCH1", "dashboard")).Json();
  const std::string err = j.value("error", "");
  // Only the start and the hint are fixed, as the text between them comes from the failed
  // connection and may vary.
  EXPECT_EQ(err.rfind("连接辖校失败：", 0), 0u) << err;
  EXPECT_NE(err.find(std::string("。") + kHintUnreachable), std::string::npos) << err;
}

TEST_F(LearningRollup, ChildCodeIsRequiredAndMustNameAnActiveChild) {
  // Address and token are both present, so the disabled status alone accounts for the 404s below.
  AddChild(Db(), "OFF", "Off", "disabled", "school", "http://127.0.0.1:1", Seal("t"));
  for (const char* what : {"dashboard", "pull-probe", "pull-repair"}) {
    SCOPED_TRACE(what);
    // The repair changes data and is a POST, while the other two are GETs; the lambda lets the
    // three share their checks.
    auto call = [&](const std::string& code) {
      const std::string path = Path(code, what);
      return std::string(what) == "pull-repair" ? Post(path, json::object()) : Get(path);
    };
    // Two encoded spaces reach the server as a blank code, which is refused as missing with 400
    // instead of being looked up and answered with 404.
    HttpResult r = call("%20%20");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "child code required");
    // A disabled child and an unknown one get the same answer.
    for (const char* code : {"OFF", "NOPE"}) {
      r = call(code);
      EXPECT_EQ(r.status, 404);
      EXPECT_EQ(Err(r), "child not found");
    }
  }
  // Administrators only in a school.
  EXPECT_EQ(Get(Path("OFF", "dashboard"), teacher_).status, 403);
  // An administrator gets 404 for this code, so 403 shows that the role is checked before the
  // child is looked up.
  EXPECT_EQ(Get(Path("OFF", "pull-probe"), teacher_).status, 403);
  EXPECT_EQ(Post(Path("OFF", "pull-repair"), json::object(), teacher_).status, 403);
}

TEST_F(LearningRollup, ProbeTestsThePullWithoutFetching) {
  FakeLearningChild child("SCH1", "");
  child.SetToken("tok-child");
  // The child has a dashboard to give, yet the expected probe results have no key for it;
  // comparing the whole reply would reveal one.
  child.SetDashboard(R"({"big":true})");
  const std::string base = child.BaseURL();
  struct Case {
    std::string name;
    std::string callback;
    std::string stored_token;
    int force_status;
    json want;  // beside child_code, child_name and base_url
  };
  // http_status appears only where the child was really asked. With both address and token
  // missing, the hint is about the token; with just the address missing, it is about the
  // connection.
  const std::vector<Case> cases = {
      {"matching token",
       base,
       "tok-child",
       0,
       {{"has_callback", true}, {"has_pull_token", true}, {"http_status", 200}, {"ok", true}}},
      {"other token",
       base,
       "tok-upper",
       0,
       {{"has_callback", true},
        {"has_pull_token", true},
        {"http_status", 401},
        {"ok", false},
        {"error", "HTTP 401"},
        {"hint", kHintMismatch}}},
      {"no token",
       base,
       "",
       0,
       {{"has_callback", true},
        {"has_pull_token", false},
        {"http_status", 401},
        {"ok", false},
        {"error", "HTTP 401"},
        {"hint", kHintUnsaved}}},
      {"child fails",
       base,
       "tok-child",
       500,
       {{"has_callback", true},
        {"has_pull_token", true},
        {"http_status", 500},
        {"ok", false},
        {"error", "HTTP 500"},
        {"hint", kHintService}}},
      {"no callback, token",
       "  ",
       "tok-child",
       0,
       {{"has_callback", false},
        {"has_pull_token", true},
        {"ok", false},
        {"error", "未配置 callback_url"},
        {"hint", kHintUnreachable}}},
      {"no callback, no token",
       "",
       "",
       0,
       {{"has_callback", false},
        {"has_pull_token", false},
        {"ok", false},
        {"error", "未配置 callback_url"},
        {"hint", kHintUnsaved}}},
      {"user information",
       "https://me@example.org",
       "tok-child",
       0,
       {{"has_callback", true},
        {"has_pull_token", true},
        {"ok", false},
        {"error", kInvalidCallback}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    DeleteRows({"registered_schools"});
    AddChild(Db(), "SCH1", "First", "active", "school", tc.callback,
             tc.stored_token.empty() ? "" : Seal(tc.stored_token));
    child.ForceDashboard(tc.force_status, "{}");
    const HttpResult r = Get(Path("SCH1", "pull-probe"));
    ASSERT_EQ(r.status, 200) << r.body;
    json want = {{"child_code", "SCH1"}, {"child_name", "First"}};
    // Repeats the server's handling of trailing slashes, so the table can state a callback as it
    // is stored.
    std::string stripped = tc.callback;
    while (!stripped.empty() && stripped.back() == '/') stripped.pop_back();
    // An empty address leaves base_url out. The callback of two spaces is not empty, so it is
    // expected back as it is, even though has_callback is false.
    if (!stripped.empty()) want["base_url"] = stripped;
    want.update(tc.want);
    EXPECT_EQ(r.Json(), want);
  }

  DeleteRows({"registered_schools"});
  AddChild(Db(), "SCH1", "First", "active", "school", DeadBaseURL(), Seal("tok-child"));
  const json j = Get(Path("SCH1", "pull-probe")).Json();
  EXPECT_FALSE(j["ok"].get<bool>());
  // Without an answer there is no status to report: the key is absent, not 0.
  EXPECT_FALSE(j.contains("http_status"));
  EXPECT_NE(j.value("error", ""), "");
  EXPECT_EQ(j.value("hint", ""), kHintUnreachable);
}

TEST_F(LearningRollup, RepairIssuesSealsAndHandsOverANewToken) {
  // The second argument is the join code this fake accepts for a new token; another code gets a
  // 403, as the delivery test shows.
  FakeLearningChild child("SCH1", "join-7");
  child.SetToken("tok-old");
  AddChild(Db(), "SCH1", "First", "active", "school", child.BaseURL() + "/", Seal("tok-old"));
  // Stored with spaces around it. The handover below is expected to carry "join-7" without them.
  SetJoinCode(" join-7 ");

  const HttpResult r = Post(Path("SCH1", "pull-repair"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  const json j = r.Json();
  EXPECT_EQ(j["message"], "已下发新 pull_token，下钻鉴权正常");
  EXPECT_TRUE(j["ok"].get<bool>());
  EXPECT_TRUE(j["pushed"].get<bool>());
  EXPECT_EQ(j["probe"]["http_status"], 200);
  // The raw text fixes the order of the first keys, which the parsed reply no longer shows.
  EXPECT_EQ(r.body.rfind(R"({"child_code":"SCH1","ok":true,"pushed":true,"message":)", 0), 0u);

  // The new token: 64 hexadecimal digits, sealed at rest, known to the child, never shown.
  const std::string token = crypto::OpenWithSecret(Srv().JwtSecret(), StoredToken("SCH1"));
  // The stored value opens with the server's secret to 32 bytes written as hexadecimal, two digits
  // for each byte.
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(StoredToken("SCH1").find(token), std::string::npos);
  // The fake keeps a hash of the token, so the hash of the opened one is compared with it: both
  // sides now hold the same token.
  EXPECT_EQ(child.TokenHash(), auth::HashToken(token));
  EXPECT_EQ(r.body.find(token), std::string::npos);
  const auto calls = child.Requests();
  // The handover has to come first, since a probe made before it would still test the old token.
  // What follows it is not pinned down to an exact number of requests.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].target, "/api/v1/sync/learning/pull-token");
  // The child receives the token in plain form, as it could not open a value sealed with this
  // server's secret. The join code is what it accepts the token by.
  EXPECT_EQ(calls[0].body,
            R"({"school_code":"SCH1","join_code":"join-7","pull_token":")" + token + "\"}");
  EXPECT_EQ(FakeLearningChild::Header(calls[0], "Content-Type"), "application/json");
  // The pull now works with it.
  EXPECT_FALSE(Get(Path("SCH1", "dashboard")).Json().contains("error"));
}

TEST_F(LearningRollup, RepairReportsDeliveryTrouble) {
  FakeLearningChild child("SCH1", "join-7");
  const std::string base = child.BaseURL();

  // No join code of our own: the new token is stored, the child is not told.
  AddChild(Db(), "SCH1", "First", "active", "school", base, Seal("tok-old"));
  HttpResult r = Post(Path("SCH1", "pull-repair"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(),
            (json{{"child_code", "SCH1"},
                  {"ok", false},
                  {"pushed", false},
                  {"message",
                   "上级未配置 sync_join_code，无法安全下发 pull_token；请先在「同步加入码」"
                   "中设置，并确保辖校 sync_upper_join_code 一致"}}));
  // The token is replaced before delivery is attempted, so the stored one is new even though the
  // child never heard of it.
  EXPECT_NE(crypto::OpenWithSecret(Srv().JwtSecret(), StoredToken("SCH1")), "tok-old");
  // No handover and no probe either, which is why the result above has no "probe" key.
  EXPECT_TRUE(child.Requests().empty());

  // The child refuses the join code: its answer, trimmed, in the message, and a probe.
  SetJoinCode("join-other");
  r = Post(Path("SCH1", "pull-repair"), json::object());
  json j = r.Json();
  EXPECT_EQ(j["message"],
            "已更新上级 pull_token，辖校接受失败（403）：{\"error\":\"invalid_join_code\"}。"
            "可让辖校重新向上注册");
  EXPECT_FALSE(j["pushed"].get<bool>());
  EXPECT_FALSE(j["ok"].get<bool>());
  // The fake never accepted a token, so it refuses the probe. A token is stored on this side, and
  // that makes it a mismatch rather than an unsaved token.
  EXPECT_EQ(j["probe"]["error"], "HTTP 401");
  EXPECT_EQ(j["probe"]["hint"], kHintMismatch);

  // A long refusal: its first 512 bytes.
  child.ForcePullToken(500, "  " + std::string(600, 'e'));
  j = Post(Path("SCH1", "pull-repair"), json::object()).Json();
  // The cut comes before the trimming: 512 bytes are two spaces and 510 letters, and without the
  // spaces 510 letters remain.
  EXPECT_EQ(j["message"], "已更新上级 pull_token，辖校接受失败（500）：" + std::string(510, 'e') +
                              "。可让辖校重新向上注册");

  // Accepted but not kept: pushed, yet the probe fails.
  child.ForcePullToken(200, "{}");
  j = Post(Path("SCH1", "pull-repair"), json::object()).Json();
  // "pushed" reports the child's answer to the handover and "ok" the probe after it. The forced
  // 200 keeps the fake from storing the token, so the two differ.
  EXPECT_TRUE(j["pushed"].get<bool>());
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["message"], "已下发 pull_token，请再次检测；若仍失败请检查辖校服务");

  // Nobody listening.
  DeleteRows({"registered_schools"});
  AddChild(Db(), "SCH1", "First", "active", "school", DeadBaseURL(), Seal("tok-old"));
  j = Post(Path("SCH1", "pull-repair"), json::object()).Json();
  const std::string msg = j.value("message", "");
  // The connection error in the middle varies, so just the text around it is checked.
  EXPECT_EQ(msg.rfind("已更新上级 pull_token，但推送辖校失败：", 0), 0u) << msg;
  EXPECT_NE(msg.find("。请让辖校执行「向上注册」"), std::string::npos) << msg;
  EXPECT_EQ(j["probe"]["hint"], kHintUnreachable);

  // No callback, or one the token could never go to: nothing changes.
  for (const std::string& callback : {std::string(" "), "http://user@" + base.substr(7)}) {
    SCOPED_TRACE(callback);
    DeleteRows({"registered_schools"});
    // Kept so that the column can be compared with the very same sealed text: the old token must
    // remain, not even sealed again.
    const std::string sealed = Seal("tok-old");
    AddChild(Db(), "SCH1", "First", "active", "school", callback, sealed);
    j = Post(Path("SCH1", "pull-repair"), json::object()).Json();
    EXPECT_EQ(j["message"], callback == " "
                                ? "辖校无 callback_url，无法下发；请先让辖校配置公网地址并向上注册"
                                : kInvalidCallback);
    // The address is judged before a token is issued, so there is nothing to deliver and nothing
    // to probe.
    EXPECT_FALSE(j.contains("probe"));
    EXPECT_EQ(StoredToken("SCH1"), sealed);
  }
}

// The same rows in an upper node: viewers read, administrators repair.
class LearningRollupUpper : public ServerSuite {
 protected:
  // Hides the base class's function of the same name. gtest calls this one once for the suite, so
  // all its tests run against a server in upper mode.
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(LearningRollupUpper, ViewersPullAndProbeButDoNotRepair) {
  // This fixture has no SetUp of its own to clear the tables, and the first item of the rollup is
  // read by position below.
  DeleteRows({"synced_node_summaries", "registered_schools"});
  FakeLearningChild child("SCH1", "");
  child.SetToken("tok-child");
  child.SetDashboard(R"({"ok":1})");
  AddChild(Db(), "SCH1", "First", "active", "school", child.BaseURL(),
           crypto::SealWithSecret(Srv().JwtSecret(), "tok-child"));
  // Headers of a staff member with the viewer role, who may read here but not change anything.
  const httpclient::Headers viewer = SeedStaff("rollup-viewer", "viewer");

  HttpResult r = Get("/api/v1/org/learning/rollup", viewer);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["items"][0]["note"], "暂无汇总上报");
  r = Get("/api/v1/org/learning/children/SCH1/dashboard", viewer);
  EXPECT_EQ(r.Json()["dashboard"], (json{{"ok", 1}})) << r.body;
  r = Get("/api/v1/org/learning/children/SCH1/pull-probe", viewer);
  EXPECT_TRUE(r.Json()["ok"].get<bool>()) << r.body;
  EXPECT_EQ(Post("/api/v1/org/learning/children/SCH1/pull-repair", json::object(), viewer).status,
            403);
  // Sent with the default headers, those of the administrator. Only the status is checked, because
  // a repair answers 200 whether or not the child takes the token.
  EXPECT_EQ(Post("/api/v1/org/learning/children/SCH1/pull-repair", json::object()).status, 200);
}

}  // namespace
}  // namespace orvella::testing
