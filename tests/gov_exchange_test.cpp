// The oversight exchange between two real servers: an upper node and a school node linked to it
// through the sync settings and registered with the upper node's join code.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One code for both ends: it is set on the upper node first and then written into the school's
// sync settings, before the school registers.
constexpr char kJoinCode[] = "gov-join-47";

// Keeps two servers running for the whole suite. Post, Get and Db reach the school, while OnUpper
// reaches the upper node. No rows are cleared between tests, so a test may find what another one
// stored.
class GovExchange : public ServerSuite {
 public:
  // The order matters: the upper node must be up for its URL to be known, and must have its join
  // code before the school registers with it. A failed ASSERT leaves the function at once, so the
  // later steps do not run on a half-made link.
  static void SetUpTestSuite() {
    StartServer();  // the school
    upper_ = std::make_unique<TestServer>(TestServerOptions{.mode = "upper"});
    upper_->CompleteSetup();
    const int64_t admin = upper_->SeedUser("upper_admin", kSeedPassword, "admin");
    upper_admin_ = TestServer::Bearer(upper_->TokenFor(admin, "upper_admin", "admin"));
    const int64_t staff = upper_->SeedUser("upper_gov", kSeedPassword, "teacher");
    upper_staff_ = TestServer::Bearer(upper_->TokenFor(staff, "upper_gov", "teacher"));
    // Sent with the upper administrator's token; the oversight calls further down use the
    // teacher's, which is OnUpper's default.
    ASSERT_EQ(OnUpper("PUT", "/api/v1/upper/sync-join-code", {{"join_code", kJoinCode}},
                      upper_admin_)
                  .status,
              200);
    HttpResult cfg = Put("/api/v1/sync/config",
                         {{"enabled", true}, {"upper_url", upper_->BaseURL()},
                          {"join_code", kJoinCode}});
    ASSERT_EQ(cfg.status, 200) << cfg.body;
    HttpResult reg = Post("/api/v1/sync/register-to-upper", json::object());
    ASSERT_EQ(reg.status, 200) << reg.body;
  }
  static void TearDownTestSuite() {
    // Ends the upper server here, because a static pointer left alone would be destroyed only
    // after main has returned.
    upper_.reset();
    StopServer();
  }

 protected:
  // The default for `as` is evaluated at each call, so it picks up the token stored during the
  // suite's setup and not the empty list it began as.
  static HttpResult OnUpper(const std::string& method, const std::string& path,
                            const json& body, const httpclient::Headers& as = upper_staff_) {
    // Works on a copy, so that the content type does not pile up in the shared header list.
    httpclient::Headers h = as;
    h.emplace_back("Content-Type", "application/json");
    return upper_->Do(method, path, method == "GET" ? "" : body.dump(), h);
  }

  static inline std::unique_ptr<TestServer> upper_;
  static inline httpclient::Headers upper_admin_;
  static inline httpclient::Headers upper_staff_;
};

