// Exam bundles over HTTP: who may read and write, create and change with their plan windows,
// the list with and without paging, a bundle read with its tasks, linking and unlinking tasks
// with their refusals, and deletion that releases the tasks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// The server, the two staff accounts and their headers are made once for the suite, while the rows
// are removed before each test. Tests therefore share accounts but no bundles or tasks, and may
// count rows exactly.
class ExamBundlesApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    exam_staff_ = SeedStaff("eb_exam_staff", "exam_staff", &exam_staff_id_);
    proctor_ = SeedStaff("eb_proctor", "proctor");
  }
  // Tasks go before bundles because a task row points at its bundle through bundle_id.
  void SetUp() override { DeleteRows({"exam_tasks", "exam_bundles"}); }

  // Posts a bundle with a default name and lays extra over it key by key, so {"name": "区联考"}
  // replaces just the name. A failed create is recorded by EXPECT and gives 0, since gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  static int64_t Bundle(const json& extra = json::object()) {
    json body = {{"name", "全市理化联考"}};
    body.update(extra);
    HttpResult r = Post("/api/v1/exam-bundles", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Inserted by SQL rather than over HTTP, so a task can start in whichever status a test wants,
  // such as "finished".
  static int64_t Task(const std::string& name, const std::string& subject,
                      const std::string& status = "draft") {
    return Db()
        .QueryRow("INSERT INTO exam_tasks (name, subject, status) VALUES ($1, $2, $3) RETURNING id",
                  name, subject, status)[0]
        .as<int64_t>();
  }
  // A NULL bundle_id becomes nullopt, which is how the tests recognise a released or never linked
  // task.
  static std::optional<int64_t> BundleOf(int64_t task) {
    pg::Row r = Db().QueryRow("SELECT bundle_id FROM exam_tasks WHERE id = $1", task);
    if (r[0].is_null()) return std::nullopt;
    return r[0].as<int64_t>();
  }
  // The body is passed on as given, so that the refusal cases can leave the task ID out or send 0.
  static HttpResult Link(int64_t bundle, const json& body) {
    return Post(ItemPath("exam-bundles", bundle, "/link-task"), body);
  }
  static std::string UnlinkPath(int64_t bundle, int64_t task) {
    return ItemPath("exam-bundles", bundle, "/tasks/" + std::to_string(task));
  }

  // Static because SetUpTestSuite fills them before the first test, and gtest builds a new fixture
  // object for each test.
  static inline httpclient::Headers exam_staff_, proctor_;
  static inline int64_t exam_staff_id_ = 0;
};

TEST_F(ExamBundlesApi, RolesReadAndWrite) {
  const int64_t bundle = Bundle();
  for (const auto* as : {&admin_, &exam_staff_, &proctor_}) {
    EXPECT_EQ(Get("/api/v1/exam-bundles", *as).status, 200);
    EXPECT_EQ(Get(ItemPath("exam-bundles", bundle), *as).status, 200);
  }
  EXPECT_EQ(Get("/api/v1/exam-bundles", teacher_).status, 403);
  // Task 1 in the unlink path does not exist, as SetUp emptied the table. Expecting 403 there, and
  // for the link whose body has no exam_task_id, means that the role is checked before the row or
  // the body.
  const struct {
    std::string method, path;
  } writes[] = {{"POST", "/api/v1/exam-bundles"},
                {"PUT", ItemPath("exam-bundles", bundle)},
                {"DELETE", ItemPath("exam-bundles", bundle)},
                {"POST", ItemPath("exam-bundles", bundle, "/link-task")},
                {"DELETE", UnlinkPath(bundle, 1)}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.method + " " + w.path);
    EXPECT_EQ(Send(w.method, w.path, {{"name", "x"}}, proctor_).status, 403);
  }
  // The same create that the proctor was refused succeeds for exam staff, so the 403 came from the
  // role and not from the body.
  EXPECT_EQ(Send("POST", "/api/v1/exam-bundles", {{"name", "x"}}, exam_staff_).status, 201);
}

