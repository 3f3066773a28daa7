// The curriculum catalogue over HTTP: a whole chain kept by an administrator and read by a
// teacher, the experiment links of knowledge points, the coverage, the interdisciplinary
// activities, the list rules, and every answer of the catalogue's error table with its exact text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/classroom.h"
#include "tests/harness/failing_writes.h"
#include "tests/harness/suites.h"
#include "tests/harness/table_away.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Both Path overloads start from this prefix, so a change of the API's mount point is made here
// alone.
const char* const kBase = "/api/v1/curriculum";

// Fixture shared by the catalogue's tests. Its helpers build the chain top down, because a chapter
// needs a textbook's id and a point needs a chapter's id. They create rows through the HTTP API
// rather than the store, so a test's setup runs the same routes it checks.
class CurriculumApi : public ServerSuite {
 protected:
  void SetUp() override {
    // Link rows and children are named before their parents: links, points, sections, units,
    // textbooks, series. Starting without rows lets tests reuse short codes such as "B" and
    // compare complete lists. No experiment table is named here, so tests work with the ids
    // SeedExperiment returns and assume no fixed ones.
    DeleteRows({"curriculum_kp_experiments", "curriculum_knowledge_points", "curriculum_sections",
                "curriculum_units", "curriculum_textbooks", "curriculum_edition_series",
                "interdisciplinary_activities"});
  }
  static std::string Path(const std::string& rest) { return std::string(kBase) + rest; }
  // The collection is given without a slash, while rest is empty or brings its own: Path("units",
  // 7, "/sections") gives "/api/v1/curriculum/units/7/sections". The one-argument overload
  // differs, since its argument must start with a slash.
  static std::string Path(const std::string& collection, int64_t id, const std::string& rest = "") {
    return Path("/" + collection + "/" + std::to_string(id) + rest);
  }
  // Creates through the API and returns the new ID (0 after a failed create).
  static int64_t Make(const std::string& path, const json& body) {
    HttpResult r = Post(Path(path), body);
    // ASSERT_EQ can't be used in a function that returns a value, so a failed create is recorded
    // here and the test runs on with id 0. Later failures in the same test may only be results of
    // this one; the path and body printed here show the cause.
    EXPECT_EQ(r.status, 201) << path << " " << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static int64_t Textbook(const std::string& code, const json& extra = json::object()) {
    json body = {{"code", code}, {"subject_code", "physics"}, {"name", "物理 " + code}};
    // Keys in extra overwrite the defaults above, so a caller can change the subject or name as
    // well as add fields. The default argument has to be an object, because update() throws on a
    // null value.
    body.update(extra);
    return Make("/textbooks", body);
  }
  static int64_t Chapter(int64_t book, const std::string& code, const json& extra = {}) {
    json body = {{"code", code}, {"title", "第" + code + "章"}};
    // A default argument of {} makes a null json, not an empty object, and update() would throw on
    // it. The check lets callers leave extra out.
    if (extra.is_object()) body.update(extra);
    return Make("/textbooks/" + std::to_string(book) + "/units", body);
  }
  static int64_t Point(int64_t chapter, const std::string& code, const json& extra = {}) {
    json body = {{"code", code}, {"title", "知识点 " + code}};
    if (extra.is_object()) body.update(extra);
    return Make("/units/" + std::to_string(chapter) + "/knowledge-points", body);
  }
  // Keeps the order of the answer, so comparing the result with an expected vector checks the
  // sorting as well as which rows are present.
  static std::vector<std::string> Codes(const HttpResult& r, const char* key = "code") {
    std::vector<std::string> out;
    const json body = r.Json();
    for (const json& item : body["items"]) out.push_back(item[key].get<std::string>());
    return out;
  }
  static std::vector<int64_t> Linked(int64_t kp) {
    std::vector<int64_t> out;
    // The parsed body gets a name so that it lives through the loop. Ranging directly over an
    // element of the temporary would leave the loop reading destroyed data.
    const json body = Get(Path("knowledge-points", kp, "/experiments")).Json();
    for (const json& l : body["items"]) {
      out.push_back(l["experiment_id"].get<int64_t>());
    }
    return out;
  }
  // Takes base by value, so the caller's object stays unchanged. The merge replaces whole
  // top-level keys: a new "steps_json" takes the place of the old one and isn't combined with it.
  static json With(json base, const json& extra) {
    base.update(extra);
    return base;
  }
  // A body that the create route accepts as it stands. It names two subjects because one is
  // refused, as the "activity one subject" case of the error table shows.
  static json Activity(const std::string& code) {
    return {{"code", code}, {"title", "跨学科 " + code}, {"subjects_json", {"物理", "化学"}}};
  }
};

// Follows one chain from series to linked experiments, then checks who may read and write it, and
// deletes the textbook last because that removes the rows the earlier checks depend on.
TEST_F(CurriculumApi, AdministratorKeepsTheChainTeachersReadIt) {
  const int64_t series = Make("/series", {{"code", "RJ-PHY"},
                                          {"subject_code", " PHYSICS "},
                                          {"series_name", "人教版物理"},
                                          {"edition_year", 2024}});
  json s = Get(Path("series", series)).Json();
  // The subject was sent as " PHYSICS ", so the stored value shows trimming and lowercasing. The
  // segment and the region weren't sent at all and come back as defaults.
  EXPECT_EQ(s["subject_code"], "physics");
  EXPECT_EQ(s["school_segment"], "junior");
  EXPECT_EQ(s["region_scope"], "national");
  EXPECT_EQ(s["edition_year"], 2024);
  // With no textbooks the count is left out of the answer rather than given as 0. It appears as 1
  // once a book joins the series and is gone again after that book is deleted.
  EXPECT_FALSE(s.contains("textbook_count"));

  const int64_t book = Textbook("PHY-8A", {{"series_id", series}, {"stage", "senior"}});
  json b = Get(Path("textbooks", book), teacher_).Json();
  EXPECT_EQ(b["stage"], "senior");
  // Only "stage" was sent, so the segment follows it here instead of taking the "junior" default
  // seen on the series.
  EXPECT_EQ(b["school_segment"], "senior");
  EXPECT_EQ(b["series_id"], series);
  EXPECT_EQ(Get(Path("series", series)).Json()["textbook_count"], 1);

  const int64_t chapter = Chapter(book, "U1", {{"summary", "力学"}});
  EXPECT_EQ(Get(Path("units", chapter)).Json()["content_json"], json::object());
  HttpResult section = Post(Path("units", chapter, "/sections"), {{"code", "S1"}, {"title", "节"}});
  ASSERT_EQ(section.status, 201) << section.body;
  const int64_t section_id = section.Json()["id"];
  const int64_t kp =
      Point(chapter, "K1", {{"section_id", section_id}, {"experiment_bindable", true}});
  const int64_t e1 = SeedExperiment(Store(), {.name = "测速度"});
  const int64_t e2 = SeedExperiment(Store(), {.name = "测密度", .subject = "physics"});
  // The ids are sent with the later experiment first. The answer must keep that request order and
  // number it in steps of ten: e2 gets 10 and e1 gets 20. An answer sorted by id would fail the
  // checks below.
  HttpResult linked =
      Put(Path("knowledge-points", kp, "/experiments"), {{"experiment_ids", {e2, e1}}});
  ASSERT_EQ(linked.status, 200) << linked.body;
  json links = linked.Json()["items"];
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]["experiment_id"], e2);
  EXPECT_EQ(links[0]["sort_order"], 10);
  EXPECT_EQ(links[0]["experiment_name"], "测密度");
  EXPECT_EQ(links[0]["experiment_subject"], "physics");
  EXPECT_EQ(links[1]["experiment_id"], e1);
  EXPECT_EQ(links[1]["sort_order"], 20);

  json tree = Get(Path("textbooks", book, "/tree"), teacher_).Json();
  // Comparing the whole document also catches keys that should be absent: the section carries no
  // "extra" and the point no "children". The point sits under the section, not directly under the
  // chapter, because it was created with a section_id, and its experiment_count of 2 comes from
  // the links saved above.
  EXPECT_EQ(
      tree,
      (json{
          {"items",
           {{{"type", "chapter"},
             {"id", chapter},
             {"code", "U1"},
             {"title", "第U1章"},
             {"seq", 0},
             {"enabled", true},
             {"extra", {{"summary", "力学"}}},
             {"children",
              {{{"type", "section"},
                {"id", section_id},
                {"code", "S1"},
                {"title", "节"},
                {"seq", 0},
                {"enabled", true},
                {"children",
                 {{{"type", "knowledge_point"},
                   {"id", kp},
                   {"code", "K1"},
                   {"title", "知识点 K1"},
                   {"seq", 0},
                   {"enabled", true},
                   {"extra", {{"experiment_bindable", true}, {"experiment_count", 2}}}}}}}}}}}}}));

  // The answer may hold rows for other subjects, which the loop skips. Without this flag the test
  // would pass even if the physics row were missing, since the comparison inside the loop would
  // then never run.
  bool physics_seen = false;
  const json coverage = Get(Path("/coverage"), teacher_).Json();
  for (const json& row : coverage["items"]) {
    if (row["subject_code"] != "physics") continue;
    physics_seen = true;
    EXPECT_EQ(row, (json{{"subject_code", "physics"},
                         {"subject_name", "物理"},
                         {"stages", "both"},
                         {"textbook_count", 1},
                         {"unit_count", 1},
                         {"has_curriculum", true}}));
  }
  EXPECT_TRUE(physics_seen);

  // Teachers read every level and change none.
  for (const std::string& path :
       {Path("/series"), Path("series", series), Path("/textbooks"), Path("textbooks", book),
        Path("textbooks", book, "/units"), Path("units", chapter),
        Path("units", chapter, "/sections"), Path("units", chapter, "/knowledge-points"),
        Path("knowledge-points", kp), Path("knowledge-points", kp, "/experiments"),
        Path("/activities")}) {
    EXPECT_EQ(Get(path, teacher_).status, 200) << path;
  }
  // Write routes tried as a teacher. The activity id 1 need not exist, because the refusal has to
  // come before any lookup.
  const struct {
    std::string method, path;
  } writes[] = {
      {"POST", Path("/series")},
      {"PUT", Path("series", series)},
      {"DELETE", Path("series", series)},
      {"POST", Path("/textbooks")},
      {"PUT", Path("textbooks", book)},
      {"DELETE", Path("textbooks", book)},
      {"POST", Path("textbooks", book, "/units")},
      {"PUT", Path("units", chapter)},
      {"DELETE", Path("units", chapter)},
      {"POST", Path("units", chapter, "/sections")},
      {"PUT", Path("sections", section_id)},
      {"DELETE", Path("sections", section_id)},
      {"POST", Path("units", chapter, "/knowledge-points")},
      {"PUT", Path("knowledge-points", kp)},
      {"DELETE", Path("knowledge-points", kp)},
      {"PUT", Path("knowledge-points", kp, "/experiments")},
      {"POST", Path("/knowledge-points/experiments/bulk")},
      {"POST", Path("/activities")},
      {"PUT", Path("activities", 1)},
      {"DELETE", Path("activities", 1)},
  };
  for (const auto& w : writes) {
    // The same small body goes to all the routes, though most of them would refuse it as
    // incomplete. Getting 403 instead of 400 or 404 shows that permission is checked first. For
    // the point's experiments route the empty list is a valid body that would clear the links,
    // which is why the links are read again after the loop.
    HttpResult r = Send(w.method, w.path, {{"experiment_ids", json::array()}}, teacher_);
    EXPECT_EQ(r.status, 403) << w.method << " " << w.path;
    EXPECT_EQ(Err(r), "permission denied") << w.method << " " << w.path;
  }
  // An empty second argument takes the place of teacher_ and must give 401, while a known user
  // without the right gets 403.
  EXPECT_EQ(Get(Path("/series"), {}).status, 401);
  EXPECT_EQ(Linked(kp), (std::vector<int64_t>{e2, e1}));

  // Deleting the textbook takes its tree with it; the series stays, without the book.
  EXPECT_EQ(Delete(Path("textbooks", book)).Json(), (json{{"ok", true}}));
  EXPECT_EQ(Err(Get(Path("units", chapter))), "not found");
  EXPECT_EQ(Err(Get(Path("knowledge-points", kp))), "not found");
  EXPECT_FALSE(Get(Path("series", series)).Json().contains("textbook_count"));
}

