// Child registration with an upper node over HTTP: the join code its administrators set, the
// registration limits per client address, the tokens a child receives (the sync token kept only
// as its digest, the pull token sealed), re-registration with the current token, and the
// retired key reset.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/crypto/seal.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The tests share one server and one join code setting, so each test sets the code it needs first
// and uses school codes and a 10.x.0.0 range of its own. Reusing an address range could use up
// another test's attempts and turn its expected answer into 429.
class UpperRegistration : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    // Registrations are limited per client address: each test speaks from its own, through
    // the proxy the server trusts.
    StartServer({.mode = "upper", .server_yaml = "  trusted_proxies: [\"127.0.0.1\"]\n"});
  }

 protected:
  static HttpResult Register(const json& body, const std::string& from,
                             const std::string& bearer = "") {
    httpclient::Headers h = {{"X-Forwarded-For", from}};
    if (!bearer.empty()) h.emplace_back("Authorization", "Bearer " + bearer);
    return Post("/api/v1/sync/school-register", body, h);
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
  // with the previous join code.
  static void SetJoinCode(const std::string& code) {
    ASSERT_EQ(Put("/api/v1/upper/sync-join-code", {{"join_code", code}}).status, 200);
  }
  // Serves as the probe for whether a sync token is currently accepted: 200 if it is, "invalid
  // school key" if it is not.
  static HttpResult Pending(const std::string& code, const std::string& token) {
    return Get("/api/v1/sync/templates/pending",
               {{"Authorization", "Bearer " + token}, {"X-School-Code", code}});
  }
  // Callers pick columns by position: 0 digest of the sync token, 1 sealed pull token, 2 kind, 3
  // level, 4 callback address, 5 name, 6 status, 7 origin. A new column belongs at the end, or the
  // indexes in the tests shift.
  static pg::Row Row(const std::string& code) {
    return Db().QueryRow(
        "SELECT api_key_hash, pull_token, node_kind, node_level, callback_url, name, status,"
        " org_origin FROM registered_schools WHERE school_code = $1",
        code);
  }
};

TEST_F(UpperRegistration, JoinCodeIsSetByAdministratorsAndRequired) {
  // No join code yet: nobody registers.
  SetJoinCode("");
  // With no code configured the answer is the same 403 as for a wrong code, so the caller cannot
  // tell the two apart.
  HttpResult r = Register({{"school_code", "NOJOIN1"}, {"join_code", ""}}, "10.1.0.1");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, R"({"error":"invalid_join_code"})");
  EXPECT_EQ(Get("/api/v1/upper/sync-join-code").body, R"({"configured":false,"join_code":""})");

  // Blanks around the code are cut before it is stored, and the reply shows the stored form.
  r = Put("/api/v1/upper/sync-join-code", {{"join_code", "  Secret-7 "}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"configured":true,"join_code":"Secret-7"})");
  EXPECT_EQ(Get("/api/v1/upper/sync-join-code").body,
            R"({"configured":true,"join_code":"Secret-7"})");
  // A teacher may neither read nor replace the code. The rows below still register with Secret-7,
  // so the refused write of "x" had no effect.
  EXPECT_EQ(Get("/api/v1/upper/sync-join-code", teacher_).status, 403);
  EXPECT_EQ(Put("/api/v1/upper/sync-join-code", {{"join_code", "x"}}, teacher_).status, 403);

  struct Case {
    std::string join;
    int status;
  };
  // The submitted code is trimmed like the stored one, then compared whole and with case:
  // "secret-7" and the longer "Secret-77" are both refused.
  const std::vector<Case> cases = {
      {"Secret-7", 200}, {"  Secret-7\t", 200}, {"secret-7", 403}, {"Secret-77", 403}, {"", 403}};
  int n = 0;
  for (const Case& c : cases) {
    // Every row uses a new school code, so a refusal can only come from the join code and not from
    // a token already held. The first row creates JOIN1, which the key reset check below reads.
    // Five attempts stay under the limit of ten for one address.
    r = Register({{"school_code", "JOIN" + std::to_string(++n)}, {"join_code", c.join}},
                 "10.1.0.2");
    EXPECT_EQ(r.status, c.status) << c.join;
    if (c.status == 403) {
      EXPECT_EQ(Err(r), "invalid_join_code");
    }
  }

  // The retired key reset changes nothing, whatever the id.
  const std::string before = Row("JOIN1")[0].as<std::string>();
  // Even an id that is not a number gets 410, so the path is answered without looking the school
  // up.
  for (const char* id : {"1", "999999", "x"}) {
    r = Post(std::string("/api/v1/upper/schools/") + id + "/reset-key", json::object());
    EXPECT_EQ(r.status, 410);
    EXPECT_EQ(
        r.body,
        R"({"error":"local_api_key_disabled","message":"校级→上级同步已改为云端 JWT，不再使用本地 API Key"})");
  }
  EXPECT_EQ(Row("JOIN1")[0].as<std::string>(), before);
}