TEST_F(ExamBundlesApi, CreateChangeAndTheirChecks) {
  HttpResult r = Send("POST", "/api/v1/exam-bundles",
                      {{"name", "全市理化联考"},
                       {"organizer", "市教育局"},
                       {"remark", "春季"},
                       {"plan_start_at", "2026-03-01T08:00:00.5+08:00"},
                       {"plan_end_at", "2026-03-02T17:00:00Z"}},
                      exam_staff_);
  ASSERT_EQ(r.status, 201) << r.body;
  json b = r.Json();
  const int64_t id = b["id"];
  EXPECT_EQ(b["name"], "全市理化联考");
  EXPECT_EQ(b["organizer"], "市教育局");
  EXPECT_EQ(b["remark"], "春季");
  // The start is normalised to UTC and loses its fraction: 08:00:00.5 at +08:00 is 00:00:00.5Z,
  // which is answered as 00:00:00Z.
  EXPECT_EQ(b["plan_start_at"], "2026-03-01T00:00:00Z");
  EXPECT_EQ(b["plan_end_at"], "2026-03-02T17:00:00Z");
  EXPECT_EQ(b["created_by"], exam_staff_id_);
  EXPECT_FALSE(b.contains("task_count"));
  std::vector<std::string> keys;
  // nlohmann::json sorts its keys, so the body is parsed again as ordered_json to see the order in
  // which the server wrote them.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "name", "organizer", "plan_start_at", "plan_end_at",
                                      "remark", "created_by", "created_at", "updated_at"}));

  // A change without "plan_end_at" clears it.
  r = Put(ItemPath("exam-bundles", id),
          {{"name", "联考"}, {"plan_start_at", "2026-04-01T08:00:00Z"}});
  ASSERT_EQ(r.status, 200) << r.body;
  b = r.Json();
  EXPECT_EQ(b["name"], "联考");
  // A change replaces the whole record. An omitted text such as the organizer is answered as "",
  // while an omitted time disappears from the object.
  EXPECT_EQ(b["organizer"], "");
  EXPECT_EQ(b["plan_start_at"], "2026-04-01T08:00:00Z");
  EXPECT_FALSE(b.contains("plan_end_at"));
  // Compares the whole object, updated_at included, so the answer to a change must equal what a
  // later read returns.
  EXPECT_EQ(Get(ItemPath("exam-bundles", id)).Json()["bundle"], b);

  // Each case fills either error or key. With error set the message must match it exactly; with
  // key set it must merely contain the key in single quotes.
  const struct {
    const char* name;
    json body;
    std::string error;  // empty: the binder's message, which names the key
    std::string key;
  } refusals[] = {
      {"no name", {{"organizer", "x"}}, "", "name"},
      {"long name", {{"name", std::string(257, 'a')}}, "", "name"},
      {"long organizer", {{"name", "x"}, {"organizer", std::string(257, 'a')}}, "", "organizer"},
      {"bad start", {{"name", "x"}, {"plan_start_at", "2026-03-01"}}, "invalid plan_start_at", ""},
      {"bad end", {{"name", "x"}, {"plan_end_at", "tomorrow"}}, "invalid plan_end_at", ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // The same body goes to create and to change, so both must refuse it alike. Copying the method
    // into a std::string makes the == below compare text and not pointers.
    for (const std::string method : {"POST", "PUT"}) {
      HttpResult res = Send(
          method, method == "POST" ? "/api/v1/exam-bundles" : ItemPath("exam-bundles", id), c.body);
      EXPECT_EQ(res.status, 400) << res.body;
      if (c.error.empty()) {
        EXPECT_NE(Err(res).find("'" + c.key + "'"), std::string::npos) << res.body;
      } else {
        EXPECT_EQ(Err(res), c.error);
      }
    }
  }
  // Still the one bundle created above: no refused POST left a row behind.
  EXPECT_EQ(Get("/api/v1/exam-bundles").Json()["total"], 1);

  // An ID that no row has and one that is not a number are both answered as "not found", and the
  // PUT body is valid so that the path alone decides.
  for (const std::string& path :
       {ItemPath("exam-bundles", id + 1000), std::string("/api/v1/exam-bundles/abc")}) {
    EXPECT_EQ(Err(Get(path)), "not found");
    EXPECT_EQ(Err(Put(path, {{"name", "x"}})), "not found");
  }
}

