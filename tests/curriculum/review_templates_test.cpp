// Review templates over HTTP: written by teachers, read by viewers too, general ones offered with
// every experiment; changes for the creator or an administrator; the exact refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Two staff accounts are added to the suite's teacher_: a viewer, who may read but not write, and
// a second teacher, who has the creator's role without being the creator.
class ReviewTemplatesApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("template_viewer", "viewer");
    other_ = SeedStaff("template_other", "teacher");
  }
  // Posts as teacher_, who thereby becomes the creator the permission test relies on. A status
  // other than 201 is recorded as a failure and yields 0, because gtest's fatal ASSERT macros
  // cannot be used in a function that returns a value.
  static int64_t Make(const json& body) {
    HttpResult r = Post("/api/v1/review-templates", body, teacher_);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static std::vector<std::string> Names(const HttpResult& r) {
    std::vector<std::string> out;
    // The parsed body is kept in a local so that the items stay alive for the whole loop. The
    // names come out in the server's order, which the list checks compare.
    const json page = r.Json();
    for (const auto& t : page["items"]) out.push_back(t["name"]);
    return out;
  }
  static inline httpclient::Headers viewer_;
  static inline httpclient::Headers other_;
};

// The listings count exactly three templates, so no others may exist when this test starts.
TEST_F(ReviewTemplatesApi, WrittenTrimmedAndListedWithTheirExperiment) {
  const int64_t e7 = SeedExperiment(Store(), {.name = "七号"});
  const int64_t e8 = SeedExperiment(Store(), {.name = "八号"});
  HttpResult r = Post("/api/v1/review-templates",
                      {{"name", " 好 "},
                       {"category", " submission "},
                       {"title", " 标题 "},
                       {"body", " 正文 "},
                       {"experiment_id", e7},
                       {"sort_order", 2}},
                      teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json t = r.Json();
  std::vector<std::string> keys;
  // nlohmann::json sorts its keys, so the body is parsed again as ordered_json to check the order
  // in which the server wrote them.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "name", "category", "title", "body", "experiment_id", "experiment_name",
                      "created_by", "creator_name", "sort_order", "created_at", "updated_at"}));
  EXPECT_EQ(t["name"], "好");
  EXPECT_EQ(t["category"], "submission");
  EXPECT_EQ(t["title"], "标题");
  EXPECT_EQ(t["body"], "正文");
  EXPECT_EQ(t["experiment_name"], "七号");
  // The request named no creator; the server takes it from the account that signed the call.
  EXPECT_EQ(t["created_by"], teacher_id_);
  Make({{"name", "通用"}, {"category", "broadcast"}, {"sort_order", 1}});
  Make({{"name", "八"}, {"category", "submission"}, {"experiment_id", e8}, {"sort_order", 2}});

  // Lower sort_order comes first: 通用 has 1, while 八 and 好 tie at 2 and the later-created 八 leads.
  // Filtering by e7 keeps the general 通用 beside 好 and drops 八, which belongs to e8.
  const struct {
    std::string query;
    std::vector<std::string> names;
  } lists[] = {
      {"", {"通用", "八", "好"}},
      {"?experiment_id=" + std::to_string(e7), {"通用", "好"}},
      {"?category=submission", {"八", "好"}},
      {"?category=nothing", {}},
  };
  for (const auto& l : lists) {
    r = Get("/api/v1/review-templates" + l.query, viewer_);
    ASSERT_EQ(r.status, 200) << l.query << r.body;
    EXPECT_EQ(Names(r), l.names) << l.query;
    EXPECT_EQ(r.Json()["total"], l.names.size()) << l.query;
  }
  // With three templates and two to a page, page 2 holds only the third, while total still counts
  // all the matches.
  r = Get("/api/v1/review-templates?page=2&page_size=2", viewer_);
  EXPECT_EQ(Names(r), std::vector<std::string>{"好"});
  EXPECT_EQ(r.Json()["page"], 2);
  EXPECT_EQ(r.Json()["total"], 3);
  r = Get("/api/v1/review-templates?category=nothing", viewer_);
  // Comparing the raw text pins an empty array rather than null, the key order and the defaults of
  // page 1 and 20 rows.
  EXPECT_EQ(r.body, R"({"items":[],"total":0,"page":1,"page_size":20})");
}

