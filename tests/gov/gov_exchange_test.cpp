// The oversight exchange between two real servers: an upper node and a school node linked to it
// through the sync settings and registered with the upper node's join code (tests/harness/
// sync_nodes.h).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "platform/crypto/seal.h"
#include "tests/fakes/json_service.h"
#include "tests/harness/suites.h"
#include "tests/harness/sync_nodes.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The upper node is created with this code and the school registers with it, so both sides must
// use the same value.
constexpr char kJoinCode[] = "gov-join-47";

// Both servers and their databases live for the whole suite, so rows made by one test are seen by
// the next. Plain Post, Get, Db and Srv mean the school; OnUpper and upper_->srv mean the upper
// node.
class GovExchange : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    // The upper node comes first because its base URL is written into the school's settings.
    upper_ = std::make_unique<UpperNode>(kJoinCode);
    // The school, its outbox run every second.
    StartServer({.extra_yaml = SyncYaml(upper_->srv.BaseURL())});
    // The user is seeded in the upper node's own database, and the token is issued by that server
    // too. The school's teacher_ is a separate login.
    const int64_t staff = upper_->srv.SeedUser("upper_gov", kSeedPassword, "teacher");
    upper_staff_ = TestServer::Bearer(upper_->srv.TokenFor(staff, "upper_gov", "teacher"));
    upper_admin_ = upper_->admin;
    // The school's public address goes to the upper node with its registration.
    ASSERT_EQ(
        Put("/api/v1/gov/profile",
            {{"level", "school"}, {"node_name", "一中"}, {"public_base_url", Srv().BaseURL()}},
            teacher_)
            .status,
        200);
    // The escalated approvals below name "district", so this level makes the upper node the place
    // where they are decided.
    ASSERT_EQ(OnUpper("PUT", "/api/v1/gov/profile", {{"level", "district"}}).status, 200);
    // Registration comes after the school's profile is stored, because it carries the public
    // address from that profile. Without it the upper node would have no callback address to read
    // records from.
    HttpResult reg = LinkAndRegister(Srv(), admin_, upper_->srv.BaseURL(), kJoinCode);
    ASSERT_EQ(reg.status, 200) << reg.body;
  }
  static void TearDownTestSuite() {
    // The school goes first: its outbox runs every second and would otherwise still be sending to
    // a node that is being torn down.
    StopServer();
    upper_.reset();
  }

 protected:
  // For GET the body argument is ignored, which is why callers pass nullptr. The default for `as`
  // is evaluated at each call, so it uses the login that SetUpTestSuite stored.
  static HttpResult OnUpper(const std::string& method, const std::string& path, const json& body,
                            const httpclient::Headers& as = upper_staff_) {
    httpclient::Headers h = as;
    h.emplace_back("Content-Type", "application/json");
    return upper_->srv.Do(method, path, method == "GET" ? "" : body.dump(), h);
  }

  // The school's code at the upper node and its registry id there.
  static std::string SchoolCode() {
    return Db()
        .QueryRow("SELECT value FROM system_config WHERE key = 'sync_school_code'")[0]
        .as<std::string>();
  }
  // Looks the school up by its code in the upper node's database. The result is the upper node's
  // own row id, the one its "/children/<id>/detail" paths take.
  static int64_t ChildID() {
    return upper_->srv.Db()
        .Pool()
        .QueryRow("SELECT id FROM registered_schools WHERE school_code = $1", SchoolCode())[0]
        .as<int64_t>();
  }
  // Finds the upper node's copy by origin code and origin id together, since two nodes can use the
  // same id for different approvals. Gives JSON null when there is no such copy, so callers test
  // is_object() or is_null().
  static json UpperApproval(const std::string& origin_code, int64_t origin_id) {
    const json list = OnUpper("GET", "/api/v1/gov/approvals", nullptr).Json();
    for (const json& a : list["items"]) {
      if (a["origin_code"] == origin_code && a["origin_id"] == origin_id) return a;
    }
    return nullptr;
  }
  // A push as the school would send it, signed with the school's sync token.
  static HttpResult PushAsSchool(const std::string& type, const json& payload) {
    const std::string sealed =
        Db().QueryRow("SELECT value FROM system_config WHERE key = 'sync_cloud_token'")[0]
            .as<std::string>();
    // The token is stored sealed, and the school's own JWT secret opens it. The stored text itself
    // would not work as a bearer token.
    const std::string token = crypto::OpenWithSecret(Srv().JwtSecret(), sealed);
    // Each call gets a new event_id ("it-1", "it-2" and so on), so a second push with the same
    // payload is still a separate event. The payload goes in unchecked, which lets tests send
    // malformed ones.
    const json envelope = {{"protocol_version", "1.0"},
                           {"school_code", SchoolCode()},
                           {"event_id", "it-" + std::to_string(++pushes_)},
                           {"event_type", type},
                           {"payload", payload}};
    return upper_->srv.Do("POST", "/api/v1/sync/push", envelope.dump(),
                          {{"Authorization", "Bearer " + token},
                           {"X-School-Code", SchoolCode()},
                           {"Content-Type", "application/json"}});
  }

  // Shared by the whole suite, so event ids do not start again at 1 in the next test, while the
  // upper node keeps its data.
  static inline int pushes_ = 0;
  static inline std::unique_ptr<UpperNode> upper_;
  static inline httpclient::Headers upper_admin_;
  static inline httpclient::Headers upper_staff_;
};