// An update replaces the row's fields, so most optional fields left out of the body are reset. The
// exceptions are what this test pins down: enabled, experiment_bindable, the parent, and codes
// under rules that differ by level.
TEST_F(CurriculumApi, UpdatesReplaceFieldsButKeepCodesAndParents) {
  const int64_t series =
      Make("/series",
           {{"code", "S"}, {"subject_code", "physics"}, {"series_name", "n"}, {"remark", "旧"}});
  HttpResult r = Put(Path("series", series), {{"code", "OTHER"},
                                              {"subject_code", "chemistry"},
                                              {"series_name", "新"},
                                              {"enabled", false}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The code in the body is ignored without an error. The remark was not sent, so "旧" is replaced
  // by the empty string.
  EXPECT_EQ(r.Json()["code"], "S");
  EXPECT_EQ(r.Json()["remark"], "");
  EXPECT_EQ(r.Json()["enabled"], false);
  // Without "enabled" the stored flag stays.
  EXPECT_EQ(
      Put(Path("series", series), {{"subject_code", "x"}, {"series_name", "y"}}).Json()["enabled"],
      false);

  const int64_t book = Textbook("B", {{"series_id", series}, {"edition_year", 2020}});
  json b = Put(Path("textbooks", book), {{"code", "Z"}, {"subject_code", "physics"}, {"name", "n"}})
               .Json();
  EXPECT_EQ(b["code"], "B");
  // Leaving series_id out takes the book out of its series, and edition_year is cleared in the
  // same way. A client that wants to keep them must send them again.
  EXPECT_FALSE(b.contains("series_id"));
  EXPECT_FALSE(b.contains("edition_year"));
  EXPECT_EQ(b["school_segment"], "junior");

  const int64_t chapter = Chapter(book, "C1");
  json u = Put(Path("units", chapter),
               {{"code", "  "}, {"title", "新章"}, {"textbook_id", 999}, {"content_json", {1, 2}}})
               .Json();
  // A code of blanks counts as not given, so "C1" stays, and the textbook_id of 999 is ignored, so
  // a chapter can't be moved by an update. The content_json value is stored as sent, here an array
  // although the default is an object.
  EXPECT_EQ(u["code"], "C1");
  EXPECT_EQ(u["textbook_id"], book);
  EXPECT_EQ(u["content_json"], json({1, 2}));
  // Unlike a series or a textbook, a chapter takes a new code when the body holds one that isn't
  // blank.
  EXPECT_EQ(Put(Path("units", chapter), {{"code", "C2"}, {"title", "t"}}).Json()["code"], "C2");

  const int64_t section =
      Post(Path("units", chapter, "/sections"), {{"code", "S1"}, {"title", "t"}}).Json()["id"];
  const int64_t kp = Point(chapter, "K", {{"section_id", section}, {"experiment_bindable", true}});
  // Leaving out section_id detaches the point from its section, but leaving out
  // experiment_bindable keeps the stored true. The empty code keeps "K", as for a chapter.
  json k = Put(Path("knowledge-points", kp), {{"title", "t2"}, {"code", ""}}).Json();
  EXPECT_EQ(k["code"], "K");
  EXPECT_FALSE(k.contains("section_id"));
  EXPECT_EQ(k["experiment_bindable"], true);
  EXPECT_EQ(k["chapter_id"], chapter);
  json tree = Get(Path("textbooks", book, "/tree")).Json()["items"][0]["children"];
  // The detached point now hangs directly under the chapter, after the section. The section, left
  // without points, has no "children" key at all rather than an empty array.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_FALSE(tree[0].contains("children"));
  EXPECT_EQ(tree[1]["type"], "knowledge_point");
  // A textbook that exists but has no chapters answers an empty list, whereas the error table
  // expects 404 for the tree of a missing textbook.
  EXPECT_EQ(Get(Path("textbooks", Textbook("EMPTY"), "/tree")).Json(),
            (json{{"items", json::array()}}));
}

// The rows are created out of their expected order and with a mix of flags, so a list that ignored
// sort_order, enabled or the parent would give a different sequence of codes.
TEST_F(CurriculumApi, ListsFilterEnabledRowsSegmentsAndParents) {
  Make("/series", {{"code", "A"},
                   {"subject_code", "physics"},
                   {"series_name", "a"},
                   {"school_segment", "senior"},
                   {"sort_order", 2}});
  Make("/series", {{"code", "B"},
                   {"subject_code", "physics"},
                   {"series_name", "b"},
                   {"school_segment", "primary"},
                   {"sort_order", 1}});
  Make("/series", {{"code", "C"},
                   {"subject_code", "chemistry"},
                   {"series_name", "c"},
                   {"sort_order", 1},
                   {"enabled", false}});
  Make("/series", {{"code", "D"},
                   {"subject_code", "physics"},
                   {"series_name", "d"},
                   {"school_segment", "elsewhere"},
                   {"sort_order", 3}});
  // Only "all=1" adds disabled rows; "all=true" has no effect. The segment filter trims and
  // ignores case, so " SENIOR " finds A, while the subject filter trims but keeps case, so
  // "PHYSICS" finds nothing. D was created with the unknown segment "elsewhere" and is what the
  // "middle" filter finds.
  const struct {
    const char* query;
    std::vector<std::string> codes;
  } series_lists[] = {
      {"", {"B", "A", "D"}},          {"?all=1", {"B", "C", "A", "D"}},
      {"?all=true", {"B", "A", "D"}}, {"?segment=%20SENIOR%20", {"A"}},
      {"?segment=middle", {"D"}},     {"?subject=%20physics%20&segment=primary", {"B"}},
      {"?subject=PHYSICS", {}},       {"?subject=chemistry&all=1", {"C"}},
  };
  for (const auto& tc : series_lists) {
    HttpResult r = Get(Path("/series") + tc.query, teacher_);
    EXPECT_EQ(Codes(r), tc.codes) << tc.query;
  }

  const int64_t series =
      Make("/series", {{"code", "E"}, {"subject_code", "physics"}, {"series_name", "e"}});
  const int64_t on = Textbook("T-ON", {{"series_id", series}, {"sort_order", 2}});
  Textbook("T-OFF", {{"series_id", series}, {"enabled", false}, {"sort_order", 1}});
  Textbook("T-FREE", {{"school_segment", "primary"}});
  // Reading one series counts all its textbooks, disabled T-OFF included, so the count is 2. The
  // default list below counts enabled books only and gives 1 for the same series.
  EXPECT_EQ(Get(Path("series", series)).Json()["textbook_count"], 2);
  json listed = Get(Path("/series?subject=physics&segment=junior")).Json()["items"];
  // The two rows are E, which was given no segment, and D, whose unknown segment was filed as
  // junior. E comes first because D has sort_order 3.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["code"], "E");
  EXPECT_EQ(listed[0]["textbook_count"], 1);
  // A series_id that is empty or 0 means no filter, and blanks around a number are trimmed. Text
  // that isn't a number is refused, as the check after the loop shows.
  const struct {
    std::string query;
    std::vector<std::string> codes;
  } book_lists[] = {
      {"", {"T-FREE", "T-ON"}},
      {"?all=1", {"T-FREE", "T-OFF", "T-ON"}},
      {"?series_id=" + std::to_string(series), {"T-ON"}},
      {"?series_id=%20" + std::to_string(series) + "%20&all=1", {"T-OFF", "T-ON"}},
      {"?series_id=0", {"T-FREE", "T-ON"}},
      {"?series_id=", {"T-FREE", "T-ON"}},
      {"?segment=primary", {"T-FREE"}},
  };
  for (const auto& tc : book_lists) {
    EXPECT_EQ(Codes(Get(Path("/textbooks") + tc.query)), tc.codes) << tc.query;
  }
  EXPECT_EQ(Err(Get(Path("/textbooks?series_id=x"))), "invalid series_id");

  // Both chapters have sort_order 1, so seq decides. C2 is created first with seq 2, which means
  // an order by creation would give the wrong list.
  const int64_t c2 = Chapter(on, "C2", {{"sort_order", 1}, {"seq", 2}});
  const int64_t c1 = Chapter(on, "C1", {{"sort_order", 1}, {"seq", 1}});
  Chapter(on, "C0", {{"enabled", false}});
  EXPECT_EQ(Codes(Get(Path("textbooks", on, "/units"))), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(Codes(Get(Path("textbooks", on, "/units?all=1"))),
            (std::vector<std::string>{"C0", "C1", "C2"}));
  // Index 1 is T-ON after T-FREE; with all=1 it moves to index 2 because T-OFF comes in between.
  // The count follows the list's own filter, 2 enabled chapters or all 3, while reading the single
  // book always counts the disabled chapter C0 too.
  EXPECT_EQ(Get(Path("/textbooks")).Json()["items"][1]["unit_count"], 2);
  EXPECT_EQ(Get(Path("/textbooks?all=1")).Json()["items"][2]["unit_count"], 3);
  EXPECT_EQ(Get(Path("textbooks", on)).Json()["unit_count"], 3);
  // The chapter list of an unknown textbook is empty, not 404. Creating a chapter under the same
  // id does answer 404 in the error table.
  EXPECT_EQ(Get(Path("textbooks", 999999, "/units")).Json(), (json{{"items", json::array()}}));

  const int64_t s1 =
      Post(Path("units", c1, "/sections"), {{"code", "S1"}, {"title", "t"}}).Json()["id"];
  Point(c1, "K-S1", {{"section_id", s1}});
  Point(c1, "K-LOOSE", {{"sort_order", -1}});
  Point(c1, "K-OFF", {{"section_id", s1}, {"enabled", false}});
  Point(c2, "K-C2");
  // K-LOOSE leads through its sort_order of -1. K-S1 and K-OFF tie and come in order of creation;
  // an order by code would put K-OFF first. K-C2 belongs to the other chapter and must not show
  // up, and an unknown section gives an empty list instead of an error.
  const struct {
    std::string query;
    std::vector<std::string> codes;
  } point_lists[] = {
      {"", {"K-LOOSE", "K-S1"}},
      {"?all=1", {"K-LOOSE", "K-S1", "K-OFF"}},
      {"?section_id=" + std::to_string(s1), {"K-S1"}},
      {"?section_id=" + std::to_string(s1) + "&all=1", {"K-S1", "K-OFF"}},
      {"?section_id=999999", {}},
  };
  for (const auto& tc : point_lists) {
    EXPECT_EQ(Codes(Get(Path("units", c1, "/knowledge-points") + tc.query)), tc.codes) << tc.query;
  }
  EXPECT_EQ(Err(Get(Path("units", c1, "/knowledge-points?section_id=s1"))), "invalid section_id");
}

TEST_F(CurriculumApi, ErrorTableAnswersEveryStoreFailure) {
  const int64_t book = Textbook("BOOK");
  const int64_t chapter = Chapter(book, "C");
  const int64_t kp = Point(chapter, "K", {{"experiment_bindable", true}});
  const int64_t plain = Point(chapter, "P");
  const int64_t e = SeedExperiment(Store());
  // This link is the state that the refused requests below must leave alone. The check after the
  // loop would prove little if the point started without links.
  ASSERT_EQ(Put(Path("knowledge-points", kp, "/experiments"), {{"experiment_ids", {e}}}).status,
            200);
  const int64_t activity = Make("/activities", Activity("ACT"));
  // The texts are matched exactly, so a reworded message fails here. Some rows depend on the order
  // of the checks: in "five experiments" the ids after e need not exist, and the answer is the
  // text of the count rule, not the one for a missing reference. The "duplicate link" row reaches
  // the database, so its refusal must also undo the replacement of the old link.
  const struct {
    const char* name;
    std::string method, path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      // Input refusals: their own text.
      {"series fields",
       "POST",
       Path("/series"),
       {{"code", " "}},
       400,
       "code, subject_code, series_name required"},
      {"series update", "PUT", Path("series", 0), {}, 404, "not found"},
      {"textbook code", "POST", Path("/textbooks"), {{"name", "n"}}, 400, "code required"},
      {"textbook subject",
       "POST",
       Path("/textbooks"),
       {{"code", "X"}},
       400,
       "subject_code required"},
      {"textbook name on update",
       "PUT",
       Path("textbooks", book),
       {{"subject_code", "physics"}},
       400,
       "name required"},
      {"chapter title",
       "POST",
       Path("textbooks", book, "/units"),
       {{"code", "C9"}},
       400,
       "title required"},
      {"chapter code",
       "POST",
       Path("textbooks", book, "/units"),
       {{"title", "t"}},
       400,
       "code required"},
      {"section fields",
       "POST",
       Path("units", chapter, "/sections"),
       {{"code", "S"}},
       400,
       "chapter_id, code, title required"},
      {"point fields",
       "POST",
       Path("units", chapter, "/knowledge-points"),
       {{"title", "t"}},
       400,
       "chapter_id, code, title required"},
      {"point title on update",
       "PUT",
       Path("knowledge-points", kp),
       {{"code", "K"}},
       400,
       "title required"},
      {"experiment at 1",
       "PUT",
       Path("knowledge-points", kp, "/experiments"),
       {{"experiment_ids", {e, 0}}},
       400,
       "invalid experiment_id at 1"},
      {"activity stage", "POST", Path("/activities"), With(Activity("A2"), {{"stage", "Junior"}}),
       400, "stage invalid"},
      {"activity one subject",
       "POST",
       Path("/activities"),
       {{"code", "A3"}, {"title", "t"}, {"subjects_json", {"物理"}}},
       400,
       "subjects_json invalid: 至少选择 2 个学科"},
      {"activity numbers",
       "POST",
       Path("/activities"),
       {{"code", "A3"}, {"title", "t"}, {"subjects_json", {1, 2}}},
       400,
       "subjects_json invalid"},
      {"activity steps", "PUT", Path("activities", activity),
       With(Activity("ACT"), {{"steps_json", {{"a", 1}}}}), 400, "steps_json invalid"},
      // Catalogue rules whose texts hold neither word: the route's text.
      {"five experiments",
       "PUT",
       Path("knowledge-points", kp, "/experiments"),
       {{"experiment_ids", {e, e + 1, e + 2, e + 3, e + 4}}},
       500,
       "save failed"},
      {"not bindable",
       "PUT",
       Path("knowledge-points", plain, "/experiments"),
       {{"experiment_ids", {e}}},
       500,
       "save failed"},
      // The database's refusals.
      {"duplicate textbook",
       "POST",
       Path("/textbooks"),
       {{"code", "BOOK"}, {"subject_code", "physics"}, {"name", "n"}},
       409,
       "编码已存在"},
      {"duplicate activity", "POST", Path("/activities"), Activity("ACT"), 409, "编码已存在"},
      {"duplicate link",
       "PUT",
       Path("knowledge-points", kp, "/experiments"),
       {{"experiment_ids", {e, e}}},
       409,
       "编码已存在"},
      {"missing chapter",
       "POST",
       Path("units", 999999, "/sections"),
       {{"code", "S"}, {"title", "t"}},
       400,
       "学科不存在或不可用"},
      {"missing series",
       "POST",
       Path("/textbooks"),
       {{"code", "T2"}, {"subject_code", "physics"}, {"name", "n"}, {"series_id", 999999}},
       400,
       "学科不存在或不可用"},
      // Reads, ids and bodies.
      {"id text", "GET", Path("/series/abc"), nullptr, 400, "invalid id"},
      {"missing series read", "GET", Path("series", 999999), nullptr, 404, "not found"},
      {"missing point links",
       "PUT",
       Path("knowledge-points", 999999, "/experiments"),
       {{"experiment_ids", json::array()}},
       404,
       "not found"},
      {"missing textbook units",
       "POST",
       Path("textbooks", 999999, "/units"),
       {{"code", "C"}, {"title", "t"}},
       404,
       "not found"},
      {"missing tree", "GET", Path("textbooks", 999999, "/tree"), nullptr, 404, "not found"},
      {"missing activity update", "PUT", Path("activities", 999999), Activity("Q"), 404,
       "not found"},
      {"missing delete", "DELETE", Path("textbooks", 999999), nullptr, 404, "not found"},
      {"body type", "POST", Path("/series"), {{"code", 5}}, 400, "invalid body"},
      {"bulk without experiments",
       "POST",
       Path("/knowledge-points/experiments/bulk"),
       {{"knowledge_point_ids", {kp}}},
       400,
       "invalid body"},
      {"bulk empty",
       "POST",
       Path("/knowledge-points/experiments/bulk"),
       {{"knowledge_point_ids", json::array()}, {"experiment_ids", json::array()}},
       400,
       "knowledge_point_ids required"},
      {"bulk missing point",
       "POST",
       Path("/knowledge-points/experiments/bulk"),
       {{"knowledge_point_ids", {999999}}, {"experiment_ids", json::array()}},
       500,
       "save failed"},
  };
  for (const auto& tc : cases) {
    // A row with a null body goes through Get when its method is GET and through Delete for any
    // other method. Rows with a body go through Send.
    HttpResult r = tc.body.is_null() ? (tc.method == "GET" ? Get(tc.path) : Delete(tc.path))
                                     : Send(tc.method, tc.path, tc.body);
    EXPECT_EQ(r.status, tc.status) << tc.name << ": " << r.body;
    EXPECT_EQ(Err(r), tc.error) << tc.name;
  }
  // No refusal changed the links.
  EXPECT_EQ(Linked(kp), (std::vector<int64_t>{e}));
  // Malformed JSON can't be written as a json value, so this request is sent as raw text outside
  // the table.
  EXPECT_EQ(Err(SendRaw("POST", Path("/series"), "{", "application/json")), "invalid body");
}

// Each fault lives in its own block, so it ends before the next one starts. Otherwise a later
// request could fail at an earlier step and answer with the wrong text.
TEST_F(CurriculumApi, FailingStatementsAnswerTheirStepsText) {
  const int64_t book = Textbook("B");
  const int64_t chapter = Chapter(book, "C");
  {
    FailingWrites fail(Db(), "curriculum_units", "UPDATE");
    EXPECT_EQ(Err(Put(Path("units", chapter), {{"title", "t"}})), "save failed");
  }
  {
    // The failed delete must leave the book and its chapter in place, since the blocks below still
    // use both. The route answers a failed delete with "load failed", not with a text of its own.
    FailingWrites fail(Db(), "curriculum_textbooks", "DELETE");
    HttpResult r = Delete(Path("textbooks", book));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(Err(r), "load failed");
  }
  {
    TableAway away(Db(), "curriculum_sections");
    EXPECT_EQ(Err(Get(Path("textbooks", book, "/tree"))), "tree failed");
    EXPECT_EQ(Err(Get(Path("units", chapter, "/sections"))), "list failed");
  }
  {
    TableAway away(Db(), "curriculum_units");
    EXPECT_EQ(Err(Get(Path("units", chapter))), "load failed");
    // An update reads the row before it writes. With the table away the read fails first and gives
    // "load failed"; in the first block only the UPDATE fails, so the same request gives "save
    // failed".
    EXPECT_EQ(Err(Put(Path("units", chapter), {{"title", "t"}})), "load failed");
    EXPECT_EQ(Err(Get(Path("/coverage"))), "list failed");
  }
}

// A row that goes away between an update's read and its write: a trigger that skips every update
// of the table makes the write find no row, as a concurrent delete would (no store function can
// stage that race).
class SkippedUpdates {
 public:
  // The table name is joined into the SQL text as it stands, so it must be a plain, valid table
  // name. The triggers take effect for as long as the object lives.
  SkippedUpdates(pg::Pool& db, std::string table) : db_(db), table_(std::move(table)) {
    // In PostgreSQL a BEFORE row trigger that returns NULL cancels the operation for that row
    // without an error, so the UPDATE succeeds with zero rows affected. OR REPLACE is needed
    // because the destructor drops only the trigger and the function is still there for the next
    // object.
    db_.Exec(
        "CREATE OR REPLACE FUNCTION test_skip_update() RETURNS trigger LANGUAGE plpgsql"
        " AS $$ BEGIN RETURN NULL; END $$");
    // Trigger names are unique per table, so objects for different tables can share this name, but
    // a second object for the same table would fail here while the first one lives.
    db_.Exec("CREATE TRIGGER test_skip_update BEFORE UPDATE ON " + table_ +
             " FOR EACH ROW EXECUTE FUNCTION test_skip_update()");
  }
  // Without this drop, updates of the table would go on being skipped in later cases and tests,
  // since deleting rows doesn't remove a trigger.
  ~SkippedUpdates() { db_.Exec("DROP TRIGGER test_skip_update ON " + table_); }

 private:
  // Held by reference and used again in the destructor, so the pool must outlive this object.
  pg::Pool& db_;
  std::string table_;
};

TEST_F(CurriculumApi, UpdateOfAVanishedRow) {
  const int64_t book = Textbook("B");
  const int64_t chapter = Chapter(book, "C");
  const int64_t activity = Make("/activities", Activity("A"));
  // The rows do exist, so the read before the write succeeds and only the write finds nothing.
  // Textbooks and chapters report this as a failed save with 500, while an activity answers 404.
  const struct {
    const char* table;
    std::string path;
    json body;
    int status;
    const char* error;
  } cases[] = {
      {"curriculum_textbooks",
       Path("textbooks", book),
       {{"subject_code", "physics"}, {"name", "n"}},
       500,
       "save failed"},
      {"curriculum_units", Path("units", chapter), {{"title", "t"}}, 500, "save failed"},
      {"interdisciplinary_activities", Path("activities", activity), Activity("A"), 404,
       "not found"},
  };
  for (const auto& tc : cases) {
    // Created inside the loop so that the trigger is dropped at the end of each pass and only the
    // table under test is affected.
    SkippedUpdates skip(Db(), tc.table);
    HttpResult r = Put(tc.path, tc.body);
    EXPECT_EQ(r.status, tc.status) << tc.table;
    EXPECT_EQ(Err(r), tc.error) << tc.table;
  }
}

TEST_F(CurriculumApi, BulkLinksReplaceOrMergeOnePointAfterAnother) {
  const int64_t chapter = Chapter(Textbook("B"), "C");
  const int64_t kp = Point(chapter, "K", {{"experiment_bindable", true}});
  const int64_t plain = Point(chapter, "P");
  std::vector<int64_t> e;
  // Five is one more than a point may hold, which is enough to go over the limit in both modes.
  for (int i = 0; i < 5; ++i) e.push_back(SeedExperiment(Store()));
  ASSERT_EQ(
      Put(Path("knowledge-points", kp, "/experiments"), {{"experiment_ids", {e[0], e[1], e[2]}}})
          .status,
      200);
  // The steps run in order and each starts from the links the one before it left. In the merge, kp
  // holds e0, e1, e2 and is sent e2, e3, e4: e2 is already there, e3 fills the fourth place and e4
  // is dropped without an error. The plain point starts empty and takes all three. "MERGE" isn't
  // recognised as merge and replaces, as does a body without a mode.
  const struct {
    const char* name;
    json body;
    std::vector<int64_t> kp_links, plain_links;
  } steps[] = {
      {"merge keeps four",
       {{"mode", "merge"}, {"experiment_ids", {e[2], e[3], e[4]}}},
       {e[0], e[1], e[2], e[3]},
       {e[2], e[3], e[4]}},
      {"capitals replace", {{"mode", "MERGE"}, {"experiment_ids", {e[4]}}}, {e[4]}, {e[4]}},
      {"empty replace clears", {{"experiment_ids", json::array()}}, {}, {}},
  };
  for (const auto& step : steps) {
    // The step is const, so its body is copied before the point ids, which are the same in all
    // steps, are added.
    json body = step.body;
    body["knowledge_point_ids"] = {kp, plain};
    HttpResult r = Post(Path("/knowledge-points/experiments/bulk"), body);
    ASSERT_EQ(r.status, 200) << step.name << ": " << r.body;
    EXPECT_EQ(r.Json(), (json{{"ok", true}, {"updated", 2}})) << step.name;
    EXPECT_EQ(Linked(kp), step.kp_links) << step.name;
    EXPECT_EQ(Linked(plain), step.plain_links) << step.name;
  }
  // The point that was not bindable was made so, everything else kept.
  json p = Get(Path("knowledge-points", plain)).Json();
  EXPECT_EQ(p["experiment_bindable"], true);
  EXPECT_EQ(p["code"], "P");
  EXPECT_EQ(p["title"], "知识点 P");

  // Replace mode with five: the first point fails and the request ends there.
  HttpResult r = Post(Path("/knowledge-points/experiments/bulk"),
                      {{"knowledge_point_ids", {kp, plain}}, {"experiment_ids", e}});
  // Going over the limit is an error when replacing, while the merge above cut the list to four
  // and answered 200.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "save failed");
}

TEST_F(CurriculumApi, ActivitiesDefaultsFiltersAndUpdates) {
  HttpResult created =
      Post(Path("/activities"),
           With(Activity("ACT-1"),
                {{"duration_minutes", 0}, {"steps_json", nullptr}, {"unit_codes_json", {"U1"}}}));
  ASSERT_EQ(created.status, 201) << created.body;
  json a = created.Json();
  // Stage and review status weren't sent and take their defaults. A duration of 0 is treated as
  // not given and becomes 45, and a null steps_json is stored as an empty array.
  EXPECT_EQ(a["stage"], "junior");
  EXPECT_EQ(a["review_status"], "published");
  EXPECT_EQ(a["duration_minutes"], 45);
  EXPECT_EQ(a["subjects_json"], json({"物理", "化学"}));
  EXPECT_EQ(a["steps_json"], json::array());
  EXPECT_EQ(a["unit_codes_json"], json({"U1"}));
  const int64_t id = a["id"];
  Make("/activities", With(Activity("ACT-2"), {{"stage", "senior"}, {"sort_order", -1}}));
  Make("/activities", With(Activity("ACT-3"), {{"stage", "senior"}, {"enabled", false}}));
  // ACT-2 leads because of its sort_order of -1. The stage filter trims blanks but is
  // case-sensitive, so "Senior" matches nothing, and the disabled ACT-3 needs all=1 even when its
  // stage matches.
  const struct {
    const char* query;
    std::vector<std::string> codes;
  } lists[] = {
      {"", {"ACT-2", "ACT-1"}},
      {"?all=1", {"ACT-2", "ACT-1", "ACT-3"}},
      {"?stage=%20senior%20", {"ACT-2"}},
      {"?stage=senior&all=1", {"ACT-2", "ACT-3"}},
      {"?stage=Senior", {}},
  };
  for (const auto& tc : lists) {
    EXPECT_EQ(Codes(Get(Path("/activities") + tc.query, teacher_)), tc.codes) << tc.query;
  }

  ASSERT_EQ(Put(Path("activities", id), With(Activity("ACT-1"), {{"enabled", false}})).status, 200);
  // The first update switched the activity off and this one doesn't mention enabled, so false must
  // survive. The code "NEW" is ignored, and unit_codes_json, which wasn't sent either, is emptied
  // instead of kept.
  json u = Put(Path("activities", id), With(Activity("NEW"), {{"title", "改"}})).Json();
  EXPECT_EQ(u["code"], "ACT-1");
  EXPECT_EQ(u["title"], "改");
  EXPECT_EQ(u["enabled"], false);
  EXPECT_EQ(u["unit_codes_json"], json::array());
  EXPECT_EQ(Get(Path("activities", id)).Json()["title"], "改");
  EXPECT_EQ(Delete(Path("activities", id)).Json(), (json{{"ok", true}}));
  // A second delete finds no row and says so, which also proves that the first one removed it.
  EXPECT_EQ(Err(Delete(Path("activities", id))), "not found");
}

}  // namespace
}  // namespace orvella::testing
