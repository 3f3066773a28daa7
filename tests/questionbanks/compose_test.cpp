// Automatic composition of papers from the question pool over HTTP: preview, validation,
// generation of a draft paper and regeneration of an editable paper from its stored rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

// Fixture for the paper composer. A test inserts its pool questions by SQL, posts rules to the
// auto-compose endpoints, and checks both the reply and the rows it left. The expected picks and
// counts are exact, so they hold only while the pool and the banks contain nothing but the test's
// own rows.
class ComposeApi : public ServerSuite {
 protected:
  // Runs before each test. Leftover pool items could be picked in place of the seeded ones, and
  // leftover banks would spoil the plain count(*) checks. Tables that refer to others, such as
  // question_bank_items with its bank_id, are named before the tables they refer to.
  void SetUp() override {
    DeleteRows({"question_bank_items", "question_banks", "question_pool_tag_links",
                "question_pool_items", "question_tags"});
  }

  // Writes the row directly, so no pool endpoint is involved. Each item is 'enabled', and its
  // preset difficulty is what the tests place near to or far from the target. The body goes in as
  // text and is cast to jsonb, so it has to be valid JSON.
  static int64_t PoolItem(const std::string& type, const std::string& title, double preset,
                          const std::string& body = "{}", const std::string& subject = "physics") {
    return Db()
        .QueryRow(
            "INSERT INTO question_pool_items (subject, question_type, title, body_json,"
            " status, difficulty_preset) VALUES ($1, $2, $3, $4::jsonb, 'enabled', $5)"
            " RETURNING id",
            subject, type, title, body, preset)[0]
        .as<int64_t>();
  }

  // The target is fixed at 0.5, so an item's distance from it is simply |preset - 0.5|: 0.45 lies
  // 0.05 away, 0.9 lies 0.4 away.
  static json Rules(std::vector<json> quotas) {
    return json{{"target_difficulty", 0.5}, {"type_quotas", quotas}};
  }
  // The subject is sent as its Chinese name while the pool rows store "physics", so a request that
  // finds items also shows that the server maps the one to the other.
  static json Body(json rules, const std::string& name = "自动组卷") {
    return json{{"name", name}, {"subject", "物理"}, {"rules", std::move(rules)}};
  }
  // Parsed as ordered_json because plain json sorts its keys; only the ordered type lets the tests
  // compare the order in which the reply writes its members.
  static std::vector<std::string> Keys(const std::string& body) {
    std::vector<std::string> keys;
    const ojson parsed = ojson::parse(body);
    for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
    return keys;
  }
};

