// Who reads the teaching catalogues over HTTP: every curriculum, dimension and scenario read and
// the scenario-question composition answer any staff account, whatever its role, and refuse a
// student token, which passes the student portal's guard only.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/runtime/auth/auth.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Holds bare pointers, which is fine for string literals since they live as long as the program. A
// row with another source of text would have to outlive the table.
struct CatalogueRow {
  const char* method;
  const char* path;
};

// The reads of the curriculum, the evaluation dimensions and the teaching scenarios, and the
// composition of scenario questions.
const std::vector<CatalogueRow>& StaffCatalogueRows() {
  // Built once on first use and handed out by reference. A route is guarded by this test only if
  // it has a row here, so a new staff read needs one too.
  static const std::vector<CatalogueRow> kRows = {
      {"GET", "/api/v1/curriculum/series"},
      {"GET", "/api/v1/curriculum/series/1"},
      {"GET", "/api/v1/curriculum/textbooks"},
      {"GET", "/api/v1/curriculum/textbooks/1"},
      {"GET", "/api/v1/curriculum/textbooks/1/tree"},
      {"GET", "/api/v1/curriculum/textbooks/1/units"},
      {"GET", "/api/v1/curriculum/units/1"},
      {"GET", "/api/v1/curriculum/units/1/sections"},
      {"GET", "/api/v1/curriculum/units/1/knowledge-points"},
      {"GET", "/api/v1/curriculum/knowledge-points/1"},
      {"GET", "/api/v1/curriculum/knowledge-points/1/experiments"},
      {"GET", "/api/v1/curriculum/coverage"},
      {"GET", "/api/v1/curriculum/activities"},
      {"GET", "/api/v1/curriculum/activities/1"},
      {"GET", "/api/v1/assessment-dimensions"},
      {"GET", "/api/v1/assessment-dimensions/1"},
      {"GET", "/api/v1/process-eval-dimensions"},
      {"GET", "/api/v1/process-eval-dimensions/1"},
      {"GET", "/api/v1/material-dimensions"},
      {"GET", "/api/v1/material-dimensions/1"},
      {"GET", "/api/v1/teaching-scenarios"},
      {"GET", "/api/v1/teaching-scenarios/1"},
      {"GET", "/api/v1/teaching-scenarios/1/materials"},
      {"GET", "/api/v1/scenario-materials"},
      {"GET", "/api/v1/scenario-materials/1"},
      {"GET", "/api/v1/scenario-questions"},
      {"GET", "/api/v1/scenario-questions/1"},
      {"POST", "/api/v1/scenario-questions/compose"},
  };
  return kRows;
}

class TeachingCatalogueGuard : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("tcg_viewer", "viewer");
    proctor_ = SeedStaff("tcg_proctor", "proctor");
  }
  // The method is wrapped in std::string because comparing two const char* would compare
  // addresses, not text. Any row that is not a GET is posted with a small JSON body, which suits
  // the compose route.
  static HttpResult Call(const CatalogueRow& row, const httpclient::Headers& as) {
    return std::string(row.method) == "GET" ? Get(row.path, as)
                                            : Post(row.path, {{"count", 1}}, as);
  }
  static inline httpclient::Headers viewer_, proctor_;
};

TEST_F(TeachingCatalogueGuard, StaffReadAndStudentsAreRefused) {
  // Signed with the running server's own secret and valid for an hour, so the token passes
  // authentication and what is tested is the kind of account.
  const httpclient::Headers student = TestServer::Bearer(
      auth::IssueStudentToken(7, "小明", Srv().JwtSecret(), std::chrono::hours(1)).token);
  ASSERT_EQ(Get("/api/v1/auth/me", student).status, 200);  // the token itself is good
  for (const CatalogueRow& row : StaffCatalogueRows()) {
    SCOPED_TRACE(std::string(row.method) + " " + row.path);
    // The student is known but not allowed, hence 403, while the call with no headers is not known
    // at all, hence 401. Both must hold on each route.
    HttpResult r = Call(row, student);
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_EQ(Err(r), "permission denied");
    EXPECT_EQ(Call(row, {}).status, 401);
    // Pointers avoid copying the header sets. The four accounts cover the administrator, teacher,
    // viewer and proctor roles.
    for (const httpclient::Headers* as : {&admin_, &teacher_, &viewer_, &proctor_}) {
      // This test seeds no catalogue rows, so id 1 may well be absent and a 404 is acceptable.
      // Only a guard's refusal (401 or 403) or a server error counts as a failure.
      const int status = Call(row, *as).status;
      EXPECT_NE(status, 401);
      EXPECT_NE(status, 403);
      EXPECT_LT(status, 500);
    }
  }
}

}  // namespace
}  // namespace orvella::testing
