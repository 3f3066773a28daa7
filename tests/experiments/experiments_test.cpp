// The staff experiment API over HTTP: guards, lists with their filters and paging, create and the
// whole-or-nothing update, the lifecycle (enable, disable, revert, clone, restore, delete), rubric
// and AI code, the exact reply texts of every refusal, and the upper-mode rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Drives the staff endpoints with requests in several roles and compares status, exact text and
// the stored row. Most of it turns on one rule: a draft can be edited, and an enabled or disabled
// experiment refuses edits until it is reverted or cloned. Tests reach states the API does not
// offer by writing to the database directly. The first fixture empties the experiment tables
// before each test, so totals and list orders can be checked as absolute values. The second one
// starts the server in upper mode, where the set of routes and the permitted roles differ.
constexpr char kLocked[] = "experiment is locked after enable/disable; clone to draft to edit";
// "（副本）"
constexpr char kCopy[] = "\xEF\xBC\x88\xE5\x89\xAF\xE6\x9C\xAC\xEF\xBC\x89";

class ExperimentsApi : public ServerSuite {
 protected:
  // The accounts are created once and outlive the single tests, because SetUp clears only the
  // experiment and equipment tables. The headers they yield go into the static members.
  static void SetUpTestSuite() {
    StartServer();
    viewer_ = SeedStaff("ex_viewer", "viewer");
    grader_ = SeedStaff("ex_grader", "grader");
    exam_staff_ = SeedStaff("ex_staff", "exam_staff");
    proctor_ = SeedStaff("ex_proctor", "proctor");
  }
  void SetUp() override {
    // The link table is emptied before the two tables it connects, so no link is left pointing at
    // a deleted row. DELETE does not reset a PostgreSQL sequence, so ids keep growing from test to
    // test.
    for (const char* t : {"experiment_equipment", "lab_equipment", "experiments"}) {
      Db().Exec(std::string("DELETE FROM ") + t);
    }
  }
  static int64_t Make(json body) {
    if (!body.contains("name")) body["name"] = "实验";
    HttpResult r = Post("/api/v1/experiments", body);
    EXPECT_EQ(r.status, 201) << r.body;
    // A refused create is recorded as a failure and gives 0, so no id is read from an error reply.
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  static int64_t Equipment(const std::string& name) {
    HttpResult r = Post("/api/v1/equipment", {{"name", name}});
    EXPECT_EQ(r.status, 201) << r.body;
    return r.Json()["id"].get<int64_t>();
  }
  // Keeps the order of the reply, so comparing with the result checks the sorting as well as the
  // filter.
  static std::vector<std::string> Names(const HttpResult& r) {
    std::vector<std::string> out;
    // The parsed body gets a name so that it lives as long as the loop that refers into it.
    const json body = r.Json();
    for (const json& item : body["items"]) out.push_back(item["name"]);
    return out;
  }
  // Reads the experiment afresh, which shows what was really stored and not just what a write
  // answered.
  static json Row(int64_t id) { return Get(ItemPath("experiments", id)).Json(); }

  static inline httpclient::Headers viewer_, grader_, exam_staff_, proctor_;
};

TEST_F(ExperimentsApi, Guards) {
  const int64_t id = Make({});
  // These five roles may read the list, the detail and the video library. The proctor is the
  // signed-in role that may not.
  for (const auto* as : {&admin_, &teacher_, &viewer_, &grader_, &exam_staff_}) {
    EXPECT_EQ(Get("/api/v1/experiments", *as).status, 200);
    EXPECT_EQ(Get(ItemPath("experiments", id), *as).status, 200);
    EXPECT_EQ(Get("/api/v1/experiment-videos", *as).status, 200);
  }
  EXPECT_EQ(Err(Get("/api/v1/experiments", proctor_)), "permission denied");
  // Empty headers carry no token, which is 401; a known user without the right gets "permission
  // denied".
  EXPECT_EQ(Get("/api/v1/experiments", {}).status, 401);
  const struct {
    std::string method, path;
  } writes[] = {{"POST", "/api/v1/experiments"},
                {"PUT", ItemPath("experiments", id)},
                {"DELETE", ItemPath("experiments", id)},
                {"POST", ItemPath("experiments", id, "/enable")},
                {"POST", ItemPath("experiments", id, "/disable")},
                {"POST", ItemPath("experiments", id, "/revert-draft")},
                {"POST", ItemPath("experiments", id, "/clone")},
                {"POST", ItemPath("experiments", id, "/restore-design")},
                {"PUT", ItemPath("experiments", id, "/rubric")},
                {"PUT", ItemPath("experiments", id, "/ai-exp-code")},
                {"POST", ItemPath("experiments", id, "/media/upload/init")},
                {"POST", ItemPath("experiments", id, "/media/upload/complete")},
                {"DELETE", ItemPath("experiments", id, "/media")}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.method + " " + w.path);
    // The one body does not fit all the routes: it has no "rubric_json" and no "asset_type", which
    // would be a 400 for an administrator. Getting 403 shows that the permission is checked before
    // the body.
    HttpResult r = Srv().Do(w.method, w.path, R"({"name":"x"})", viewer_);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(Err(r), "permission denied");
  }
}

