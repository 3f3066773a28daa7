/*
 * Drives the role guards through a real handler chain and checks which requests get past them. The
 * helper builds a request, lets a first step store claims and access in the context, runs one
 * guard, and ends in a handler that answers 200. A table pairs the guards with the role names they
 * must admit, and the tests cross it first with role names and then with sets of permission codes.
 * The role names in the table are therefore the expectation for both the plain role check and the
 * custom group check.
 */
#include "internal/middleware/role.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/middleware/access.h"
#include "internal/middleware/middleware.h"
#include "internal/runtime/auth/auth.h"
#include "internal/runtime/rbac/rbac.h"

namespace orvella::middleware {
namespace {

// Runs `guard` for a request whose chain left these claims and access behind; returns the
// status (200 when the guard let the request reach the handler) and the body.
std::pair<int, std::string> Guarded(const web::Handler& guard, std::optional<std::string> role,
                                    std::optional<UserAccessContext> access = std::nullopt) {
  web::Request req;
  req.method = "GET";
  req.path = "/api/v1/x";
  web::Response res;
  web::Context c(req, res);
  std::vector<web::Handler> chain{
      [&](web::Context& ctx) {
        if (role) {
          auth::Claims claims;
          claims.user_id = *role == "student" ? 0 : 7;
          claims.role = *role;
          ctx.Put(claims);
        }
        // Stored only when given, so a test can tell a request without any access record from one
        // whose record has no codes.
        if (access) ctx.Put(*access);
      },
      guard,
      [](web::Context& ctx) { ctx.String(200, "ok"); },
  };
  // The context gets a pointer to the local vector, so the vector has to stay alive until Next
  // returns.
  c.SetChain(&chain);
  c.Next();
  return {res.status, res.body};
}

// One row of expectations: the factory that makes the guard, and the complete set of roles it must
// let through. A role missing from the set is expected to be refused, so widening a guard means
// editing its row here.
struct NamedGuard {
  const char* name;
  web::Handler (*make)();
  std::set<std::string> roles;
};

const std::vector<NamedGuard>& Guards() {
  static const std::vector<NamedGuard> guards = {
      {"RequireAdmin", RequireAdmin, {"admin"}},
      {"RequireTeacher", RequireTeacher, {"admin", "teacher"}},
      {"RequireExamManager", RequireExamManager, {"admin", "exam_staff"}},
      {"RequireExamStaff",
       RequireExamStaff,
       {"admin", "exam_staff", "draw_staff", "proctor", "grader"}},
      {"RequireDrawStaff", RequireDrawStaff, {"admin", "exam_staff", "draw_staff"}},
      {"RequireProctorRole", RequireProctorRole, {"admin", "exam_staff", "proctor"}},
      {"RequireLessonRead",
       RequireLessonRead,
       {"admin", "teacher", "exam_staff", "grader", "viewer", "proctor"}},
      {"RequireLessonReview", RequireLessonReview, {"admin", "teacher", "exam_staff", "grader"}},
      {"RequireExperimentRead",
       RequireExperimentRead,
       {"admin", "teacher", "exam_staff", "grader", "viewer"}},
      {"RequireGraderRole", RequireGraderRole, {"admin", "exam_staff", "teacher", "grader"}},
      {"RequireUpperViewer", RequireUpperViewer, {"admin", "viewer"}},
      {"RequireStudent", RequireStudent, {"student"}},
  };
  return guards;
}

// The last two entries are in no guard's set and must be refused everywhere: the empty role, and
// "Admin", which shows that role names are compared with their case.
const char* kRoles[] = {"admin",   "teacher", "exam_staff", "viewer", "draw_staff",
                        "proctor", "grader",  "student",    "",       "Admin"};

TEST(RoleGuards, EachGuardAdmitsExactlyItsRoles) {
  for (const auto& g : Guards()) {
    web::Handler guard = g.make();
    for (const char* role : kRoles) {
      // A system-role user's access holds the catalogue codes: they never widen the role.
      UserAccessContext access;
      access.permissions = rbac::PermissionsForRole(role);
      auto [status, body] = Guarded(guard, role, access);
      // For example, RequireAdmin with role "teacher" must answer 403 even though the access holds
      // the teacher codes, because the custom flag is left unset.
      if (g.roles.count(role)) {
        EXPECT_EQ(status, 200) << g.name << " " << role;
      } else {
        EXPECT_EQ(status, 403) << g.name << " " << role;
        EXPECT_EQ(body, R"({"error":"permission denied"})");
      }
    }
    // No claims in the context means nobody is logged in, so the answer is 401 rather than the 403
    // of a wrong role.
    auto [status, body] = Guarded(guard, std::nullopt);
    EXPECT_EQ(status, 401) << g.name;
    EXPECT_EQ(body, R"({"error":"unauthorized"})");
  }
}

TEST(RoleGuards, CustomGroupsPassWithTheWholeListOfAnAdmittedRole) {
  auto custom = [](std::vector<std::string> codes) {
    UserAccessContext a;
    a.is_custom_role = true;
    a.permissions = std::move(codes);
    return a;
  };
  std::vector<std::string> all;
  for (const auto& p : rbac::Permissions()) all.push_back(p.code);
  auto teacher_but_one = rbac::PermissionsForRole("teacher");
  // One code short of the teacher list. The empty expectation below holds only if guards want a
  // whole list, and if the remaining codes do not cover the list of another admitted role.
  teacher_but_one.pop_back();

  struct Case {
    const char* what;
    UserAccessContext access;
    // Matched against the name text in Guards(), so a misspelled name here counts as an expected
    // 403.
    std::set<std::string> passes;  // guard names
  };
  const Case cases[] = {
      {"draw staff codes, in another order",
       custom({"school.exam.draw", "school.exam.view", "school.dashboard.view"}),
       {"RequireExamStaff", "RequireDrawStaff"}},
      {"every code",
       custom(all),
       {"RequireTeacher", "RequireExamManager", "RequireExamStaff", "RequireDrawStaff",
        "RequireProctorRole", "RequireLessonRead", "RequireLessonReview", "RequireExperimentRead",
        "RequireGraderRole", "RequireUpperViewer"}},
      {"teacher codes",
       custom(rbac::PermissionsForRole("teacher")),
       {"RequireTeacher", "RequireLessonRead", "RequireLessonReview", "RequireExperimentRead",
        "RequireGraderRole"}},
      {"teacher codes but one", custom(teacher_but_one), {}},
      {"no codes", custom({}), {}},
  };
  for (const auto& c : cases) {
    for (const auto& g : Guards()) {
      // "janitor" is admitted by no guard, so only the codes can open one.
      int status = Guarded(g.make(), "janitor", c.access).first;
      // With every code held, the expected refusals are RequireAdmin and RequireStudent, the two
      // guards missing from that case's list.
      EXPECT_EQ(status, c.passes.count(g.name) ? 200 : 403) << c.what << ": " << g.name;
    }
  }

  // The same codes without the custom flag open nothing.
  UserAccessContext system = custom(all);
  // Role and codes stay as they were, so the flag alone accounts for the refusal; the next check
  // drops the access record altogether.
  system.is_custom_role = false;
  EXPECT_EQ(Guarded(RequireTeacher(), "janitor", system).first, 403);
  EXPECT_EQ(Guarded(RequireTeacher(), "janitor").first, 403);
}

TEST(RoleGuards, RequireRolesTakesAnyList) {
  // The repeated "teacher" must do no harm, and "admin" gets no implicit pass when the list leaves
  // it out.
  auto guard = RequireRoles({"teacher", "viewer", "teacher"});
  EXPECT_EQ(Guarded(guard, "viewer").first, 200);
  EXPECT_EQ(Guarded(guard, "teacher").first, 200);
  EXPECT_EQ(Guarded(guard, "admin").first, 403);
  EXPECT_EQ(Guarded(RequireRoles({}), "admin").first, 403);
}

}  // namespace
}  // namespace orvella::middleware
