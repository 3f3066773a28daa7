// The oversight exchange's node-facing rows on one node: the child's sync token on the
// publications, the pull token on the detail and the learning dashboard, and the replacement
// of the pull token.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The node is given only the SHA-256 of this value; the plain text appears in request headers
// alone.
constexpr char kPullToken[] = "pull-token-of-the-upper";

// Plays the other node: requests carry sync or pull tokens, and the settings they are checked
// against are written straight into system_config. The server is running meanwhile, so the tests
// rely on a changed setting taking effect with the next request.
class GovNodeFacing : public ServerSuite {
 protected:
  // An upsert, so a test can set a key whether or not an earlier one left a value there.
  static void SetSetting(const std::string& key, const std::string& value) {
    Db().Exec(
        "INSERT INTO system_config (key, value) VALUES ($1, $2)"
        " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
        key, value);
  }
  // Must store the same form the server compares with, the hex digest of the token; storing the
  // token itself would make every request fail.
  static void HoldPullToken(const std::string& token) {
    SetSetting("gov_pull_token_hash", crypto::Sha256Hex(token));
  }
  // Sends exactly the headers given, so no staff token can be what lets a request through.
  static HttpResult Node(const std::string& path, const httpclient::Headers& h) {
    return Srv().Do("GET", path, "", h);
  }
  static HttpResult SetToken(const json& body, const httpclient::Headers& extra = {}) {
    httpclient::Headers h = extra;
    h.emplace_back("Content-Type", "application/json");
    return Srv().Do("POST", "/api/v1/sync/learning/pull-token", body.dump(), h);
  }
};

