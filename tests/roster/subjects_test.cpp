// The subject catalogue over HTTP: the lists, create, update, disable and enable with their
// guards, normalisation and error texts, on a running school server.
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

// One server for the suite with an administrator and a teacher signed in.
class Subjects : public ServerSuite {
 protected:
  // A raw body (or none), as the administrator unless told.
  static HttpResult Call(const std::string& method, const std::string& path,
                         const std::string& body = "", const httpclient::Headers& who = admin_) {
    // An empty body goes out as none at all; other text is sent unparsed with the JSON content
    // type, which lets the tests send text that is not JSON.
    return body.empty() ? Srv().Do(method, path, "", who)
                        : SendRaw(method, path, body, "application/json", who);
  }
  static std::vector<std::string> Codes(const std::string& path) {
    HttpResult r = Get(path);
    EXPECT_EQ(r.status, 200) << r.body;
    const json body = r.Json();
    std::vector<std::string> out;
    for (const json& item : body.at("items")) out.push_back(item.at("code"));
    return out;
  }
  // Reads the stored subject from the database and not through the API, so a test can tell what
  // was saved from what was answered. The result is JSON null when no such row exists.
  static json Row(const std::string& code) {
    pg::Result rows = Srv().Db().Pool().Query(
        "SELECT name, category, default_runtime_mode, sort_order, enabled, stages, remark "
        "FROM subjects WHERE code = $1",
        code);
    if (rows.empty()) return nullptr;
    const pg::Row& row = rows[0];
    // The columns are taken by position, so the list in the SELECT and these indexes have to
    // change together.
    return {{"name", row[0].as<std::string>()},       {"category", row[1].as<std::string>()},
            {"default_runtime_mode", row[2].c_str()}, {"sort_order", row[3].as<int>()},
            {"enabled", row[4].as<bool>()},           {"stages", row[5].as<std::string>()},
            {"remark", row[6].as<std::string>()}};
  }
};

TEST_F(Subjects, Guards) {
  // A subject that exists, so that a call let through by mistake would change something the last
  // checks can see.
  ASSERT_EQ(Send("POST", "/api/v1/subjects", {{"code", "guarded"}, {"name", "g"}}).status, 201);
  EXPECT_EQ(Get("/api/v1/subjects", {}).status, 401);
  EXPECT_EQ(Get("/api/v1/subjects", teacher_).status, 200);
  struct Route {
    const char* method;
    const char* path;
  };
  for (const Route& row :
       {Route{"GET", "/api/v1/subjects/manage"}, Route{"POST", "/api/v1/subjects"},
        Route{"PUT", "/api/v1/subjects/guarded"}, Route{"DELETE", "/api/v1/subjects/guarded"},
        Route{"POST", "/api/v1/subjects/guarded/enable"}}) {
    // The same body is valid for create and for update: let through, POST would leave a subject
    // "x" and PUT would rename "guarded" to "x".
    HttpResult r = Call(row.method, row.path, R"({"code":"x","name":"x"})", teacher_);
    EXPECT_EQ(r.status, 403) << row.method << " " << row.path << ": " << r.body;
  }
  // Besides being untouched, the row shows the defaults for a subject created with a code and a
  // name alone.
  EXPECT_EQ(Row("guarded"), (json{{"name", "g"},
                                  {"category", "other"},
                                  {"default_runtime_mode", "computer"},
                                  {"sort_order", 0},
                                  {"enabled", true},
                                  {"stages", "compulsory"},
                                  {"remark", ""}}));
  EXPECT_TRUE(Row("x").is_null());
}

