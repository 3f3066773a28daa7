// The equipment catalogue over HTTP: guards, the unpaged and paged lists, create, full-update,
// delete with its refusal for linked rows, and the exact reply texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Sends requests to the equipment endpoints and compares status codes, error texts and JSON
// bodies, going straight to the database only to set up or clean up state. The fixture starts the
// server and seeds its two accounts once, then empties the equipment tables before each test, so
// the tests can expect exact totals. Rows are created through Make, whose id ItemPath turns into
// the address of one item. The list declared here fixes both the names and the order of the keys
// in a create reply.
const std::vector<std::string> kEquipmentKeys = {
    "id",           "name",         "code",         "subject",      "category",
    "unit",         "remark",       "status",       "sort_order",   "item_kind",
    "has_model_2d", "has_model_3d", "model_2d_ref", "model_3d_ref", "model_asset_json",
    "specs",        "created_at",   "updated_at"};

class EquipmentApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("eq_viewer", "viewer");
    grader_ = SeedStaff("eq_grader", "grader");
  }
  // The tables that link to equipment are listed ahead of lab_equipment itself. ListsAndPages
  // depends on this clean start, because its first request expects an empty list.
  void SetUp() override {
    DeleteRows({"experiment_equipment", "question_bank_equipment", "lab_equipment"});
  }
  // Uses EXPECT because gtest's ASSERT macros cannot return from a function with a result. On any
  // status but 201 it reads nothing from the body and returns 0, and the test goes on.
  static int64_t Make(const json& body) {
    HttpResult r = Post("/api/v1/equipment", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static std::vector<std::string> Names(const HttpResult& r) {
    std::vector<std::string> out;
    // The named copy keeps the parsed body alive while the loop walks body["items"], which is a
    // reference into it.
    const json body = r.Json();
    for (const json& item : body["items"]) out.push_back(item["name"]);
    return out;
  }
  static inline httpclient::Headers viewer_, grader_;
};

TEST_F(EquipmentApi, Guards) {
  const int64_t id = Make({{"name", "烧杯"}});
  for (const auto* as : {&admin_, &teacher_, &viewer_}) {
    EXPECT_EQ(Get("/api/v1/equipment", *as).status, 200);
    EXPECT_EQ(Get(ItemPath("equipment", id), *as).status, 200);
  }
  // An account without the right is told so, while a request with no headers gets 401.
  EXPECT_EQ(Err(Get("/api/v1/equipment", grader_)), "permission denied");
  EXPECT_EQ(Get("/api/v1/equipment", {}).status, 401);
  const struct {
    std::string method, path;
  } writes[] = {{"POST", "/api/v1/equipment"},
                {"PUT", ItemPath("equipment", id)},
                {"DELETE", ItemPath("equipment", id)}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.method);
    HttpResult r = Srv().Do(w.method, w.path, R"({"name":"x"})", viewer_);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "permission denied");
  }
  // A 200 on the same id also shows that the viewer's refused DELETE left the row in place.
  EXPECT_EQ(Send("PUT", ItemPath("equipment", id), {{"name", "量杯"}}, teacher_).status, 200);
}

