// Teaching scenarios, their materials and the scenario questions with their composition over HTTP:
// guards, defaults and normalisation, the save errors with their texts, the list flags and the
// composition rules, on a running school server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class TeachingScenarios : public ServerSuite {
 protected:
  // Runs before each test because the tests compare whole lists and reuse codes, such as e1 and c1
  // in both the question list and the compose test; a leftover row would change a list or make a
  // create answer 409. Materials are cleared before the scenarios they belong to.
  void SetUp() override {
    DeleteRows({"teaching_scenario_materials", "teaching_scenarios", "scenario_question_items"});
  }
  // Uses the suite's default account, since a teacher may not write here. On a failed create it
  // returns a null json, on which value() throws, so a caller that reads the id stops there
  // instead of going on with a wrong one.
  static json Created(const std::string& path, const json& body) {
    HttpResult r = Post(path, body);
    EXPECT_EQ(r.status, 201) << path << " " << body << ": " << r.body;
    return r.status == 201 ? r.Json() : json();
  }
  // The code is set in any case, while title and subject_code are filled in only if extra lacks
  // them. The server stores codes in upper case, so Scenario("g") is listed as "G".
  static int64_t Scenario(const std::string& code, json extra = json::object()) {
    extra["code"] = code;
    if (!extra.contains("title")) extra["title"] = "情境 " + code;
    if (!extra.contains("subject_code")) extra["subject_code"] = "physics";
    return Created("/api/v1/teaching-scenarios", extra).value("id", int64_t{0});
  }
  // Unlike Scenario, this overwrites title and stem whatever extra holds; only the subject can be
  // chosen by the caller. It returns the whole created question so that defaults can be checked as
  // well as the id.
  static json Question(const std::string& code, json extra = json::object()) {
    extra["code"] = code;
    extra["title"] = "题 " + code;
    if (!extra.contains("subject_code")) extra["subject_code"] = "physics";
    extra["stem"] = "问 " + code;
    return Created("/api/v1/scenario-questions", extra);
  }
  // A status other than 200 gives an empty list, but the failure has already been recorded, so an
  // error cannot pass for an expected empty result.
  static std::vector<std::string> Codes(const HttpResult& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<std::string> out;
    if (r.status != 200) return out;
    const json body = r.Json();
    for (const json& item : body.at("items")) out.push_back(item.at("code"));
    return out;
  }
  static std::vector<std::string> Codes(const std::string& path) { return Codes(Get(path)); }
  // Composing is a POST, yet it changes nothing and is open to teachers, so it is called as
  // teacher_ rather than as the default account.
  static HttpResult Compose(const json& body) {
    return Post("/api/v1/scenario-questions/compose", body, teacher_);
  }
};

TEST_F(TeachingScenarios, EveryoneReadsOnlyAdministratorsWrite) {
  const int64_t scenario = Scenario("g");
  const std::string one = ItemPath("teaching-scenarios", scenario);
  const json material = Created(one + "/materials", {{"code", "gm"}, {"title", "t"}});
  const std::string material_path = ItemPath("scenario-materials", material.value("id", 0));
  const json question = Question("gq");
  const std::string question_path = ItemPath("scenario-questions", question.value("id", 0));

  // The first element is spelled out as std::string so that the whole braced list has one type and
  // the loop variable can bind to it.
  for (const std::string& path :
       {std::string("/api/v1/teaching-scenarios"), one, one + "/materials",
        std::string("/api/v1/scenario-materials"), material_path,
        std::string("/api/v1/scenario-questions"), question_path}) {
    EXPECT_EQ(Get(path, {}).status, 401) << path;
    EXPECT_EQ(Get(path, teacher_).status, 200) << path;
  }
  EXPECT_EQ(Compose({}).status, 200);
  struct Write {
    const char* method;
    std::string path;
  };
  // The shared body has no subject_code, which would earn an administrator a 400 when creating a
  // scenario. The teacher gets 403 instead, so the role is checked before the fields.
  for (const Write& w :
       {Write{"POST", "/api/v1/teaching-scenarios"}, Write{"PUT", one}, Write{"DELETE", one},
        Write{"POST", one + "/materials"}, Write{"POST", "/api/v1/scenario-materials"},
        Write{"PUT", material_path}, Write{"DELETE", material_path},
        Write{"POST", "/api/v1/scenario-questions"}, Write{"PUT", question_path},
        Write{"DELETE", question_path}}) {
    EXPECT_EQ(Send(w.method, w.path, {{"code", "z"}, {"title", "z"}}, teacher_).status, 403)
        << w.method << " " << w.path;
  }
  // The one scenario is still there and no "Z" has joined it, so the refused create and delete had
  // no effect.
  EXPECT_EQ(Codes("/api/v1/teaching-scenarios"), std::vector<std::string>{"G"});
}