TEST_F(UpperRegistration, TokensAreIssuedAndKeptOnlyAsDigestAndSeal) {
  SetJoinCode("join-tokens");
  // The code comes with blanks around it and the name is blank only: the code is trimmed, and the
  // name falls back to the trimmed code, so both read SCH-TOK in the reply.
  HttpResult r = Register({{"school_code", " SCH-TOK "},
                           {"name", "  "},
                           {"join_code", "join-tokens"},
                           {"callback_url", "http://10.2.3.4:8081/base"}},
                          "10.2.0.1");
  ASSERT_EQ(r.status, 200) << r.body;
  const json reply = r.Json();
  EXPECT_EQ(reply["message"], "registered");
  EXPECT_EQ(reply["school_code"], "SCH-TOK");
  EXPECT_EQ(reply["name"], "SCH-TOK");
  const std::string sync = reply["sync_token"], pull = reply["pull_token"];
  EXPECT_EQ(sync.size(), 64u);
  EXPECT_EQ(pull.size(), 64u);
  EXPECT_NE(sync, pull);
  // rfind with position 0 and a result of 0 is a "starts with" test. It fixes the order of the
  // reply's fields up to the sync token, whose value changes with each registration.
  EXPECT_EQ(r.body.rfind(R"({"message":"registered","school_code":"SCH-TOK","name":"SCH-TOK",)"
                         R"("sync_token":")",
                         0),
            0u)
      << r.body;

  // The sync token can only be compared by its digest. The pull token has to be recovered later,
  // so it is sealed and opens again with the server's JWT secret.
  pg::Row row = Row("SCH-TOK");
  EXPECT_EQ(row[0].as<std::string>(), crypto::Sha256Hex(sync));
  EXPECT_NE(row[1].as<std::string>(), pull);
  EXPECT_EQ(crypto::OpenWithSecret(Srv().JwtSecret(), row[1].as<std::string>()), pull);
  // The request named neither kind nor level, so both take the value "school".
  EXPECT_EQ(row[2].as<std::string>(), "school");
  EXPECT_EQ(row[3].as<std::string>(), "school");
  EXPECT_EQ(row[4].as<std::string>(), "http://10.2.3.4:8081/base");
  EXPECT_EQ(row[6].as<std::string>(), "active");
  EXPECT_EQ(row[7].as<std::string>(), "local");
  EXPECT_EQ(Pending("SCH-TOK", sync).status, 200);
  // Neither token reaches the server's log.
  EXPECT_EQ(Srv().Log().find(sync), std::string::npos);
  EXPECT_EQ(Srv().Log().find(pull), std::string::npos);

  // The list of children shows whether a token is held, never the token or its digest.
  r = Get("/api/v1/upper/schools");
  ASSERT_EQ(r.status, 200) << r.body;
  // row[0] is the digest read above, so this looks for the stored value itself and not just for a
  // field name.
  EXPECT_EQ(r.body.find(row[0].as<std::string>()), std::string::npos);
  EXPECT_EQ(r.body.find("callback_url"), std::string::npos);
  bool found = false;
  // The list is kept under a name for the loop; before C++23 a reference into a temporary document
  // would not outlive the range expression.
  const json schools = r.Json()["items"];
  for (const json& s : schools) {
    // Schools registered by other tests of the suite are in the list too. `found` makes the test
    // fail if this one is absent, since the loop alone would then check nothing.
    if (s["school_code"] != "SCH-TOK") continue;
    found = true;
    EXPECT_EQ(s["has_sync_token"], true);
    EXPECT_EQ(s["sync_state"], "registered");
    EXPECT_EQ(s["org_origin"], "local");
    // The child has already fetched its pending templates above, and that does not count as a
    // sync.
    EXPECT_FALSE(s.contains("last_sync_at"));
  }
  EXPECT_TRUE(found);
}

