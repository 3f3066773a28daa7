// Question banks (papers) over HTTP: guards, the list with its filters and paging, create,
// update with publish time and equipment, item saves, status changes, deletion refusals, the
// linked experiment's equipment, the answer-sheet layout, and the bank view.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the question-bank HTTP API against a running server and its database, checking status
// codes, error texts and JSON bodies. Staff headers are seeded once and shared by the whole suite,
// while the listed tables are emptied before each test, so exact totals and lookups by name hold.
// A typical test creates a bank through the API, moves it to another state with an endpoint or
// direct SQL, sends requests, and reads the outcome back through the bank view or a query. Rows
// the tests need around a bank, such as equipment, tags, difficulty statistics and exam tasks, are
// inserted straight into the database.
class QuestionBankApi : public ServerSuite {
 protected:
  // The server has to be up before staff are seeded. The headers serve every test because SetUp
  // clears no staff table.
  static void SetUpTestSuite() {
    StartServer();
    exam_staff_ = SeedStaff("qb_exam_staff", "exam_staff");
    grader_ = SeedStaff("qb_grader", "grader");
    viewer_ = SeedStaff("qb_viewer", "viewer");
  }
  // Link tables are listed ahead of the tables they point to, such as exam_task_papers before
  // exam_tasks and question_banks. Keep that order when adding a table, because a foreign key can
  // refuse the removal of a row that is still referenced.
  void SetUp() override {
    DeleteRows({"exam_task_papers", "exam_tasks", "question_bank_equipment", "experiment_equipment",
                "question_banks", "lab_equipment", "question_tags", "experiments"});
  }
  // Creates a bank as the teacher and returns its id. If the reply is not 201 the failure is
  // recorded but the test goes on with id 0, since an error body has no id to read.
  static int64_t Make(const json& body) {
    HttpResult r = Post("/api/v1/question-banks", body, teacher_);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Writes the column directly and so bypasses the transition checks of the enable and disable
  // endpoints. The id is bound to $1 and the status to $2.
  static void SetStatus(int64_t id, const std::string& status) {
    Db().Exec("UPDATE question_banks SET status = $2 WHERE id = $1", id, status);
  }
  static int64_t Equipment(const std::string& name) {
    return Db()
        .QueryRow("INSERT INTO lab_equipment (name) VALUES ($1) RETURNING id", name)[0]
        .as<int64_t>();
  }
  // Sorts the names, so comparisons say which banks matched and nothing about their order. Tests
  // that care about order read the items directly.
  static std::vector<std::string> Names(const HttpResult& r) {
    std::vector<std::string> out;
    // Kept in a named variable because the loop below walks a reference into it; looping over
    // r.Json()["items"] would walk a temporary that may already be destroyed.
    const json body = r.Json();
    for (const json& b : body["items"]) out.push_back(b["name"]);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Keeps the order of the reply, unlike Names, so comparisons also verify how the equipment is
  // sorted.
  static std::vector<int64_t> EquipmentIDs(const json& list) {
    std::vector<int64_t> out;
    for (const json& e : list) out.push_back(e["equipment_id"]);
    return out;
  }
  static inline httpclient::Headers exam_staff_, grader_, viewer_;
};

// Separates three outcomes: roles that may read, a signed-in role that may not, and a caller
// without credentials. The grader appears on both sides, allowed to read yet refused on every
// write listed.
TEST_F(QuestionBankApi, Guards) {
  const int64_t id = Make({{"name", "卷"}});
  for (const auto* as : {&admin_, &teacher_, &exam_staff_, &grader_}) {
    EXPECT_EQ(Get("/api/v1/question-banks", *as).status, 200);
    EXPECT_EQ(Get(ItemPath("question-banks", id), *as).status, 200);
    EXPECT_EQ(Get(ItemPath("question-banks", id, "/omr-layout"), *as).status, 200);
  }
  EXPECT_EQ(Err(Get("/api/v1/question-banks", viewer_)), "permission denied");
  // The empty headers are passed explicitly, because a Get without that argument is sent with
  // credentials, as the later tests rely on.
  EXPECT_EQ(Get("/api/v1/question-banks", {}).status, 401);
  const struct {
    std::string method, path;
  } writes[] = {{"POST", "/api/v1/question-banks"},
                {"PUT", ItemPath("question-banks", id)},
                {"PUT", ItemPath("question-banks", id, "/items")},
                {"POST", ItemPath("question-banks", id, "/enable")},
                {"POST", ItemPath("question-banks", id, "/disable")},
                {"DELETE", ItemPath("question-banks", id)},
                {"POST", ItemPath("question-banks", id, "/equipment/import-from-experiment")},
                {"PUT", ItemPath("question-banks", id, "/omr-layout")}};
  for (const auto& w : writes) {
    // Names the method and path in a failure message, which the loop would otherwise hide.
    SCOPED_TRACE(w.method + " " + w.path);
    // The empty object carries no name, so a 403 also shows that the role decides before the
    // content of the body matters.
    HttpResult r = Send(w.method, w.path, json::object(), grader_);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "permission denied");
  }
}

TEST_F(QuestionBankApi, CreateAndRead) {
  // The name is trimmed before it is checked, so two spaces count as no name.
  EXPECT_EQ(Err(Post("/api/v1/question-banks", {{"name", "  "}}, teacher_)), "name required");
  // A number sent as a string is refused, not converted. The same holds inside nested equipment
  // entries, as the next request shows.
  HttpResult bad =
      Post("/api/v1/question-banks", {{"name", "x"}, {"record_duration_minutes", "5"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Err(bad), "invalid body");
  EXPECT_EQ(Err(Post("/api/v1/question-banks",
                     {{"name", "x"}, {"equipment", {{{"equipment_id", "a"}}}}})),
            "invalid body");

  const int64_t e1 = Equipment("烧杯");
  const int64_t e2 = Equipment("试管");
  // Several fields probe a rule each: padded texts, a pass score and publish time that create does
  // not take over, a quantity of 0, and equipment listed in the reverse of its creation order.
  HttpResult r =
      Post("/api/v1/question-banks",
           {{"name", " 生物期末 "},
            {"paper_no", " B-1 "},
            {"subject", "biology"},
            {"summary", " s "},
            {"eyepiece_enabled", true},
            {"pass_score", 99},
            {"publish_at", "2030-01-01T00:00:00Z"},
            {"equipment",
             {{{"equipment_id", e2}, {"quantity", 0}}, {{"equipment_id", e1}, {"quantity", 3}}}}},
           teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json bank = r.Json();
  // Position 1 is directly after the opening brace, so id must be the first key. The raw text is
  // searched because a parsed json object sorts its keys and loses the order sent.
  EXPECT_EQ(r.body.find("\"id\""), 1u);
  EXPECT_EQ(bank["name"], "生物期末");
  EXPECT_EQ(bank["paper_no"], "B-1");
  EXPECT_EQ(bank["summary"], "s");
  EXPECT_EQ(bank["status"], "draft");
  EXPECT_EQ(bank["eyepiece_enabled"], true);
  // The two durations were not sent and get their defaults, 15 and 90. The pass score was sent as
  // 99 and still comes out as 60.
  EXPECT_EQ(bank["record_duration_minutes"], 15);
  EXPECT_EQ(bank["pass_score"], 60);
  EXPECT_EQ(bank["exam_duration_minutes"], 90);
  EXPECT_EQ(bank["created_by"], teacher_id_);
  // Unset optional fields are left out of the reply and not sent as null. The publish time in the
  // request has no effect here; it is set through an update.
  EXPECT_FALSE(bank.contains("publish_at"));
  EXPECT_FALSE(bank.contains("experiment_id"));
  EXPECT_EQ(bank["compose_rules"], json::object());
  const int64_t id = bank["id"];

  HttpResult g = Get(ItemPath("question-banks", id));
  ASSERT_EQ(g.status, 200) << g.body;
  const json view = g.Json();
  EXPECT_EQ(view["items"], json::array());
  // The order follows the request, not the ids: e2 was listed first although e1 was created first.
  EXPECT_EQ(EquipmentIDs(view["equipment"]), (std::vector<int64_t>{e2, e1}));
  // The quantity of 0 sent for e2 is raised to 1, and the missing sort_order is filled from its
  // place in the list, also 1.
  EXPECT_EQ(view["equipment"][0]["quantity"], 1);
  EXPECT_EQ(view["equipment"][0]["sort_order"], 1);
  EXPECT_EQ(view["equipment"][0]["name"], "试管");
  EXPECT_EQ(view["card_tags"], json::object());
  EXPECT_EQ(view["difficulty_stats"], json::object());
  EXPECT_EQ(view["editable"], true);
  EXPECT_EQ(g.body.rfind("{\"bank\":{", 0), 0u);

  // The eyepiece flag stays off outside biology; no equipment is fine.
  HttpResult p = Post("/api/v1/question-banks", {{"name", "物理"},
                                                 {"subject", "physics"},
                                                 {"eyepiece_enabled", true},
                                                 {"equipment", json::array()}});
  EXPECT_EQ(p.Json()["eyepiece_enabled"], false);
  // The view reports a bank without equipment as an empty array, whereas the reply to an update
  // that empties the list carries null.
  EXPECT_EQ(Get(ItemPath("question-banks", p.Json()["id"].get<int64_t>())).Json()["equipment"],
            json::array());

  SetStatus(id, "enabled");
  EXPECT_EQ(Get(ItemPath("question-banks", id)).Json()["editable"], false);
  // SetUp emptied the table and this test makes only a couple of banks, so an id 1000 higher
  // belongs to none.
  HttpResult missing = Get(ItemPath("question-banks", id + 1000));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "not found");
  // An id that is not a number gives 404, the same status as an unknown bank, not 400.
  EXPECT_EQ(Get("/api/v1/question-banks/abc").status, 404);
}

TEST_F(QuestionBankApi, ListFiltersAndPaging) {
  // Makes 卷0 to 卷6, of which 卷0 and 卷1 are physics and the other five chemistry. The checks below
  // count on these seven.
  for (int i = 0; i < 7; ++i)
    Make({{"name", "卷" + std::to_string(i)}, {"subject", i < 2 ? "physics" : "chemistry"}});
  HttpResult all = Get("/api/v1/question-banks");
  ASSERT_EQ(all.status, 200);
  EXPECT_EQ(all.Json()["total"], 7);
  EXPECT_EQ(all.Json()["page"], 1);
  // Without paging parameters the whole list comes back and page_size reports the number of rows,
  // here 7.
  EXPECT_EQ(all.Json()["page_size"], 7);
  EXPECT_EQ(all.Json()["items"].size(), 7u);
  EXPECT_EQ(all.Json()["items"][0]["name"], "卷6");  // newest change first

  // Giving page_size alone turns paging on and starts at page 1. The total still counts all 7
  // matches, not the 5 returned.
  HttpResult five = Get("/api/v1/question-banks?page_size=5");
  EXPECT_EQ(five.Json()["page"], 1);
  EXPECT_EQ(five.Json()["page_size"], 5);
  EXPECT_EQ(five.Json()["items"].size(), 5u);
  EXPECT_EQ(five.Json()["total"], 7);
  HttpResult second = Get("/api/v1/question-banks?page=2&page_size=5");
  // Seven banks less the five on page 1 leave two.
  EXPECT_EQ(second.Json()["items"].size(), 2u);
  // Larger page sizes are cut to 200.
  EXPECT_EQ(Get("/api/v1/question-banks?page_size=500").Json()["page_size"], 200);
  // An unreadable page number still switches paging on, so the size is the default 20 and not the
  // row count 7.
  EXPECT_EQ(Get("/api/v1/question-banks?page=x").Json()["page_size"], 20);

  EXPECT_EQ(Names(Get("/api/v1/question-banks?subject=physics")),
            (std::vector<std::string>{"卷0", "卷1"}));
  // The escaped bytes are 卷 in UTF-8, followed by a plain 3, so only 卷3 matches.
  EXPECT_EQ(Get("/api/v1/question-banks?q=%E5%8D%B73").Json()["total"], 1);
  HttpResult none = Get("/api/v1/question-banks?status=enabled");
  EXPECT_EQ(none.Json()["items"], json::array());
  // With no rows the reported size falls back to 20 instead of 0.
  EXPECT_EQ(none.Json()["page_size"], 20);

  const int64_t b0 =
      Db().QueryRow("SELECT id FROM question_banks WHERE name = '卷0'")[0].as<int64_t>();
  const int64_t b1 =
      Db().QueryRow("SELECT id FROM question_banks WHERE name = '卷1'")[0].as<int64_t>();
  const int64_t tag =
      Db().QueryRow("INSERT INTO question_tags (name) VALUES ('力') RETURNING id")[0].as<int64_t>();
  Db().Exec(
      "INSERT INTO question_tag_links (tag_id, bank_id, card_question_id) VALUES ($1, $2, 'q1')",
      tag, b1);
  // The unreadable entry x is skipped and the rest of the comma-separated list still filters.
  EXPECT_EQ(Names(Get("/api/v1/question-banks?tag_ids=x," + std::to_string(tag))),
            (std::vector<std::string>{"卷1"}));
  // 卷0 gets a measured difficulty of 0.25, while 卷1 has a statistics row whose difficulty is NULL.
  // The other five banks have no row at all.
  Db().Exec(
      "INSERT INTO question_difficulty_stats (bank_id, card_question_id, answered_count, "
      "difficulty_auto)"
      " VALUES ($1, 'q1', 12, 0.25), ($2, 'q1', 4, NULL)",
      b0, b1);
  // 0.25 lies under the bound of 0.3. Neither a NULL difficulty nor a missing row satisfies a
  // bound, so 卷0 is the only match.
  EXPECT_EQ(Names(Get("/api/v1/question-banks?difficulty_max=0.3")),
            (std::vector<std::string>{"卷0"}));
  // 0.25 is below the minimum, and banks without a measured value do not count as matching either.
  EXPECT_EQ(Get("/api/v1/question-banks?difficulty_min=0.3").Json()["total"], 0);
  // An unreadable bound is no bound.
  EXPECT_EQ(Get("/api/v1/question-banks?difficulty_min=abc").Json()["total"], 7);
}

TEST_F(QuestionBankApi, UpdateMetaPublishTimeAndEquipment) {
  const int64_t e1 = Equipment("烧杯");
  const int64_t e2 = Equipment("试管");
  const int64_t id = Make({{"name", "卷"}, {"equipment", {{{"equipment_id", e1}}}}});

  // The zeros for pass score and exam duration ask for the defaults, and the publish time carries
  // both a fraction and an offset to show how it is normalised.
  HttpResult r =
      Put(ItemPath("question-banks", id), {{"name", " 新卷 "},
                                           {"pass_score", 0},
                                           {"exam_duration_minutes", 0},
                                           {"publish_at", "2031-02-03T04:05:06.5+08:00"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json body = r.Json();
  EXPECT_EQ(body["bank"]["name"], "新卷");
  EXPECT_EQ(body["bank"]["pass_score"], 60);
  EXPECT_EQ(body["bank"]["exam_duration_minutes"], 90);
  // Times are returned in UTC: 04:05:06.5 at +08:00 is eight hours earlier, 20:05:06.5 on the
  // previous day. The half second survives.
  EXPECT_EQ(body["bank"]["publish_at"], "2031-02-02T20:05:06.5Z");
  // Without the key the equipment stays.
  EXPECT_EQ(EquipmentIDs(body["equipment"]), (std::vector<int64_t>{e1}));

  // An empty publish_at clears the stored time. When the equipment key is present its list
  // replaces the old one, so e1 goes and e2 takes its place.
  r = Put(ItemPath("question-banks", id),
          {{"name", "新卷"},
           {"publish_at", ""},
           {"pass_score", 70},
           {"equipment", {{{"equipment_id", e2}, {"quantity", 2}}}}});
  body = r.Json();
  EXPECT_FALSE(body["bank"].contains("publish_at"));
  // Update does take over a pass score, unlike create.
  EXPECT_EQ(body["bank"]["pass_score"], 70);
  EXPECT_EQ(EquipmentIDs(body["equipment"]), (std::vector<int64_t>{e2}));
  // An empty list removes every entry; the reply then carries null.
  r = Put(ItemPath("question-banks", id),
          {{"name", "新卷"}, {"publish_at", nullptr}, {"equipment", json::array()}});
  EXPECT_TRUE(r.Json()["equipment"].is_null());
  // Counts the whole table without a bank filter, which works because SetUp emptied it and this
  // test has a single bank.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_bank_equipment")[0].as<int64_t>(), 0);

  // A publish time needs a UTC offset; a local time and, below, a bare date are both refused.
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id),
                    {{"name", "x"}, {"publish_at", "2031-02-03T04:05:06"}})),
            "invalid publish_at");
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id), {{"name", "x"}, {"publish_at", "2031-02-03"}})),
            "invalid publish_at");
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id), {{"name", ""}})), "name required");
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id), {{"name", "x"}, {"pass_score", "a"}})),
            "invalid body");
  HttpResult missing = Put(ItemPath("question-banks", id + 1000), {{"name", "x"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(Err(missing), "not found");

  SetStatus(id, "enabled");
  HttpResult locked = Put(ItemPath("question-banks", id), {{"name", "改"}});
  EXPECT_EQ(locked.status, 409);
  EXPECT_EQ(Err(locked), "question bank is not editable");
  // The column still holds the name from the last accepted update, so neither the refused 改 nor
  // the x of the invalid requests was written.
  EXPECT_EQ(Db().QueryRow("SELECT name FROM question_banks WHERE id = $1", id)[0].as<std::string>(),
            "新卷");
}

TEST_F(QuestionBankApi, SaveItems) {
  const int64_t id = Make({{"name", "卷"}});
  // The first item sends little more than a title and brings out the defaults, while the second
  // sets its type, card type and sort order itself. Both use the scoring point id p1.
  HttpResult r =
      Put(ItemPath("question-banks", id, "/items"),
          {{"items",
            {{{"id", 999},
              {"title", "实验题"},
              {"scoring_points", {{{"id", "p1"}, {"max_score", 1.5}}}}},
             {{"question_type", "single_choice"},
              {"body_json",
               {{"card_questions", {{{"id", "q1"}, {"type", "single_choice"}, {"title", "t"}}}}}},
              {"answer_card_type", "omr"},
              {"scoring_points", {{{"id", "p1"}, {"max_score", 1.5}}}},
              {"sort_order", 7}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"ok":true})");
  json view = Get(ItemPath("question-banks", id)).Json();
  ASSERT_EQ(view["items"].size(), 2u);
  // This and second are references into view, so they must not be used once view is assigned again
  // further down.
  const json& first = view["items"][0];
  // The id sent by the client is not kept; the saved item gets its own.
  EXPECT_NE(first["id"], 999);
  EXPECT_EQ(first["question_type"], "practical");
  EXPECT_EQ(first["body_json"], json::object());
  EXPECT_EQ(first["answer_card_type"], "image");
  // A missing sort_order is filled from the item's position, while the explicit 7 of the second
  // item is kept.
  EXPECT_EQ(first["sort_order"], 1);
  EXPECT_EQ(first["created_at"], first["updated_at"]);
  const json& second = view["items"][1];
  EXPECT_EQ(second["sort_order"], 7);
  EXPECT_EQ(second["answer_card_type"], "omr");
  EXPECT_EQ(second["body_json"]["card_questions"][0]["id"], "q1");
  EXPECT_EQ(view["bank"]["item_count"], 2);
  // Each item has one point worth 1.5, giving 3. The shared id p1 does not merge them, since the
  // sum runs over both items.
  EXPECT_EQ(view["bank"]["total_score"], 3);

  EXPECT_EQ(Err(Put(ItemPath("question-banks", id, "/items"), {{"items", {{{"title", 5}}}}})),
            "invalid body");
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id, "/items"), {{"items", "x"}})), "invalid body");
  EXPECT_EQ(Put(ItemPath("question-banks", id + 1000, "/items"), {{"items", json::array()}}).status,
            404);

  SetStatus(id, "enabled");
  HttpResult locked = Put(ItemPath("question-banks", id, "/items"), {{"items", json::array()}});
  EXPECT_EQ(locked.status, 409);
  EXPECT_EQ(Err(locked), "question bank is not editable");
  // Both items are still there, so neither the malformed saves nor the one refused by status
  // removed anything.
  EXPECT_EQ(Get(ItemPath("question-banks", id)).Json()["items"].size(), 2u);
  // A disabled bank can be edited again. Saving an empty list then removes its items and brings
  // the total score down to 0.
  SetStatus(id, "disabled");
  EXPECT_EQ(Put(ItemPath("question-banks", id, "/items"), {{"items", json::array()}}).status, 200);
  view = Get(ItemPath("question-banks", id)).Json();
  EXPECT_EQ(view["items"], json::array());
  EXPECT_EQ(view["bank"]["total_score"], 0);
}

TEST_F(QuestionBankApi, CardTagsFollowSavedBodies) {
  const int64_t id = Make({{"name", "卷"}});
  // 热 is inserted first but sorts second, so a view ordered by id or insertion would differ from
  // the expected tag order.
  const int64_t heat =
      Db().QueryRow("INSERT INTO question_tags (name, sort_order) VALUES ('热', 2) RETURNING id")[0]
          .as<int64_t>();
  const int64_t force =
      Db().QueryRow("INSERT INTO question_tags (name, sort_order) VALUES ('力', 1) RETURNING id")[0]
          .as<int64_t>();
  // Builds an item whose only card question is q1. Two items made this way describe the same
  // question, which lets the test see their tags merge.
  auto item = [](const json& tag_ids) {
    return json{{"body_json",
                 {{"card_questions",
                   {{{"id", "q1"}, {"type", "essay"}, {"title", "t"}, {"tag_ids", tag_ids}}}}}}};
  };
  ASSERT_EQ(
      Put(ItemPath("question-banks", id, "/items"), {{"items", {item({heat}), item({force})}}})
          .status,
      200);
  // Links belong to the bank and the question, not to the item: one tag from each body gives two
  // links on q1.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_tag_links WHERE bank_id = $1", id)[0]
                .as<int64_t>(),
            2);
  json view = Get(ItemPath("question-banks", id)).Json();
  // Both items share the links of q1, in the tags' order.
  for (const json& it : view["items"]) {
    // Each item sent a single tag, yet both come back with the two linked ones: 力 with sort order
    // 1, then 热 with 2.
    EXPECT_EQ(it["body_json"]["card_questions"][0]["tag_ids"], (json{force, heat}));
  }
  ASSERT_EQ(view["card_tags"]["q1"].size(), 2u);
  EXPECT_EQ(view["card_tags"]["q1"][0]["name"], "力");
  EXPECT_EQ(Names(Get("/api/v1/question-banks?tag_ids=" + std::to_string(heat))),
            (std::vector<std::string>{"卷"}));

  // Bodies without tags remove every link.
  ASSERT_EQ(
      Put(ItemPath("question-banks", id, "/items"), {{"items", {item(json::array())}}}).status,
      200);
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_tag_links WHERE bank_id = $1", id)[0]
                .as<int64_t>(),
            0);
  view = Get(ItemPath("question-banks", id)).Json();
  EXPECT_EQ(view["card_tags"], json::object());
  // The body was saved with an empty tag_ids, but the view drops the key when the question has no
  // links.
  EXPECT_FALSE(view["items"][0]["body_json"]["card_questions"][0].contains("tag_ids"));

  // A tag that no longer exists is not linked.
  ASSERT_EQ(Put(ItemPath("question-banks", id, "/items"), {{"items", {item({heat + 1000, force})}}})
                .status,
            200);
  // The save succeeds and only 力 is linked; the unknown id is passed over without an error.
  EXPECT_EQ(Get(ItemPath("question-banks", id)).Json()["card_tags"]["q1"].size(), 1u);
}

