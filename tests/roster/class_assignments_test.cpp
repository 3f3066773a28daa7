// Experiments and textbooks assigned to organisation classes, over HTTP as an administrator.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Seeds classes, experiments, plans and books, then takes an assignment through create, duplicate,
// list and delete, once for experiments and once for textbooks. Rows that the tests only need as
// background are inserted by SQL or the seeding helper, and the assignments themselves are made
// through the API. Requests without explicit headers go out with the suite's default login, and
// the last test passes other logins to check access.
class ClassAssignmentsAPI : public ServerSuite {
 protected:
  // Runs one statement and returns the first column of its row, so it serves both INSERT ...
  // RETURNING id and count(*). The template keyword is needed because the type of the row depends
  // on the argument pack.
  template <typename... A>
  static int64_t Id(const std::string& sql, A... args) {
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  }
  // Builds the whole chain of college, major and class on each call, so two classes never share a
  // parent even though their names are the same.
  static int64_t NewClass() {
    int64_t college = Id("INSERT INTO colleges (name) VALUES ('C') RETURNING id");
    int64_t major =
        Id("INSERT INTO majors (college_id, name) VALUES ($1, 'M') RETURNING id", college);
    return Id("INSERT INTO org_classes (major_id, name) VALUES ($1, 'K') RETURNING id", major);
  }
};

TEST_F(ClassAssignmentsAPI, ExperimentAssignmentLifecycle) {
  int64_t cls = NewClass(), other = NewClass();
  // Both experiments are drafts, which does not prevent assignment. The second has an empty name
  // to bring out the placeholder.
  int64_t exp = SeedExperiment(Store(), {.name = "Alpha", .status = "draft"});
  int64_t unnamed = SeedExperiment(Store(), {.name = "", .subject = "", .status = "draft"});
  int64_t plan = Id("INSERT INTO lesson_plans (name) VALUES ('Plan') RETURNING id");
  const std::string path = ItemPath("org/classes", cls, "/experiment-assignments");

  // A lesson_plan_id of 0 means no plan: the reply then has no lesson_plan_id key, and
  // lesson_plan_name is empty.
  HttpResult r = Post(
      path,
      {{"experiment_id", exp}, {"lesson_plan_id", 0}, {"sort_order", 5}, {"remark", "  blanks  "}});
  ASSERT_EQ(r.status, 200) << r.body;  // a create answers 200 here
  json a = r.Json();
  // Parsed a second time with ordered_json, since plain json sorts its keys and could not show the
  // order sent.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "org_class_id", "experiment_id",
                                            "experiment_name", "subject", "lesson_plan_name",
                                            "sort_order", "remark", "created_at", "updated_at"}));
  EXPECT_EQ(a["org_class_id"], cls);
  EXPECT_EQ(a["experiment_name"], "Alpha");
  EXPECT_EQ(a["subject"], "physics");
  EXPECT_EQ(a["lesson_plan_name"], "");
  // The remark is stored exactly as sent, with its blanks.
  EXPECT_EQ(a["remark"], "  blanks  ");

  r = Post(path, {{"experiment_id", unnamed}, {"lesson_plan_id", plan}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["lesson_plan_id"], plan);
  EXPECT_EQ(r.Json()["lesson_plan_name"], "Plan");
  // An experiment without a name is shown under this placeholder.
  EXPECT_EQ(r.Json()["experiment_name"], "未命名实验");

  r = Get(path);
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.Json()["items"].size(), 2u);
  EXPECT_EQ(r.Json()["items"][0]["experiment_id"], unnamed);  // sort order 0 before 5
  EXPECT_EQ(r.Json()["items"][1]["id"], a["id"]);

  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int status;
    std::string error;  // empty: the binding's own text
  };
  // Each row must be refused. All but the first avoid the class that already has the experiment,
  // so the duplicate rule cannot mask the error under test. Adding 1000 gives ids that no seeded
  // row has. The first row shows that a different lesson plan does not make the pair of class and
  // experiment new.
  const std::vector<Case> cases = {
      {"same experiment again, other plan", path,
       json{{"experiment_id", exp}, {"lesson_plan_id", plan}}.dump(), 409,
       "experiment already assigned to this class"},
      {"class missing", ItemPath("org/classes", other + 1000, "/experiment-assignments"),
       json{{"experiment_id", exp}}.dump(), 404, "class or experiment not found"},
      {"experiment missing", ItemPath("org/classes", other, "/experiment-assignments"),
       json{{"experiment_id", exp + 1000}}.dump(), 404, "class or experiment not found"},
      {"lesson plan missing", ItemPath("org/classes", other, "/experiment-assignments"),
       json{{"experiment_id", exp}, {"lesson_plan_id", plan + 1000}}.dump(), 500, "create failed"},
      {"experiment_id 0", ItemPath("org/classes", other, "/experiment-assignments"),
       json{{"experiment_id", 0}}.dump(), 400, ""},
      {"not JSON", ItemPath("org/classes", other, "/experiment-assignments"), "{", 400, ""},
      {"class id not a number", "/api/v1/org/classes/x/experiment-assignments",
       json{{"experiment_id", exp}}.dump(), 400, "invalid class id"},
      {"class id 0", "/api/v1/org/classes/0/experiment-assignments",
       json{{"experiment_id", exp}}.dump(), 400, "invalid class id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bodies travel as text so that the broken "{" can share the table with the valid ones.
    HttpResult res = SendRaw("POST", c.path, c.body, "application/json");
    EXPECT_EQ(res.status, c.status) << res.body;
    if (c.error.empty()) {
      EXPECT_FALSE(Err(res).empty());
    } else {
      EXPECT_EQ(Err(res), c.error);
    }
  }
  // Only the two accepted creates left a row. A new test in this class that leaves experiment
  // assignments behind could upset this count.
  EXPECT_EQ(Id("SELECT count(*) FROM class_experiment_assignments"), 2);

  // The same experiment is fine in another class.
  EXPECT_EQ(
      Post(ItemPath("org/classes", other, "/experiment-assignments"), {{"experiment_id", exp}})
          .status,
      200);

  // Deletion addresses the assignment by its own id, without the class in the path.
  const std::string del =
      "/api/v1/org/experiment-assignments/" + std::to_string(a["id"].get<int64_t>());
  r = Delete(del);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"ok":true})");
  r = Delete(del);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  // A negative id is rejected as malformed with 400, whereas a well-formed id with no row gets
  // 404.
  r = Delete("/api/v1/org/experiment-assignments/-1");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid id");
}