// Authentication needs both the bearer token and the school code. Lacking either counts as
// missing, while a complete pair that matches no registered child is invalid.
TEST_F(GovNodeFacing, PublicationsNeedARegisteredChildsSyncToken) {
  HttpResult none = Node("/api/v1/sync/gov/publications", {});
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(Err(none), "missing sync token");
  HttpResult no_code = Node("/api/v1/sync/gov/publications", {{"Authorization", "Bearer t"}});
  EXPECT_EQ(Err(no_code), "missing sync token");
  HttpResult unknown = Node("/api/v1/sync/gov/publications",
                            {{"Authorization", "Bearer t"}, {"X-School-Code", "NOBODY"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(Err(unknown), "invalid sync token");
}

// Asks for each kind under the pull token and compares the answers with what the staff routes
// returned on creation, so both sides have to describe a record with the same fields.
TEST_F(GovNodeFacing, TheDetailServesStockReservationsAndRecordingsToThePullToken) {
  DeleteRows({"gov_reservation_holds", "gov_reservations", "gov_stock_items"});
  HoldPullToken(kPullToken);
  // The lower-case scheme, the extra spaces and the trailing blank are deliberate: the header must
  // be read regardless of case and the token trimmed before it is hashed.
  const httpclient::Headers as = {{"Authorization", std::string("bearer   ") + kPullToken + " "}};
  auto detail = [&](const std::string& query, const httpclient::Headers& h) {
    return Node("/api/v1/sync/gov/detail?" + query, h);
  };
  // The last entry is the right token in the wrong place: X-Pull-Token is accepted by the learning
  // dashboard but not by this route.
  for (const httpclient::Headers& wrong :
       {httpclient::Headers{}, httpclient::Headers{{"Authorization", "Bearer"}},
        httpclient::Headers{{"Authorization", "Bearer nope"}},
        httpclient::Headers{{"X-Pull-Token", kPullToken}}}) {
    HttpResult r = detail("kind=stock", wrong);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, R"({"error":"invalid pull token"})");
  }
  // Empty lists are null.
  EXPECT_EQ(detail("kind=stock", as).body, R"({"items":null})");
  HttpResult kind = detail("kind=plans", as);
  EXPECT_EQ(kind.status, 400);
  EXPECT_EQ(Err(kind), "kind 应为 reservation、report、stock 或 recordings");

  json item =
      Post("/api/v1/gov/stock", {{"name", "镁条"}, {"kind", "hazmat"}, {"quantity", 9}}, teacher_)
          .Json();
  const std::string id = std::to_string(item["id"].get<int64_t>());
  // A numeric id selects one record under "item". An id that is not a number, as in the next
  // request, is ignored and the whole list comes back under "items".
  EXPECT_EQ(detail("kind=stock&id=" + id, as).Json(), json({{"item", item}}));
  EXPECT_EQ(detail("kind=stock&id=x", as).Json()["items"].size(), 1u);
  // Appending a 0 turns an id such as 7 into 70, which cannot exist because the table was cleared
  // and holds one item.
  HttpResult gone = detail("kind=stock&id=" + id + "0", as);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(Err(gone), "记录不存在");

  // The triple braces around holds make an array with one object in it; one pair fewer would make
  // a plain object.
  json r = Post("/api/v1/gov/reservations",
                {{"title", "燃烧"},
                 {"start_at", "2030-03-04T09:00:00+08:00"},
                 {"end_at", "2030-03-04T10:00:00+08:00"},
                 {"holds", {{{"item_id", item["id"]}, {"quantity", 2}}}}},
                teacher_)
               .Json();
  json got = detail("kind=reservation&id=" + std::to_string(r["id"].get<int64_t>()), as).Json();
  // Times come back in UTC: 09:00 at +08:00 is 01:00Z.
  EXPECT_EQ(got["reservation"]["start_at"], "2030-03-04T01:00:00Z");
  EXPECT_EQ(got["holds"], json::parse(R"([{"item_id":)" + id + R"(,"quantity":2}])"));
  // Zero is a number, so it is looked up and not found; it does not fall back to the list as "x"
  // does.
  EXPECT_EQ(detail("kind=reservation&id=0", as).status, 404);

  json report = Post("/api/v1/gov/reports", {{"title", "燃烧条件"}}, teacher_).Json();
  EXPECT_EQ(detail("kind=report&id=" + std::to_string(report["id"].get<int64_t>()), as).Json(),
            json({{"report", report}}));
  EXPECT_EQ(Err(detail("kind=report&id=0", as)), "记录不存在");

  json rec = detail("kind=recordings", as).Json();
  EXPECT_EQ(rec["note"], "录像文件留在学校，这里只返回索引");
}

// Either header will do on this route. Its refusal also carries a hint for the operator, which the
// detail route's does not.
TEST_F(GovNodeFacing, TheDashboardTakesThePullTokenFromEitherHeader) {
  HoldPullToken(kPullToken);
  HttpResult wrong = Node("/api/v1/sync/learning/dashboard", {{"X-Pull-Token", "nope"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(
      wrong.body,
      R"({"error":"invalid pull token","hint":"请在上级点击修复鉴权，或本节点重新向上注册"})");
  EXPECT_EQ(Node("/api/v1/sync/learning/dashboard", {{"X-Pull-Token", kPullToken}}).status, 200);
  EXPECT_EQ(Node("/api/v1/sync/learning/dashboard",
                 {{"Authorization", std::string("Bearer ") + kPullToken}})
                .status,
            200);
}

// Follows the token from unset to held to replaced. While none is held, the upper's join code and
// the school code authorise the change; once one is held, the current token is required as well.
// The eight replacement requests made here stay below the limit of ten a minute.
TEST_F(GovNodeFacing, OnlyTheJoinCodeTheSchoolCodeAndTheHeldTokenReplaceThePullToken) {
  // The held token must go as well: with one in place the first request would be asked for it and
  // never reach the join-code check.
  Db().Exec(
      "DELETE FROM system_config WHERE key IN ('sync_upper_join_code', 'sync_join_code',"
      " 'sync_school_code', 'gov_pull_token_hash')");
  const json body = {{"school_code", "SCH047"}, {"join_code", "join-47"}, {"pull_token", "p1"}};
  // No fallback to the join code this node asks of its own children.
  SetSetting("sync_join_code", "join-47");
  HttpResult unset = SetToken(body);
  EXPECT_EQ(unset.status, 403);
  EXPECT_EQ(Err(unset), "join_code_not_configured");

  // Stored with blanks around it, yet "join-47" from the body has to match, so the setting is
  // trimmed before the comparison.
  SetSetting("sync_upper_join_code", " join-47 ");
  SetSetting("sync_school_code", "SCH047");
  struct Case {
    json body;
    int status;
    const char* error;
  };
  // Each case spoils one field of a request that would otherwise pass. A school code left out
  // counts as a mismatch, and a pull token of blanks counts as missing.
  const Case cases[] = {
      {{{"school_code", "SCH047"}, {"join_code", "join-48"}, {"pull_token", "p"}},
       403,
       "invalid_join_code"},
      {{{"school_code", "SCH999"}, {"join_code", "join-47"}, {"pull_token", "p"}},
       403,
       "school_code mismatch"},
      {{{"join_code", "join-47"}, {"pull_token", "p"}}, 403, "school_code mismatch"},
      {{{"school_code", "SCH047"}, {"join_code", "join-47"}, {"pull_token", "  "}},
       400,
       "pull_token required"},
  };
  for (const Case& c : cases) {
    HttpResult r = SetToken(c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_EQ(Err(r), c.error) << c.body.dump();
  }
  // Succeeds without a bearer token, which also shows that none of the refused cases stored one.
  HttpResult ok = SetToken(body);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, R"({"ok":true,"message":"pull token updated"})");
  EXPECT_EQ(Node("/api/v1/sync/learning/dashboard", {{"X-Pull-Token", "p1"}}).status, 200);

  // Now a token is held: only its holder replaces it.
  json next = body;
  next["pull_token"] = "p2";
  // The join code and school code are still right here, but they no longer suffice.
  HttpResult stranger = SetToken(next);
  EXPECT_EQ(stranger.status, 401);
  EXPECT_EQ(Err(stranger), "invalid pull token");
  EXPECT_EQ(SetToken(next, {{"Authorization", "Bearer p1"}}).status, 200);
  // The old token stops working at once; there is no period in which both are accepted.
  EXPECT_EQ(Node("/api/v1/sync/learning/dashboard", {{"X-Pull-Token", "p1"}}).status, 401);
  EXPECT_EQ(Node("/api/v1/sync/learning/dashboard", {{"X-Pull-Token", "p2"}}).status, 200);
}

// Kept in a suite of its own so that the used-up allowance does not make other tests' replacements
// fail with 429.
class GovPullTokenLimit : public ServerSuite {};

// Refused attempts use up the allowance too: the ten answered with 403 are what turns the eleventh
// into 429, so join codes cannot be guessed without limit. All eleven have to fall within one
// minute.
TEST_F(GovPullTokenLimit, TenReplacementsAMinutePerAddress) {
  httpclient::Headers h = {{"Content-Type", "application/json"}};
  const std::string body = R"({"join_code":"guess","pull_token":"p"})";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Srv().Do("POST", "/api/v1/sync/learning/pull-token", body, h).status, 403) << i;
  }
  HttpResult limited = Srv().Do("POST", "/api/v1/sync/learning/pull-token", body, h);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.body, R"({"error":"rate_limited"})");
}

}  // namespace
}  // namespace orvella::testing