TEST_F(ComposeApi, PreviewValidateAndGenerate) {
  // Two card questions in one item, so that the generated paper has to divide the item's score
  // between them.
  const int64_t a =
      PoolItem("single_choice", "A", 0.5, R"({"card_questions":[{"id":"q1"},{"id":"q2"}]})");
  const int64_t b = PoolItem("single_choice", "B", 0.45);
  const int64_t e = PoolItem("essay", "E", 0.55);
  // Two items that must stay out: the first has the right type but lies 0.4 from the target, the
  // second sits on the target but belongs to another subject.
  PoolItem("single_choice", "far", 0.9);
  PoolItem("single_choice", "other subject", 0.5, "{}", "chemistry");

  // Two essays are asked for and the pool has one, so these rules are always one essay short,
  // while the single choice quota is met exactly.
  const json body =
      Body(Rules({{{"question_type", "single_choice"}, {"count", 2}, {"score_each", 4}},
                  {{"question_type", "essay"}, {"count", 2}, {"score_each", 10}}}));
  HttpResult p = Post("/api/v1/question-banks/auto-compose/preview", body, teacher_);
  ASSERT_EQ(p.status, 200) << p.body;
  EXPECT_EQ(Keys(p.body), (std::vector<std::string>{"preview", "shortages"}));
  json preview = json::parse(p.body)["preview"];
  // The inner object is dumped from an ordered parse; going through the plain json above would
  // sort the keys before they are compared.
  EXPECT_EQ(Keys(ojson::parse(p.body)["preview"].dump()),
            (std::vector<std::string>{"items", "shortages", "total_score", "average_difficulty",
                                      "target_difficulty", "difficulty_delta", "pool_item_ids"}));
  // The essay comes first although its quota was sent second; then A, on the target, and B, 0.05
  // from it.
  EXPECT_EQ(preview["pool_item_ids"], json({e, a, b}));
  EXPECT_EQ(
      preview["items"][0],
      json::parse(
          R"({"pool_item_id":)" + std::to_string(e) +
          R"(,"question_type":"essay","title":"E","score":10,"difficulty":0.55,"reason":"type_quota"})"));
  // Only picked items count: 10 for the one essay plus 2 x 4 for the choices. The missing essay
  // adds nothing.
  EXPECT_EQ(preview["total_score"], 18);
  EXPECT_EQ(preview["shortages"], json::parse(R"([{"kind":"type","detail":"essay","missing":1}])"));

  // The same rules that preview answers with 200 are a conflict here, and the body still carries
  // the shortages and the preview.
  HttpResult v = Post("/api/v1/question-banks/auto-compose/validate", body, teacher_);
  EXPECT_EQ(v.status, 409) << v.body;
  EXPECT_EQ(Keys(v.body), (std::vector<std::string>{"ok", "shortages", "preview"}));
  EXPECT_EQ(json::parse(v.body)["ok"], false);

  json met = body;
  // One essay is what the pool can give, so the shortage goes away and the list must be an empty
  // array, not null or absent.
  met["rules"]["type_quotas"][1]["count"] = 1;
  HttpResult ok = Post("/api/v1/question-banks/auto-compose/validate", met, teacher_);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(json::parse(ok.body)["shortages"], json::array());

  // A rule met in part still makes the paper.
  json gen = body;
  gen["paper_no"] = "P-1";
  gen["publish_at"] = "2030-01-02T08:00:00+08:00";
  HttpResult g = Post("/api/v1/question-banks/auto-compose/generate", gen, teacher_);
  ASSERT_EQ(g.status, 201) << g.body;
  EXPECT_EQ(Keys(g.body), (std::vector<std::string>{"preview", "bank_id", "bank", "shortages"}));
  json reply = json::parse(g.body);
  const int64_t bank = reply["bank_id"].get<int64_t>();
  EXPECT_EQ(reply["bank"]["id"], bank);
  EXPECT_EQ(reply["bank"]["status"], "draft");
  EXPECT_EQ(reply["bank"]["subject"], "physics");
  EXPECT_EQ(reply["bank"]["paper_no"], "P-1");
  EXPECT_EQ(reply["bank"]["item_count"], 3);
  EXPECT_EQ(reply["bank"]["target_difficulty"], 0.5);
  // 08:00 at +08:00 is 00:00 UTC; the reply gives the time in UTC.
  EXPECT_EQ(reply["bank"]["publish_at"], "2030-01-02T00:00:00Z");
  EXPECT_EQ(reply["bank"]["created_by"], teacher_id_);
  // The reply describes the paper with an item_count only, so the stored questions are read from
  // the database next.
  EXPECT_FALSE(reply["bank"].contains("items"));
  EXPECT_EQ(reply["bank"]["compose_rules"]["type_quotas"][0]["question_type"], "single_choice");
  pg::Result items = Db().Query(
      "SELECT title, sort_order, body_json->'card_questions'->0->>'score_weight'"
      " FROM question_bank_items WHERE bank_id = $1 ORDER BY sort_order",
      bank);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0][0].as<std::string>(), "E");
  EXPECT_EQ(items[1][0].as<std::string>(), "A");
  // The quota gives A 4 points, shared by its two card questions: 4 / 2 = 2 each.
  EXPECT_EQ(items[1][2].as<std::string>(), "2");
  EXPECT_EQ(items[2][1].as<int>(), 3);

  // Fixed rules that find nothing: 201 with the preview and no paper.
  HttpResult none = Post("/api/v1/question-banks/auto-compose/generate",
                         Body(Rules({{{"question_type", "drawing"}, {"count", 1}}})), teacher_);
  ASSERT_EQ(none.status, 201) << none.body;
  EXPECT_EQ(Keys(none.body), (std::vector<std::string>{"preview", "shortages"}));
  // The one bank is the paper generated above; the request without matches added none.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_banks")[0].as<int>(), 1);
}

