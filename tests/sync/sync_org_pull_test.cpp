// An upper node takes its list of children from the maker's cloud (a fake on a local port):
// the worker's first pull, then pulls on demand that apply a changed list with its counts, skip
// an unchanged one by its version, refuse replies that are not the cloud's, and keep the old
// version when applying a list fails part-way.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/pg/pg.h"
#include "tests/fakes/maker_cloud.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

json Child(const std::string& code, const std::string& name, const std::string& kind = "school",
           const json& level = nullptr) {
  return {{"license_id", code}, {"name", name}, {"kind", kind}, {"upper_level", level}};
}

class SyncOrgPull : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    cloud_ = new FakeMakerCloud();
    cloud_->SetChildren(
        json::array({Child("C1", "一中"), Child("C2", "某区", " upper ", "district"),
                     Child("C3", "三中", "Upper"), Child("  ", "无编码")}),
        "v1",
        {{"license_id", "self"}, {"name", "市教育局"}, {"kind", "upper"}, {"upper_level", "city"}});
    StartServer({.mode = "upper",
                 .extra_yaml = "sync:\n  cloud_base_url: \"" + cloud_->BaseURL() +
                               "//\"\n  host_fingerprint: \"test-host\"\n"});
    // A child that registered itself under another name, and one the cloud listed before.
    Db().Exec(
        "INSERT INTO registered_schools (school_code, name, api_key_hash, org_origin)"
        " VALUES ('C1', '旧名', 'digest-of-c1', 'local')");
    Db().Exec(
        "INSERT INTO registered_schools (school_code, name, org_origin, cloud_listed)"
        " VALUES ('OLD', '撤并校', 'cloud', true)");
  }
  static void TearDownTestSuite() {
    StopServer();
    delete cloud_;
    cloud_ = nullptr;
  }

 protected:
  static std::string Etag() {
    pg::Result r =
        Db().Query("SELECT value FROM system_config WHERE key = 'sync_org_children_etag'");
    return r.empty() ? "" : r[0][0].as<std::string>();
  }
  struct Registered {
    std::string name, status, kind, level, origin, key;
    bool listed = false;
  };
  static Registered Row(const std::string& code) {
    pg::Row r = Db().QueryRow(
        "SELECT name, status, node_kind, node_level, org_origin, COALESCE(api_key_hash, ''),"
        " COALESCE(cloud_listed, false) FROM registered_schools WHERE school_code = $1",
        code);
    return {r[0].as<std::string>(), r[1].as<std::string>(), r[2].as<std::string>(),
            r[3].as<std::string>(), r[4].as<std::string>(), r[5].as<std::string>(),
            r[6].as<bool>()};
  }
  static HttpResult Pull() { return Post("/api/v1/sync/pull-org-from-cloud", json::object()); }

  static inline FakeMakerCloud* cloud_ = nullptr;
};

