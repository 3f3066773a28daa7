// The three evaluation dimension catalogues over HTTP (assessment, process evaluation and material
// collection dimensions): guards, normalisation, the save errors, the list flags and the record
// forms, on a running school server; and their absence in upper mode.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// "2024-03-01T08:00:00Z": UTC to the second.
const std::regex kSecondsZ(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

// One catalogue as the tests see it, so that each test can run the same steps over all of them in
// a loop.
struct Catalogue {
  const char* path;
  // The body of a valid entry besides its code and name.
  json extra;
};

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Only the assessment catalogue needs an extra field; the other two accept a code and
// a name alone.
const std::vector<Catalogue>& Catalogues() {
  static const std::vector<Catalogue> kAll = {
      {"/api/v1/assessment-dimensions", {{"dim_type", "ability"}}},
      {"/api/v1/process-eval-dimensions", json::object()},
      {"/api/v1/material-dimensions", json::object()},
  };
  return kAll;
}

// SetUp runs before each test and empties the three tables, so tests can reuse codes and compare
// whole lists. Requests without explicit headers go out as a caller who may write; teacher_ is
// passed where a teacher's rights matter.
class DimensionCatalogues : public ServerSuite {
 protected:
  void SetUp() override {
    DeleteRows(
        {"assessment_dimensions", "process_eval_dimensions", "material_collection_dimensions"});
  }
  // Starts from a copy of cat.extra, so the result is accepted by whichever catalogue it is sent
  // to and the shared list stays unchanged.
  static json Entry(const Catalogue& cat, const std::string& code, const std::string& name) {
    json body = cat.extra;
    body["code"] = code;
    body["name"] = name;
    return body;
  }
  // Uses EXPECT because the fatal ASSERT macros only work in functions returning void. After a
  // refusal the result is a null json, on which value() throws, so a caller that goes on to read
  // the id stops there.
  static json Create(const std::string& path, const json& body) {
    HttpResult r = Post(path, body);
    EXPECT_EQ(r.status, 201) << path << " " << body << ": " << r.body;
    return r.status == 201 ? r.Json() : json();
  }
  static std::vector<std::string> Codes(const std::string& path) {
    HttpResult r = Get(path);
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    std::vector<std::string> out;
    // The body needs a name of its own: at() returns a reference into it, and looping over
    // r.Json().at("items") directly could leave that reference dangling.
    const json body = r.Json();
    for (const json& item : body.at("items")) out.push_back(item.at("code"));
    return out;
  }
  static std::vector<std::string> Keys(const HttpResult& r) {
    std::vector<std::string> keys;
    // The default json type sorts its keys, which would hide the order the server wrote.
    // ordered_json keeps the order of the text.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(r.body);
    for (const auto& [k, v] : parsed.items()) keys.push_back(k);
    return keys;
  }
};

TEST_F(DimensionCatalogues, EveryoneReadsOnlyAdministratorsWrite) {
  for (const Catalogue& cat : Catalogues()) {
    const json made = Create(cat.path, Entry(cat, "g1", "guarded"));
    const std::string one = std::string(cat.path) + "/" + std::to_string(made.value("id", 0));
    // Empty headers mean no login, which answers 401. A logged-in teacher who lacks the right to
    // write gets 403 below.
    EXPECT_EQ(Get(cat.path, {}).status, 401) << cat.path;
    EXPECT_EQ(Get(cat.path, teacher_).status, 200) << cat.path;
    EXPECT_EQ(Get(one, teacher_).status, 200) << one;
    EXPECT_EQ(Post(cat.path, Entry(cat, "t1", "t"), teacher_).status, 403) << cat.path;
    EXPECT_EQ(Put(one, Entry(cat, "g1", "renamed"), teacher_).status, 403) << one;
    EXPECT_EQ(Delete(one, teacher_).status, 403) << one;
    // The list still holds exactly one entry, so the refused POST added no T1 and the refused
    // DELETE removed nothing. The code was sent as g1 and is stored in upper case.
    EXPECT_EQ(Codes(cat.path), std::vector<std::string>{"G1"}) << cat.path;
  }
}

TEST_F(DimensionCatalogues, CreateStoresTheNormalisedEntryAndRefusesADuplicateCode) {
  for (const Catalogue& cat : Catalogues()) {
    // Surrounding blanks are cut from every text field here, and the code is also raised to upper
    // case: "  lit-01 " becomes "LIT-01".
    json body = Entry(cat, "  lit-01 ", "  名称 ");
    body["description"] = " d ";
    body["remark"] = " r ";
    body["sort_order"] = 4;
    HttpResult r = Post(cat.path, body);
    ASSERT_EQ(r.status, 201) << cat.path << ": " << r.body;
    const json made = r.Json();
    EXPECT_EQ(made["code"], "LIT-01") << cat.path;
    EXPECT_EQ(made["name"], "名称");
    EXPECT_EQ(made["description"], "d");
    EXPECT_EQ(made["remark"], "r");
    EXPECT_EQ(made["sort_order"], 4);
    // The body did not mention enabled, so a new entry starts enabled.
    EXPECT_EQ(made["enabled"], true);
    // regex_match must cover the whole string, so fractions of a second or an offset such as
    // +00:00 would fail.
    EXPECT_TRUE(std::regex_match(made["created_at"].get<std::string>(), kSecondsZ)) << made;
    EXPECT_TRUE(std::regex_match(made["updated_at"].get<std::string>(), kSecondsZ)) << made;

    // The same code in lower case and without blanks still collides with the stored LIT-01, so
    // uniqueness applies to the normalised code. The different name does not help.
    HttpResult again = Post(cat.path, Entry(cat, "lit-01", "other"));
    EXPECT_EQ(again.status, 409) << cat.path;
    EXPECT_EQ(Err(again), "编码已存在");
  }
}

TEST_F(DimensionCatalogues, RecordKeysInOrder) {
  const std::vector<std::string> plain = {"id",          "code",       "name",
                                          "description", "sort_order", "enabled",
                                          "remark",      "created_at", "updated_at"};
  for (const Catalogue& cat : Catalogues()) {
    HttpResult r = Post(cat.path, Entry(cat, "k1", "keys"));
    ASSERT_EQ(r.status, 201) << r.body;
    // Wrapped in std::string because comparing two const char pointers would compare addresses,
    // not text.
    if (std::string(cat.path) == "/api/v1/assessment-dimensions") {
      EXPECT_EQ(Keys(r), (std::vector<std::string>{"id", "code", "name", "dim_type", "subject_code",
                                                   "stage", "description", "sort_order", "enabled",
                                                   "remark", "created_at", "updated_at"}));
      // The key must be present with a null value: at() throws if the server leaves it out.
      EXPECT_TRUE(r.Json().at("subject_code").is_null());
    } else {
      EXPECT_EQ(Keys(r), plain) << cat.path;
    }
  }
}

TEST_F(DimensionCatalogues, RefusedInputAnswersItsText) {
  struct Case {
    const char* path;
    json body;
    int status;
    const char* error;
  };
  // Each body breaks one rule and is otherwise complete, so the expected text shows which check
  // answered. A blank code or name counts as absent, whereas a value of the wrong JSON type, such
  // as code 5 or enabled "yes", is refused as an invalid body.
  const Case cases[] = {
      {"/api/v1/process-eval-dimensions", {{"name", "n"}}, 400, "code required"},
      {"/api/v1/process-eval-dimensions", {{"code", "c"}, {"name", "   "}}, 400, "name required"},
      {"/api/v1/material-dimensions", {{"code", " "}, {"name", "n"}}, 400, "code required"},
      {"/api/v1/material-dimensions", {{"code", "c"}}, 400, "name required"},
      {"/api/v1/material-dimensions", {{"code", 5}, {"name", "n"}}, 400, "invalid body"},
      {"/api/v1/assessment-dimensions", {{"code", "a"}, {"name", "n"}}, 400, "invalid dim_type"},
      {"/api/v1/assessment-dimensions",
       {{"code", "a"}, {"name", "n"}, {"dim_type", "skill"}},
       400,
       "invalid dim_type"},
      {"/api/v1/assessment-dimensions",
       {{"code", "a"}, {"name", "n"}, {"dim_type", "literacy"}},
       400,
       "subject_code required for literacy"},
      {"/api/v1/assessment-dimensions",
       {{"code", "a"}, {"name", "n"}, {"dim_type", "ability"}, {"stage", "primary"}},
       400,
       "invalid stage"},
      {"/api/v1/assessment-dimensions",
       {{"code", "a"}, {"name", "n"}, {"dim_type", "literacy"}, {"subject_code", "alchemy"}},
       400,
       "学科不存在或不可用"},
      {"/api/v1/assessment-dimensions",
       {{"code", "a"}, {"name", "n"}, {"dim_type", "ability"}, {"enabled", "yes"}},
       400,
       "invalid body"},
  };
  for (const Case& c : cases) {
    HttpResult r = Post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << ": " << r.body;
    EXPECT_EQ(Err(r), c.error) << c.path << " " << c.body;
  }
  // all=1 also lists disabled entries, so an empty result proves that none of the refused bodies
  // left a row behind.
  for (const Catalogue& cat : Catalogues())
    EXPECT_TRUE(Codes(std::string(cat.path) + "?all=1").empty());
}

TEST_F(DimensionCatalogues, AssessmentTypesSubjectsAndStages) {
  const std::string path = "/api/v1/assessment-dimensions";
  // The type is trimmed and lowered before it is checked, and the stage is lowered too. The
  // subject is a valid one, yet it is dropped, because an ability entry carries no subject.
  const json ability = Create(path, {{"code", "ab"},
                                     {"name", "能力"},
                                     {"dim_type", " Ability "},
                                     {"subject_code", "physics"},
                                     {"stage", "SENIOR"}});
  EXPECT_EQ(ability["dim_type"], "ability");
  EXPECT_TRUE(ability["subject_code"].is_null()) << ability;
  EXPECT_EQ(ability["stage"], "senior");
  const json literacy = Create(
      path,
      {{"code", "li"}, {"name", "素养"}, {"dim_type", "LITERACY"}, {"subject_code", " Physics "}});
  // For literacy the subject is required and kept, trimmed and lowered. The omitted stage comes
  // back as an empty string, unlike an absent subject, which is null.
  EXPECT_EQ(literacy["subject_code"], "physics");
  EXPECT_EQ(literacy["stage"], "");

  // The list puts ability before literacy; the filters are exact and not lowered.
  Create(path, {{"code", "ab0"}, {"name", "first"}, {"dim_type", "ability"}, {"sort_order", -1}});
  // AB0 was created last but comes first among the ability entries through its sort_order of -1.
  EXPECT_EQ(Codes(path), (std::vector<std::string>{"AB0", "AB", "LI"}));
  EXPECT_EQ(Codes(path + "?type=literacy"), std::vector<std::string>{"LI"});
  EXPECT_TRUE(Codes(path + "?type=Literacy").empty());
  // The filter value is trimmed after decoding, so " physics " matches. AB is not found, since its
  // subject was dropped on creation.
  EXPECT_EQ(Codes(path + "?subject=%20physics%20"), std::vector<std::string>{"LI"});
  EXPECT_TRUE(Codes(path + "?subject=PHYSICS").empty());
}

TEST_F(DimensionCatalogues, UpdateKeepsTheCodeAndTheOmittedEnabledFlag) {
  for (const Catalogue& cat : Catalogues()) {
    // The flag, order and remark are set to values that differ from what an omission gives, so the
    // checks below can tell a kept value from a reset one.
    json body = Entry(cat, "up1", "before");
    body["enabled"] = false;
    body["sort_order"] = 9;
    body["remark"] = "kept?";
    const json made = Create(cat.path, body);
    const std::string one = std::string(cat.path) + "/" + std::to_string(made.value("id", 0));

    // An update replaces the entry rather than merging into it: sort_order falls from 9 to 0 and
    // the remark is emptied. The code and the enabled flag are the exceptions, and a different
    // code in the body is ignored without an error.
    HttpResult r = Put(one, Entry(cat, "other-code", " after "));
    ASSERT_EQ(r.status, 200) << one << ": " << r.body;
    const json saved = r.Json();
    EXPECT_EQ(saved["code"], "UP1") << one;
    EXPECT_EQ(saved["name"], "after");
    EXPECT_EQ(saved["enabled"], false);  // omitted: the stored value
    EXPECT_EQ(saved["sort_order"], 0);   // omitted: 0
    EXPECT_EQ(saved["remark"], "");
    EXPECT_EQ(saved["created_at"], made["created_at"]);

    // For the assessment catalogue this body lacks dim_type as well, so the answer also shows that
    // the name is checked first.
    HttpResult only_enabled = Put(one, {{"enabled", true}});
    EXPECT_EQ(only_enabled.status, 400) << one;
    EXPECT_EQ(Err(only_enabled), "name required") << one;
    EXPECT_EQ(Get(one).Json()["name"], "after");
  }
  // An assessment update must name its type again.
  const json made = Create("/api/v1/assessment-dimensions",
                           {{"code", "ty"}, {"name", "n"}, {"dim_type", "ability"}});
  // The name is valid here, which leaves the absent type as the reason for the refusal; the stored
  // type is not used in its place.
  HttpResult r = Put("/api/v1/assessment-dimensions/" + std::to_string(made.value("id", 0)),
                     {{"name", "only"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid dim_type");
}

TEST_F(DimensionCatalogues, ListsEnabledEntriesUnlessAllIsOne) {
  for (const Catalogue& cat : Catalogues()) {
    // The disabled entry gets the lower sort_order, so it must come first as soon as it is listed.
    json off = Entry(cat, "off", "disabled");
    off["enabled"] = false;
    off["sort_order"] = 1;
    Create(cat.path, off);
    json on = Entry(cat, "on", "enabled");
    on["sort_order"] = 2;
    Create(cat.path, on);
    const std::string path = cat.path;
    EXPECT_EQ(Codes(path), std::vector<std::string>{"ON"}) << path;
    EXPECT_EQ(Codes(path + "?all=1"), (std::vector<std::string>{"OFF", "ON"})) << path;
    // The flag is compared with "1": "true" is no error, but it leaves the disabled entry out.
    EXPECT_EQ(Codes(path + "?all=true"), std::vector<std::string>{"ON"}) << path;
  }
}

TEST_F(DimensionCatalogues, IdsNotFoundAndDelete) {
  for (const Catalogue& cat : Catalogues()) {
    const std::string path = cat.path;
    for (const char* method : {"GET", "PUT", "DELETE"}) {
      // The body is valid for its catalogue, so on a PUT the answer can only come from the id.
      HttpResult bad = Send(method, path + "/abc", Entry(cat, "x", "x"));
      EXPECT_EQ(bad.status, 400) << method << " " << path;
      EXPECT_EQ(Err(bad), "invalid id") << method << " " << path;
      // Zero and negative numbers parse as ids and simply match no row, so they answer 404,
      // whereas text that is no number answers 400.
      for (const char* id : {"0", "-4", "999999"}) {
        HttpResult missing = Send(method, path + "/" + id, Entry(cat, "x", "x"));
        EXPECT_EQ(missing.status, 404) << method << " " << path << "/" << id;
        EXPECT_EQ(Err(missing), "not found") << method << " " << path << "/" << id;
      }
    }
    const json made = Create(cat.path, Entry(cat, "del", "gone"));
    const std::string one = path + "/" + std::to_string(made.value("id", 0));
    HttpResult r = Delete(one);
    EXPECT_EQ(r.status, 204) << one;
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(Get(one).status, 404);
    // Deleting is not silently repeatable: the second call finds no row and answers 404.
    EXPECT_EQ(Delete(one).status, 404);
  }
}

// The mode is fixed when the server starts, once for the whole suite, so upper mode needs a
// fixture of its own. It does not inherit the table clean-up.
class DimensionCataloguesUpper : public ServerSuite {
 protected:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(DimensionCataloguesUpper, NoRowsInUpperMode) {
  for (const char* path : {"/api/v1/assessment-dimensions", "/api/v1/process-eval-dimensions",
                           "/api/v1/material-dimensions", "/api/v1/teaching-scenarios",
                           "/api/v1/scenario-materials", "/api/v1/scenario-questions"}) {
    // An empty catalogue would still answer 200 with an empty list, so a 404 on the list path
    // means that the path itself is not served in this mode.
    EXPECT_EQ(Get(path).status, 404) << path;
  }
}

}  // namespace
}  // namespace orvella::testing