TEST_F(GovExchange, TheSchoolPullsPublishedItemsIntoOneRowEachAndKeepsItsAdoption) {
  HttpResult created = OnUpper("POST", "/api/v1/gov/publications",
                               {{"kind", "Catalog"},
                                {"title", "测定空气中氧气含量"},
                                {"subject", "化学"},
                                {"times_required", 0},
                                {"required", true}});
  ASSERT_EQ(created.status, 200) << created.body;
  // The input is tidied on the way in: "Catalog" is stored as "catalog" and a times_required of 0
  // becomes 1.
  json item = created.Json();
  EXPECT_EQ(item["kind"], "catalog");
  EXPECT_EQ(item["times_required"], 1);
  EXPECT_EQ(item["status"], "draft");
  // At the node that made it, an item's origin id is its own id. The school's pulled copy keeps
  // this origin id while having a local id of its own.
  EXPECT_EQ(item["origin_id"], item["id"]);
  EXPECT_FALSE(item.contains("adopted"));
  const std::string id = std::to_string(item["id"].get<int64_t>());
  json notice =
      OnUpper("POST", "/api/v1/gov/publications", {{"kind", "notice"}, {"title", "开学检查"}})
          .Json();

  // Drafts are not served.
  HttpResult first = Post("/api/v1/gov/publications/pull", json::object(), teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  // Two drafts exist at this point, so the pull succeeds and simply brings nothing.
  EXPECT_EQ(first.Json()["count"], 0);

  EXPECT_EQ(OnUpper("POST", "/api/v1/gov/publications/" + id + "/publish", json::object()).body,
            R"({"ok":true})");
  // Publishing an item that is already published is accepted again, not reported as an error.
  EXPECT_EQ(OnUpper("POST", "/api/v1/gov/publications/" + id + "/publish", json::object()).status,
            200);
  ASSERT_EQ(OnUpper("POST",
                    "/api/v1/gov/publications/" + std::to_string(notice["id"].get<int64_t>()) +
                        "/publish",
                    json::object())
                .status,
            200);
  HttpResult missing = OnUpper("POST", "/api/v1/gov/publications/999999/publish", json::object());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "目录不存在");

  // The count is the number of items served, not of new rows: the second pull reports 2 again, and
  // the list below still holds two rows.
  for (int pull = 0; pull < 2; ++pull) {
    HttpResult r = Post("/api/v1/gov/publications/pull", json::object(), teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["count"], 2);
  }
  json list = Get("/api/v1/gov/publications", teacher_).Json()["items"];
  ASSERT_EQ(list.size(), 2u);
  // Highest id first: the notice was stored second; it has no mark.
  EXPECT_EQ(list[0]["kind"], "notice");
  EXPECT_FALSE(list[0].contains("adopted"));
  EXPECT_EQ(list[1]["title"], "测定空气中氧气含量");
  EXPECT_EQ(list[1]["status"], "published");
  EXPECT_EQ(list[1]["adopted"], true);
  EXPECT_EQ(list[1]["origin_id"], item["id"]);
  // Checked before the equality below, which two empty codes would also satisfy.
  EXPECT_NE(list[1]["origin_code"], "");
  EXPECT_EQ(list[1]["origin_code"], item["origin_code"]);

  // The school's choice outlives later pulls, which still refresh the texts.
  const std::string local = std::to_string(list[1]["id"].get<int64_t>());
  EXPECT_EQ(
      Post("/api/v1/gov/publications/" + local + "/adopt", {{"adopted", false}}, teacher_).status,
      200);
  // Spoils the local title so that the next pull has something to repair. Without this, the title
  // check below would pass even if a pull skipped rows the school already holds.
  Db().Exec("UPDATE gov_publications SET title = 'stale' WHERE id = $1", std::stoll(local));
  ASSERT_EQ(Post("/api/v1/gov/publications/pull", json::object(), teacher_).status, 200);
  list = Get("/api/v1/gov/publications", teacher_).Json()["items"];
  EXPECT_EQ(list[1]["adopted"], false);
  EXPECT_EQ(list[1]["title"], "测定空气中氧气含量");
  // An empty body adopts nothing.
  const std::string notice_local = std::to_string(list[0]["id"].get<int64_t>());
  HttpResult empty = SendRaw("POST", "/api/v1/gov/publications/" + notice_local + "/adopt", "",
                             "application/json", teacher_);
  EXPECT_EQ(empty.status, 200);
  // The notice carried no mark before; after the call with an empty body it has one, and it is
  // false.
  EXPECT_EQ(Get("/api/v1/gov/publications", teacher_).Json()["items"][0]["adopted"], false);
}