// The rows with "AB", the 65 characters and the long name carry no join code and still get a 400
// about the field. If the join code were checked first they would answer 403.
TEST_F(UpperRegistration, RequestsAreCheckedBeforeTheJoinCode) {
  SetJoinCode("join-checks");
  struct Case {
    json body;
    std::string error;
  };
  const std::string long_name(257, 'n');
  // "AB" is too short while "ABC" passes the length check and reaches the check of the callback
  // address. The control character is written as two adjacent literals because a \x escape takes
  // in every hex digit after it, so the "1" would become part of the escape.
  const std::vector<Case> cases = {
      {{{"join_code", "join-checks"}},
       "Key: 'school_code' Error:Field validation for 'school_code' failed on the 'required' tag"},
      {{{"school_code", "AB"}},
       "Key: 'school_code' Error:Field validation for 'school_code' failed on the 'min' tag"},
      {{{"school_code", std::string(65, 'c')}},
       "Key: 'school_code' Error:Field validation for 'school_code' failed on the 'max' tag"},
      {{{"school_code", "ABC"}, {"name", long_name}},
       "Key: 'name' Error:Field validation for 'name' failed on the 'max' tag"},
      {{{"school_code", "../x"}, {"join_code", "join-checks"}}, "invalid school_code"},
      {{{"school_code", "A/B1"}, {"join_code", "join-checks"}}, "invalid school_code"},
      {{{"school_code", "A\\B1"}, {"join_code", "join-checks"}}, "invalid school_code"},
      {{{"school_code", "A B1"}, {"join_code", "join-checks"}}, "invalid school_code"},
      {{{"school_code",
         "AB\x01"
         "1"},
        {"join_code", "join-checks"}},
       "invalid school_code"},
      {{{"school_code", "ABC"}, {"join_code", "join-checks"}, {"callback_url", "ftp://x.y"}},
       "invalid callback_url: an http or https address with a host and no user information"},
      {{{"school_code", "ABC"},
        {"join_code", "join-checks"},
        {"callback_url", "http://user:pw@10.0.0.1/"}},
       "invalid callback_url: an http or https address with a host and no user information"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // There are eleven rows, one more than an address may send within the limit, so each row
    // speaks from its own address.
    HttpResult r = Register(c.body, "10.3.0." + std::to_string(++n));
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  // ABC passes the check of its code and fails only on the name or the callback address, so this
  // also shows that a later refusal stores nothing.
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM registered_schools WHERE school_code IN"
                          " ('ABC', '../x', 'A/B1')")[0]
                .as<int64_t>(),
            0);
}

// The ten wrong attempts and the eleventh come from one address, and the eleventh has the right
// join code. It still gets 429, so the limit is applied before the join code is looked at.
TEST_F(UpperRegistration, AnEleventhAttemptWithinAMinuteIsRefused) {
  SetJoinCode("join-limit");
  for (int i = 1; i <= 10; ++i) {
    // Refusals count as attempts too.
    HttpResult r =
        Register({{"school_code", "LIM" + std::to_string(i)}, {"join_code", "no"}}, "10.4.0.1");
    EXPECT_EQ(r.status, 403) << i;
  }
  HttpResult r = Register({{"school_code", "LIM11"}, {"join_code", "join-limit"}}, "10.4.0.1");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, R"({"error":"rate_limited"})");
  // Another address is counted on its own.
  EXPECT_EQ(Register({{"school_code", "LIM11"}, {"join_code", "join-limit"}}, "10.4.0.2").status,
            200);
}

