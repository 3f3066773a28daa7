// The oversight module's frame over HTTP: the permission guard in front of every route, the
// node-role guards of the writing routes and the node's oversight profile.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Both members point at string literals, so a Row owns nothing and can be copied freely. Paths
// that need an id carry a literal 1, and the guards under test have to answer whether or not such
// a record exists.
struct Row {
  const char* method;
  const char* path;
};

// Every oversight row this node serves to staff.
const Row kGovRows[] = {
    {"GET", "/api/v1/gov/profile"},
    {"PUT", "/api/v1/gov/profile"},
    {"GET", "/api/v1/gov/dashboard"},
    {"GET", "/api/v1/gov/approvals"},
    {"POST", "/api/v1/gov/approvals"},
    {"POST", "/api/v1/gov/approvals/1/decide"},
    {"POST", "/api/v1/gov/approvals/pull"},
    {"POST", "/api/v1/gov/summary/push"},
    {"POST", "/api/v1/gov/summary/rollup"},
    {"GET", "/api/v1/gov/summaries"},
    {"GET", "/api/v1/gov/children"},
    {"GET", "/api/v1/gov/children/1/detail"},
    {"GET", "/api/v1/gov/publications"},
    {"POST", "/api/v1/gov/publications"},
    {"POST", "/api/v1/gov/publications/1/publish"},
    {"POST", "/api/v1/gov/publications/1/adopt"},
    {"POST", "/api/v1/gov/publications/pull"},
    {"GET", "/api/v1/gov/plans"},
    {"POST", "/api/v1/gov/plans"},
    {"GET", "/api/v1/gov/stock"},
    {"POST", "/api/v1/gov/stock"},
    {"POST", "/api/v1/gov/stock/1/move"},
    {"GET", "/api/v1/gov/rules"},
    {"POST", "/api/v1/gov/rules"},
    {"GET", "/api/v1/gov/reservations"},
    {"POST", "/api/v1/gov/reservations"},
    {"POST", "/api/v1/gov/reservations/1/review"},
    {"GET", "/api/v1/gov/reports"},
    {"POST", "/api/v1/gov/reports"},
    {"POST", "/api/v1/gov/reports/scan"},
    {"POST", "/api/v1/gov/reports/1/ocr-retry"},
    {"POST", "/api/v1/gov/reports/1/confirm"},
    {"POST", "/api/v1/gov/reports/1/grade"},
    {"GET", "/api/v1/gov/projects"},
    {"POST", "/api/v1/gov/projects"},
    {"GET", "/api/v1/gov/kg"},
    {"POST", "/api/v1/gov/kg/nodes"},
    {"POST", "/api/v1/gov/kg/edges"},
    {"POST", "/api/v1/gov/kg/rebuild"},
};

// Runs against a server started with the suite's defaults, which behaves as a school node with no
// upper link. Tests that assert exact lists or totals first clear the tables involved with
// DeleteRows, so they do not depend on rows left by tests that ran before them.
class GovFrame : public ServerSuite {};

// Sends each row four times: as administrator, as student, without a token and as viewer. The
// bodies are empty objects, so a 403 on a writing row also shows that the guard answers ahead of
// body checks such as the 400 for a blank title.
TEST_F(GovFrame, OnlyTheOversightCodesAdmitAndOnlyManageCodesWrite) {
  const httpclient::Headers viewer = SeedStaff("gov_viewer", "viewer");
  const httpclient::Headers student = TestServer::Bearer(Srv().TokenFor(0, "s1", "student"));
  for (const Row& r : kGovRows) {
    // Names the row in each failure message, since one loop body covers the whole table.
    const std::string what = std::string(r.method) + " " + r.path;
    // The built-in administrator holds none of the four codes: refused, reading included.
    HttpResult admin = Send(r.method, r.path, json::object());
    EXPECT_EQ(admin.status, 403) << what;
    // Checking the text as well as the status ties the refusal to the permission guard and not to
    // some other 403.
    EXPECT_EQ(Err(admin), "permission denied") << what;
    // A student token carries no access and its role no list.
    EXPECT_EQ(Send(r.method, r.path, json::object(), student).status, 403) << what;
    // No token at all.
    HttpResult none = Srv().Do(r.method, r.path, "{}", {{"Content-Type", "application/json"}});
    // A caller who is not identified gets 401, while one who is known but lacks the code gets 403
    // as above.
    EXPECT_EQ(none.status, 401) << what;
    // "school.gov.view" reads and writes nothing.
    HttpResult view = Send(r.method, r.path, json::object(), viewer);
    // The std::string is needed: comparing two const char* with == would compare addresses, not
    // text.
    if (std::string(r.method) == "GET") {
      // Reads pass the guard (the detail fetch then answers its own mode refusal).
      EXPECT_NE(view.status, 403) << what << " " << view.body;
      EXPECT_NE(view.status, 401) << what;
    } else {
      EXPECT_EQ(view.status, 403) << what;
      EXPECT_EQ(Err(view), "permission denied") << what;
    }
  }
}