TEST_F(GovExchange, PlansListNewestFirstAndLeaveOutAnAbsentPublication) {
  // A title of one space counts as empty.
  HttpResult blank = Post("/api/v1/gov/plans", {{"title", " "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写计划名称");
  json a =
      Post("/api/v1/gov/plans", {{"title", "秋季计划"}, {"semester", "2030秋"}}, teacher_).Json();
  json b = Post("/api/v1/gov/plans",
                {{"title", "春季计划"}, {"publication_id", 7}, {"content", "每周一次"}}, teacher_)
               .Json();
  // An absent publication is left out of the reply, not sent as null or 0.
  EXPECT_FALSE(a.contains("publication_id"));
  // Comparing the dumped text catches an extra field and also tells 7 from 7.0, which json
  // equality would treat as the same. The semester was not sent and comes back as an empty string.
  EXPECT_EQ(b.dump(), json({{"id", b["id"]},
                            {"title", "春季计划"},
                            {"semester", ""},
                            {"publication_id", 7},
                            {"content", "每周一次"}})
                          .dump());
  json list = Get("/api/v1/gov/plans", teacher_).Json()["items"];
  // The count has only a lower bound because the suite shares one database; the two newest plans
  // must be at the front.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], b);
  EXPECT_EQ(list[1], a);
}

TEST_F(GovExchange, AnEscalatedApprovalIsDecidedAboveAndPulledBackOnce) {
  HttpResult made = Post("/api/v1/gov/approvals",
                         {{"kind", "hazmat"},
                          {"title", "领用浓硫酸 500ml"},
                          {"payload", {{"qty", 500}}},
                          {"escalate_level", "district"}},
                         teacher_);
  ASSERT_EQ(made.status, 200) << made.body;
  const json a = made.Json();
  EXPECT_EQ(a["status"], "pending");
  EXPECT_EQ(a["origin_id"], a["id"]);
  // A row at its origin names its own school and has no child_id. The upper node's copy below does
  // carry one.
  EXPECT_EQ(a["origin_code"], SchoolCode());
  EXPECT_FALSE(a.contains("child_id"));
  const std::string path = "/api/v1/gov/approvals/" + std::to_string(a["id"].get<int64_t>());

  // The school is not where it is decided.
  HttpResult here = Post(path + "/decide", {{"status", "approved"}}, teacher_);
  EXPECT_EQ(here.status, 400);
  EXPECT_EQ(Err(here), "这一级不是审批终点，结果由目标上级决定");

  // Read without waiting: the school reports during the request itself, so the copy is there once
  // the POST has been answered. The outbox matters when that direct report fails.
  const json copy = UpperApproval(SchoolCode(), a["id"].get<int64_t>());
  ASSERT_TRUE(copy.is_object());
  EXPECT_EQ(copy["child_id"], ChildID());
  EXPECT_EQ(copy["payload"], json({{"qty", 500}}));
  const std::string upper_path =
      "/api/v1/gov/approvals/" + std::to_string(copy["id"].get<int64_t>());
  // A decision must match exactly in case, so "Approved" is refused just like a missing status.
  // Surrounding spaces are forgiven: " rejected " is accepted below.
  for (const json& bad : {json{{"status", "Approved"}}, json::object()}) {
    HttpResult r = OnUpper("POST", upper_path + "/decide", bad);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "请填写决定");
  }
  HttpResult decided =
      OnUpper("POST", upper_path + "/decide", {{"status", " rejected "}, {"note", "库存不足"}});
  ASSERT_EQ(decided.status, 200) << decided.body;
  EXPECT_EQ(decided.Json()["status"], "rejected");
  // A decision is final; a second one gets an error even from the node that made the first.
  EXPECT_EQ(Err(OnUpper("POST", upper_path + "/decide", {{"status", "approved"}})),
            "只能处理待审批事项");

  // A re-sent copy no longer changes a decided row.
  EXPECT_EQ(PushAsSchool("gov.approval", {{"kind", "hazmat"},
                                          {"title", "改过的标题"},
                                          {"payload", json::object()},
                                          {"escalate_level", "district"},
                                          {"origin_code", SchoolCode()},
                                          {"origin_id", a["id"]}})
                .status,
            200);
  // The push was answered 200, yet the stored title is still the first one.
  EXPECT_EQ(UpperApproval(SchoolCode(), a["id"].get<int64_t>())["title"], "领用浓硫酸 500ml");

  HttpResult first = Post("/api/v1/gov/approvals/pull", json::object(), teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  const json count = first.Json()["count"];
  // Other tests may have escalated approvals of their own, so the number is not fixed here. What
  // counts is that the second pull reports the same number and leaves the row as it was.
  EXPECT_GE(count.get<int>(), 1);
  // Relies on the approval made above being the first one listed at the school.
  json mine = Get("/api/v1/gov/approvals", teacher_).Json()["items"][0];
  EXPECT_EQ(mine["status"], "rejected");
  EXPECT_EQ(mine["decision_note"], "库存不足");
  HttpResult second = Post("/api/v1/gov/approvals/pull", json::object(), teacher_);
  EXPECT_EQ(second.Json()["count"], count);
  EXPECT_EQ(Get("/api/v1/gov/approvals", teacher_).Json()["items"][0], mine);

  // The school's own level decides at the school and sends nothing.
  json local =
      Post("/api/v1/gov/approvals", {{"kind", "Hazmat"}, {"title", "借用显微镜"}}, teacher_).Json();
  // An unknown kind falls back to "requisition". Case matters here: "Hazmat" is not taken as
  // "hazmat", whereas a publication's "Catalog" is lowered.
  EXPECT_EQ(local["kind"], "requisition");
  // With no escalate_level given, the approval stays at the school, so the decide call that was
  // refused above succeeds for this one.
  EXPECT_EQ(local["escalate_level"], "school");
  EXPECT_TRUE(UpperApproval(SchoolCode(), local["id"].get<int64_t>()).is_null());
  EXPECT_EQ(Post("/api/v1/gov/approvals/" + std::to_string(local["id"].get<int64_t>()) + "/decide",
                 {{"status", "approved"}}, teacher_)
                .status,
            200);
}

TEST_F(GovExchange, AChildCannotSendAnApprovalOfAnotherOrigin) {
  // An empty origin is refused too; it is not filled in from the school that sent the push.
  for (const std::string& origin : {std::string("OTHER-SCHOOL"), std::string("")}) {
    HttpResult r = PushAsSchool("gov.approval", {{"kind", "hazmat"},
                                                 {"title", "冒名"},
                                                 {"escalate_level", "district"},
                                                 {"origin_code", origin},
                                                 {"origin_id", 1}});
    EXPECT_EQ(r.status, 400) << origin;
    EXPECT_EQ(Err(r), "invalid gov approval") << origin;
  }
  // The refusal also left no row behind.
  EXPECT_TRUE(UpperApproval("OTHER-SCHOOL", 1).is_null());
  // The payload must be an object, so an array gets the same error as a wrong origin.
  EXPECT_EQ(Err(PushAsSchool("gov.approval", json::array())), "invalid gov approval");
  // The rate has to be a number; a word in its place makes the whole summary invalid.
  EXPECT_EQ(Err(PushAsSchool("gov.summary", {{"sankai_rate", "high"}})), "invalid gov summary");
}

TEST_F(GovExchange, AFailedReportIsQueuedAndAnswered502) {
  // Kept so that the link can be put back after the failure.
  const std::string upper_url =
      Db().QueryRow("SELECT value FROM system_config WHERE key = 'sync_upper_url'")[0]
          .as<std::string>();
  // The upper node that issued the token is not reachable for a moment.
  const char* kLink = "key IN ('sync_upper_url', 'sync_token_upper_url')";
  // Nothing is expected to listen on port 1 of the loopback host, so the direct report fails at
  // once instead of timing out.
  Db().Exec(std::string("UPDATE system_config SET value = 'http://127.0.0.1:1' WHERE ") + kLink);
  HttpResult r =
      Post("/api/v1/gov/approvals",
           {{"kind", "hazmat"}, {"title", "领用钠"}, {"escalate_level", "district"}}, teacher_);
  // Restored before the first check, because a failed ASSERT leaves the test early and would hand
  // a broken link to the tests that follow.
  Db().Exec(std::string("UPDATE system_config SET value = $1 WHERE ") + kLink, upper_url);
  EXPECT_EQ(r.status, 502);
  // rfind with position 0 is a "starts with" test; the reason that follows the prefix is left
  // open.
  EXPECT_EQ(Err(r).rfind("已在本校保存，上报上级失败: ", 0), 0u) << r.body;
  // Although the answer is 502, its body carries the item as saved, so the caller can tell that
  // the approval exists at the school.
  const json item = r.Json()["item"];
  EXPECT_EQ(item["status"], "pending");
  // The outbox of the school may already have taken the row (it runs every second).
  pg::Result queued =
      Db().Query("SELECT payload_json::text FROM sync_outbox WHERE event_type = 'gov.approval'");
  // The query does not filter by status, so it finds the row whether or not the outbox has already
  // sent it. One row for the whole suite also means that reports which got through directly are
  // not queued.
  ASSERT_EQ(queued.size(), 1u);
  const json payload = json::parse(queued[0][0].as<std::string>());
  EXPECT_EQ(payload["origin_id"], item["id"]);
  EXPECT_EQ(payload["origin_code"], SchoolCode());
  EXPECT_EQ(payload["escalate_level"], "district");
  // The link is back: the outbox sends it again and the upper node holds its copy. Should a
  // run have tried it before the link came back, its back-off is cut short here.
  EXPECT_TRUE(Await([&] {
    // Repeated on each poll, because a run that fails in between would push the next try into the
    // future again.
    Db().Exec(
        "UPDATE sync_outbox SET next_retry_at = now() WHERE event_type = 'gov.approval'"
        " AND status = 'pending'");
    return UpperApproval(SchoolCode(), item["id"].get<int64_t>()).is_object();
  }));
  // A wait of its own: the upper node can hold the copy a moment before the school marks its
  // outbox row as done.
  EXPECT_TRUE(Await([&] {
    return Db().QueryRow(
                   "SELECT count(*) FROM sync_outbox WHERE event_type = 'gov.approval'"
                   " AND status = 'done'")[0]
               .as<int64_t>() == 1;
  }));
}

TEST_F(GovExchange, TheSummaryPushShowsInTheUppersListAndRollUp) {
  // Depends on no summary having arrived yet. The malformed one pushed in
  // AChildCannotSendAnApprovalOfAnotherOrigin is refused and does not count.
  HttpResult none = OnUpper("POST", "/api/v1/gov/summary/rollup", json::object());
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(Err(none), "还没有下级汇总");
  EXPECT_EQ(Err(Post("/api/v1/gov/summary/rollup", json::object(), teacher_)),
            "这项业务只在上级节点");

  HttpResult pushed = Post("/api/v1/gov/summary/push", json::object(), teacher_);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  // The reply to the push is the summary that was sent, so its figures can be compared with what
  // the upper node lists.
  const json sent = pushed.Json();
  json list = OnUpper("GET", "/api/v1/gov/summaries", nullptr).Json()["items"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["child_id"], ChildID());
  EXPECT_EQ(list[0]["child_code"], SchoolCode());
  EXPECT_EQ(list[0]["sankai_rate"], sent["sankai_rate"]);
  EXPECT_EQ(list[0]["risk_alert_count"], sent["risk_alert_count"]);
  ASSERT_TRUE(list[0]["detail"].contains("reported_at"));
  EXPECT_TRUE(list[0]["detail"].contains("required"));

  // A second summary of the child replaces the first; the roll-up averages the children.
  ASSERT_EQ(PushAsSchool("gov.summary", {{"sankai_rate", 50},
                                         {"stock_alert_count", 2},
                                         {"risk_alert_count", 1},
                                         {"detail", {{"required", 3}}}})
                .status,
            200);
  list = OnUpper("GET", "/api/v1/gov/summaries", nullptr).Json()["items"];
  // Still one row after the second push, now with the new rate of 50.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["sankai_rate"], 50);
  HttpResult rolled = OnUpper("POST", "/api/v1/gov/summary/rollup", json::object());
  ASSERT_EQ(rolled.status, 200) << rolled.body;
  // With a single child the roll-up equals that child's numbers: 50, 2 and 1. Comparing the raw
  // body also fixes the field order and that 50 is written without decimals.
  EXPECT_EQ(rolled.body, R"({"sankai_rate":50,"stock_alert_count":2,"risk_alert_count":1})");
}

TEST_F(GovExchange, TheUpperReadsTheSchoolsRecordsThroughItsCallbackAddress) {
  json children = OnUpper("GET", "/api/v1/gov/children", nullptr).Json()["items"];
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]["callback_url"], Srv().BaseURL());
  // The list is open to ordinary staff logins, so the token used to read the school is kept out of
  // it.
  EXPECT_FALSE(children[0].contains("pull_token"));
  const std::string detail = "/api/v1/gov/children/" + std::to_string(ChildID()) + "/detail";

  json item = Post("/api/v1/gov/stock", {{"name", "铁架台"}, {"quantity", 12}}, teacher_).Json();
  HttpResult all = OnUpper("GET", detail + "?kind=stock", nullptr);
  ASSERT_EQ(all.status, 200) << all.body;
  bool seen = false;
  const json listed = all.Json();
  // Other stock rows may be listed as well, so the record is searched for, and it must match in
  // every field what the school returned on creation.
  for (const json& it : listed["items"]) seen = seen || it == item;
  EXPECT_TRUE(seen) << all.body;
  HttpResult one =
      OnUpper("GET", detail + "?kind=stock&record_id=" + std::to_string(item["id"].get<int64_t>()),
              nullptr);
  // With a record_id the reply is one object under "item"; without it, a list under "items".
  EXPECT_EQ(one.Json(), json({{"item", item}}));
  // Only a record is relayed: whatever else the child answers is named by its status alone.
  HttpResult bad = OnUpper("GET", detail + "?kind=plans", nullptr);
  EXPECT_EQ(bad.status, 502);
  EXPECT_EQ(Err(bad), "调阅失败: 下级返回 400");
  HttpResult missing = OnUpper("GET", detail + "?kind=stock&record_id=999999", nullptr);
  // The child's 400 and 404 both reach the caller as 502, with the child's own status named in the
  // text.
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(Err(missing), "调阅失败: 下级返回 404");

  HttpResult unknown = OnUpper("GET", "/api/v1/gov/children/999999/detail?kind=stock", nullptr);
  // An id that is not registered gets the same answer as a child without an address, as the
  // emptied callback_url in the next test shows.
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(Err(unknown), "下级还没有登记对外地址，请其重新注册");
  EXPECT_EQ(Err(Get(detail + "?kind=stock", teacher_)), "这项业务只在上级节点");
}

TEST_F(GovExchange, TheFetchFollowsNoRedirectAndChecksTheCallbackAddress) {
  // This test rewrites the school's callback address in the upper node's database several times
  // and checks what the upper node makes of each reply or address.
  const int64_t child = ChildID();
  pg::Pool& up = upper_->srv.Db().Pool();
  const std::string callback =
      up.QueryRow("SELECT callback_url FROM registered_schools WHERE id = $1", child)[0]
          .as<std::string>();
  const std::string detail = "/api/v1/gov/children/" + std::to_string(child) + "/detail";
  // Declared before the service whose handler writes to it by reference, so it is destroyed after
  // the service.
  std::vector<std::string> targets;
  ScriptedJSONService redirecting([&](const ScriptedJSONService::Received& r) {
    targets.push_back(r.target);
    return std::pair<int, std::string>{302, ""};
  });
  // The added slash checks the joining of address and path: the target seen below has no double
  // slash.
  up.Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child,
          redirecting.BaseURL() + "/");
  HttpResult moved = OnUpper("GET", detail + "?kind=stock&record_id=7", nullptr);
  EXPECT_EQ(moved.status, 502);
  EXPECT_EQ(Err(moved), "调阅失败: 下级返回 302");
  ASSERT_EQ(targets.size(), 1u);
  // The upper node's record_id is sent to the child as id, ahead of kind.
  EXPECT_EQ(targets[0], "/api/v1/sync/gov/detail?id=7&kind=stock");
  OnUpper("GET", detail, nullptr);
  ASSERT_EQ(targets.size(), 2u);
  // A missing kind is not stopped at the upper node: the request goes out with an empty kind and
  // no id, and the child has to judge it.
  EXPECT_EQ(targets[1], "/api/v1/sync/gov/detail?kind=");

  // A child that cannot be reached: the text names neither its address nor its port.
  const std::string closed = "http://127.0.0.1:" + std::to_string(FreePort());
  up.Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child, closed);
  HttpResult gone = OnUpper("GET", detail + "?kind=stock", nullptr);
  EXPECT_EQ(gone.status, 502);
  // The exact match is what shows that no address or port slips into the text.
  EXPECT_EQ(Err(gone), "调阅失败: 无法连接下级");

  // At most 8 MiB are read, a refusal's text as much as a record.
  for (int status : {200, 500}) {
    ScriptedJSONService flooding([status](const ScriptedJSONService::Received&) {
      // The body is 8388609 bytes, one more than 8 MiB (8 << 20 = 8388608). With status 500 the
      // size message still wins over the text that would name the status.
      return std::pair<int, std::string>{status, std::string((size_t{8} << 20) + 1, ' ')};
    });
    up.Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child,
            flooding.BaseURL());
    HttpResult flood = OnUpper("GET", detail + "?kind=stock", nullptr);
    EXPECT_EQ(flood.status, 502) << status;
    EXPECT_EQ(Err(flood), "调阅失败: 下级返回内容超过 8MB") << status;
  }

  // One address has a scheme other than HTTP, the other carries a user name. Both give 400, the
  // answer for an unusable address, and not the 502 of a failed fetch.
  for (const char* bad : {"ftp://school.example", "http://user@school.example"}) {
    up.Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child,
            std::string(bad));
    HttpResult r = OnUpper("GET", detail + "?kind=stock", nullptr);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(Err(r), "地址无效") << bad;
  }
  up.Exec("UPDATE registered_schools SET callback_url = '' WHERE id = $1", child);
  EXPECT_EQ(Err(OnUpper("GET", detail + "?kind=stock", nullptr)),
            "下级还没有登记对外地址，请其重新注册");
  // The real address goes back because other tests read the school through it; the last request
  // proves that the link works again.
  up.Exec("UPDATE registered_schools SET callback_url = $2 WHERE id = $1", child, callback);
  EXPECT_EQ(OnUpper("GET", detail + "?kind=stock", nullptr).status, 200);
}

TEST_F(GovExchange, TheUppersRepairReplacesThePullTokenWithTheOneItHolds) {
  // Uses the upper node's administrator login, unlike the other calls of this suite, which go out
  // as staff.
  HttpResult repair =
      OnUpper("POST", "/api/v1/org/learning/children/" + SchoolCode() + "/pull-repair",
              json::object(), upper_admin_);
  ASSERT_EQ(repair.status, 200) << repair.body;
  // True means that the token was delivered to the school as well; the read below then shows that
  // both sides agree on it.
  EXPECT_EQ(repair.Json()["pushed"], true) << repair.body;
  // The new token reads the school.
  EXPECT_EQ(OnUpper("GET",
                    "/api/v1/gov/children/" + std::to_string(ChildID()) + "/detail?kind=stock",
                    nullptr)
                .status,
            200);
}

}  // namespace
}  // namespace orvella::testing
