// Permissions and role groups over HTTP: the catalogue, custom groups, assignments, and the
// access of a staff account judged as it is now.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the role-group and permission routes of a live server, so the checks see statuses and
// JSON as a client does. IDs are looked up by group code at run time. Refusals are followed by a
// fresh read, because a status alone would not show a half-finished write.
class RbacApi : public ServerSuite {
 protected:
  // Scans the listed groups for the code. A missing code is recorded as a non-fatal failure and 0
  // is returned, so the calling test runs on with an ID that came from no group.
  static int64_t GroupId(const std::string& code) {
    json groups = Get("/api/v1/role-groups").Json();
    for (const auto& g : groups["items"]) {
      if (g.value("code", "") == code) return g["id"].get<int64_t>();
    }
    ADD_FAILURE() << "no group " << code;
    return 0;
  }
  // The keys come out in alphabetical order, since json keeps its objects sorted. Expected lists
  // must be written alphabetically too, and comparing whole lists also catches a key that should
  // not be there.
  static std::vector<std::string> Keys(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
  }
};

TEST_F(RbacApi, ListsTheCatalogueAndTheSystemGroups) {
  auto perms = Get("/api/v1/permissions");
  ASSERT_EQ(perms.status, 200) << perms.body;
  auto items = perms.Json()["items"];
  // An exact count: adding or removing a permission means changing this number. Being an ASSERT,
  // it also stops the test before items[0] is read from an empty list.
  ASSERT_EQ(items.size(), 42u);
  // Reply keys keep the record's order (the raw body shows it; json sorts its keys).
  EXPECT_NE(perms.body.find(R"({"id":)" + std::to_string(items[0]["id"].get<int64_t>()) +
                            R"(,"code":"upper.dashboard.view","name":"上级概览",)"
                            R"("description":"查看上级平台仪表盘与汇总数据","category":"上级平台",)"
                            R"("sort_order":10})"),
            std::string::npos)
      << perms.body.substr(0, 300);

  auto groups = Get("/api/v1/role-groups");
  ASSERT_EQ(groups.status, 200);
  auto list = groups.Json()["items"];
  // A lower bound, because custom groups may be listed as well. It also covers the fixed indexes
  // 0, 1 and 4 used below, which rely on the system groups keeping their places at the front.
  ASSERT_GE(list.size(), 7u);
  const json& admin = list[0];
  EXPECT_EQ(admin["code"], "system_admin");
  EXPECT_EQ(admin["legacy_role"], "admin");
  EXPECT_FALSE(admin.contains("permissions"));
  EXPECT_EQ(list[1]["code"], "system_teacher");
  EXPECT_EQ(list[1]["permissions"].size(), 18u);
  for (const auto& g : list) EXPECT_TRUE(g.contains("created_at")) << g.dump();

  // The fifth group is fetched by the ID the list gave. The comparison is between arrays, so the
  // order of the three codes counts as well as their presence.
  auto one = Get("/api/v1/role-groups/" + std::to_string(list[4]["id"].get<int64_t>()));
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(one.Json()["permissions"],
            json::array({"school.dashboard.view", "school.exam.view", "school.exam.draw"}));
  // The holder count belongs to the list reply only; CustomGroupLifecycle reads it there.
  EXPECT_FALSE(one.Json().contains("user_count"));
}