// The user starts as a viewer, whom the guard keeps from writing, and then receives a group
// holding nothing but the upper side's manage code. The project is still accepted on this school
// node, so the guard takes either side's manage code, and what a node may do is decided by its
// mode, not by the code's prefix.
TEST_F(GovFrame, ACustomGroupWithAnUpperManageCodeWritesOnASchoolNode) {
  int64_t uid = 0;
  // The headers are taken before the group is assigned and reused afterwards, so the final 200
  // also shows that a change of permissions reaches a token already issued.
  const httpclient::Headers as = SeedStaff("gov_custom", "viewer", &uid);
  json group =
      Post("/api/v1/role-groups", {{"name", "辖区治理员"}, {"permissions", {"upper.gov.manage"}}})
          .Json();
  // Stops here if creation failed: group is not const, so group["id"] below would quietly insert a
  // null and the error would surface one request later.
  ASSERT_TRUE(group.contains("id")) << group.dump();
  HttpResult set =
      Put("/api/v1/users/" + std::to_string(uid) + "/role-group", {{"role_group_id", group["id"]}});
  ASSERT_EQ(set.status, 200) << set.body;
  HttpResult r = Post("/api/v1/gov/projects", {{"title", "水质调查"}}, as);
  EXPECT_EQ(r.status, 200) << r.body;
}

// The three fields are treated differently: the level loses its outer blanks, the base address
// loses its blanks and then both trailing slashes, and the node name is kept exactly as sent,
// blanks included.
TEST_F(GovFrame, TheProfileIsStoredTrimmedAndABlankLevelIsRefused) {
  HttpResult saved = Put("/api/v1/gov/profile",
                         {{"level", "  district "},
                          {"node_name", " 东城 "},
                          {"public_base_url", " https://lab.example.org// "}},
                         teacher_);
  ASSERT_EQ(saved.status, 200) << saved.body;
  // The whole body is compared as text, so key order and the absence of extra fields are checked
  // too. The read that follows must return the same bytes as the save.
  const std::string want =
      R"({"level":"district","node_name":" 东城 ","public_base_url":"https://lab.example.org"})";
  EXPECT_EQ(saved.body, want);
  EXPECT_EQ(Get("/api/v1/gov/profile", teacher_).body, want);

  // A level that is not a string, here 7, is refused with the same message as a blank one. The
  // first body also carries a usable node_name, so the last read shows that a refused save stores
  // none of its fields.
  for (const json& body : {json{{"level", "   "}, {"node_name", "x"}}, json{{"level", 7}}}) {
    HttpResult r = Put("/api/v1/gov/profile", body, teacher_);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(Err(r), "请填写级别");
  }
  EXPECT_EQ(Get("/api/v1/gov/profile", teacher_).body, want);  // unchanged
}

// The teacher passes the permission guard and the body has a title, so the 404 can come only from
// the node-mode check. It covers a read as well as writes: the detail of a child is refused here
// too.
TEST_F(GovFrame, UpperOnlyBusinessIsRefusedOnASchoolNode) {
  // The elements are spelled Row{...} because a range-for over a braced list has to deduce one
  // element type, which bare inner braces would not give.
  for (const Row& row :
       {Row{"POST", "/api/v1/gov/publications"}, Row{"POST", "/api/v1/gov/summary/rollup"},
        Row{"GET", "/api/v1/gov/children/1/detail"}}) {
    HttpResult r = Send(row.method, row.path, {{"title", "目录"}}, teacher_);
    EXPECT_EQ(r.status, 404) << row.path;
    EXPECT_EQ(Err(r), "这项业务只在上级节点") << row.path;
  }
  // The permission guard runs first.
  const httpclient::Headers viewer = SeedStaff("gov_viewer2", "viewer");
  // The teacher got 404 for this very request, so a 403 here fixes the order of the two guards: a
  // caller without the code does not learn which mode the node runs in.
  EXPECT_EQ(Post("/api/v1/gov/publications", {{"title", "目录"}}, viewer).status, 403);
}