// Each kind of text has its own rule: codes are trimmed and put in upper case, subject_code and
// scene_type are trimmed and put in lower case, and title and grade are only trimmed.
TEST_F(TeachingScenarios, ScenarioCreateNormalisesAndDefaults) {
  HttpResult r = Post("/api/v1/teaching-scenarios", {{"code", "  sc-01 "},
                                                     {"title", " 雨后彩虹 "},
                                                     {"subject_code", " PHYSICS "},
                                                     {"grade", " 八年级 "},
                                                     {"scene_type", " Nature "},
                                                     {"dimension_codes_json", {"A", "B"}},
                                                     {"process_dimension_codes_json", {{"k", 1}}}});
  ASSERT_EQ(r.status, 201) << r.body;
  std::vector<std::string> keys;
  // The parsed body must be a named object, because items() only refers to it. The ordered type
  // keeps the server's key order, which plain json would sort away.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(r.body);
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "code", "title", "subject_code", "stage", "grade", "scene_type",
                      "scenario_text", "driving_question", "dimension_codes_json",
                      "material_dimension_codes_json", "process_dimension_codes_json", "is_sample",
                      "sort_order", "enabled", "remark", "created_at", "updated_at"}));
  const json s = r.Json();
  EXPECT_EQ(s["code"], "SC-01");
  EXPECT_EQ(s["title"], "雨后彩虹");
  EXPECT_EQ(s["subject_code"], "physics");
  EXPECT_EQ(s["stage"], "compulsory");
  EXPECT_EQ(s["grade"], "八年级");
  EXPECT_EQ(s["scene_type"], "nature");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(s["dimension_codes_json"], (json{"A", "B"}));
  // A list left out of the request comes back as an empty array, while one that was sent, array or
  // object, comes back in the shape it had.
  EXPECT_EQ(s["material_dimension_codes_json"], json::array());
  EXPECT_EQ(s["process_dimension_codes_json"], (json{{"k", 1}}));
  EXPECT_EQ(s["is_sample"], true);
  EXPECT_EQ(s["enabled"], true);
  // regex_match must cover the whole text, so this pins whole seconds with a final Z and allows no
  // fraction or numeric offset.
  EXPECT_TRUE(std::regex_match(s["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")))
      << s;

  // The code is normalised before the duplicate check: "sc-01" becomes "SC-01" and collides with
  // the stored "  sc-01 ".
  HttpResult again = Post("/api/v1/teaching-scenarios",
                          {{"code", "sc-01"}, {"title", "t"}, {"subject_code", "physics"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(Err(again), "编码已存在");
}

TEST_F(TeachingScenarios, ScenarioRefusals) {
  struct Case {
    json body;
    int status;
    const char* error;
  };
  const json base = {{"code", "r"}, {"title", "t"}, {"subject_code", "physics"}};
  // Copies the valid base and changes a single field, so the refusal can only come from that
  // field.
  auto with = [&](const char* key, const json& value) {
    json b = base;
    b[key] = value;
    return b;
  };
  // Blank text counts as missing, since "  " is trimmed to nothing. A well-formed but unknown
  // subject has its own message, and a value of the wrong JSON type fails as a whole with "invalid
  // body", without naming the field.
  const Case cases[] = {
      {with("code", "  "), 400, "code required"},
      {with("title", ""), 400, "title required"},
      {with("subject_code", " "), 400, "subject_code required"},
      {with("stage", "primary"), 400, "invalid stage"},
      {with("scene_type", "space"), 400, "invalid scene_type"},
      {with("subject_code", "alchemy"), 400, "学科不存在或不可用"},
      {with("sort_order", "first"), 400, "invalid body"},
  };
  for (const Case& c : cases) {
    HttpResult r = Post("/api/v1/teaching-scenarios", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.body;
  }
  // Bodies that are not a JSON object, on every create.
  for (const char* path : {"/api/v1/teaching-scenarios", "/api/v1/scenario-materials",
                           "/api/v1/scenario-questions", "/api/v1/scenario-questions/compose"}) {
    // These go through SendRaw because a json value cannot hold broken text. "[1]" and "\"code\""
    // are valid JSON but not objects, and the last one is cut off in the middle.
    for (const char* raw : {"", "[1]", "\"code\"", "{\"code\":"}) {
      HttpResult r = SendRaw("POST", path, raw, "application/json");
      EXPECT_EQ(r.status, 400) << path << " " << raw << ": " << r.body;
      EXPECT_EQ(Err(r), "invalid body") << path << " " << raw;
    }
  }
  // all=1 lists disabled scenarios too, so an empty result shows that none of the refused creates
  // left a row behind.
  EXPECT_TRUE(Codes("/api/v1/teaching-scenarios?all=1").empty());
}

// The three rows differ in order, sample flag, enabled flag, scene and subject, so each query
// picks out a different reason for a row to appear or not.
TEST_F(TeachingScenarios, ScenarioListFlagsAndFilters) {
  Scenario("a", {{"sort_order", 2}});
  Scenario("b", {{"sort_order", 1}, {"is_sample", false}, {"scene_type", "lab"}});
  Scenario("c", {{"sort_order", 3}, {"enabled", false}, {"subject_code", "chemistry"}});
  struct Case {
    const char* query;
    std::vector<std::string> codes;
  };
  // Only the literal 1 switches a flag on: all=true still hides the disabled C, and sample=true
  // still lists B, which is no sample. The subject filter is not put in lower case, so PHYSICS
  // matches nothing, whereas the scene filter is trimmed.
  const Case cases[] = {
      {"", {"B", "A"}},
      {"?all=1", {"B", "A", "C"}},
      {"?all=true", {"B", "A"}},
      {"?sample=1", {"A"}},
      {"?sample=true", {"B", "A"}},
      {"?all=1&subject=chemistry", {"C"}},
      {"?subject=PHYSICS", {}},
      {"?scene_type=%20lab%20", {"B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(std::string("/api/v1/teaching-scenarios") + c.query), c.codes) << c.query;
  }
}

TEST_F(TeachingScenarios, ScenarioUpdateReplacesFieldsButKeepsCodeAndFlags) {
  // Every value here differs from its default, so the checks after the update can tell a kept
  // value from one that was reset.
  const int64_t id = Scenario("keep", {{"is_sample", false},
                                       {"enabled", false},
                                       {"sort_order", 5},
                                       {"stage", "senior"},
                                       {"scene_type", "lab"},
                                       {"dimension_codes_json", {"X"}}});
  const std::string one = ItemPath("teaching-scenarios", id);
  // The code in the body is ignored, and the two flags, being absent, keep their stored false.
  // Other absent fields fall back to defaults: sort_order goes from 5 to 0, stage from senior to
  // compulsory and scene_type from lab to life.
  HttpResult r = Put(one, {{"code", "changed"}, {"title", "新"}, {"subject_code", "biology"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json s = r.Json();
  EXPECT_EQ(s["code"], "KEEP");
  EXPECT_EQ(s["title"], "新");
  EXPECT_EQ(s["is_sample"], false);
  EXPECT_EQ(s["enabled"], false);
  EXPECT_EQ(s["sort_order"], 0);
  EXPECT_EQ(s["stage"], "compulsory");
  EXPECT_EQ(s["scene_type"], "life");
  EXPECT_EQ(s["dimension_codes_json"], json::array());

  // The stored subject is not used to fill the gap, so a client has to send the required fields
  // again on each update.
  HttpResult no_subject = Put(one, {{"title", "t"}});
  EXPECT_EQ(no_subject.status, 400);
  EXPECT_EQ(Err(no_subject), "subject_code required");
}

TEST_F(TeachingScenarios, PathIdsNotFoundAndDelete) {
  for (const std::string base :
       {"/api/v1/teaching-scenarios", "/api/v1/scenario-materials", "/api/v1/scenario-questions"}) {
    // An id that is not a number is a 400, while 0 is a valid number that matches no row and gives
    // 404. PUT with an empty object also answers 404 for 0, so the missing row is reported ahead
    // of the missing title.
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      HttpResult bad = Send(method, base + "/x1", json::object());
      EXPECT_EQ(bad.status, 400) << method << " " << base;
      EXPECT_EQ(Err(bad), "invalid id") << method << " " << base;
      HttpResult zero = Send(method, base + "/0", json::object());
      EXPECT_EQ(zero.status, 404) << method << " " << base;
      EXPECT_EQ(Err(zero), "not found") << method << " " << base;
    }
  }
  HttpResult bad_list = Get("/api/v1/teaching-scenarios/x/materials");
  EXPECT_EQ(bad_list.status, 400);
  EXPECT_EQ(Err(bad_list), "invalid id");

  // Deleting a scenario takes its materials with it.
  const int64_t id = Scenario("del");
  const std::string one = ItemPath("teaching-scenarios", id);
  const json material = Created(one + "/materials", {{"code", "dm"}, {"title", "t"}});
  HttpResult r = Delete(one);
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(Get(one).status, 404);
  // The material is asked for by its own id, so the 404 means that it is really gone and not
  // merely unreachable through the deleted scenario.
  EXPECT_EQ(Get(ItemPath("scenario-materials", material.value("id", 0))).status, 404);
  EXPECT_EQ(Delete(one).status, 404);
}

TEST_F(TeachingScenarios, MaterialCreateOnBothRoutes) {
  const int64_t first = Scenario("s1", {{"title", "第一"}});
  const int64_t second = Scenario("s2");
  const std::string nested = ItemPath("teaching-scenarios", first, "/materials");

  // The body names the second scenario while the path names the first, to show which of the two
  // decides.
  HttpResult r = Post(nested, {{"code", " m-1 "},
                               {"title", " 资料 "},
                               {"source_url", " https://example.org/a "},
                               {"scenario_id", second}});
  ASSERT_EQ(r.status, 201) << r.body;
  std::vector<std::string> keys;
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(r.body);
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  // The scenario's code and title come last, added to the material's own fields so that a client
  // need not fetch the scenario.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "scenario_id", "code", "title", "source_name",
                                            "source_url", "summary", "dimension_codes_json",
                                            "sort_order", "enabled", "remark", "created_at",
                                            "updated_at", "scenario_code", "scenario_title"}));
  const json m = r.Json();
  EXPECT_EQ(m["scenario_id"], first);  // the path, not the body
  EXPECT_EQ(m["code"], "M-1");
  EXPECT_EQ(m["title"], "资料");
  EXPECT_EQ(m["source_url"], "https://example.org/a");
  EXPECT_EQ(m["dimension_codes_json"], json::array());
  EXPECT_EQ(m["enabled"], true);
  EXPECT_EQ(m["scenario_code"], "S1");
  EXPECT_EQ(m["scenario_title"], "第一");

  // The flat route has no scenario in its path, so here scenario_id in the body decides.
  const json flat =
      Created("/api/v1/scenario-materials", {{"code", "m-2"},
                                             {"title", "t"},
                                             {"scenario_id", second},
                                             {"dimension_codes_json", {{"main", "D1"}}}});
  EXPECT_EQ(flat["scenario_id"], second);
  EXPECT_EQ(flat["dimension_codes_json"], (json{{"main", "D1"}}));

  struct Case {
    std::string path;
    json body;
    int status;
    const char* error;
  };
  // A scenario_id of 0 counts as missing, both absent from the body and as 0 in the path. On the
  // nested route the body's scenario_id is overridden but must still be a number, so "one" fails
  // with "invalid body". "m-1" collides with the stored "M-1".
  const Case cases[] = {
      {"/api/v1/scenario-materials", {{"code", "x"}, {"title", "t"}}, 400, "scenario_id required"},
      {"/api/v1/scenario-materials",
       {{"code", "x"}, {"title", "t"}, {"scenario_id", 987654}},
       400,
       "情境不存在"},
      {nested, {{"title", "t"}}, 400, "code required"},
      {nested, {{"code", "x"}}, 400, "title required"},
      {nested, {{"code", "m-1"}, {"title", "t"}}, 409, "编码已存在"},
      {nested, {{"code", "x"}, {"title", "t"}, {"scenario_id", "one"}}, 400, "invalid body"},
      {"/api/v1/teaching-scenarios/abc/materials",
       {{"code", "x"}, {"title", "t"}},
       400,
       "invalid scenario id"},
      {"/api/v1/teaching-scenarios/0/materials",
       {{"code", "x"}, {"title", "t"}},
       400,
       "scenario_id required"},
  };
  for (const Case& c : cases) {
    HttpResult got = Post(c.path, c.body);
    EXPECT_EQ(got.status, c.status) << c.path << " " << c.body << ": " << got.body;
    EXPECT_EQ(Err(got), c.error) << c.path << " " << c.body;
  }
  // Only the two successful creates are stored, so none of the refused cases left a material
  // behind.
  EXPECT_EQ(Codes("/api/v1/scenario-materials?all=1"), (std::vector<std::string>{"M-1", "M-2"}));
}

TEST_F(TeachingScenarios, MaterialListsAndUpdate) {
  // This scenario is disabled on purpose: its material A must still be listed, because only the
  // material's own enabled flag counts.
  const int64_t first = Scenario("l1", {{"enabled", false}});
  const int64_t second = Scenario("l2");
  const json a = Created(ItemPath("teaching-scenarios", first, "/materials"),
                         {{"code", "a"}, {"title", "t"}, {"sort_order", 2}});
  Created(ItemPath("teaching-scenarios", first, "/materials"),
          {{"code", "b"}, {"title", "t"}, {"sort_order", 1}, {"enabled", false}});
  Created(ItemPath("teaching-scenarios", second, "/materials"),
          {{"code", "c"}, {"title", "t"}, {"sort_order", 0}});
  struct Case {
    std::string path;
    std::vector<std::string> codes;
  };
  // By sort_order the materials run C (0), B (1), A (2), and B shows only with all=1 since it is
  // disabled. A scenario_id of 0 means no filter, on the nested route too, and an unknown scenario
  // gives an empty list with status 200, not a 404.
  const Case cases[] = {
      {"/api/v1/scenario-materials", {"C", "A"}},
      {"/api/v1/scenario-materials?all=1", {"C", "B", "A"}},
      {"/api/v1/scenario-materials?scenario_id=" + std::to_string(first), {"A"}},
      {"/api/v1/scenario-materials?scenario_id=0&all=1", {"C", "B", "A"}},
      {"/api/v1/scenario-materials?scenario_id=987654", {}},
      {ItemPath("teaching-scenarios", first, "/materials?all=1"), {"B", "A"}},
      {ItemPath("teaching-scenarios", 0, "/materials"), {"C", "A"}},
      {ItemPath("teaching-scenarios", 987654, "/materials"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(c.path), c.codes) << c.path;
  HttpResult bad = Get("/api/v1/scenario-materials?scenario_id=abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Err(bad), "invalid scenario_id");

  const std::string one = ItemPath("scenario-materials", a.value("id", 0));
  // On update a scenario_id of 0 keeps the present scenario instead of being refused as on create.
  // The code cannot be changed, an absent sort_order drops from 2 to 0, and an absent enabled
  // keeps its value.
  HttpResult kept = Put(one, {{"code", "zz"}, {"title", "新"}, {"scenario_id", 0}});
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.Json()["scenario_id"], first);
  EXPECT_EQ(kept.Json()["code"], "A");
  EXPECT_EQ(kept.Json()["sort_order"], 0);
  EXPECT_EQ(kept.Json()["enabled"], true);
  // A real scenario_id moves the material, and scenario_code in the answer already belongs to the
  // new scenario, L2.
  HttpResult moved = Put(one, {{"title", "新"}, {"scenario_id", second}, {"enabled", false}});
  ASSERT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(moved.Json()["scenario_id"], second);
  EXPECT_EQ(moved.Json()["scenario_code"], "L2");
  EXPECT_EQ(moved.Json()["enabled"], false);
  // A move to an unknown scenario is refused with the same text as a create.
  HttpResult nowhere = Put(one, {{"title", "t"}, {"scenario_id", 987654}});
  EXPECT_EQ(nowhere.status, 400);
  EXPECT_EQ(Err(nowhere), "情境不存在");
  HttpResult untitled = Put(one, {{"scenario_id", second}});
  EXPECT_EQ(untitled.status, 400);
  EXPECT_EQ(Err(untitled), "title required");

  EXPECT_EQ(Delete(one).status, 204);
  HttpResult again = Delete(one);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(Err(again), "not found");
}

TEST_F(TeachingScenarios, QuestionCreateDefaultsAndRefusals) {
  // The padded code and the mixed-case type and subject test the normalising; the fields left out
  // test the defaults. An absent options_json becomes an empty array, but an absent answer_json
  // becomes an empty object.
  const json q =
      Question(" q-1 ", {{"question_type", " MULTI_CHOICE "}, {"subject_code", "Physics"}});
  EXPECT_EQ(q["code"], "Q-1");
  EXPECT_EQ(q["subject_code"], "physics");
  EXPECT_EQ(q["stage"], "compulsory");
  EXPECT_EQ(q["exam_scope"], "zhongkao");
  EXPECT_EQ(q["difficulty"], "medium");
  EXPECT_EQ(q["question_type"], "multi_choice");
  EXPECT_EQ(q["options_json"], json::array());
  EXPECT_EQ(q["answer_json"], json::object());
  EXPECT_EQ(q["is_sample"], true);
  EXPECT_EQ(q["enabled"], true);

  const json base = {{"code", "r"}, {"title", "t"}, {"subject_code", "physics"}, {"stem", "s"}};
  auto with = [&](const char* key, const json& value) {
    json b = base;
    b[key] = value;
    return b;
  };
  struct Case {
    json body;
    int status;
    const char* error;
  };
  // An empty code has its own message, while title, subject_code and stem share one, so that text
  // does not tell which of the three was blank. The duplicate case relies on Q-1 from the start of
  // this test.
  const Case cases[] = {
      {with("code", ""), 400, "code required"},
      {with("title", " "), 400, "title, subject_code and stem required"},
      {with("subject_code", ""), 400, "title, subject_code and stem required"},
      {with("stem", ""), 400, "title, subject_code and stem required"},
      {with("stage", "primary"), 400, "invalid stage"},
      {with("exam_scope", "ielts"), 400, "invalid exam_scope"},
      {with("difficulty", "extreme"), 400, "invalid difficulty"},
      {with("question_type", "oral"), 400, "invalid question_type"},
      {with("subject_code", "alchemy"), 400, "学科不存在"},
      {with("code", "q-1"), 409, "编码已存在"},
      {with("is_sample", "yes"), 400, "invalid body"},
  };
  for (const Case& c : cases) {
    HttpResult r = Post("/api/v1/scenario-questions", c.body);
    EXPECT_EQ(r.status, c.status) << c.body << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.body;
  }

  const std::string one = ItemPath("scenario-questions", q.value("id", 0));
  // The stored stem is not carried over: an update without one is refused just like a create.
  HttpResult no_stem = Put(one, {{"title", "t"}, {"subject_code", "physics"}});
  EXPECT_EQ(no_stem.status, 400);
  EXPECT_EQ(Err(no_stem), "title, subject_code and stem required");
  // question_type is left out, so multi_choice falls back to choice. The absent is_sample keeps
  // its true, and enabled changes only because the request says so.
  HttpResult updated = Put(one, {{"code", "other"},
                                 {"title", "t"},
                                 {"subject_code", "physics"},
                                 {"stem", "s"},
                                 {"options_json", {"A", "B"}},
                                 {"enabled", false}});
  ASSERT_EQ(updated.status, 200) << updated.body;
  const json u = updated.Json();
  EXPECT_EQ(u["code"], "Q-1");
  EXPECT_EQ(u["difficulty"], "medium");
  EXPECT_EQ(u["question_type"], "choice");
  EXPECT_EQ(u["options_json"], (json{"A", "B"}));
  EXPECT_EQ(u["is_sample"], true);
  EXPECT_EQ(u["enabled"], false);
}

TEST_F(TeachingScenarios, QuestionListFilters) {
  Question("e1", {{"difficulty", "easy"}, {"exam_scope", "gaokao"}, {"sort_order", 2}});
  Question("h1", {{"difficulty", "hard"}, {"sort_order", 1}, {"is_sample", false}});
  Question("c1", {{"subject_code", "chemistry"}, {"enabled", false}});
  struct Case {
    const char* query;
    std::vector<std::string> codes;
  };
  // C1 has no sort_order and comes ahead of H1 with 1 and E1 with 2. It is disabled, so even its
  // own subject finds it only with all=1. The difficulty filter is case-sensitive, while
  // exam_scope is trimmed before it is compared.
  const Case cases[] = {
      {"", {"H1", "E1"}},         {"?all=1", {"C1", "H1", "E1"}},
      {"?sample=1", {"E1"}},      {"?difficulty=hard", {"H1"}},
      {"?difficulty=HARD", {}},   {"?exam_scope=%20gaokao%20", {"E1"}},
      {"?subject=chemistry", {}}, {"?subject=chemistry&all=1", {"C1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Codes(std::string("/api/v1/scenario-questions") + c.query), c.codes) << c.query;
  }
}

TEST_F(TeachingScenarios, ComposePicksSampleQuestionsByDifficulty) {
  // Physics: two easy, one medium, one hard, five more hard ones, and three that never count.
  Question("e1", {{"difficulty", "easy"}, {"sort_order", 1}});
  // Created after e1 but with the lower sort_order, so that the picks below show sort_order
  // deciding and not the order of creation.
  Question("e2", {{"difficulty", "easy"}, {"sort_order", 0}});
  Question("m1", {{"difficulty", "medium"}});
  // 25 hard questions are more than the largest answer of 20, so the cap can be seen. Their
  // sort_order follows i, which puts H2 before H10, unlike sorting by code.
  for (int i = 1; i <= 25; ++i) {
    Question("h" + std::to_string(i), {{"difficulty", "hard"}, {"sort_order", i}});
  }
  // Their negative sort_order would put these two first among the easy ones, so E2 in the results
  // shows that non-sample and disabled questions are left out before the picking.
  Question("x1", {{"difficulty", "easy"}, {"sort_order", -5}, {"is_sample", false}});
  Question("x2", {{"difficulty", "easy"}, {"sort_order", -4}, {"enabled", false}});
  // Chemistry: hard only; biology: none of the three difficulties taken first.
  Question("c1", {{"subject_code", "chemistry"}, {"difficulty", "hard"}});
  struct Case {
    json body;
    std::vector<std::string> codes;
  };
  std::vector<std::string> twenty;
  for (int i = 1; i <= 20; ++i) twenty.push_back("H" + std::to_string(i));
  // Without a difficulty the answer is the first easy, medium and hard question, so a count of 10
  // still gives three, and chemistry, having only a hard one, gives C1. With a difficulty, count
  // applies: absent or -1 means 3, 50 is cut to 20, and 5 gives just the two easy ones that exist.
  // Without a subject, C1 precedes H1 because it has no sort_order.
  const Case cases[] = {
      {{{"subject", "physics"}}, {"E2", "M1", "H1"}},
      {{{"subject", " physics "}, {"count", 10}}, {"E2", "M1", "H1"}},
      {{{"subject", "physics"}, {"difficulty", " HARD "}}, {"H1", "H2", "H3"}},
      {{{"subject", "physics"}, {"difficulty", "hard"}, {"count", -1}}, {"H1", "H2", "H3"}},
      {{{"subject", "physics"}, {"difficulty", "hard"}, {"count", 50}}, twenty},
      {{{"subject", "physics"}, {"difficulty", "easy"}, {"count", 5}}, {"E2", "E1"}},
      {{{"subject", "physics"}, {"difficulty", "extreme"}}, {}},
      {{{"subject", "chemistry"}}, {"C1"}},
      {{{"subject", "biology"}}, {}},
      {{{"subject", "chemistry"}, {"difficulty", "easy"}}, {}},
      {json::object(), {"E2", "M1", "C1"}},
      {{{"difficulty", "hard"}, {"count", 2}}, {"C1", "H1"}},
  };
  for (const Case& c : cases) {
    HttpResult r = Compose(c.body);
    ASSERT_EQ(r.status, 200) << c.body << ": " << r.body;
    EXPECT_EQ(Codes(r), c.codes) << c.body;
    // count reports how many questions came back, not how many were asked for: a request for 50
    // reports 20.
    EXPECT_EQ(r.Json()["count"], c.codes.size()) << c.body;
  }
  // A count that is not a number is refused, unlike -1, which falls back to the default.
  HttpResult bad = Compose({{"count", "three"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Err(bad), "invalid body");
}

}  // namespace
}  // namespace orvella::testing