TEST_F(ExamBundlesApi, ListPagesNewestFirst) {
  std::vector<int64_t> ids;  // oldest first
  for (int i = 0; i < 15; ++i) {
    ids.push_back(Db().QueryRow("INSERT INTO exam_bundles (name) VALUES ($1) RETURNING id",
                                "联考" + std::to_string(i))[0]
                      .as<int64_t>());
  }
  // Without a usable page or page_size the whole list comes back and page_size reports its length,
  // 15; zeros count as not given. "page=x" does turn paging on, with the defaults 1 and 20. Page 2
  // of 10 skips the ten newest and leaves ids[4] to ids[0]. A size of 500 is cut to 200, so page 2
  // is empty.
  const struct {
    std::string query;
    int page, page_size;
    std::vector<int64_t> items;
  } cases[] = {
      {"", 1, 15, {ids.rbegin(), ids.rend()}},
      {"?page=0&page_size=0", 1, 15, {ids.rbegin(), ids.rend()}},
      {"?page=2&page_size=10", 2, 10, {ids[4], ids[3], ids[2], ids[1], ids[0]}},
      {"?page_size=3", 1, 3, {ids[14], ids[13], ids[12]}},
      {"?page=2&page_size=500", 2, 200, {}},
      {"?page=x", 1, 20, {ids.rbegin(), ids.rend()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    HttpResult r = Get("/api/v1/exam-bundles" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    const json j = r.Json();
    EXPECT_EQ(j["total"], 15);
    EXPECT_EQ(j["page"], c.page);
    EXPECT_EQ(j["page_size"], c.page_size);
    std::vector<int64_t> got;
    for (const json& b : j["items"]) got.push_back(b["id"]);
    EXPECT_EQ(got, c.items);
  }
  DeleteRows({"exam_bundles"});
  // With no rows page_size falls back to 20 instead of reporting a length of 0, and items is an
  // empty array, not null.
  EXPECT_EQ(Get("/api/v1/exam-bundles").body, R"({"items":[],"total":0,"page":1,"page_size":20})");
}

TEST_F(ExamBundlesApi, LinkUnlinkAndDelete) {
  const int64_t first = Bundle(), second = Bundle({{"name", "区联考"}});
  // The linked tasks are already scheduled and finished, so the test also shows that linking does
  // not depend on a draft status.
  const int64_t chem = Task("化学实验", "chemistry", "scheduled");
  const int64_t phys = Task("物理实验", "physics", "finished");
  const int64_t loose = Task("生物实验", "biology");

  // A bundle without tasks.
  HttpResult r = Get(ItemPath("exam-bundles", first));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["tasks"], json::array());
  // task_count is left out when it would be 0, so a reader of the answer must treat its absence as
  // no tasks.
  EXPECT_FALSE(r.Json()["bundle"].contains("task_count"));

  // Physics is linked first, so chemistry in first place below cannot come from the order of
  // linking.
  for (int64_t task : {phys, chem}) {
    r = Link(first, {{"exam_task_id", task}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  r = Get(ItemPath("exam-bundles", first));
  json j = r.Json();
  EXPECT_EQ(j["bundle"]["task_count"], 2);
  ASSERT_EQ(j["tasks"].size(), 2u);
  EXPECT_EQ(j["tasks"][0]["id"], chem);  // by subject
  EXPECT_EQ(j["tasks"][0]["bundle_id"], first);
  EXPECT_EQ(j["tasks"][0]["status"], "scheduled");
  // The insert in Task names neither of these columns, so both values are what a task has when
  // nothing sets them.
  EXPECT_EQ(j["tasks"][0]["grading_mode"], "post_exam");
  EXPECT_EQ(j["tasks"][0]["admission_mode"], "");
  EXPECT_EQ(j["tasks"][1]["id"], phys);

  // Linking moves a task from its bundle.
  ASSERT_EQ(Link(second, {{"exam_task_id", chem}}).status, 200);
  EXPECT_EQ(BundleOf(chem), second);
  EXPECT_EQ(Get(ItemPath("exam-bundles", first)).Json()["bundle"]["task_count"], 1);
  EXPECT_EQ(Get(ItemPath("exam-bundles", second)).Json()["bundle"]["task_count"], 1);

  // Each 404 case pairs one missing ID with one that exists, so the message tells which lookup
  // failed. An exam_task_id of 0 is refused like a missing one.
  const struct {
    const char* name;
    int64_t bundle;
    json body;
    int status;
    std::string error;  // empty: the binder's message
  } refusals[] = {
      {"no task", first, json::object(), 400, ""},
      {"task 0", first, {{"exam_task_id", 0}}, 400, ""},
      {"missing task", first, {{"exam_task_id", loose + 1000}}, 404, "exam task not found"},
      {"missing bundle", second + 1000, {{"exam_task_id", loose}}, 404, "bundle not found"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    r = Link(c.bundle, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.error.empty()) {
      EXPECT_NE(Err(r).find("exam_task_id"), std::string::npos) << r.body;
    } else {
      EXPECT_EQ(Err(r), c.error);
    }
  }
  // None of the four refusals may have linked the task on the way.
  EXPECT_FALSE(BundleOf(loose).has_value());

  // Unlinking through another bundle's path still releases; a task in no bundle is fine too.
  r = Delete(UnlinkPath(first, chem));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  EXPECT_FALSE(BundleOf(chem).has_value());
  EXPECT_EQ(Delete(UnlinkPath(first, loose)).body, R"({"ok":true})");
  // Only the task has to exist for an unlink: being in no bundle was accepted just above, but an
  // unknown task ID is refused.
  EXPECT_EQ(Err(Delete(UnlinkPath(first, loose + 1000))), "not found");

  // Deleting releases the tasks and keeps them; a second delete finds nothing.
  r = Delete(ItemPath("exam-bundles", first));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"deleted"})");
  EXPECT_FALSE(BundleOf(phys).has_value());
  // All three tasks survive, the one that was still linked to the deleted bundle among them.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM exam_tasks")[0].as<int64_t>(), 3);
  r = Delete(ItemPath("exam-bundles", first));
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(Err(r), "not found");
  EXPECT_EQ(Get(ItemPath("exam-bundles", second)).status, 200);
}

}  // namespace
}  // namespace orvella::testing