TEST_F(GovExchange, TheSchoolPullsPublishedItemsIntoOneRowEachAndKeepsItsAdoption) {
  // The upper node tidies what it stores: the kind "Catalog" becomes "catalog" and a required
  // count of 0 is raised to 1. A new item begins as a draft.
  HttpResult created = OnUpper("POST", "/api/v1/gov/publications",
                               {{"kind", "Catalog"}, {"title", "测定空气中氧气含量"},
                                {"subject", "化学"}, {"times_required", 0}, {"required", true}});
  ASSERT_EQ(created.status, 200) << created.body;
  json item = created.Json();
  EXPECT_EQ(item["kind"], "catalog");
  EXPECT_EQ(item["times_required"], 1);
  EXPECT_EQ(item["status"], "draft");
  // On the node where an item was made, its origin is the item itself, and there is no adoption
  // mark.
  EXPECT_EQ(item["origin_id"], item["id"]);
  EXPECT_FALSE(item.contains("adopted"));
  const std::string id = std::to_string(item["id"].get<int64_t>());
  json notice = OnUpper("POST", "/api/v1/gov/publications",
                        {{"kind", "notice"}, {"title", "开学检查"}})
                    .Json();

  // Drafts are not served.
  HttpResult first = Post("/api/v1/gov/publications/pull", json::object(), teacher_);
  ASSERT_EQ(first.status, 200) << first.body;
  // Both items exist on the upper node by now but are unpublished, so the pull succeeds and counts
  // nothing.
  EXPECT_EQ(first.Json()["count"], 0);

  EXPECT_EQ(OnUpper("POST", "/api/v1/gov/publications/" + id + "/publish", json::object()).body,
            R"({"ok":true})");
  // Publishing an item a second time is accepted and is not an error.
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

  // Each pull counts the items it was served, not the new rows: the second one reports 2 again,
  // while the list below still holds two rows. Pulled items are matched to the rows already there.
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
  // The origin id and origin code tie the school's row to the upper node's item. The row has an id
  // of its own, which is the one the adopt route takes.
  EXPECT_EQ(list[1]["origin_id"], item["id"]);
  EXPECT_NE(list[1]["origin_code"], "");
  EXPECT_EQ(list[1]["origin_code"], item["origin_code"]);

  // The school's choice outlives later pulls, which still refresh the texts.
  const std::string local = std::to_string(list[1]["id"].get<int64_t>());
  EXPECT_EQ(Post("/api/v1/gov/publications/" + local + "/adopt", {{"adopted", false}}, teacher_)
                .status,
            200);
  // Spoils the title directly in the school's table. The next pull has to bring the real title
  // back while leaving the adoption at false.
  Db().Exec("UPDATE gov_publications SET title = 'stale' WHERE id = $1", std::stoll(local));
  ASSERT_EQ(Post("/api/v1/gov/publications/pull", json::object(), teacher_).status, 200);
  list = Get("/api/v1/gov/publications", teacher_).Json()["items"];
  EXPECT_EQ(list[1]["adopted"], false);
  EXPECT_EQ(list[1]["title"], "测定空气中氧气含量");
  // An empty body adopts nothing.
  const std::string notice_local = std::to_string(list[0]["id"].get<int64_t>());
  // Sent raw because a json value, even an empty one, would not produce an empty body. The notice
  // had no "adopted" key before; afterwards it has one, set to false.
  HttpResult empty = SendRaw("POST", "/api/v1/gov/publications/" + notice_local + "/adopt", "",
                             "application/json", teacher_);
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(Get("/api/v1/gov/publications", teacher_).Json()["items"][0]["adopted"], false);
}

TEST_F(GovExchange, PlansListNewestFirstAndLeaveOutAnAbsentPublication) {
  HttpResult blank = Post("/api/v1/gov/plans", {{"title", " "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写计划名称");
  json a = Post("/api/v1/gov/plans", {{"title", "秋季计划"}, {"semester", "2030秋"}}, teacher_)
               .Json();
  json b = Post("/api/v1/gov/plans",
                {{"title", "春季计划"}, {"publication_id", 7}, {"content", "每周一次"}}, teacher_)
               .Json();
  // A plan made without a publication leaves the key out of the reply altogether, rather than
  // giving null or 0.
  EXPECT_FALSE(a.contains("publication_id"));
  // The semester was not sent and comes back as "". Dumping both sides also checks that the reply
  // has no further keys.
  EXPECT_EQ(b.dump(), json({{"id", b["id"]}, {"title", "春季计划"}, {"semester", ""},
                            {"publication_id", 7}, {"content", "每周一次"}})
                          .dump());
  json list = Get("/api/v1/gov/plans", teacher_).Json()["items"];
  // A lower bound, since plans are not cleared in this suite. The two just made must still be the
  // first two, with b ahead of a.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], b);
  EXPECT_EQ(list[1], a);
}

}  // namespace
}  // namespace orvella::testing