TEST_F(ExperimentsApi, CreateAnswersTheExperimentReply) {
  const int64_t eq = Equipment("烧杯");
  HttpResult r = Post("/api/v1/experiments",
                      {{"name", "显微镜观察"},
                       {"subject", "biology"},
                       {"grade_level", "junior"},
                       {"grade", "七年级"},
                       {"video_category", "bogus"},
                       {"eyepiece_enabled", true},
                       {"camera_requirements_json", {{"required", {"top"}}}},  // not read
                       {"flow_json", {{"items", {1}}}},                        // not read
                       {"steps_json", {{{"order", 1}, {"title", "准备"}, {"x", 1}}}},
                       {"equipment", {{{"equipment_id", eq}, {"quantity", 2}}}},
                       {"is_virtual", true}});
  ASSERT_EQ(r.status, 201) << r.body;
  json e = r.Json();
  EXPECT_EQ(e["status"], "draft");
  // The unknown category "bogus" is replaced by "demo" instead of being refused.
  EXPECT_EQ(e["video_category"], "demo");
  EXPECT_EQ(e["eyepiece_enabled"], true);
  EXPECT_EQ(e["created_by"], admin_id_);
  EXPECT_EQ(e["edit_locked"], false);
  EXPECT_EQ(e["enabled_at"], nullptr);
  EXPECT_EQ(e["locked_reason"], "");
  // The request asked for "top" alone, which an update refuses. Create answers 201 with the
  // default roles, so the field was passed over and not validated.
  EXPECT_EQ(e["camera_requirements_json"],
            json::parse(R"({"required":["top","side"],"optional":["front","microscope"]})"));
  EXPECT_EQ(e["flow_json"], json::parse(R"({"items":[]})"));
  // Steps are stored as sent: the unknown key "x" survives.
  EXPECT_EQ(e["steps_json"], json::parse(R"([{"order":1,"title":"准备","x":1}])"));
  ASSERT_EQ(e["equipment"].size(), 1u);
  EXPECT_EQ(e["equipment"][0]["name"], "烧杯");
  EXPECT_EQ(e["equipment"][0]["quantity"], 2);
  // Creating already saves a design snapshot, marked "initial", so a restore is possible before
  // the experiment was ever enabled.
  EXPECT_EQ(e["has_design_snapshot"], true);
  EXPECT_EQ(e["design_snapshot_source"], "initial");
  EXPECT_TRUE(e["design_snapshot_saved_at"].is_string());
  EXPECT_EQ(e["media_urls"], json::object());
  ASSERT_EQ(e["steps_resolved"].size(), 1u);
  EXPECT_EQ(e["semester_id"], nullptr);
  EXPECT_EQ(e["duration_minutes"], 0);
  EXPECT_EQ(e["has_video"], false);
  EXPECT_FALSE(e.contains("virtual_package_json"));
  // Checks the column itself, so the result does not depend on how the reply shows the flag.
  EXPECT_EQ(
      Db().QueryRow("SELECT is_virtual FROM experiments WHERE id = $1", e["id"].get<int64_t>())[0]
          .as<bool>(),
      true);

  // A chemistry experiment keeps no eyepiece; a reply without equipment or steps.
  e = Post("/api/v1/experiments",
           {{"name", "酸碱"}, {"subject", "chemistry"}, {"eyepiece_enabled", true}})
          .Json();
  EXPECT_EQ(e["eyepiece_enabled"], false);
  // The two empty forms differ: no equipment is an empty list, while no steps resolve to null.
  // Clients have to handle both.
  EXPECT_EQ(e["equipment"], json::array());
  EXPECT_EQ(e["steps_resolved"], nullptr);
}