TEST_F(QuestionBankApi, ViewCarriesMeasuredDifficulty) {
  const int64_t id = Make({{"name", "卷"}});
  const json card = {
      {"card_questions", {{{"id", "q1"}, {"type", "single_choice"}, {"title", "t"}}}}};
  // q7 gets no statistics row and serves as the contrast to q1.
  const json plain = {{"card_questions", {{{"id", "q7"}, {"type", "essay"}, {"title", "e"}}}}};
  ASSERT_EQ(Put(ItemPath("question-banks", id, "/items"),
                {{"items", {{{"body_json", card}}, {{"body_json", plain}}}}})
                .status,
            200);
  // The figures agree with each other: 3 wrong out of 10 answers is 0.3.
  Db().Exec(
      "INSERT INTO question_difficulty_stats (bank_id, card_question_id, answered_count, "
      "wrong_count,"
      " correct_count, difficulty_auto, last_answered_at)"
      " VALUES ($1, 'q1', 10, 3, 7, 0.3, '2026-01-02T03:04:05Z')",
      id);
  const json view = Get(ItemPath("question-banks", id)).Json();
  // The view merges the statistics into the question itself, where answered_count appears as
  // difficulty_answered_count.
  const json q1 = view["items"][0]["body_json"]["card_questions"][0];
  EXPECT_EQ(q1["difficulty_auto"], 0.3);
  EXPECT_EQ(q1["difficulty_answered_count"], 10);
  // A question without statistics lacks the key altogether, with no null or 0 in its place.
  EXPECT_FALSE(view["items"][1]["body_json"]["card_questions"][0].contains("difficulty_auto"));
  // Compares the complete object, so a field added to or removed from these statistics has to be
  // changed here too.
  EXPECT_EQ(view["difficulty_stats"]["q1"], (json{{"bank_id", id},
                                                  {"card_question_id", "q1"},
                                                  {"answered_count", 10},
                                                  {"wrong_count", 3},
                                                  {"correct_count", 7},
                                                  {"difficulty_auto", 0.3},
                                                  {"last_answered_at", "2026-01-02T03:04:05Z"}}));
}