TEST_F(ComposeApi, RefusesBadRequestsAndOtherRoles) {
  const std::string preview = "/api/v1/question-banks/auto-compose/preview";
  struct Case {
    std::string path;
    json body;
    std::string error;
  } cases[] = {
      {preview, json{{"rules", json::object()}},
       "Key: 'subject' Error:Field validation for 'subject' failed on the 'required' tag"},
      {preview, json{{"subject", "physics"}},
       "Key: 'rules' Error:Field validation for 'rules' failed on the 'required' tag"},
      {preview, json{{"subject", "physics"}, {"rules", {{"type_quotas", {{{"count", "2"}}}}}}},
       "json: cannot unmarshal string into field rules.type_quotas.count of type int"},
      {"/api/v1/question-banks/auto-compose/validate",
       json{{"subject", "physics"}, {"rules", json::object()}, {"publish_at", "tomorrow"}},
       R"(parsing time "tomorrow" as "2006-01-02T15:04:05Z07:00": cannot parse "tomorrow" as "2006")"},
      {"/api/v1/question-banks/auto-compose/generate",
       json{{"subject", "physics"}, {"rules", json::object()}}, "name required"},
  };
  // The error texts are compared whole, so a change of wording on the server breaks this test too.
  for (const Case& c : cases) {
    HttpResult r = Post(c.path, c.body, teacher_);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(Err(r), c.error);
  }
  // The grader is refused with a body that the administrator may send: empty rules are enough for
  // a preview.
  auto grader = SeedStaff("compose_grader", "grader");
  HttpResult denied = Post(preview, Body(json::object()), grader);
  EXPECT_EQ(denied.status, 403);
  EXPECT_EQ(Err(denied), "permission denied");
  EXPECT_EQ(Post(preview, Body(json::object())).status, 200);  // the administrator
}

TEST_F(ComposeApi, RegenerateAnEditablePaper) {
  const int64_t a = PoolItem("single_choice", "A", 0.5);
  HttpResult g =
      Post("/api/v1/question-banks/auto-compose/generate",
           Body(Rules({{{"question_type", "single_choice"}, {"count", 2}, {"score_each", 3}}})),
           teacher_);
  ASSERT_EQ(g.status, 201) << g.body;
  const int64_t bank = json::parse(g.body)["bank_id"].get<int64_t>();
  // Added after the paper was made, and 0.3 from the stored target of 0.5. The paper has asked for
  // two items and got one, so B is kept out by tolerance alone.
  const int64_t b = PoolItem("single_choice", "B", 0.8);
  const std::string path =
      "/api/v1/question-banks/" + std::to_string(bank) + "/auto-compose/regenerate";

  // An empty request body is accepted and means the stored rules with no change, hence still only
  // A.
  HttpResult plain = SendRaw("POST", path, "", "application/json", teacher_);
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(json::parse(plain.body)["preview"]["pool_item_ids"], json({a}));
  // B's distance equals the widened limit, so this also covers the edge of the range.
  HttpResult wide = Post(path, {{"relax_tolerance", true}, {"max_tolerance", 0.3}}, teacher_);
  ASSERT_EQ(wide.status, 200) << wide.body;
  json reply = json::parse(wide.body);
  EXPECT_EQ(reply["bank_id"], bank);
  EXPECT_EQ(reply["preview"]["pool_item_ids"], json({a, b}));
  EXPECT_NEAR(reply["preview"]["applied_tolerance"].get<double>(), 0.3, 1e-9);
  EXPECT_EQ(reply["bank"]["item_count"], 2);

  Db().Exec("UPDATE question_banks SET status = 'enabled' WHERE id = $1", bank);
  HttpResult enabled = Post(path, json::object(), teacher_);
  EXPECT_EQ(enabled.status, 409);
  EXPECT_EQ(Err(enabled), "question bank is not editable");
  // A disabled paper is editable, so the request gets past the status check and stops at the
  // emptied rules.
  Db().Exec("UPDATE question_banks SET status = 'disabled', compose_rules = '{}' WHERE id = $1",
            bank);
  HttpResult no_rules = Post(path, json::object(), teacher_);
  EXPECT_EQ(no_rules.status, 400);
  EXPECT_EQ(Err(no_rules), "no compose rules on bank");
  // Both refusals must leave the two questions of the last successful run in place.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_bank_items WHERE bank_id = $1", bank)[0]
                .as<int>(),
            2);

  // The table holds a single bank, so this id belongs to none.
  HttpResult missing =
      Post("/api/v1/question-banks/" + std::to_string(bank + 1000) + "/auto-compose/regenerate",
           json::object(), teacher_);
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(Err(missing), "regenerate failed");
  // Not a number, zero and negative: all are refused as ids with 400, unlike the well-formed
  // unknown id above.
  for (const char* id : {"abc", "0", "-3"}) {
    HttpResult bad = Post(std::string("/api/v1/question-banks/") + id + "/auto-compose/regenerate",
                          json::object(), teacher_);
    EXPECT_EQ(bad.status, 400) << id;
    EXPECT_EQ(Err(bad), "invalid id");
  }
}

}  // namespace
}  // namespace orvella::testing