TEST_F(EquipmentApi, CreateReadAndFullUpdate) {
  // The spaces and capitals are deliberate: " REAGENT " must come back as "reagent". Unit and
  // status are left out so that the reply shows their defaults.
  HttpResult r = Post("/api/v1/equipment", {{"name", " 试剂 "},
                                            {"item_kind", " REAGENT "},
                                            {"subject", "chemistry"},
                                            {"has_model_3d", true},
                                            {"sort_order", 4}});
  ASSERT_EQ(r.status, 201) << r.body;
  // ordered_json keeps the keys as the server wrote them; plain json sorts them by name, which
  // would hide a change of order.
  nlohmann::ordered_json created = nlohmann::ordered_json::parse(r.body);
  std::vector<std::string> keys;
  for (auto it = created.begin(); it != created.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, kEquipmentKeys);
  EXPECT_EQ(created["name"], "试剂");
  EXPECT_EQ(created["item_kind"], "reagent");
  EXPECT_EQ(created["unit"], "个");
  EXPECT_EQ(created["status"], "enabled");
  EXPECT_EQ(created["model_asset_json"], json::object());
  const int64_t id = created["id"];
  EXPECT_EQ(Get(ItemPath("equipment", id)).Json(), r.Json());

  // The model assets are not the endpoint's to change; an omitted status becomes enabled.
  Db().Exec("UPDATE lab_equipment SET model_asset_json = '{\"k\":1}', status = 'disabled'");
  // A PUT replaces the whole row: the omitted subject goes from chemistry to empty, has_model_3d
  // from true to false and item_kind from reagent to apparatus. The assets keep {"k":1} although
  // {"x":2} is sent.
  HttpResult u =
      Put(ItemPath("equipment", id), {{"name", "新名"}, {"model_asset_json", {{"x", 2}}}});
  ASSERT_EQ(u.status, 200) << u.body;
  json row = u.Json();
  EXPECT_EQ(row["status"], "enabled");
  EXPECT_EQ(row["model_asset_json"], json({{"k", 1}}));
  EXPECT_EQ(row["subject"], "");
  EXPECT_EQ(row["has_model_3d"], false);
  EXPECT_EQ(row["item_kind"], "apparatus");

  // A missing name fails field validation with 400, while a name of spaces only gets past it and
  // is answered with 500. The offset of 1000 gives an id that no row has.
  const struct {
    const char* label;
    std::string method, path;
    json body;
    int status;
    std::string error;
  } refusals[] = {
      {"bad status",
       "POST",
       "/api/v1/equipment",
       {{"name", "a"}, {"status", "Enabled"}},
       400,
       "status must be enabled or disabled"},
      {"no name",
       "POST",
       "/api/v1/equipment",
       {{"code", "c"}},
       400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag"},
      {"long unit",
       "POST",
       "/api/v1/equipment",
       {{"name", "a"}, {"unit", std::string(17, 'u')}},
       400,
       "Key: 'unit' Error:Field validation for 'unit' failed on the 'max' tag"},
      {"blank name", "POST", "/api/v1/equipment", {{"name", "   "}}, 500, "create failed"},
      {"update unknown",
       "PUT",
       ItemPath("equipment", id + 1000),
       {{"name", "a"}},
       404,
       "not found"},
      {"update bad status",
       "PUT",
       ItemPath("equipment", id),
       {{"name", "a"}, {"status", "x"}},
       400,
       "status must be enabled or disabled"},
      {"update blank name",
       "PUT",
       ItemPath("equipment", id),
       {{"name", " "}},
       500,
       "update failed"},
      {"get unknown", "GET", ItemPath("equipment", id + 1000), nullptr, 404, "not found"},
      {"get not a number", "GET", "/api/v1/equipment/abc", nullptr, 404, "not found"},
  };
  for (const auto& c : refusals) {
    // A null body marks the read cases, which go through Get; the others send their JSON with the
    // method given.
    HttpResult res = c.body.is_null() ? Get(c.path) : Send(c.method, c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.label << " " << res.body;
    EXPECT_EQ(Err(res), c.error) << c.label;
  }
}

TEST_F(EquipmentApi, ListsAndPages) {
  // Compares the raw text, so spacing and key order count as well as the values.
  EXPECT_EQ(Get("/api/v1/equipment").body, R"({"items":[],"total":0})");
  Make({{"name", "通用尺"}, {"sort_order", 3}});
  Make({{"name", "烧杯"}, {"subject", "chemistry"}, {"sort_order", 1}});
  Make({{"name", "电表"}, {"subject", "physics"}, {"sort_order", 2}, {"has_model_2d", true}});

  HttpResult all = Get("/api/v1/equipment");
  // The rows were created with sort_order 3, 1, 2, so creation order cannot pass for the expected
  // order.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"烧杯", "电表", "通用尺"}));
  EXPECT_EQ(all.Json()["total"], 3);
  EXPECT_FALSE(all.Json().contains("page"));
  // 通用尺 was created without a subject and is still listed under physics: a blank subject matches
  // the filter.
  EXPECT_EQ(Names(Get("/api/v1/equipment?subject=physics")),
            (std::vector<std::string>{"电表", "通用尺"}));
  // The value is matched without regard to case, and an unknown value such as "yes" gives an empty
  // list, not an unfiltered one.
  EXPECT_EQ(Names(Get("/api/v1/equipment?has_model=With")), std::vector<std::string>{"电表"});
  EXPECT_TRUE(Names(Get("/api/v1/equipment?has_model=yes")).empty());
  // The escaped bytes are 烧 in UTF-8, so part of a name is enough to match.
  EXPECT_EQ(Names(Get("/api/v1/equipment?q=%E7%83%A7")), std::vector<std::string>{"烧杯"});

  // Either parameter switches to the paged reply. A size of 500 is cut to 100, a page that is not
  // a number becomes 1, page 2 of three rows by two holds one row, and page 9 is empty but still
  // reports the total of 3.
  const struct {
    std::string query;
    int page, page_size;
    size_t items;
  } pages[] = {
      {"page_size=500", 1, 100, 3},
      {"page=abc", 1, 20, 3},
      {"page=2&page_size=2", 2, 2, 1},
      {"page=9", 9, 20, 0},
  };
  for (const auto& p : pages) {
    HttpResult r = Get("/api/v1/equipment?" + p.query);
    ASSERT_EQ(r.status, 200) << p.query;
    json body = r.Json();
    EXPECT_EQ(body["page"], p.page) << p.query;
    EXPECT_EQ(body["page_size"], p.page_size) << p.query;
    EXPECT_EQ(body["total"], 3) << p.query;
    EXPECT_EQ(body["items"].size(), p.items) << p.query;
  }
}

TEST_F(EquipmentApi, DeleteRefusesLinkedRows) {
  const int64_t linked = Make({{"name", "显微镜"}});
  const int64_t free = Make({{"name", "镊子"}});
  const int64_t bank =
      Db().QueryRow("INSERT INTO question_banks (name) VALUES ('卷') RETURNING id")[0]
          .as<int64_t>();
  Db().Exec("INSERT INTO question_bank_equipment (bank_id, equipment_id) VALUES ($1, $2)", bank,
            linked);
  HttpResult r = Delete(ItemPath("equipment", linked));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "equipment is referenced by question bank or experiment");
  EXPECT_EQ(Get(ItemPath("equipment", linked)).status, 200);

  r = Delete(ItemPath("equipment", free), teacher_);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(Err(Delete(ItemPath("equipment", free))), "not found");
  EXPECT_EQ(Delete(ItemPath("equipment", free)).status, 404);
  // SetUp does not clear question_banks, so the test removes its own bank, links first because
  // they refer to it.
  Db().Exec("DELETE FROM question_bank_equipment");
  Db().Exec("DELETE FROM question_banks WHERE id = $1", bank);
}

}  // namespace
}  // namespace orvella::testing