// Follows one school code through its states: first registration, refusal without the held token,
// renewal with it, and registration anew once the row holds no token.
TEST_F(UpperRegistration, RegisteringAgainNeedsTheCurrentToken) {
  SetJoinCode("join-again");
  const json body = {{"school_code", "SCH-AGAIN"}, {"name", "甲校"}, {"join_code", "join-again"}};
  HttpResult r = Register(body, "10.5.0.1");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string first = r.Json()["sync_token"];

  // Without the token, or with a wrong one: refused, and the stored token stays valid.
  for (const std::string& bearer : {std::string(), std::string("not-the-token")}) {
    // The body contains the correct join code, so the join code alone does not let anyone take
    // over a code that already holds a token.
    r = Register(body, "10.5.0.1", bearer);
    EXPECT_EQ(r.status, 401) << bearer;
    EXPECT_EQ(Err(r), "invalid school key");
  }
  EXPECT_EQ(Pending("SCH-AGAIN", first).status, 200);

  // The renewal also changes name, kind and level, to show that a registration with the held token
  // updates the existing row.
  json renamed = body;
  renamed["name"] = "甲校（新）";
  renamed["node_kind"] = "upper";
  renamed["node_level"] = "district";
  r = Register(renamed, "10.5.0.1", first);
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string second = r.Json()["sync_token"];
  EXPECT_EQ(r.Json()["name"], "甲校（新）");
  // A renewal replaces the sync token: the first one stops working at once and only the second is
  // accepted.
  EXPECT_EQ(Err(Pending("SCH-AGAIN", first)), "invalid school key");
  EXPECT_EQ(Pending("SCH-AGAIN", second).status, 200);
  pg::Row row = Row("SCH-AGAIN");
  EXPECT_EQ(row[2].as<std::string>(), "upper");
  EXPECT_EQ(row[3].as<std::string>(), "district");

  // A row without a token (disabled, or listed by the cloud only) registers with the join code.
  Db().Exec(
      "UPDATE registered_schools SET status = 'disabled', api_key_hash = ''"
      " WHERE school_code = 'SCH-AGAIN'");
  Db().Exec(
      "INSERT INTO registered_schools (school_code, name, api_key_hash, org_origin,"
      " cloud_listed) VALUES ('SCH-CLOUD', '云端校', NULL, 'cloud', TRUE)");
  // No bearer is sent, as in the refused attempt above, yet both succeed. What demands the current
  // token is a token held in the row, not the row's existence. SCH-AGAIN also goes from disabled
  // back to active.
  for (const char* code : {"SCH-AGAIN", "SCH-CLOUD"}) {
    r = Register({{"school_code", code}, {"join_code", "join-again"}}, "10.5.0.2");
    ASSERT_EQ(r.status, 200) << code << r.body;
    EXPECT_EQ(Row(code)[6].as<std::string>(), "active");
  }
  const json schools = Get("/api/v1/upper/schools").Json()["items"];
  int seen = 0;
  for (const json& s : schools) {
    if (s["school_code"] == "SCH-CLOUD") {
      ++seen;
      EXPECT_EQ(s["sync_state"], "registered");
      // Registration changes the sync state but keeps where the row came from: it stays of cloud
      // origin and listed by the cloud.
      EXPECT_EQ(s["org_origin"], "cloud");
      EXPECT_EQ(s["cloud_listed"], true);
    }
  }
  // Exactly one entry means that the existing row was taken over and no second one was added
  // beside it.
  EXPECT_EQ(seen, 1);
}

TEST_F(UpperRegistration, AFailedRegistrationLeavesTheHeldTokenValid) {
  SetJoinCode("join-fault");
  const json body = {{"school_code", "SCH-FAULT"}, {"join_code", "join-fault"}};
  HttpResult r = Register(body, "10.7.0.1");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string held = r.Json()["sync_token"];
  // Kept for comparing the digest and the sealed pull token after the failed attempt.
  const pg::Row before = Row("SCH-FAULT");

  // The database refuses the new pull token: nothing of the registration stays.
  struct RefusedPullToken {
    RefusedPullToken() {
      Db().Exec(
          "CREATE FUNCTION test_refuse_pull_token() RETURNS trigger LANGUAGE plpgsql"
          " AS $$ BEGIN RAISE EXCEPTION 'pull token refused'; END $$");
      // IS DISTINCT FROM treats NULL as an ordinary value. With <> a change from or to NULL would
      // yield NULL and the trigger would not fire. Updates that leave the pull token alone pass.
      Db().Exec(
          "CREATE TRIGGER test_refuse_pull_token BEFORE UPDATE ON registered_schools"
          " FOR EACH ROW WHEN (NEW.pull_token IS DISTINCT FROM OLD.pull_token)"
          " EXECUTE FUNCTION test_refuse_pull_token()");
    }
    ~RefusedPullToken() {
      // The trigger goes first, because PostgreSQL does not drop a function that a trigger still
      // depends on.
      Db().Exec("DROP TRIGGER IF EXISTS test_refuse_pull_token ON registered_schools");
      Db().Exec("DROP FUNCTION IF EXISTS test_refuse_pull_token()");
    }
  };
  {
    RefusedPullToken refused;
    // The held token is valid, so the request passes every check and fails only when the new
    // tokens are written.
    r = Register(body, "10.7.0.1", held);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(Err(r), "register school failed");
  }
  const pg::Row after = Row("SCH-FAULT");
  // Digest and pull token must change together or not at all. If the new digest stayed after the
  // failure, the child would hold a token that no longer matches and could not register again,
  // having never received the new one.
  EXPECT_EQ(after[0].as<std::string>(), before[0].as<std::string>());
  EXPECT_EQ(after[1].as<std::string>(), before[1].as<std::string>());
  EXPECT_EQ(Pending("SCH-FAULT", held).status, 200);
  // With the trigger gone the same request succeeds, so the failure left nothing that blocks a
  // renewal.
  EXPECT_EQ(Register(body, "10.7.0.1", held).status, 200);
}

