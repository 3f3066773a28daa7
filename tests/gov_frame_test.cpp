// The oversight module's frame over HTTP: the permission guard in front of every route, the
// node-role guards of the writing routes and the node's oversight profile.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// One request to try, given by method and path. Both members point to string literals, which live
// as long as the program, so rows can be copied freely.
struct Row {
  const char* method;
  const char* path;
};

// Every oversight row this node serves to staff.
const Row kGovRows[] = {
    {"GET", "/api/v1/gov/profile"},
    {"PUT", "/api/v1/gov/profile"},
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
};

// Runs on the default school node. Rows are not cleared between its tests, so a test that counts
// exactly has to clear its table itself.
class GovFrame : public ServerSuite {};

// Sends each row as four callers: the administrator, a student, nobody and a viewer. The bodies
// are empty and the paths name id 1 whether or not such a row exists, so the 403 replies also show
// that permission is decided before the body or the row is looked at.
TEST_F(GovFrame, OnlyTheOversightCodesAdmitAndOnlyManageCodesWrite) {
  const httpclient::Headers viewer = SeedStaff("gov_viewer", "viewer");
  const httpclient::Headers student = TestServer::Bearer(Srv().TokenFor(0, "s1", "student"));
  for (const Row& r : kGovRows) {
    const std::string what = std::string(r.method) + " " + r.path;
    // The built-in administrator holds none of the four codes: refused, reading included.
    HttpResult admin = Send(r.method, r.path, json::object());
    EXPECT_EQ(admin.status, 403) << what;
    EXPECT_EQ(Err(admin), "permission denied") << what;
    // A student token carries no access and its role no list.
    EXPECT_EQ(Send(r.method, r.path, json::object(), student).status, 403) << what;
    // No token at all.
    HttpResult none = Srv().Do(r.method, r.path, "{}", {{"Content-Type", "application/json"}});
    // A missing token is 401, while a valid token without the right is 403.
    EXPECT_EQ(none.status, 401) << what;
    // "school.gov.view" reads and writes nothing.
    HttpResult view = Send(r.method, r.path, json::object(), viewer);
    // The method is a plain char pointer; without the std::string, == would compare addresses and
    // not text.
    if (std::string(r.method) == "GET") {
      EXPECT_EQ(view.status, 200) << what << " " << view.body;
    } else {
      EXPECT_EQ(view.status, 403) << what;
      EXPECT_EQ(Err(view), "permission denied") << what;
    }
  }
}