TEST_F(RbacApi, RefusesBadRequestsWithTheirTexts) {
  // A group that really exists. In the assignment cases it leaves the unknown user, or the
  // last-administrator rule, as the one reason to refuse.
  int64_t system_id = GroupId("system_viewer");
  std::string system_path = "/api/v1/role-groups/" + std::to_string(system_id);
  // One character over the limit of 128. The Chinese name has exactly 128 characters but 384
  // bytes, so a limit that counted bytes would wrongly refuse it.
  std::string long_name(129, 'x');
  std::string long_chinese;
  for (int i = 0; i < 128; ++i) long_chinese += "名";

  struct Case {
    const char* what;
    std::string method, path;
    json body;
    int status;
    std::string error;  // empty: the binder's own text, not checked here
  };
  // Some rows pin which check wins. A system group with a valid body answers 409, but the same
  // path without "permissions" answers 400, so the body is checked before the group. IDs such as
  // "abc" and "12abc" answer 404 like an unknown number: leading digits are not taken as an ID.
  const Case cases[] = {
      {"no permissions", "POST", "/api/v1/role-groups", {{"name", "x"}}, 400, ""},
      {"null permissions",
       "POST",
       "/api/v1/role-groups",
       {{"name", "x"}, {"permissions", nullptr}},
       400,
       ""},
      {"no name", "POST", "/api/v1/role-groups", {{"permissions", json::array()}}, 400, ""},
      {"name too long",
       "POST",
       "/api/v1/role-groups",
       {{"name", long_name}, {"permissions", json::array()}},
       400,
       ""},
      {"unknown code",
       "POST",
       "/api/v1/role-groups",
       {{"name", "x"}, {"permissions", {"school.exam.view", "school.nope"}}},
       400,
       "invalid permission"},
      {"system group",
       "PUT",
       system_path,
       {{"name", "x"}, {"permissions", json::array()}},
       409,
       "system role group cannot be modified"},
      {"system group, bad body first", "PUT", system_path, {{"name", "x"}}, 400, ""},
      {"unknown group",
       "PUT",
       "/api/v1/role-groups/999999",
       {{"name", "x"}, {"permissions", json::array()}},
       404,
       "not found"},
      {"delete system group", "DELETE", system_path, nullptr, 409,
       "system role group cannot be deleted"},
      {"delete by a non-number", "DELETE", "/api/v1/role-groups/abc", nullptr, 404, "not found"},
      {"get unknown", "GET", "/api/v1/role-groups/12abc", nullptr, 404, "not found"},
      {"assign without group", "PUT", ItemPath("users", admin_id_, "/role-group"), json::object(),
       400, ""},
      {"assign unknown group",
       "PUT",
       ItemPath("users", admin_id_, "/role-group"),
       {{"role_group_id", 999999}},
       404,
       "role group not found"},
      {"assign to unknown user",
       "PUT",
       ItemPath("users", 999999, "/role-group"),
       {{"role_group_id", system_id}},
       404,
       "user not found"},
      {"demote the last administrator",
       "PUT",
       ItemPath("users", admin_id_, "/role-group"),
       {{"role_group_id", system_id}},
       409,
       "cannot remove the last active admin"},
  };
  // Counted before the loop and again after it, so a refused POST that still stored its group
  // would show as a difference. The accepted name comes after the second count for that reason.
  size_t groups_before = Get("/api/v1/role-groups").Json()["items"].size();
  for (const auto& c : cases) {
    auto r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (!c.error.empty()) {
      EXPECT_EQ(Err(r), c.error) << c.what;
    } else {
      EXPECT_FALSE(Err(r).empty()) << c.what << ": " << r.body;
    }
  }
  EXPECT_EQ(Get("/api/v1/role-groups").Json()["items"].size(), groups_before);
  // The administrator holds no group through an assignment, and the refused assignments above must
  // not have left one behind.
  EXPECT_EQ(Get(ItemPath("users", admin_id_, "/role-groups")).Json()["items"], json::array());

  // 128 characters of three bytes each are within the limit.
  auto ok =
      Send("POST", "/api/v1/role-groups", {{"name", long_chinese}, {"permissions", json::array()}});
  EXPECT_EQ(ok.status, 201) << ok.body;
}

