/*
 * Runs the authenticated chain against a database: a first step puts claims straight into the
 * context, then come LoadUserAccess, RequirePasswordChanged, a role guard and a handler that
 * records what reached it. The tests create accounts with SQL, change them while the token's role
 * stays the same, and check that the reply follows the account. No token is signed or parsed, so
 * JWTAuth is not exercised.
 */
#include "internal/middleware/access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/middleware/middleware.h"
#include "internal/middleware/role.h"
#include "internal/repository/identity/rbac.h"
#include "internal/runtime/auth/auth.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::middleware {
namespace {

// Only the last handler fills role_seen and access. After a refusal they keep their defaults, so
// an unset access says "none loaded" only together with status 200.
struct Outcome {
  int status = 0;
  std::string body;
  std::string role_seen;                    // the claims' role the handler saw
  std::optional<UserAccessContext> access;  // a copy of what the handler found
};

class AccessChain : public testing::StoreSuite {
 public:
  static void SetUpTestSuite() {
    StoreSuite::SetUpTestSuite();
    // Runs before the tests because they name system groups by code, such as "system_viewer", and
    // AddUser ties each account to the group of its role.
    repository::EnsureRBACSeed(store(), pg::DeadlineIn(std::chrono::seconds(30)));
  }

 protected:
  static int64_t AddUser(const std::string& role, bool active = true, bool must_change = false) {
    // Static, so the count runs on across the tests of one process and usernames do not repeat
    // even when rows of an earlier test remain.
    static int n = 0;
    int64_t id = db_->Pool()
                     .QueryRow(
                         "INSERT INTO users (username, role, is_active, must_change_password) "
                         "VALUES ($1, $2, $3, $4) RETURNING id",
                         "u" + std::to_string(++n), role, active, must_change)[0]
                     .as<int64_t>();
    // The INSERT writes the role column only. The access load also reports the primary group and
    // its codes, so the group is brought into line with the role here.
    repository::SyncUserPrimaryRoleGroupFromLegacyRole(*store_, id, role);
    return id;
  }

  // The authenticated chain after the token check, with `guard` last, for a token that carries
  // this user ID and role.
  Outcome Run(int64_t uid, const std::string& token_role, web::Handler guard,
              const std::string& path = "/api/v1/users", repository::Store* store = nullptr) {
    // Lets a test run the chain on a failing store while its accounts are created through the
    // working one.
    repository::Store& s = store ? *store : *store_;
    web::Request req;
    req.method = "GET";
    req.path = path;
    web::Response res;
    web::Context c(req, res);
    Outcome out;
    // The steps capture the arguments and `out` by reference and the context gets a pointer to
    // this vector. That holds because Next() runs the chain before Run returns.
    std::vector<web::Handler> chain{
        [&](web::Context& ctx) {
          auth::Claims claims;
          claims.user_id = uid;
          claims.role = token_role;
          ctx.Put(claims);
        },
        LoadUserAccess(s),
        RequirePasswordChanged(s),
        guard,
        [&](web::Context& ctx) {
          // The first step has put claims into the context, so the pointer is not null here. The
          // access is copied because the context ends with Run.
          out.role_seen = ctx.Find<auth::Claims>()->role;
          if (const auto* a = CurrentUserAccess(ctx)) out.access = *a;
          ctx.String(200, "ok");
        },
    };
    c.SetChain(&chain);
    c.Next();
    out.status = res.status;
    out.body = res.body;
    return out;
  }
};

TEST_F(AccessChain, RefusesTokensOfAccountsThatAreGoneOrInactive) {
  int64_t inactive = AddUser("admin", /*active=*/false);
  int64_t deleted = AddUser("admin");
  db_->Pool().Exec("DELETE FROM users WHERE id = $1", deleted);
  // Three ways to the same reply: the inactive account is read and rejected, the deleted one is
  // not found, and ID 0 is refused before any read.
  for (int64_t uid : {inactive, deleted, int64_t{0}}) {
    auto out = Run(uid, "admin", RequireAdmin());
    EXPECT_EQ(out.status, 401) << uid;
    EXPECT_EQ(out.body, R"({"error":"invalid token"})");
  }
}

TEST_F(AccessChain, GuardsJudgeTheRoleTheAccountHoldsNow) {
  int64_t demoted = AddUser("admin");
  AddUser("admin");  // so the demotion leaves an administrator
  repository::SetUserPrimaryRoleGroupByCode(*store_, demoted, "system_viewer");
  // The token still says "admin", but LoadUserAccess replaces that role with the account's
  // "viewer" before the guard looks at it. The same token then passes a guard that lists "viewer".
  auto refused = Run(demoted, "admin", RequireAdmin());
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body, R"({"error":"permission denied"})");
  auto viewer = Run(demoted, "admin", RequireUpperViewer(), "/api/v1/users");
  EXPECT_EQ(viewer.status, 200);
  EXPECT_EQ(viewer.role_seen, "viewer");