TEST_F(GovFrame, ACustomGroupWithAnUpperManageCodeWritesOnASchoolNode) {
  int64_t uid = 0;
  // The token is issued here, before the group exists. It is the same token that writes in the
  // end, so rights are looked up when a request comes in and are not fixed in the token. A viewer
  // alone is refused this write, as the test above shows, so the 200 comes from the group.
  const httpclient::Headers as = SeedStaff("gov_custom", "viewer", &uid);
  json group = Post("/api/v1/role-groups",
                    {{"name", "辖区治理员"}, {"permissions", {"upper.gov.manage"}}})
                   .Json();
  ASSERT_TRUE(group.contains("id")) << group.dump();
  HttpResult set = Put("/api/v1/users/" + std::to_string(uid) + "/role-group",
                       {{"role_group_id", group["id"]}});
  ASSERT_EQ(set.status, 200) << set.body;
  HttpResult r = Post("/api/v1/gov/projects", {{"title", "水质调查"}}, as);
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(GovFrame, TheProfileIsStoredTrimmedAndABlankLevelIsRefused) {
  // The level loses its outer spaces, and the base URL its outer spaces and both closing slashes.
  // The node name is stored exactly as sent, spaces included.
  HttpResult saved = Put("/api/v1/gov/profile",
                         {{"level", "  district "},
                          {"node_name", " 东城 "},
                          {"public_base_url", " https://lab.example.org// "}},
                         teacher_);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string want =
      R"({"level":"district","node_name":" 东城 ","public_base_url":"https://lab.example.org"})";
  // Compared as raw text, so the order of the keys is part of what is checked, for the save as
  // well as for the later read.
  EXPECT_EQ(saved.body, want);
  EXPECT_EQ(Get("/api/v1/gov/profile", teacher_).body, want);

  // A level that is not a string, such as 7, is treated like a blank one: it is neither converted
  // nor answered with an error of its own.
  for (const json& body : {json{{"level", "   "}, {"node_name", "x"}}, json{{"level", 7}}}) {
    HttpResult r = Put("/api/v1/gov/profile", body, teacher_);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(Err(r), "请填写级别");
  }
  EXPECT_EQ(Get("/api/v1/gov/profile", teacher_).body, want);  // unchanged
}

TEST_F(GovFrame, UpperOnlyBusinessIsRefusedOnASchoolNode) {
  // The teacher has the right to write, so this refusal comes from the node's role.
  HttpResult r = Post("/api/v1/gov/publications", {{"title", "目录"}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "这项业务只在上级节点");
  // The permission guard runs first.
  const httpclient::Headers viewer = SeedStaff("gov_viewer2", "viewer");
  // The same request from a viewer must give 403. If the role were checked first, it would be 404
  // here as well.
  EXPECT_EQ(Post("/api/v1/gov/publications", {{"title", "目录"}}, viewer).status, 403);
}

TEST_F(GovFrame, ProjectsListNewestFirstWithTheirTitlesAsSent) {
  // The custom group test stores a project too, and the exact count of 2 below would fail if that
  // row were still there.
  DeleteRows({"gov_project_materials"});
  HttpResult blank = Post("/api/v1/gov/projects", {{"title", "  "}}, teacher_);
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(Err(blank), "请填写标题");
  // Spaces around a title are kept, although a title made of nothing but spaces is refused:
  // trimming serves the check and not the stored value.
  json a = Post("/api/v1/gov/projects", {{"title", " 种子萌发 "}, {"stage", "初中"}}, teacher_)
               .Json();
  json b = Post("/api/v1/gov/projects", {{"title", "电路"}, {"content", "串联"}}, teacher_).Json();
  EXPECT_EQ(a["title"], " 种子萌发 ");
  json list = Get("/api/v1/gov/projects", teacher_).Json();
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0], b);
  // The content was left out and reads back as "", so a listed project has the key in any case.
  EXPECT_EQ(list["items"][1].dump(),
            json({{"id", a["id"]}, {"title", " 种子萌发 "}, {"stage", "初中"}, {"content", ""}})
                .dump());
}

// Hides the base class's static function of the same name. gtest calls this one, so the suite's
// server starts as an upper node instead of a school.
class GovUpperFrame : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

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
  };
  for (const Row& r : school_rows) {
    // One body serves each row, with both a title and a name. The rows with id 1 need no such
    // record, since the role is refused before one is looked for.
    HttpResult res = Send(r.method, r.path, {{"title", "x"}, {"name", "x"}}, teacher_);
    EXPECT_EQ(res.status, 404) << r.path;
    // The text matters as much as the status: a missing record or an unknown route can also answer
    // 404, but not with these words.
    EXPECT_EQ(Err(res), "这项业务只写在学校节点") << r.path;
  }
  // Reading stays open on an upper node. The school-only list is simply empty there.
  HttpResult plans = Get("/api/v1/gov/plans", teacher_);
  EXPECT_EQ(plans.status, 200);
  EXPECT_EQ(plans.body, R"({"items":[]})");
  // Not linked to an upper node of its own.
  HttpResult pull = Post("/api/v1/gov/publications/pull", json::object(), teacher_);
  // The pull route exists on this node too; what it lacks is a registration, hence 400 and not the
  // 404 of the rows above.
  EXPECT_EQ(pull.status, 400);
  EXPECT_EQ(Err(pull), "尚未注册到上级");
}

}  // namespace
}  // namespace orvella::testing