// Blankness is judged on the trimmed title, but a title that passes is stored untrimmed: "  " is
// refused while " 种子萌发 " comes back with both spaces.
TEST_F(GovFrame, ProjectsListNewestFirstWithTheirTitlesAsSent) {
  DeleteRows({"gov_project_materials"});
  HttpResult blank = Post("/api/v1/gov/projects", {{"title", "  "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写标题");
  json a =
      Post("/api/v1/gov/projects", {{"title", " 种子萌发 "}, {"stage", "初中"}}, teacher_).Json();
  json b = Post("/api/v1/gov/projects", {{"title", "电路"}, {"content", "串联"}}, teacher_).Json();
  EXPECT_EQ(a["title"], " 种子萌发 ");
  json list = Get("/api/v1/gov/projects", teacher_).Json();
  ASSERT_EQ(list["items"].size(), 2u);
  // The list entry must equal the creation reply as a whole, so a field added to one has to be
  // added to the other.
  EXPECT_EQ(list["items"][0], b);
  // nlohmann::json keeps its keys sorted, so the two dumps can be compared whatever order the
  // fields were written in. The content left out of the request comes back as an empty string, not
  // as null or a missing key.
  EXPECT_EQ(
      list["items"][1].dump(),
      json({{"id", a["id"]}, {"title", " 种子萌发 "}, {"stage", "初中"}, {"content", ""}}).dump());
}

// Checks the dashboard once with nothing stored and once with a small set of rows whose totals can
// be worked out by hand. Writes go through the teacher and both reads through a viewer, since the
// view permission is enough to read it.
TEST_F(GovFrame, TheDashboardCountsOpenBusinessAndTheRatesOfTheAdoptedCatalogue) {
  DeleteRows({"gov_reports", "gov_reservation_holds", "gov_reservations", "gov_stock_moves",
              "gov_stock_items", "gov_plans", "gov_approvals", "gov_catalog_refs",
              "gov_publications"});
  const httpclient::Headers viewer = SeedStaff("gov_dash_viewer", "viewer");
  // With no catalogue items the rates have nothing to divide by and must come out as 0.
  EXPECT_EQ(Get("/api/v1/gov/dashboard", viewer).body,
            R"({"counts":{"plans":0,"pending_reservations":0,"stock_alerts":0,"open_reports":0,)"
            R"("pending_approvals":0},"sankai":{"opened":0,"enough":0,"good":0,"average":0,)"
            R"("required":0}})");
  // Two required catalogue items received from the upper node, one opened twice with a good
  // report; an item not adopted and one without origin are no items.
  auto item = [&](const char* origin, int64_t times, bool adopt) {
    const int64_t id =
        Db().QueryRow(
                "INSERT INTO gov_publications (kind, title, times_required, required, origin_code,"
                " origin_id, status) VALUES ('catalog', 'x', $1, TRUE, $2, "
                "nextval('gov_publications_id_seq'),"
                " 'published') RETURNING id",
                times, std::string(origin))[0]
            .as<int64_t>();
    // A reference row is written even when adopt is false, so "not adopted" is tested as a flag
    // set to false and not as a missing row.
    Db().Exec("INSERT INTO gov_catalog_refs (publication_id, adopted) VALUES ($1, $2)", id, adopt);
    return id;
  };
  // This item asks for two openings, which the loop below supplies exactly. The second adopted
  // item gets none, so each rate is one item out of two.
  const int64_t a = item("UP1", 2, true);
  item("UP1", 1, true);
  item("UP1", 1, false);
  item("", 1, true);
  // Both reservations cover the same hour. They hold no stock, and the second is approved like the
  // first.
  for (int i = 0; i < 2; ++i) {
    json r = Post("/api/v1/gov/reservations",
                  {{"title", "开出"},
                   {"publication_id", a},
                   {"start_at", "2030-03-04T09:00:00Z"},
                   {"end_at", "2030-03-04T10:00:00Z"}},
                  teacher_)
                 .Json();
    // Approval takes the reservation out of pending_reservations, which is why that count is 0
    // below although two were made.
    ASSERT_EQ(Post("/api/v1/gov/reservations/" + std::to_string(r["id"].get<int64_t>()) + "/review",
                   {{"status", "approved"}}, teacher_)
                  .status,
              200);
    // Only the first opening gets a report. One graded with 60 is enough for the item to count as
    // good, even though its second opening has none.
    if (i == 0) {
      json rep =
          Post("/api/v1/gov/reports", {{"title", "报告"}, {"reservation_id", r["id"]}}, teacher_)
              .Json();
      Post("/api/v1/gov/reports/" + std::to_string(rep["id"].get<int64_t>()) + "/grade",
           {{"score", 60}}, teacher_);
    }
  }
  // This report stays ungraded and is the single open one; the one graded above no longer counts.
  // It names no reservation, so it has no part in the rates.
  Post("/api/v1/gov/reports", {{"title", "待批"}}, teacher_);
  Post("/api/v1/gov/plans", {{"title", "计划"}}, teacher_);
  // The limit is inclusive: a quantity of 5 with alert_below 5 raises an alert.
  Post("/api/v1/gov/stock", {{"name", "滤纸"}, {"quantity", 5}, {"alert_below", 5}}, teacher_);
  // An alert_below of 0 means no limit. Under the inclusive rule alone, 0 against 0 would raise a
  // second alert and stock_alerts would be 2.
  Post("/api/v1/gov/stock", {{"name", "试纸"}, {"quantity", 0}, {"alert_below", 0}}, teacher_);
  Post("/api/v1/gov/approvals", {{"title", "借用"}}, teacher_);
  json d = Get("/api/v1/gov/dashboard", viewer).Json();
  EXPECT_EQ(d["counts"], json({{"plans", 1},
                               {"pending_reservations", 0},
                               {"stock_alerts", 1},
                               {"open_reports", 1},
                               {"pending_approvals", 1}}));
  // Two of the four items count: the third is not adopted and the fourth has an empty origin_code.
  EXPECT_EQ(d["sankai"]["required"], 2);
  // One opened item out of two gives 50, so rates are percentages and not fractions.
  EXPECT_EQ(d["sankai"]["opened"], 50);
  EXPECT_EQ(d["sankai"]["enough"], 50);
  EXPECT_EQ(d["sankai"]["good"], 50);
  EXPECT_EQ(d["sankai"]["average"], 50);
}

// Each item in the loop has quantity 11, so a limit that can be read as 10 is exceeded. A limit
// that cannot be read as a whole number raises no alert: were 2.5 taken as it is or cut to 2, 11
// would exceed it and the count would be 4.
TEST_F(GovFrame, RiskAlertsReadMaxHoldAsAWholeNumberOrNothing) {
  DeleteRows({"gov_reservation_holds", "gov_reservations", "gov_stock_moves", "gov_stock_items",
              "gov_approvals"});
  for (const json& hazmat : {json{{"max_hold", 10}}, json{{"max_hold", "10"}},
                             json{{"max_hold", "ten"}}, json{{"max_hold", 2.5}}, json::object()}) {
    Post("/api/v1/gov/stock",
         {{"name", "钠"}, {"kind", "hazmat"}, {"quantity", 11}, {"hazmat", hazmat}}, teacher_);
  }
  // A holding equal to its limit, 10 against 10, is not over it. The comparison is strict here,
  // unlike the inclusive alert_below of the dashboard.
  Post("/api/v1/gov/stock",
       {{"name", "钾"}, {"kind", "hazmat"}, {"quantity", 10}, {"hazmat", {{"max_hold", 10}}}},
       teacher_);
  // A hazmat approval still waiting for a decision counts as one risk alert.
  Post("/api/v1/gov/approvals", {{"kind", "hazmat"}, {"title", "领用"}}, teacher_);
  HttpResult r = Post("/api/v1/gov/summary/push", json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;          // no upper link: nothing sent
  EXPECT_EQ(r.Json()["risk_alert_count"], 3);  // 10 and "10" over 11, plus the approval
  // None of these items was given an alert_below, so being over max_hold does not count as a stock
  // alert as well.
  EXPECT_EQ(r.Json()["stock_alert_count"], 0);
}

// A rebuild adds what is missing and keeps what is there: hand-made nodes and edges survive, and a
// hand-made node that refers to a catalogue item stands in for the node the rebuild would
// otherwise create for it.
TEST_F(GovFrame, TheRebuildAddsTheAdoptedCatalogueOnceAndTakesAHandMadeNode) {
  DeleteRows({"gov_kg_edges", "gov_kg_nodes", "gov_catalog_refs", "gov_publications"});
  EXPECT_EQ(Get("/api/v1/gov/kg", teacher_).body, R"({"nodes":[],"edges":[]})");
  auto item = [&](const char* title, bool adopted) {
    const int64_t id =
        Db().QueryRow(
                "INSERT INTO gov_publications (kind, title, origin_code, origin_id, status)"
                " VALUES ('catalog', $1, 'UP', nextval('gov_publications_id_seq'), 'published')"
                " RETURNING id",
                std::string(title))[0]
            .as<int64_t>();
    Db().Exec("INSERT INTO gov_catalog_refs (publication_id, adopted) VALUES ($1, $2)", id,
              adopted);
    return id;
  };
  const int64_t a = item("电解水", true);
  const int64_t b = item("制取氧气", true);
  item("未采用", false);
  // The reference to b is what the rebuild matches on, not the label, which differs from the
  // item's title. No kind is sent, so the node gets the default "concept".
  json mine = Post("/api/v1/gov/kg/nodes",
                   {{"label", "我的电解水"}, {"ref_type", "publication"}, {"ref_id", b}}, teacher_)
                  .Json();
  EXPECT_EQ(mine["kind"], "concept");
  EXPECT_EQ(Err(Post("/api/v1/gov/kg/nodes", {{"label", " "}}, teacher_)), "请填写节点名称");
  EXPECT_EQ(Err(Post("/api/v1/gov/kg/edges", {{"from_id", 1}, {"to_id", 2}}, teacher_)),
            "请填写关系");
  // The hand-made node is the only one at this point, so at least one end of this edge names no
  // node. The edge is accepted all the same.
  EXPECT_EQ(Post("/api/v1/gov/kg/edges", {{"from_id", 900}, {"to_id", 901}, {"relation", "前置"}},
                 teacher_)
                .status,
            200);

  HttpResult first = Post("/api/v1/gov/kg/rebuild", json::object(), teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  const json g = first.Json();
  // Item b adds no node because the hand-made one already refers to it, and the item that was not
  // adopted is left out. The order is that of creation, which the indexes below rely on.
  ASSERT_EQ(g["nodes"].size(), 3u);  // the hand-made node, the root, the node of a
  EXPECT_EQ(g["nodes"][1]["label"], "实验目录");
  EXPECT_EQ(g["nodes"][1]["kind"], "catalog_root");
  EXPECT_EQ(g["nodes"][2]["ref_id"], a);
  EXPECT_EQ(g["nodes"][2]["kind"], "experiment");
  ASSERT_EQ(g["edges"].size(), 3u);
  // Edge 0 is the hand-made one, so the check starts at 1. The two others lead from the root to
  // the hand-made node and to the node of a.
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(g["edges"][i]["from_id"], g["nodes"][1]["id"]);
    EXPECT_EQ(g["edges"][i]["relation"], "收录");
  }
  // Comparing the whole graph includes the ids, so a second rebuild has to keep the existing rows;
  // deleting and recreating them would fail here.
  EXPECT_EQ(Post("/api/v1/gov/kg/rebuild", json::object(), teacher_).Json(), g);
  EXPECT_EQ(Get("/api/v1/gov/kg", teacher_).Json(), g);

  // Rebuilds run one at a time: two at once still make one root and one node per item.
  for (int round = 0; round < 3; ++round) {
    // The hand-made node and edge go too, so each round must end with the root plus one node for a
    // and one for b, and two edges.
    DeleteRows({"gov_kg_edges", "gov_kg_nodes"});
    // std::launch::async puts each request on a thread of its own. The default policy may defer
    // the call until get(), which would run the two one after the other and test nothing.
    auto x = std::async(std::launch::async,
                        [&] { return Post("/api/v1/gov/kg/rebuild", json::object(), teacher_); });
    auto y = std::async(std::launch::async,
                        [&] { return Post("/api/v1/gov/kg/rebuild", json::object(), teacher_); });
    EXPECT_EQ(x.get().status, 200);
    EXPECT_EQ(y.get().status, 200);
    EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM gov_kg_nodes")[0].as<int64_t>(), 3) << round;
    EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM gov_kg_edges")[0].as<int64_t>(), 2) << round;
  }
}

// The same kind of suite on a node started in upper mode, so the mode check can be seen from the
// other side.
class GovUpperFrame : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

// The body carries both a title and a name, so a missing required field cannot be what refuses the
// request.
TEST_F(GovUpperFrame, SchoolOnlyBusinessIsRefusedOnAnUpperNode) {
  const Row school_rows[] = {
      {"POST", "/api/v1/gov/plans"},
      {"POST", "/api/v1/gov/publications/1/adopt"},
      {"POST", "/api/v1/gov/stock"},
      {"POST", "/api/v1/gov/stock/1/move"},
      {"POST", "/api/v1/gov/rules"},
      {"POST", "/api/v1/gov/reservations"},
      {"POST", "/api/v1/gov/reservations/1/review"},
      {"POST", "/api/v1/gov/projects"},
      {"POST", "/api/v1/gov/reports"},
      {"POST", "/api/v1/gov/reports/scan"},
      {"POST", "/api/v1/gov/reports/1/ocr-retry"},
      {"POST", "/api/v1/gov/reports/1/confirm"},
      {"POST", "/api/v1/gov/reports/1/grade"},
      {"POST", "/api/v1/gov/approvals"},
      {"POST", "/api/v1/gov/summary/push"},
      {"POST", "/api/v1/gov/kg/nodes"},
      {"POST", "/api/v1/gov/kg/edges"},
      {"POST", "/api/v1/gov/kg/rebuild"},
  };
  for (const Row& r : school_rows) {
    HttpResult res = Send(r.method, r.path, {{"title", "x"}, {"name", "x"}}, teacher_);
    EXPECT_EQ(res.status, 404) << r.path;
    EXPECT_EQ(Err(res), "这项业务只写在学校节点") << r.path;
  }
  // The mode check on plans applies to writing only: the list can still be read on an upper node
  // and is simply empty.
  HttpResult plans = Get("/api/v1/gov/plans", teacher_);
  EXPECT_EQ(plans.status, 200);
  EXPECT_EQ(plans.body, R"({"items":[]})");
  // Not linked to an upper node of its own.
  for (const char* path : {"/api/v1/gov/publications/pull", "/api/v1/gov/approvals/pull"}) {
    // The answer is 400 and not 404: pulling passes the mode check on an upper node as well and
    // fails only for want of a registration.
    HttpResult pull = Post(path, json::object(), teacher_);
    EXPECT_EQ(pull.status, 400) << path;
    EXPECT_EQ(Err(pull), "尚未注册到上级") << path;
  }
}

// Starts the server with setup left incomplete, the state in which the setup gate is closed.
class GovBeforeSetup : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({}, /*complete_setup=*/false); }
};

// The requests carry no token, so the status tells which check answered: 401 comes from the route
// itself, past the gate, and 503 from the gate. A sync path alone does not open it, since the
// learning dashboard is held back as well.
TEST_F(GovBeforeSetup, OnlyTheNodeFacingOversightRowsPassTheSetupGate) {
  for (const char* path : {"/api/v1/sync/gov/publications", "/api/v1/sync/gov/decisions",
                           "/api/v1/sync/gov/detail?kind=stock"}) {
    HttpResult r = Srv().Get(path);
    EXPECT_EQ(r.status, 401) << path;  // the node's own check answers
  }
  for (const char* path : {"/api/v1/sync/learning/dashboard", "/api/v1/gov/profile"}) {
    HttpResult r = Srv().Get(path);
    EXPECT_EQ(r.status, 503) << path;
    EXPECT_EQ(Err(r), "setup_required") << path;
  }
}

}  // namespace
}  // namespace orvella::testing