  // The other direction: an older "teacher" token gains administrator rights without a new login.
  int64_t promoted = AddUser("teacher");
  repository::SetUserPrimaryRoleGroupByCode(*store_, promoted, "system_admin");
  EXPECT_EQ(Run(promoted, "teacher", RequireAdmin()).status, 200);
}

TEST_F(AccessChain, StoresTheAccessOfACustomGroup) {
  int64_t user = AddUser("viewer");
  auto group = repository::CreateRoleGroup(
      *store_, "draw", "", {"school.dashboard.view", "school.exam.view", "school.exam.draw"});
  repository::SetUserPrimaryRoleGroup(*store_, user, group.id);

  // The account's role "viewer" is not on this guard's list, so a pass can only come from the
  // custom group holding the full code list of a listed role.
  auto out = Run(user, "viewer", RequireDrawStaff());
  ASSERT_EQ(out.status, 200);
  ASSERT_TRUE(out.access.has_value());
  EXPECT_TRUE(out.access->is_custom_role);
  // Vector equality compares order too, so the load has to return the codes in the order
  // CreateRoleGroup reported them.
  EXPECT_EQ(out.access->permissions, group.permissions);
  EXPECT_EQ(out.access->role, "viewer");
  EXPECT_EQ(Run(user, "viewer", RequireProctorRole()).status, 403);
  EXPECT_EQ(Run(user, "viewer", RequireUpperViewer()).status, 200);  // through its role
}

TEST_F(AccessChain, StudentTokensPassUntouched) {
  // ID 0 would earn a staff token a 401. LoadUserAccess tests for the student role first, so this
  // token goes through with no access stored.
  auto out = Run(0, "student", RequireStudent(), "/api/v1/student/me");
  EXPECT_EQ(out.status, 200);
  EXPECT_FALSE(out.access.has_value());
  EXPECT_EQ(out.role_seen, "student");
  EXPECT_EQ(Run(0, "student", RequireTeacher()).status, 403);
}

TEST_F(AccessChain, ForcedPasswordChangeOffTheExemptPaths) {
  int64_t user = AddUser("teacher", true, /*must_change=*/true);
  struct Case {
    const char* path;
    int status;
  };
  // Exemption works by whole path segments: "/api/v1/auth/me/dashboard" lies below the entry
  // "/api/v1/auth/me", while "/api/v1/auth/merge" shares its characters but goes on with "r"
  // instead of "/".
  const Case cases[] = {
      {"/api/v1/users", 403},
      {"/api/v1/auth/me", 200},
      {"/api/v1/auth/me/dashboard", 200},
      {"/api/v1/workspace/password", 200},
      {"/api/v1/workspace/messages/unread-count", 200},
      {"/api/v1/auth/merge", 403},
  };
  for (const auto& c : cases) {
    auto out = Run(user, "teacher", RequireTeacher(), c.path);
    EXPECT_EQ(out.status, c.status) << c.path;
    if (c.status == 403) {
      EXPECT_EQ(out.body,
                R"({"error":"must_change_password","message":"请先修改初始/重置密码后再使用系统",)"
                R"("must_change_password":true})");
    }
  }
  // The flag is read anew for each request, so clearing it in the table is enough to let the same
  // token through.
  db_->Pool().Exec("UPDATE users SET must_change_password = FALSE WHERE id = $1", user);
  EXPECT_EQ(Run(user, "teacher", RequireTeacher()).status, 200);
}

TEST_F(AccessChain, AFailedLoadRefusesTheRequest) {
  int64_t user = AddUser("admin");
  // Closing the pool up front makes the account read fail. The expected 500 also shows that this
  // failure does not count as pg::IsUnavailable, which LoadUserAccess would throw on instead.
  pg::Pool closed(db_->Url());
  closed.Close();
  repository::Store broken{closed};
  auto out = Run(user, "admin", RequireAdmin(), "/api/v1/users", &broken);
  EXPECT_EQ(out.status, 500);
  EXPECT_EQ(out.body, R"({"error":"access load failed"})");

  // Without a loaded access the forced change reads the account itself, and a failed read
  // lets the request through.
  int64_t must = AddUser("teacher", true, true);
  // Leaves LoadUserAccess out of the chain, so CurrentUserAccess returns null and
  // RequirePasswordChanged takes the branch that reads the account itself.
  auto only_password = [&](repository::Store& s) {
    web::Request req;
    req.path = "/api/v1/users";
    web::Response res;
    web::Context c(req, res);
    std::vector<web::Handler> chain{
        [&](web::Context& ctx) {
          auth::Claims claims;
          claims.user_id = must;
          claims.role = "teacher";
          ctx.Put(claims);
        },
        RequirePasswordChanged(s),
        [](web::Context& ctx) { ctx.Status(204); },
    };
    c.SetChain(&chain);
    c.Next();
    return res.status;
  };
  EXPECT_EQ(only_password(*store_), 403);
  EXPECT_EQ(only_password(broken), 204);
}

}  // namespace
}  // namespace orvella::middleware