TEST_F(QuestionBankApi, EnableDisableAndDelete) {
  const int64_t id = Make({{"name", "卷"}});
  HttpResult r = Post(ItemPath("question-banks", id, "/enable"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "enabled");
  EXPECT_TRUE(r.Json().contains("enabled_at"));
  // Enabling twice is a conflict, not a silent success, and the message names the current status.
  // Disabling twice behaves the same way below.
  r = Post(ItemPath("question-banks", id, "/enable"), json::object());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "cannot enable bank in status enabled");
  // An enabled bank has to be disabled before it can be deleted.
  r = Delete(ItemPath("question-banks", id));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "only draft or disabled banks can be deleted; disable first if online");
  r = Post(ItemPath("question-banks", id, "/disable"), json::object());
  EXPECT_EQ(r.Json()["status"], "disabled");
  EXPECT_TRUE(r.Json().contains("disabled_at"));
  r = Post(ItemPath("question-banks", id, "/disable"), json::object());
  EXPECT_EQ(Err(r), "cannot disable bank in status disabled");
  EXPECT_EQ(Err(Post(ItemPath("question-banks", id + 1000, "/enable"), json::object())),
            "not found");
  EXPECT_EQ(Post(ItemPath("question-banks", id + 1000, "/disable"), json::object()).status, 404);

  // The bank is disabled by now, so its status no longer stands in the way, and the refusal below
  // comes from the exam task's reference alone.
  const int64_t task =
      Db().QueryRow("INSERT INTO exam_tasks (name) VALUES ('期末') RETURNING id")[0].as<int64_t>();
  Db().Exec("INSERT INTO exam_task_papers (exam_task_id, question_bank_id) VALUES ($1, $2)", task,
            id);
  r = Delete(ItemPath("question-banks", id));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "试卷已被考务任务引用，无法删除");
  // Removing the reference is enough for the same delete to go through.
  Db().Exec("DELETE FROM exam_task_papers");
  r = Delete(ItemPath("question-banks", id));
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  // The row is really gone, so deleting it again finds nothing.
  EXPECT_EQ(Err(Delete(ItemPath("question-banks", id))), "not found");
}

