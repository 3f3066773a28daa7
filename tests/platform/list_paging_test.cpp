// Every paged list over HTTP, asked for a page size far beyond any bound: each serves and reports
// the page size its own rule allows (200 by the paging rule of lists, less where a list says so),
// whatever page it is asked for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

class ListPaging : public ServerSuite {};

TEST_F(ListPaging, EveryListCapsItsPageSize) {
  const Classroom room = MakeClassroom({.seats = 1, .experiment = std::nullopt, .status = ""});
  const httpclient::Headers terminal = TerminalHeaders(room.devices[0]);
  HttpResult r = Post("/api/v1/exam-tasks", {{"name", "分页考试"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t task = r.Json()["id"].get<int64_t>();

  struct Case {
    std::string path;
    int cap;
    httpclient::Headers as;
  };
  const std::vector<Case> cases = {
      {"/api/v1/users", 200, admin_},
      {"/api/v1/org/students", 200, admin_},
      {"/api/v1/org/grade-summary", 200, admin_},
      {"/api/v1/experiments", 100, admin_},
      {"/api/v1/experiment-videos", 200, admin_},
      {"/api/v1/equipment", 100, admin_},
      {"/api/v1/device/experiments", 50, terminal},
      {"/api/v1/device/practice-papers", 48, terminal},
      {"/api/v1/question-banks", 200, admin_},
      {"/api/v1/question-pool", 200, admin_},
      {"/api/v1/lessons", 200, admin_},
      {"/api/v1/exam-tasks", 200, admin_},
      {"/api/v1/exam-bundles", 200, admin_},
      {ItemPath("exam-tasks", task, "/candidates"), 200, admin_},
      {ItemPath("exam-tasks", task, "/checkins"), 200, admin_},
      {"/api/v1/my-draw-tasks", 200, admin_},
      {"/api/v1/my-grading-tasks", 200, admin_},
      {"/api/v1/my-proctor-tasks", 200, admin_},
      {"/api/v1/my-proctor-slots", 200, admin_},
      {"/api/v1/grades", 100, admin_},
      {"/api/v1/lesson-plans", 200, teacher_},
      {"/api/v1/review-templates", 200, teacher_},
      // Its own rule: a size outside 1 to 200 is served as 20.
      {"/api/v1/science/resources", 20, teacher_},
  };
  for (const Case& c : cases) {
    for (const char* page : {"1", "2147483647"}) {
      SCOPED_TRACE(c.path + " page " + page);
      r = Get(c.path + "?page=" + page + "&page_size=1000000000", c.as);
      ASSERT_EQ(r.status, 200) << r.body;
      const nlohmann::json j = r.Json();
      EXPECT_EQ(j["page_size"], c.cap);
      EXPECT_LE(j["items"].size(), static_cast<size_t>(c.cap));
    }
  }
}

}  // namespace
}  // namespace orvella::testing