// Text fields are sent with spaces around them and come back trimmed; the code is also lowered, "
// Astro " becoming "astro". The mode is mapped and not just trimmed: "VIDEO_ONLY" is stored as
// "practical".
TEST_F(Subjects, CreateNormalisesAndAnswersTheStoredRow) {
  HttpResult r = Send("POST", "/api/v1/subjects",
                      {{"code", "  Astro "},
                       {"name", " 天文 "},
                       {"category", " science "},
                       {"default_runtime_mode", "VIDEO_ONLY"},
                       {"sort_order", -3},
                       {"stages", " senior "},
                       {"remark", " r "}});
  ASSERT_EQ(r.status, 201) << r.body;
  // Keys in the record's order.
  EXPECT_EQ(r.body,
            R"({"code":"astro","name":"天文","category":"science","default_runtime_mode":)"
            R"("practical","sort_order":-3,"enabled":true,"stages":"senior","remark":"r"})");
  EXPECT_EQ(Row("astro")["default_runtime_mode"], "practical");

  struct Mode {
    std::string code, sent, stored;
  };
  // An unknown mode is not refused but stored as "experimental", a blank one as "computer", and
  // "practical" is matched after trimming and without regard to case.
  for (const Mode& m : {Mode{"mode1", "whatever", "experimental"}, Mode{"mode2", "", "computer"},
                        Mode{"mode3", " Practical ", "practical"}}) {
    HttpResult c = Send("POST", "/api/v1/subjects",
                        {{"code", m.code}, {"name", "n"}, {"default_runtime_mode", m.sent}});
    ASSERT_EQ(c.status, 201) << c.body;
    EXPECT_EQ(c.Json()["default_runtime_mode"], m.stored) << m.sent;
    json row = Row(m.code);
    EXPECT_EQ(row["default_runtime_mode"], m.stored);
    EXPECT_EQ(row["category"], "other");
    EXPECT_EQ(row["stages"], "compulsory");
  }
}