TEST_F(QuestionBankApi, ImportEquipmentFromExperiment) {
  const int64_t id = Make({{"name", "卷"}});
  // A fresh bank has no experiment, so there is nothing to import from and the request is refused.
  EXPECT_EQ(Err(Post(ItemPath("question-banks", id, "/equipment/import-from-experiment"),
                     json::object())),
            "no linked experiment");
  EXPECT_EQ(Post(ItemPath("question-banks", id + 1000, "/equipment/import-from-experiment"),
                 json::object())
                .status,
            404);

  const int64_t e1 = Equipment("烧杯");
  const int64_t e2 = Equipment("试管");
  const int64_t e3 = Equipment("酒精灯");
  const int64_t exp = SeedExperiment(Store(), {.name = "加热", .subject = "", .status = "draft"});
  // The experiment lists e1, e2 and e3 with quantities 4, 2 and 6.
  Db().Exec(
      "INSERT INTO experiment_equipment (experiment_id, equipment_id, quantity, sort_order)"
      " VALUES ($1, $2, 4, 1), ($1, $3, 2, 2), ($1, $4, 6, 3)",
      exp, e1, e2, e3);
  // Links the experiment and gives the bank e2 beforehand, with a quantity and sort order that
  // differ from the experiment's, so an overwrite would show.
  ASSERT_EQ(Put(ItemPath("question-banks", id),
                {{"name", "卷"},
                 {"experiment_id", exp},
                 {"equipment", {{{"equipment_id", e2}, {"quantity", 9}, {"sort_order", 5}}}}})
                .status,
            200);
  HttpResult r =
      Post(ItemPath("question-banks", id, "/equipment/import-from-experiment"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  const json eq = r.Json()["equipment"];
  // Import adds only what the bank lacks. e2 keeps its quantity 9 instead of taking 2, and e1 and
  // e3 follow in the experiment's order after the highest sort order 5, as 6 and 7.
  EXPECT_EQ(EquipmentIDs(eq), (std::vector<int64_t>{e2, e1, e3}));
  EXPECT_EQ(eq[0]["quantity"], 9);
  EXPECT_EQ(eq[1]["sort_order"], 6);
  EXPECT_EQ(eq[2]["sort_order"], 7);
  EXPECT_EQ(Get(ItemPath("question-banks", id)).Json()["bank"]["experiment_name"], "加热");

  SetStatus(id, "enabled");
  EXPECT_EQ(Err(Post(ItemPath("question-banks", id, "/equipment/import-from-experiment"),
                     json::object())),
            "question bank is not editable");
}

TEST_F(QuestionBankApi, OmrLayout) {
  const int64_t id = Make({{"name", "卷"}});
  HttpResult r = Get(ItemPath("question-banks", id, "/omr-layout"));
  // The raw text is compared, which fixes the order of the keys and the explicit null for a bank
  // that has no layout yet.
  EXPECT_EQ(r.body, "{\"bank_id\":" + std::to_string(id) +
                        ",\"omr_enabled\":false,\"omr_layout_json\":null}");
  r = Put(ItemPath("question-banks", id, "/omr-layout"),
          {{"omr_enabled", true}, {"omr_layout_json", {{"cols", 4}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["omr_enabled"], true);
  EXPECT_EQ(r.Json()["omr_layout_json"], (json{{"cols", 4}}));
  EXPECT_EQ(Get(ItemPath("question-banks", id, "/omr-layout")).Json()["omr_layout_json"],
            (json{{"cols", 4}}));
  // Leaving out the layout clears the stored one; a caller who only wants to flip the flag must
  // send the layout again.
  r = Put(ItemPath("question-banks", id, "/omr-layout"), {{"omr_enabled", false}});
  EXPECT_TRUE(r.Json()["omr_layout_json"].is_null());

  HttpResult bad = Put(ItemPath("question-banks", id, "/omr-layout"), {{"omr_enabled", "yes"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(Err(bad), "");
  // Saving to an unknown bank gives the same message as saving to a locked one, while reading an
  // unknown bank says not found.
  EXPECT_EQ(Err(Put(ItemPath("question-banks", id + 1000, "/omr-layout"), {{"omr_enabled", true}})),
            "bank not editable");
  EXPECT_EQ(Err(Get(ItemPath("question-banks", id + 1000, "/omr-layout"))), "not found");
  SetStatus(id, "enabled");
  HttpResult locked = Put(ItemPath("question-banks", id, "/omr-layout"), {{"omr_enabled", true}});
  EXPECT_EQ(locked.status, 409);
  EXPECT_EQ(Err(locked), "bank not editable");
}

// Picture links are signed when the bank is viewed, from the bucket and object key in the body.
// The test uploads nothing under that key, so signing does not need the object to exist.
TEST_F(QuestionBankApi, ViewSignsPicturesOfItemBodies) {
  const int64_t id = Make({{"name", "卷"}});
  const std::string key = "question-banks/" + std::to_string(id) + "/a.png";
  ASSERT_EQ(
      Put(ItemPath("question-banks", id, "/items"),
          {{"items",
            {{{"body_json",
               {{"content_images", {{{"bucket", "videos"}, {"object_key", key}, {"url", "stale"}}}},
                {"card_questions", {{{"id", "q1"}, {"type", "essay"}, {"title", "t"}}}}}}}}}})
          .status,
      200);
  const json item = Get(ItemPath("question-banks", id)).Json()["items"][0];
  const std::string url = item["body_json"]["content_images"][0]["url"];
  // The url sent by the client is replaced in the view, never passed through.
  EXPECT_NE(url, "stale");
  EXPECT_NE(url.find("a.png"), std::string::npos) << url;
  // This query parameter marks a presigned S3 URL; its value changes with time and key, so only
  // its presence is checked.
  EXPECT_NE(url.find("X-Amz-Signature"), std::string::npos) << url;
  // The stored body keeps what was sent.
  EXPECT_EQ(
      Db().QueryRow("SELECT body_json->'content_images'->0->>'url' FROM question_bank_items")[0]
          .as<std::string>(),
      "stale");
}

}  // namespace
}  // namespace orvella::testing
