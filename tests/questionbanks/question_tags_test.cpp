// Question tags over HTTP: guards, the filtered list with link counts, create with its default
// colour and the database's refusal of a duplicate, update and delete with their exact texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Creates tags through the API as a teacher and reads them back through the list, while the bank
// and the links behind link_count are inserted by SQL. The tables are emptied before each test, so
// list sizes are exact and a name can be used again. The lifecycle test runs as one chain in which
// later refusals depend on names set by earlier steps.
class QuestionTagsApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    grader_ = SeedStaff("tags_grader", "grader");
  }
  void SetUp() override {
    DeleteRows(
        {"question_tag_links", "question_pool_tag_links", "question_tags", "question_banks"});
  }
  // Returns the new id, or 0 after recording a failure. It posts as the teacher, so each use also
  // shows that a teacher may create tags.
  static int64_t Make(const json& body) {
    HttpResult r = Post("/api/v1/question-tags", body, teacher_);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static inline httpclient::Headers grader_;
};

TEST_F(QuestionTagsApi, GuardsAndTheFilteredList) {
  // The first tag made has the higher sort_order, so a list in order of creation would fail the
  // check below.
  const int64_t a = Make({{"name", "光学"}, {"subject", "physics"}, {"sort_order", 2}});
  const int64_t b = Make({{"name", "Optics 基础"}, {"subject", "physics"}, {"sort_order", 1}});
  Make({{"name", "酸碱 optics"}, {"subject", "chemistry"}});
  const int64_t bank =
      Db().QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
          .as<int64_t>();
  // Two questions of one bank carry the tag, so its link_count is 2: links are counted, not banks.
  Db().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id)"
      " VALUES ($1, $2, 'q1'), ($1, $2, 'q2')",
      b, bank);

  HttpResult r = Get("/api/v1/question-tags?subject=physics", grader_);
  ASSERT_EQ(r.status, 200);
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], b);  // by sort order
  EXPECT_EQ(items[0]["link_count"], 2);
  EXPECT_EQ(items[1]["id"], a);
  // A count of zero is left out of the reply.
  EXPECT_FALSE(items[1].contains("link_count"));
  // Matches regardless of case and, without a subject, across subjects: "Optics 基础" in physics and
  // "酸碱 optics" in chemistry.
  EXPECT_EQ(Get("/api/v1/question-tags?q=OPTICS").Json()["items"].size(), 2u);
  EXPECT_EQ(Get("/api/v1/question-tags?subject=biology").Json(), json({{"items", json::array()}}));

  EXPECT_EQ(Err(Post("/api/v1/question-tags", {{"name", "x"}}, grader_)), "permission denied");
  EXPECT_EQ(Err(Put(ItemPath("question-tags", a), {{"name", "x"}}, grader_)), "permission denied");
  EXPECT_EQ(Err(Delete(ItemPath("question-tags", a), grader_)), "permission denied");
  EXPECT_EQ(Get("/api/v1/question-tags", {}).status, 401);
}

TEST_F(QuestionTagsApi, CreateUpdateDelete) {
  HttpResult r = Post("/api/v1/question-tags", {{"name", "  力学 "}, {"subject", "physics"}});
  ASSERT_EQ(r.status, 201) << r.body;
  json t = r.Json();
  EXPECT_EQ(t["name"], "力学");
  EXPECT_EQ(t["color"], "#409EFF");
  EXPECT_EQ(t["sort_order"], 0);
  const int64_t id = t["id"];

  // A name the subject already has is refused by the database: the route's failure, never the
  // database's words.
  r = Post("/api/v1/question-tags", {{"name", "力学"}, {"subject", "physics"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "create failed") << r.body;
  // Uniqueness is per subject, so the name just refused in physics is accepted in chemistry.
  EXPECT_EQ(Post("/api/v1/question-tags", {{"name", "力学"}, {"subject", "chemistry"}}).status,
            201);
  // The name is trimmed before this check, so a blank one counts as missing.
  EXPECT_EQ(Err(Post("/api/v1/question-tags", {{"name", " "}})), "name required");
  EXPECT_EQ(Err(Post("/api/v1/question-tags", {{"name", "x"}, {"sort_order", "1"}})),
            "invalid body");
  // Sent raw because a broken document cannot be built as a json value.
  EXPECT_EQ(Err(SendRaw("POST", "/api/v1/question-tags", "{", "application/json")), "invalid body");

  r = Put(ItemPath("question-tags", id),
          {{"name", " 运动 "}, {"color", ""}, {"sort_order", 3}, {"subject", "x"}});
  ASSERT_EQ(r.status, 200) << r.body;
  t = r.Json();
  EXPECT_EQ(t["name"], "运动");
  // An empty colour is stored as sent; the default colour is filled in on create, when none is
  // given.
  EXPECT_EQ(t["color"], "");
  EXPECT_EQ(t["sort_order"], 3);
  EXPECT_EQ(t["subject"], "physics");  // the subject never changes
  EXPECT_EQ(Err(Put(ItemPath("question-tags", id), {{"name", ""}})), "name required");
  EXPECT_EQ(Err(Put(ItemPath("question-tags", id), {{"name", 5}})), "invalid body");
  // The name here is valid, so the refusal comes from the id alone.
  EXPECT_EQ(Err(Put(ItemPath("question-tags", 0), {{"name", "y"}})), "not found");
  EXPECT_EQ(Put("/api/v1/question-tags/abc", {{"name", "y"}}).status, 404);
  // A rename onto another tag's name in the subject is the database's refusal: the route's failure.
  const int64_t other = Make({{"name", "热学"}, {"subject", "physics"}});
  // This collides only because the first tag was renamed to the same name above and is still
  // there.
  r = Put(ItemPath("question-tags", other), {{"name", "运动"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "update failed");

  // Deletion comes last, as the collision above needs this tag. A second delete finds no row and
  // reports it.
  EXPECT_EQ(Delete(ItemPath("question-tags", id)).Json(), json({{"ok", true}}));
  EXPECT_EQ(Err(Delete(ItemPath("question-tags", id))), "not found");
}

}  // namespace
}  // namespace orvella::testing