TEST_F(ClassAssignmentsAPI, TextbookAssignmentLifecycle) {
  int64_t cls = NewClass();
  // The empty name is deliberate: the reply must show a placeholder, while the code is still
  // returned as stored.
  int64_t book =
      Id("INSERT INTO curriculum_textbooks (code, name, subject_code, grade, volume, publisher) "
         "VALUES ('BK1', '', 'math', '七年级', '下册', '北师大') RETURNING id");
  const std::string path = ItemPath("org/classes", cls, "/textbook-assignments");

  HttpResult r = Post(path, {{"textbook_id", book}, {"remark", " r "}});
  ASSERT_EQ(r.status, 200) << r.body;
  json a = r.Json();
  EXPECT_EQ(a["textbook_name"], "未命名教材");
  EXPECT_EQ(a["textbook_code"], "BK1");
  EXPECT_EQ(a["subject_code"], "math");
  EXPECT_EQ(a["publisher"], "北师大");
  EXPECT_EQ(a["remark"], " r ");

  r = Post(path, {{"textbook_id", book}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "textbook already assigned to this class");
  r = Post(path, {{"textbook_id", book + 1000}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "class or textbook not found");
  // Without a textbook_id the request fails as a bad body, before any lookup could answer 404.
  r = Post(path, {{"sort_order", 1}});
  EXPECT_EQ(r.status, 400);

  r = Get(path);
  ASSERT_EQ(r.Json()["items"].size(), 1u);
  // Compares the whole record, so create and list must return the same fields with the same
  // values.
  EXPECT_EQ(r.Json()["items"][0], a);
  // A class that does not exist has an empty list.
  r = Get(ItemPath("org/classes", cls + 1000, "/textbook-assignments"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"items":[]})");

  const std::string del =
      "/api/v1/org/textbook-assignments/" + std::to_string(a["id"].get<int64_t>());
  EXPECT_EQ(Delete(del).status, 200);
  // The second delete of the same id finds nothing.
  EXPECT_EQ(Delete(del).status, 404);
}

// A logged-in teacher gets 403 and a request without login 401. Only reading the lists is tried
// here, on a class that exists, so a missing class cannot be the cause.
TEST_F(ClassAssignmentsAPI, AdministratorsOnly) {
  int64_t cls = NewClass();
  for (const std::string& path : {ItemPath("org/classes", cls, "/experiment-assignments"),
                                  ItemPath("org/classes", cls, "/textbook-assignments")}) {
    EXPECT_EQ(Get(path, teacher_).status, 403) << path;
    EXPECT_EQ(Get(path, {}).status, 401) << path;
  }
}

}  // namespace
}  // namespace orvella::testing