// Four clients register the same new code at once. One gets the token; the others must find the
// code already held and are refused as a repeat without the token would be.
TEST_F(UpperRegistration, ConcurrentFirstRegistrationsOfOneCodeGiveOneToken) {
  SetJoinCode("join-race");
  std::atomic<int> ok{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because all threads are joined before the counters go out
    // of scope.
    threads.emplace_back([&, i] {
      HttpResult r = Register({{"school_code", "SCH-RACE"}, {"join_code", "join-race"}},
                              "10.6.0." + std::to_string(i + 1));
      // Any other status, such as a 500 from two inserts colliding, is counted in neither sum, so
      // the expected 1 and 3 would not be reached.
      if (r.status == 200) ++ok;
      if (r.status == 401) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(refused.load(), 3);
}

TEST_F(UpperRegistration, CodesHideNoBlankOrControlAndKindsAreSchoolOrUpper) {
  SetJoinCode("join-forms");
  struct Case {
    std::string code;
    std::string kind;
    int status;
    std::string error_or_kind;  // the refusal, or the kind stored
  };
  const std::vector<Case> cases = {
      {"FORM\u0085A", "", 400, "invalid school_code"},
      {"FORM\u00A0B", "", 400, "invalid school_code"},
      {"FORMC\u00A0", "", 400, "invalid school_code"},
      {"\u3000FORMD", "", 400, "invalid school_code"},
      {"FORM\u3000E", "", 400, "invalid school_code"},
      {"FORM\u2028F", "", 400, "invalid school_code"},
      {"FORM\u009FG", "", 400, "invalid school_code"},
      {" FORM-H\t", "", 200, "school"},
      {"FORM-I", "School", 200, "school"},
      {"FORM-J", " UPPER ", 200, "upper"},
      {"FORM-K", "upper", 200, "upper"},
      {"FORM-L", "district", 400, "invalid node_kind"},
      {"FORM-M", "schools", 400, "invalid node_kind"},
      {"FORM-N", "up per", 400, "invalid node_kind"},
  };
  int n = 0;
  for (const Case& c : cases) {
    json body = {{"school_code", c.code}, {"join_code", "join-forms"}};
    // Without a kind in the table the field is left out altogether, which covers the default:
    // FORM-H is stored as "school".
    if (!c.kind.empty()) body["node_kind"] = c.kind;
    // Fourteen rows would exceed the limit of one address, so each has its own.
    HttpResult r = Register(body, "10.8.0." + std::to_string(++n));
    EXPECT_EQ(r.status, c.status) << body.dump() << r.body;
    if (c.status == 200) {
      // The row is looked up by the code in the reply, because the stored code is the trimmed one
      // and not always the one sent.
      const std::string code = r.Json()["school_code"];
      EXPECT_EQ(Row(code)[2].as<std::string>(), c.error_or_kind) << body.dump();
    } else {
      EXPECT_EQ(Err(r), c.error_or_kind) << body.dump();
    }
  }
  // Has to run before FORM-CAPS is registered below, which this pattern would count as well.
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM registered_schools WHERE school_code LIKE 'FORM%'"
                          " AND school_code NOT IN ('FORM-H', 'FORM-I', 'FORM-J', 'FORM-K')")[0]
                .as<int64_t>(),
            0);

  // A school registered with its kind in capitals names only itself as an approval's origin.
  HttpResult r =
      Register({{"school_code", "FORM-CAPS"}, {"node_kind", "SCHOOL"}, {"join_code", "join-forms"}},
               "10.8.1.1");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string token = r.Json()["sync_token"];
  // The sender proves itself as FORM-CAPS while the payload claims the origin ELSEWHERE. The
  // answer is a 400 about the approval and not a 401, so the credentials were accepted and the
  // content was refused.
  r = Post("/api/v1/sync/push",
           {{"event_id", "caps-approval"},
            {"event_type", "gov.approval"},
            {"payload",
             {{"kind", "hazmat"},
              {"title", "冒名"},
              {"escalate_level", "city"},
              {"origin_code", "ELSEWHERE"},
              {"origin_id", 3}}}},
           {{"Authorization", "Bearer " + token}, {"X-School-Code", "FORM-CAPS"}});
  EXPECT_EQ(r.status, 400) << r.body;
  EXPECT_EQ(Err(r), "invalid gov approval");
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM gov_approvals WHERE origin_code = 'ELSEWHERE'")[0]
                .as<int64_t>(),
            0);
}