TEST_F(SyncOrgPull, TheWorkerPullsThenPullsOnDemandApplyOrSkipByVersion) {
  // The worker's first pull comes 20 seconds after the start.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  while (Etag().empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(Etag(), "v1");
  std::vector<json> sent = cloud_->OrgPulls();
  ASSERT_EQ(sent.size(), 1u);
  const std::string id =
      Db().QueryRow("SELECT value FROM system_config WHERE key = 'sync_node_id'")[0]
          .as<std::string>();
  EXPECT_EQ(sent[0], json({{"license_id", id}, {"fingerprint", "test-host"}}));
  // The self-registered child takes the cloud's name and keeps its key and origin; "Upper" is
  // not an upper node; a child the cloud no longer lists keeps its row without the mark.
  Registered c1 = Row("C1");
  EXPECT_EQ(c1.name, "一中");
  EXPECT_EQ(c1.origin, "local");
  EXPECT_EQ(c1.key, "digest-of-c1");
  EXPECT_TRUE(c1.listed);
  Registered c2 = Row("C2");
  EXPECT_EQ(c2.kind, "upper");
  EXPECT_EQ(c2.level, "district");
  EXPECT_EQ(c2.origin, "cloud");
  EXPECT_EQ(c2.status, "active");
  EXPECT_EQ(Row("C3").kind, "school");
  EXPECT_EQ(Row("C3").level, "school");
  EXPECT_FALSE(Row("OLD").listed);
  EXPECT_EQ(Db().QueryRow("SELECT COUNT(*) FROM registered_schools")[0].as<int64_t>(), 4);

  // The same list again: its version is sent and nothing is applied.
  HttpResult r = Pull();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true},
                            {"upserted", 0},
                            {"created", 0},
                            {"updated", 0},
                            {"unchanged", 0},
                            {"missing_marked", 0},
                            {"children_etag", "v1"},
                            {"skipped_etag", true},
                            {"hints", {"云端组织树未变化（children_etag 命中）"}}}));
  EXPECT_EQ(cloud_->OrgPulls().back()["children_etag"], "v1");

  // A new list: one renamed, one new, one gone; a disabled child the cloud lists is active again.
  Db().Exec("UPDATE registered_schools SET status = 'disabled' WHERE school_code = 'C1'");
  cloud_->SetChildren(json::array({Child("C1", "一中"), Child("C2", "新区", "upper", "district"),
                                   Child("C4", "四中")}),
                      "v2");
  r = Pull();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json(), json({{"ok", true},
                            {"upserted", 2},
                            {"created", 1},
                            {"updated", 1},
                            {"unchanged", 1},
                            {"missing_marked", 1},
                            {"children_etag", "v2"},
                            {"conflicts",
                             {"C2：本地「某区/upper/district」←云端「新区/upper/district」"
                              "（已以云端为准覆盖名称与层级）"}},
                            {"hints",
                             {"1 个下级已不在云端名单（标记 missing_on_cloud，未删除本地记录）",
                              "新建下级仍需自注册后才有同步凭证；云端名单仅建立辖区台账。",
                              "名称/类型冲突已按云端覆盖；自注册产生的同步令牌不会被清除。"}}}));
  EXPECT_EQ(Etag(), "v2");
  EXPECT_EQ(Row("C1").status, "active");
  EXPECT_FALSE(Row("C3").listed);
  EXPECT_EQ(Row("C4").origin, "cloud");
}

TEST_F(SyncOrgPull, RepliesThatAreNotTheCloudsAndAFailureMidApply) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {503, "<html><body>Service Unavailable</body></html>", "invalid cloud org response"},
      {200, R"({"ok":false})", "cloud org pull failed (200)"},
      {403, R"({"ok":false,"error":"license revoked"})", "license revoked"},
      {500, R"({"ok":true,"children":[]})", "cloud org pull failed (500)"},
  };
  // An error reply is read up to 64 MiB, as any other.
  const std::string huge =
      json({{"ok", false}, {"error", std::string((64 << 20) + 1, 'x')}}).dump();
  for (const Case& c : {Case{503, huge, "reply too large"}, Case{200, huge, "reply too large"}}) {
    cloud_->Script(c.status, c.body);
    HttpResult r = Pull();
    EXPECT_EQ(r.status, 400) << c.status;
    EXPECT_EQ(Err(r), c.error) << c.status;
  }
  for (const Case& c : cases) {
    cloud_->Script(c.status, c.body);
    HttpResult r = Pull();
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(Err(r), c.error) << c.body;
  }
  EXPECT_EQ(Etag(), "v2");

  // The third child cannot be written: the pull stops there and the old version stays, so the
  // next pull applies the whole list.
  cloud_->SetChildren(json::array({Child("C1", "一中"), Child("C5", "五中"), Child("C6", "六中")}),
                      "v3");
  {
    FailingWrites fail(Db(), "registered_schools", "INSERT", "NEW.school_code = 'C6'");
    HttpResult r = Pull();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "apply cloud child C6 failed");
  }
  EXPECT_EQ(Etag(), "v2");
  EXPECT_EQ(Row("C5").name, "五中");
  EXPECT_TRUE(Row("C4").listed);  // no mark was cleared
  HttpResult r = Pull();
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(cloud_->OrgPulls().back()["children_etag"], "v2");
  json got = r.Json();
  EXPECT_EQ(got["created"], 1);
  EXPECT_EQ(got["unchanged"], 2);
  EXPECT_EQ(got["children_etag"], "v3");
  EXPECT_EQ(Etag(), "v3");
  EXPECT_EQ(Row("C6").name, "六中");
  EXPECT_FALSE(Row("C4").listed);
}

}  // namespace
}  // namespace orvella::testing