TEST_F(RbacApi, CustomGroupLifecycle) {
  auto created =
      Send("POST", "/api/v1/role-groups", {{"name", " 抽签组 "}, {"permissions", json::array()}});
  ASSERT_EQ(created.status, 201) << created.body;
  json g = created.Json();
  // The full key set for a group created with no permissions and no description: "permissions",
  // "code" and "legacy_role" are all left out, while "description" is present.
  EXPECT_EQ(Keys(g), (std::vector<std::string>{"created_at", "description", "id", "is_system",
                                               "name", "updated_at"}));
  // The name is stored with its blanks, unlike the display names of staff accounts, which are
  // trimmed.
  EXPECT_EQ(g["name"], " 抽签组 ");
  EXPECT_EQ(g["is_system"], false);
  std::string path = "/api/v1/role-groups/" + std::to_string(g["id"].get<int64_t>());

  // The codes go in as draw, exam view, dashboard view and come back as dashboard view, exam view,
  // draw. The reply therefore has an order of its own, not that of the request.
  auto updated =
      Send("PUT", path,
           {{"name", "抽签组"},
            {"description", "d"},
            {"permissions", {"school.exam.draw", "school.exam.view", "school.dashboard.view"}}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.Json()["permissions"],
            json::array({"school.dashboard.view", "school.exam.view", "school.exam.draw"}));

  // The new name is acceptable by itself and only the code is wrong. If the name were written
  // before the codes were checked, the two reads below would find "changed" or lose the three
  // permissions.
  auto refused = Send("PUT", path, {{"name", "changed"}, {"permissions", json::array({"bogus"})}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(Get(path).Json()["name"], "抽签组");
  EXPECT_EQ(Get(path).Json()["permissions"].size(), 3u);

  // A user holding the group keeps it from being deleted.
  int64_t user = 0;
  SeedStaff("rbac_holder", "viewer", &user);
  auto assigned = Send("PUT", ItemPath("users", user, "/role-group"), {{"role_group_id", g["id"]}});
  ASSERT_EQ(assigned.status, 200) << assigned.body;
  EXPECT_EQ(assigned.Json()["user"]["role"], "viewer");  // a custom group keeps the role
  auto in_list = Get("/api/v1/role-groups").Json()["items"];
  for (const auto& item : in_list) {
    if (item["id"] == g["id"]) {
      EXPECT_EQ(item["user_count"], 1);
    }
  }
  auto del = Send("DELETE", path, nullptr);
  EXPECT_EQ(del.status, 409);
  EXPECT_EQ(Err(del), "role group is assigned to users");

  // An assignment replaces the group the user held, so moving the user to a system group releases
  // the custom one. Without this step the second DELETE would answer 409 again.
  ASSERT_EQ(Send("PUT", ItemPath("users", user, "/role-group"),
                 {{"role_group_id", GroupId("system_viewer")}})
                .status,
            200);
  del = Send("DELETE", path, nullptr);
  EXPECT_EQ(del.status, 204);
  EXPECT_TRUE(del.body.empty());
  EXPECT_EQ(Get(path).status, 404);
}

TEST_F(RbacApi, AssigningASystemGroupWritesTheLegacyRole) {
  int64_t user = 0;
  auto token = SeedStaff("rbac_teacher", "teacher", &user);
  auto r = Send("PUT", ItemPath("users", user, "/role-group"),
                {{"role_group_id", GroupId("system_proctor")}});
  ASSERT_EQ(r.status, 200) << r.body;
  json body = r.Json();
  EXPECT_EQ(Keys(body), (std::vector<std::string>{"role_groups", "user"}));
  EXPECT_EQ(body["user"]["id"], user);
  EXPECT_EQ(body["user"]["role"], "proctor");
  // The seeded teacher ends with one group, not two. The ASSERT also guards the reads of element 0
  // below.
  ASSERT_EQ(body["role_groups"].size(), 1u);
  EXPECT_EQ(body["role_groups"][0]["code"], "system_proctor");
  EXPECT_EQ(body["role_groups"][0]["is_primary"], true);
  EXPECT_EQ(Get(ItemPath("users", user, "/role-groups")).Json()["items"], body["role_groups"]);

  // The token still says "teacher"; the account is a proctor now, and a custom group with the
  // teacher's codes would be needed for teacher routes.
  EXPECT_EQ(Get("/api/v1/permissions", token).status, 403);
}

TEST_F(RbacApi, StaffTokensAreJudgedByTheAccountAsItIsNow) {
  int64_t second = 0;
  auto token = SeedStaff("rbac_admin2", "admin", &second);
  // Shows that the token works before the demotion, so the later 403 can only come from the
  // changed account. The fixture's own administrator stays active, which keeps the
  // last-administrator rule from blocking the demotion.
  EXPECT_EQ(Get("/api/v1/permissions", token).status, 200);

  // Demoted after the token was issued: the old token no longer opens admin routes.
  ASSERT_EQ(Send("PUT", ItemPath("users", second, "/role-group"),
                 {{"role_group_id", GroupId("system_teacher")}})
                .status,
            200);
  auto refused = Get("/api/v1/permissions", token);
  // 403 means the account is known but lacks the right; the 401 further down means the token
  // itself is no longer accepted.
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(Err(refused), "permission denied");

  // Promoted after the token was issued: a teacher's token now opens them.
  int64_t teacher = 0;
  auto teacher_token = SeedStaff("rbac_promoted", "teacher", &teacher);
  EXPECT_EQ(Get("/api/v1/permissions", teacher_token).status, 403);
  ASSERT_EQ(Send("PUT", ItemPath("users", teacher, "/role-group"),
                 {{"role_group_id", GroupId("system_admin")}})
                .status,
            200);
  EXPECT_EQ(Get("/api/v1/permissions", teacher_token).status, 200);

  // Inactive or removed accounts: their tokens are refused outright.
  srv_->Db().Pool().Exec("UPDATE users SET is_active = FALSE WHERE id = $1", teacher);
  // Removed with SQL, because the DELETE route for users only deactivates an account and keeps its
  // row.
  srv_->Db().Pool().Exec("DELETE FROM users WHERE id = $1", second);
  // The first token belongs to the deactivated account, the second to the deleted one. Both get
  // the same answer, so a client cannot tell the two apart.
  for (const auto& t : {teacher_token, token}) {
    auto r = Get("/api/v1/permissions", t);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(Err(r), "invalid token");
  }
}

}  // namespace
}  // namespace orvella::testing