// Callback addresses on an upper node that takes none of this machine or its link.
class UpperCallbackAddresses : public ServerSuite {
 public:
  // Loopback callbacks are switched off for this server only; the join code is set once because
  // each test here needs the same one.
  static void SetUpTestSuite() {
    StartServer({.mode = "upper",
                 .server_yaml = "  trusted_proxies: [\"127.0.0.1\"]\n",
                 .allow_loopback_callbacks = false});
    ASSERT_EQ(Put("/api/v1/upper/sync-join-code", {{"join_code", "join-cb"}}).status, 200);
  }

 protected:
  // `n` becomes the last part of the client address, so the twelve rows of the table do not share
  // one limit of ten attempts.
  static HttpResult Register(const std::string& code, const std::string& callback, int n) {
    return Post("/api/v1/sync/school-register",
                {{"school_code", code}, {"join_code", "join-cb"}, {"callback_url", callback}},
                {{"X-Forwarded-For", "10.9.0." + std::to_string(n)}});
  }
};

TEST_F(UpperCallbackAddresses, ThisMachineAndItsLinkAreRefusedAtRegistrationAndAtEachFetch) {
  // The loopback rows point at this very server, so a fetch that did go out would meet a live
  // listener and not a closed port.
  const std::string port = std::to_string(Srv().Port());
  struct Case {
    std::string callback;
    int status;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + port + "/api/v1/local/overview?x=", 400},
      {"http://[::1]:" + port, 400},
      {"http://localhost:" + port, 400},
      {"http://0x7f000001:" + port, 400},
      {"http://2130706433:" + port, 400},
      {"http://169.254.169.254/latest", 400},
      {"http://0.0.0.0:" + port, 400},
      {"http://[::ffff:127.0.0.1]:" + port, 400},
      {"http://224.0.0.1", 400},
      // Districts are LANs: private ranges stay.
      {"http://10.20.30.40:8081", 200},
      {"http://192.168.1.20", 200},
      {"http://[fd00::5]:8081", 200},
  };
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // Codes follow the row numbers: nine refused rows come first, so CB-10 is the first accepted
    // one. The second half of the test looks that row up, and a row added above it would shift the
    // number.
    HttpResult r = Register("CB-" + std::to_string(n), c.callback, n);
    EXPECT_EQ(r.status, c.status) << c.callback << " " << r.body;
    if (c.status == 400) {
      EXPECT_EQ(Err(r),
                "invalid callback_url: an http or https address with a host and no user"
                " information")
          << c.callback;
    }
  }

  // A row that holds such an address (stored before, or a name that now resolves there) is
  // not fetched from: the address is checked again, after the name is resolved.
  const int64_t child =
      Db().QueryRow("SELECT id FROM registered_schools WHERE school_code = 'CB-10'")[0]
          .as<int64_t>();
  for (const std::string& stored : {"http://127.0.0.1:" + port + "/api/v1/local/overview?x=",
                                    "http://localhost:" + port, "http://2130706433:" + port}) {
    // Writing the column directly passes by the check at registration, so only the check at fetch
    // time can stop the request.
    Db().Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child, stored);
    HttpResult r =
        Get("/api/v1/gov/children/" + std::to_string(child) + "/detail?kind=stock", teacher_);
    EXPECT_EQ(r.status, 502) << stored << " " << r.body;
    EXPECT_EQ(Err(r), "调阅失败: 地址无效") << stored;
    // The error must not carry any part of an answer fetched from the server's own overview.
    EXPECT_EQ(r.body.find("setup_done"), std::string::npos) << stored;
  }
}

}  // namespace
}  // namespace orvella::testing