TEST_F(ExperimentsApi, BadBodiesAnswer400WithTheirText) {
  const int64_t id = Make({});
  struct Case {
    const char* name;
    std::string method, path, body, want;
  };
  // 257 characters trip the "max" check of the name, as 33 do for the subject and 129 for the AI
  // code.
  const std::string long_name(257, 'a');
  // The rows mix create and update because both validate their bodies. The text for an object in
  // place of the equipment list names the field and the expected type, and it is compared to the
  // letter.
  const Case cases[] = {
      {"no name", "POST", "/api/v1/experiments", R"({"subject":"physics"})",
       "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag"},
      {"name too long", "POST", "/api/v1/experiments", R"({"name":")" + long_name + R"("})",
       "Key: 'name' Error:Field validation for 'name' failed on the 'max' tag"},
      {"subject too long", "PUT", ItemPath("experiments", id),
       R"({"name":"a","subject":")" + std::string(33, 's') + R"("})",
       "Key: 'subject' Error:Field validation for 'subject' failed on the 'max' tag"},
      {"not JSON", "POST", "/api/v1/experiments", "{", ""},
      {"equipment not a list", "PUT", ItemPath("experiments", id),
       R"({"name":"a","equipment":{"x":1}})",
       "json: cannot unmarshal object into field equipment of type []EquipmentSelection"},
      {"foreign media on create", "POST", "/api/v1/experiments",
       R"({"name":"a","media_json":{"info_image":{"bucket":"videos","object_key":"experiments/9/a.png"}}})",
       "invalid object key for experiment"},
      {"rubric missing", "PUT", ItemPath("experiments", id, "/rubric"), R"({})",
       "Key: 'rubric_json' Error:Field validation for 'rubric_json' failed on the 'required' tag"},
      {"ai code too long", "PUT", ItemPath("experiments", id, "/ai-exp-code"),
       R"({"ai_exp_code":")" + std::string(129, 'c') + R"("})",
       "Key: 'ai_exp_code' Error:Field validation for 'ai_exp_code' failed on the 'max' tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult r = SendRaw(c.method, c.path, c.body, "application/json");
    EXPECT_EQ(r.status, 400) << r.body;
    // An empty `want` leaves the text open; it is used for the broken JSON, where only the 400
    // counts.
    if (!std::string(c.want).empty()) {
      EXPECT_EQ(Err(r), c.want);
    }
  }
}

TEST_F(ExperimentsApi, ListFiltersAndPaging) {
  const int64_t a = Make({{"name", "单摆"}, {"subject", "physics"}, {"is_virtual", true}});
  Make({{"name", "酸碱中和"}, {"subject", "chemistry"}});
  Make({{"name", "凸透镜"}, {"subject", "physics"}, {"summary", "成像 PENDULUM"}});
  // A bare entry with an id is enough for the "has_video" filter, so no upload is needed. It is
  // written directly because the API would need a real object.
  Db().Exec("UPDATE experiments SET media_json = '{\"demo_videos\":[{\"id\":\"v\"}]}' WHERE id = " +
            std::to_string(a));

  HttpResult r = Get("/api/v1/experiments");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json()["total"], 3);
  // Without paging parameters the whole list is answered and "page" is left out.
  EXPECT_FALSE(r.Json().contains("page"));
  // The newest comes first: the three were created in the reverse order.
  EXPECT_EQ(Names(r), (std::vector<std::string>{"凸透镜", "酸碱中和", "单摆"}));
  // List items do not carry the camera requirements that the detail reply shows.
  EXPECT_EQ(r.Json()["items"][0]["camera_requirements_json"], nullptr);

  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // The search text " pendulum " is trimmed, ignores case and also looks in the summary, so it
  // finds "PENDULUM". Unknown values are not treated alike: "is_virtual=Yes" and "semester_id=abc"
  // are ignored and give the full list, but "has_video=true" matches nothing, as only "with"
  // selects the experiment with a video.
  const Case cases[] = {
      {"subject=physics", {"凸透镜", "单摆"}},
      {"q=%20pendulum%20", {"凸透镜"}},
      {"is_virtual=yes", {"单摆"}},
      {"is_virtual=0", {"凸透镜", "酸碱中和"}},
      {"is_virtual=Yes", {"凸透镜", "酸碱中和", "单摆"}},
      {"has_video=with", {"单摆"}},
      {"has_video=true", {}},
      {"source=upper", {}},
      {"source=local", {"凸透镜", "酸碱中和", "单摆"}},
      {"semester_id=abc", {"凸透镜", "酸碱中和", "单摆"}},
      {"status=enabled", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    r = Get("/api/v1/experiments?" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Names(r), c.want);
    // No match must still give an empty list, never null.
    EXPECT_EQ(r.Json()["items"].is_array(), true);
  }

  r = Get("/api/v1/experiments?page_size=500");
  // The size is cut to 100 here, while the video library allows 200.
  EXPECT_EQ(r.Json()["page_size"], 100);
  EXPECT_EQ(r.Json()["page"], 1);
  EXPECT_EQ(r.Json()["total"], 3);
  r = Get("/api/v1/experiments?page=2&page_size=2");
  // Page 2 of size 2 holds the one remaining row of three, which is the oldest.
  EXPECT_EQ(Names(r), (std::vector<std::string>{"单摆"}));
  r = Get("/api/v1/experiments?page=-4&page_size=x");
  // A negative page becomes 1 and an unreadable size becomes 20; neither is an error.
  EXPECT_EQ(r.Json()["page"], 1);
  EXPECT_EQ(r.Json()["page_size"], 20);
}

TEST_F(ExperimentsApi, UpdateIsWholeOrNothing) {
  const int64_t eq1 = Equipment("烧杯"), eq2 = Equipment("量筒");
  // Fills each field that the later updates leave out, so that "kept" and "cleared" can be told
  // apart.
  const int64_t id = Make({{"name", "初稿"},
                           {"subject", "biology"},
                           {"grade", "七年级"},
                           {"eyepiece_enabled", true},
                           {"steps_json", {{{"order", 1}, {"title", "a"}}}},
                           {"equipment", {{{"equipment_id", eq1}}}}});
  // Bad camera requirements: 400 and nothing written.
  const struct {
    json req;
    std::string want;
  } bad[] = {
      {{{"required", {"top"}}}, "top and side must be required"},
      {{{"required", {"top", "side", "roof"}}}, "invalid camera role: roof"},
      {{{"required", {"top", "side"}}, {"optional", {"side"}}}, "duplicate camera role: side"},
  };
  for (const auto& b : bad) {
    // The new name is valid and travels with the bad requirements. If the name were written before
    // the check, the read after the loop would show it.
    HttpResult r =
        Put(ItemPath("experiments", id), {{"name", "改名"}, {"camera_requirements_json", b.req}});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(Err(r), b.want);
  }
  EXPECT_EQ(Row(id)["name"], "初稿");

  // A reference outside the experiment's folder: 400, nothing written.
  HttpResult r =
      Put(ItemPath("experiments", id),
          {{"name", "改名"},
           {"media_json",
            {{"info_image", {{"bucket", "videos"}, {"object_key", "experiments/99/a.png"}}}}}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "invalid object key for experiment");
  // The name is read again because the media check is a separate refusal and could fail at a
  // different point of the update.
  EXPECT_EQ(Row(id)["name"], "初稿");

  // Leaves out "grade", "steps_json" and "eyepiece_enabled" on purpose, since an absent field does
  // not mean the same for each of them.
  r = Put(ItemPath("experiments", id),
          {{"name", "改名"},
           {"subject", "biology"},
           {"camera_requirements_json", {{"required", {"side", "top"}}}},
           {"flow_json", {{"items", {{{"q", 1}}}}}},
           {"equipment", {{{"equipment_id", eq2}, {"quantity", 3}}}},
           {"virtual_package_json", {{"url", "x"}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  json e = r.Json();
  EXPECT_EQ(e["name"], "改名");
  EXPECT_EQ(e["grade"], "七年级");            // empty grade keeps the stored one
  EXPECT_EQ(e["steps_json"], json::array());  // no steps clears them
  EXPECT_EQ(e["eyepiece_enabled"], false);    // no flag clears it
  // The roles come back in the order sent, "side" before "top": the check wants both present, not
  // in a fixed order.
  EXPECT_EQ(e["camera_requirements_json"]["required"], json({"side", "top"}));
  EXPECT_EQ(e["flow_json"]["items"].size(), 1u);
  ASSERT_EQ(e["equipment"].size(), 1u);
  EXPECT_EQ(e["equipment"][0]["equipment_id"], eq2);

  // No "equipment" keeps the links; an empty list removes them.
  e = Put(ItemPath("experiments", id), {{"name", "改名"}}).Json();
  // Equipment and camera requirements are kept when absent, unlike the steps and the eyepiece
  // flag. A client that leaves out the steps loses them.
  EXPECT_EQ(e["equipment"].size(), 1u);
  EXPECT_EQ(e["camera_requirements_json"]["required"], json({"side", "top"}));
  e = Put(ItemPath("experiments", id), {{"name", "改名"}, {"equipment", json::array()}}).Json();
  EXPECT_EQ(e["equipment"], json::array());

  EXPECT_EQ(Err(Put(ItemPath("experiments", id + 1000), {{"name", "x"}})), "not found");
  EXPECT_EQ(Put(ItemPath("experiments", id + 1000), {{"name", "x"}}).status, 404);
  // Comes last, since an enabled experiment refuses the updates tested above.
  ASSERT_EQ(Post(ItemPath("experiments", id, "/enable"), json::object()).status, 200);
  r = Put(ItemPath("experiments", id), {{"name", "锁定后"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), kLocked);
}

TEST_F(ExperimentsApi, Lifecycle) {
  const int64_t id = Make({{"name", "单摆"}, {"steps_json", {{{"order", 1}, {"title", "a"}}}}});
  // Revert of a draft: the record unchanged.
  HttpResult r = Post(ItemPath("experiments", id, "/revert-draft"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "draft");
  // Status changes answer the plain record. Create, detail and restore answer the fuller
  // experiment reply, which has "equipment".
  EXPECT_FALSE(r.Json().contains("equipment"));  // the plain record

  r = Post(ItemPath("experiments", id, "/enable"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  json e = r.Json();
  EXPECT_EQ(e["status"], "enabled");
  EXPECT_EQ(e["locked_reason"], "enabled");
  EXPECT_EQ(e["edit_locked"], true);
  const std::string first_enable = e["enabled_at"];
  r = Post(ItemPath("experiments", id, "/enable"), json::object());
  EXPECT_EQ(r.status, 200);
  // Enabling an enabled experiment is allowed and sets a new time, so "enabled_at" is the latest
  // enabling, not the first.
  EXPECT_NE(r.Json()["enabled_at"], first_enable);

  // The status is 409 throughout, but the text depends on the endpoint: rubric, delete, restore
  // and media each have their own wording.
  const struct {
    std::string method, path, want;
    int status;
  } locked[] = {
      {"PUT", ItemPath("experiments", id, "/rubric"),
       "experiment is enabled or disabled and cannot be edited", 409},
      {"DELETE", ItemPath("experiments", id), "cannot delete enabled/disabled experiment", 409},
      {"POST", ItemPath("experiments", id, "/restore-design"), kLocked, 409},
      {"POST", ItemPath("experiments", id, "/media/upload/init"),
       "experiment is enabled or disabled, cannot edit", 409},
      {"DELETE", ItemPath("experiments", id, "/media"),
       "experiment is enabled or disabled, cannot edit", 409},
  };
  for (const auto& l : locked) {
    SCOPED_TRACE(l.path);
    // One body serves all the rows. It carries the fields that the rubric and media routes
    // require, so a missing field cannot hide the lock behind a 400.
    r = SendRaw(l.method, l.path,
                R"({"rubric_json":[],"asset_type":"demo_video","demo_video_id":"v"})",
                "application/json");
    EXPECT_EQ(r.status, l.status) << r.body;
    EXPECT_EQ(Err(r), l.want);
  }
  // The AI code is set in any status.
  r = Put(ItemPath("experiments", id, "/ai-exp-code"), {{"ai_exp_code", "  EXP-1 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["ai_exp_code"], "EXP-1");
  // Enabling replaced the snapshot marked "initial" from the creation. The restore below relies on
  // this one.
  EXPECT_EQ(r.Json()["design_snapshot_source"], "enabled");

  r = Post(ItemPath("experiments", id, "/disable"), json::object());
  EXPECT_EQ(r.Json()["status"], "disabled");
  EXPECT_EQ(r.Json()["locked_reason"], "disabled");
  r = Post(ItemPath("experiments", id, "/revert-draft"), json::object());
  EXPECT_EQ(r.Json()["status"], "draft");
  // The plain record leaves the key out when nothing is locked, while the experiment reply shows
  // an empty string. The enabling time survives the revert.
  EXPECT_FALSE(r.Json().contains("locked_reason"));
  EXPECT_TRUE(r.Json().contains("enabled_at"));

  // Edit the draft, then restore the design it had when last enabled.
  ASSERT_EQ(Put(ItemPath("experiments", id), {{"name", "改过"}}).status, 200);
  r = Put(ItemPath("experiments", id, "/rubric"), {{"rubric_json", {{{"max_score", 5}}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["rubric_json"][0]["max_score"], 5);
  r = Post(ItemPath("experiments", id, "/restore-design"), json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  // Name, the single step and the empty rubric all return to their state at the last enabling.
  EXPECT_EQ(r.Json()["name"], "单摆");
  EXPECT_EQ(r.Json()["steps_json"].size(), 1u);
  EXPECT_EQ(r.Json()["rubric_json"], json::array());
  EXPECT_TRUE(r.Json().contains("equipment"));  // the experiment reply

  // Clone: a draft copy with the suffix, twice for a clone of a clone.
  r = Post(ItemPath("experiments", id, "/clone"), json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t copy = r.Json()["id"];
  EXPECT_EQ(r.Json()["name"], std::string("单摆") + kCopy);
  EXPECT_EQ(r.Json()["status"], "draft");
  EXPECT_EQ(r.Json()["created_by"], admin_id_);
  r = Post(ItemPath("experiments", copy, "/clone"), json::object(), teacher_);
  // The suffix is appended without looking for an earlier one, so a clone of a clone has it twice.
  // The creator is the user who clones, here the teacher, not the one who made the source.
  EXPECT_EQ(r.Json()["name"], std::string("单摆") + kCopy + kCopy);
  EXPECT_EQ(r.Json()["created_by"], teacher_id_);

  // Restore without a snapshot.
  Db().Exec("UPDATE experiments SET design_snapshot_json = NULL WHERE id = " +
            std::to_string(copy));
  r = Post(ItemPath("experiments", copy, "/restore-design"), json::object());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "no design snapshot available");
  // A missing snapshot shows in three forms: false, an empty source and a null time.
  EXPECT_EQ(Row(copy)["has_design_snapshot"], false);
  EXPECT_EQ(Row(copy)["design_snapshot_source"], "");
  EXPECT_EQ(Row(copy)["design_snapshot_saved_at"], nullptr);

  // Delete: a draft goes; an unknown one is not found.
  r = Delete(ItemPath("experiments", copy));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.Json(), json({{"message", "deleted"}}));
  // The second delete finds no row any more, which shows that the first one really removed it.
  EXPECT_EQ(Delete(ItemPath("experiments", copy)).status, 404);
}

TEST_F(ExperimentsApi, UnknownAndMalformedIds) {
  // A fresh id plus 1000 lies far beyond the ids that the suite has handed out.
  const int64_t missing = Make({}) + 1000;
  const struct {
    std::string method, path;
    int status;
    std::string want;
  } cases[] = {
      {"GET", ItemPath("experiments", missing), 404, "not found"},
      {"POST", ItemPath("experiments", missing, "/enable"), 404, "not found"},
      {"POST", ItemPath("experiments", missing, "/disable"), 404, "not found"},
      {"POST", ItemPath("experiments", missing, "/revert-draft"), 404, "not found"},
      {"POST", ItemPath("experiments", missing, "/clone"), 404, "not found"},
      {"POST", ItemPath("experiments", missing, "/restore-design"), 404, "not found"},
      {"PUT", ItemPath("experiments", missing, "/ai-exp-code"), 404, "not found"},
      {"PUT", ItemPath("experiments", missing, "/rubric"), 404, "not found"},
      {"DELETE", ItemPath("experiments", missing), 404, "not found"},
      {"POST", "/api/v1/experiments/abc/enable", 404, "not found"},
      {"GET", "/api/v1/experiments/abc", 404, "not found"},
      {"POST", "/api/v1/experiments/abc/revert-draft", 400, "invalid id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // The body has the "rubric_json" that its route requires, so that row gets as far as looking
    // up the experiment.
    HttpResult r = SendRaw(c.method, c.path, R"({"rubric_json":[]})", "application/json");
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Err(r), c.want);
  }
  // A status outside the three cannot revert.
  const int64_t odd = Make({});
  // Set directly, as the lifecycle endpoints tested here lead only to draft, enabled and disabled.
  // The refusal is a 400, unlike the 409 of a locked experiment.
  Db().Exec("UPDATE experiments SET status = 'archived' WHERE id = " + std::to_string(odd));
  HttpResult r = Post(ItemPath("experiments", odd, "/revert-draft"), json::object());
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "only enabled/disabled experiments can revert to draft");
}

// Upper mode: fifteen rows, administrators only; no video library, exports or imports.
class ExperimentsUpperApi : public ServerSuite {
 protected:
  // The mode is chosen when the server starts, so upper mode needs a fixture of its own.
  static void SetUpTestSuite() { StartServer({.mode = "upper"}); }
};

TEST_F(ExperimentsUpperApi, AdministratorsOnly) {
  HttpResult r = Post("/api/v1/experiments", {{"name", "区级实验"}});
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t id = r.Json()["id"];
  const std::string p = "/api/v1/experiments/" + std::to_string(id);
  EXPECT_EQ(Get("/api/v1/experiments").Json()["total"], 1);
  EXPECT_EQ(Get(p).status, 200);
  // The edits come first, while the experiment is a draft. Enable, disable and revert then follow
  // in this order, so that the detach and the final delete meet a draft again.
  EXPECT_EQ(Put(p, {{"name", "改名"}}).status, 200);
  EXPECT_EQ(Put(p + "/rubric", {{"rubric_json", json::array()}}).status, 200);
  EXPECT_EQ(Put(p + "/ai-exp-code", {{"ai_exp_code", "A"}}).status, 200);
  EXPECT_EQ(Post(p + "/restore-design", json::object()).status, 200);
  EXPECT_EQ(Post(p + "/enable", json::object()).status, 200);
  EXPECT_EQ(Post(p + "/disable", json::object()).status, 200);
  EXPECT_EQ(Post(p + "/revert-draft", json::object()).status, 200);
  // The complaint about the type shows that the route exists and that the caller passed the
  // permission check, without any media being needed.
  EXPECT_EQ(Err(Send("DELETE", p + "/media", {{"asset_type", "x"}})), "invalid asset_type");
  EXPECT_EQ(Post(p + "/clone", json::object()).status, 201);
  EXPECT_EQ(Err(Get("/api/v1/experiments", teacher_)), "permission denied");
  // 404 and not 403: upper mode does not offer the library, even to an administrator.
  EXPECT_EQ(Get("/api/v1/experiment-videos").status, 404);
  // Works only because of the revert above: an enabled or disabled experiment cannot be deleted.
  EXPECT_EQ(Delete(p).status, 200);
}

}  // namespace
}  // namespace orvella::testing