TEST_F(Subjects, CreateRefusals) {
  // The duplicate row below needs this code to be taken. " GEO2 " is normalised to "geo2" before
  // the comparison, so it collides and answers 409.
  ASSERT_EQ(Send("POST", "/api/v1/subjects", {{"code", "geo2"}, {"name", "地理二"}}).status, 201);
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", "{code:", 400, "invalid body"},
      {"empty body", "", 400, "invalid body"},
      {"wrong type", R"({"code":"t1","name":"n","sort_order":"1"})", 400, "invalid body"},
      {"blank code and name", R"({"code":" ","name":" "})", 400, "code required"},
      {"no code", R"({"name":"n"})", 400, "code required"},
      {"blank name", R"({"code":"t2","name":"\u3000"})", 400, "name required"},
      {"duplicate in capitals", R"({"code":" GEO2 ","name":"again"})", 409, "学科编码已存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r = Call("POST", "/api/v1/subjects", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  EXPECT_TRUE(Row("t1").is_null());
  EXPECT_TRUE(Row("t2").is_null());
  EXPECT_EQ(Row("geo2")["name"], "地理二");
}

TEST_F(Subjects, DisabledSubjectsOnlyInTheManagedList) {
  HttpResult r =
      Send("POST", "/api/v1/subjects", {{"code", "hidden"}, {"name", "隐"}, {"enabled", false}});
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_FALSE(r.Json()["enabled"].get<bool>());
  auto has = [](const std::vector<std::string>& codes, const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  EXPECT_FALSE(has(Codes("/api/v1/subjects"), "hidden"));
  EXPECT_TRUE(has(Codes("/api/v1/subjects/manage"), "hidden"));

  // The path's code is trimmed and lowered like the one in a body, so " HIDDEN" finds "hidden".
  HttpResult on = Call("POST", "/api/v1/subjects/%20HIDDEN/enable");
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_TRUE(on.Json()["enabled"].get<bool>());
  EXPECT_TRUE(has(Codes("/api/v1/subjects"), "hidden"));

  for (int i = 0; i < 2; ++i) {  // a second disable answers the same
    HttpResult off = Call("DELETE", "/api/v1/subjects/hidden");
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_FALSE(off.Json()["enabled"].get<bool>());
    EXPECT_EQ(off.Json()["name"], "隐");
  }
  // DELETE clears the flag and keeps the row, which is why the second one could still answer with
  // the subject.
  EXPECT_FALSE(Row("hidden").is_null());
  EXPECT_FALSE(has(Codes("/api/v1/subjects"), "hidden"));

  for (const char* method : {"DELETE", "POST"}) {
    std::string path = std::string("/api/v1/subjects/%20NoSuch%20") +
                       (std::string(method) == "POST" ? "/enable" : "");
    HttpResult miss = Call(method, path);
    EXPECT_EQ(miss.status, 404) << method;
    EXPECT_EQ(Err(miss), "subject not found: nosuch");
  }
}

TEST_F(Subjects, UpdateReplacesFieldsAndKeepsTheFlagWhenAbsent) {
  // The optional fields are set to values other than their defaults, so that a reset by the update
  // below shows.
  ASSERT_EQ(Send("POST", "/api/v1/subjects",
                 {{"code", "bio2"},
                  {"name", "生物二"},
                  {"category", "science"},
                  {"default_runtime_mode", "practical"},
                  {"sort_order", 9},
                  {"enabled", false},
                  {"stages", "senior"},
                  {"remark", "r"}})
                .status,
            201);
  // PUT replaces and does not merge: with only a name in the body, sort_order goes from 9 to 0 and
  // category from "science" to "other". The enabled flag is the exception and stays false,
  // although a new subject defaults to true.
  HttpResult r = Send("PUT", "/api/v1/subjects/%20bio2%20", {{"name", " Biology 2 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  json want = {{"name", "Biology 2"}, {"category", "other"}, {"default_runtime_mode", "computer"},
               {"sort_order", 0},     {"enabled", false},    {"stages", "compulsory"},
               {"remark", ""}};
  EXPECT_EQ(Row("bio2"), want);
  json reply = r.Json();
  EXPECT_EQ(reply["code"], "bio2");
  reply.erase("code");
  EXPECT_EQ(reply, want);

  HttpResult on = Send("PUT", "/api/v1/subjects/bio2", {{"name", "B"}, {"enabled", true}});
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_TRUE(Row("bio2")["enabled"].get<bool>());

  struct Case {
    const char* name;
    std::string path, body;
    int status;
    std::string error;
  };
  // Unlike enable, update does not lower the code in the path, so BIO2 is not found although bio2
  // exists. Text that is not JSON answers 400 even for an unknown code, because the body is read
  // first.
  const Case cases[] = {
      {"unknown code", "/api/v1/subjects/nosuch", R"({"name":"n"})", 404, "not found"},
      {"path in capitals", "/api/v1/subjects/BIO2", R"({"name":"n"})", 404, "not found"},
      {"body not JSON before the lookup", "/api/v1/subjects/nosuch", "nope", 400, "invalid body"},
      {"blank name", "/api/v1/subjects/bio2", R"({"name":" "})", 400, "name required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult res = Call("PUT", c.path, c.body);
    EXPECT_EQ(res.status, c.status) << res.body;
    EXPECT_EQ(Err(res), c.error);
  }
  EXPECT_EQ(Row("bio2")["name"], "B");
}

// Runs on a catalogue of its own making: it empties the table first.
TEST_F(Subjects, ListsOrderBySortOrderThenCode) {
  // Counted before the table is emptied. The bound is a minimum because other tests of the suite
  // add subjects to the same server.
  HttpResult seeded = Get("/api/v1/subjects", teacher_);
  ASSERT_EQ(seeded.status, 200);
  EXPECT_GE(seeded.Json()["items"].size(), 21u);

  // The seeded subjects stay gone for the rest of the suite, so a test that needs them has to run
  // before this one.
  Srv().Db().Pool().Exec("DELETE FROM subjects");
  for (const char* path : {"/api/v1/subjects", "/api/v1/subjects/manage"}) {
    HttpResult r = Get(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"items":[]})") << path;
  }
  struct Make {
    const char* code;
    int sort_order;
    bool enabled;
  };
  // Three subjects share sort_order 2 and are created as c, b, d, so the expected b, c, d cannot
  // be creation order. Sorting is numeric: -1 comes first and 10 after 2.
  for (const Make& m : {Make{"c", 2, true}, Make{"b", 2, false}, Make{"z", -1, true},
                        Make{"a", 10, true}, Make{"d", 2, true}}) {
    ASSERT_EQ(Send("POST", "/api/v1/subjects",
                   {{"code", m.code},
                    {"name", m.code},
                    {"sort_order", m.sort_order},
                    {"enabled", m.enabled}})
                  .status,
              201);
  }
  EXPECT_EQ(Codes("/api/v1/subjects/manage"), (std::vector<std::string>{"z", "b", "c", "d", "a"}));
  EXPECT_EQ(Codes("/api/v1/subjects"), (std::vector<std::string>{"z", "c", "d", "a"}));
}

// An upper-mode server with its administrator.
class SubjectsUpperMode : public ServerSuite {
 public:
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(SubjectsUpperMode, NotServed) {
  // A 404 and not 401 or 403 means that the route is missing in this mode, not that the caller
  // lacks a right.
  EXPECT_EQ(Get("/api/v1/subjects").status, 404);
  EXPECT_EQ(Get("/api/v1/subjects/manage").status, 404);
}

}  // namespace
}  // namespace orvella::testing