TEST_F(ReviewTemplatesApi, ChangesAreForTheCreatorOrAnAdministrator) {
  const int64_t e = SeedExperiment(Store(), {.name = "e"});
  const int64_t id = Make({{"name", "原"}, {"category", "submission"}, {"experiment_id", e}});
  const json change = {{"name", "改"}, {"category", "broadcast"}};

  // other_ is a teacher like the creator, so the 403 shows that the role alone does not give the
  // right to change a template.
  HttpResult r = Put(ItemPath("review-templates", id), change, other_);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, R"({"error":"permission denied"})");
  r = Delete(ItemPath("review-templates", id), other_);
  EXPECT_EQ(r.status, 403);
  // Read back after both refusals, the old name shows that neither the update nor the delete took
  // effect.
  EXPECT_EQ(Get(ItemPath("review-templates", id), viewer_).Json()["name"], "原");
  // Viewers read but never write.
  EXPECT_EQ(Post("/api/v1/review-templates", change, viewer_).status, 403);

  // The creator's update without an experiment makes the template general; the creator stays.
  r = Put(ItemPath("review-templates", id), change, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // A general template leaves the key out altogether instead of sending null or 0.
  EXPECT_FALSE(r.Json().contains("experiment_id"));
  EXPECT_EQ(r.Json()["created_by"], teacher_id_);
  // Without headers the call goes out as the suite's default account, which is let through
  // although it did not create the template and does not become its creator.
  r = Put(ItemPath("review-templates", id), {{"name", "管理员改"}, {"category", "submission"}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["created_by"], teacher_id_);

  r = Delete(ItemPath("review-templates", id));
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  // A repeated delete is not treated as a success: the row is gone, so the answer is 404.
  r = Delete(ItemPath("review-templates", id));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
}

TEST_F(ReviewTemplatesApi, Refusals) {
  const struct {
    const char* what;
    const char* method;
    std::string path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"category case",
       "POST",
       "/api/v1/review-templates",
       {{"name", "n"}, {"category", "Submission"}},
       400,
       "category must be submission or broadcast"},
      {"category missing",
       "POST",
       "/api/v1/review-templates",
       {{"name", "n"}},
       400,
       "Key: 'category' Error:Field validation for 'category' failed on the 'required' tag"},
      {"name missing",
       "POST",
       "/api/v1/review-templates",
       {{"category", "broadcast"}},
       400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag"},
      {"experiment refused",
       "POST",
       "/api/v1/review-templates",
       {{"name", "n"}, {"category", "broadcast"}, {"experiment_id", "7"}},
       400,
       "json: cannot unmarshal string into field experiment_id of type int64"},
      {"bad experiment filter", "GET", "/api/v1/review-templates?experiment_id=x", nullptr, 400,
       "invalid experiment_id"},
      {"missing", "GET", "/api/v1/review-templates/999999", nullptr, 404, "not found"},
      {"not a number", "GET", "/api/v1/review-templates/abc", nullptr, 404, "not found"},
      {"update missing",
       "PUT",
       "/api/v1/review-templates/999999",
       {{"name", "n"}, {"category", "broadcast"}},
       404,
       "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sent as teacher_, who may create templates, so each refusal comes from the input or the
    // missing row and not from the role.
    HttpResult r = Send(c.method, c.path, c.body, teacher_);
    EXPECT_EQ(r.status, c.status) << r.body;
    // The text is compared only where a row gives one; a row with an empty error would check the
    // status alone.
    if (!c.error.empty()) {
      EXPECT_EQ(Err(r), c.error);
    }
  }
}

}  // namespace
}  // namespace orvella::testing
