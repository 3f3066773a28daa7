// Lesson plans over HTTP: a draft written, a section video uploaded through its presigned URL
// into the object store and played back, the plan published and a lesson opened from it, the
// terminal's active-session payload carrying the plan's sections; who may change a plan, and
// the exact refusals of every row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kVideos[] = "videos";

// The tests share one server, one store client and a second teacher, so these members are static
// and set up once per suite. Plans are not cleared between tests here; list checks must allow for
// plans made earlier.
class LessonPlansApi : public ServerSuite {
 protected:
  // This hides the base class function of the same name, so it has to start the server itself. A
  // failed bucket check returns at once, before other_ is filled.
  static void SetUpTestSuite() {
    StartServer();
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, kVideos));
    other_ = SeedStaff("plan_other_teacher", "teacher");
  }
  static void TearDownTestSuite() {
    // The suite owns the client through a raw pointer, so it is deleted here. The base version is
    // hidden too and must be called by hand.
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }

  static std::string Plan(int64_t id, const std::string& rest = "") {
    return ItemPath("lesson-plans", id, rest);
  }
  // Always written by teacher_, who thereby becomes the plan's creator; the permission checks
  // depend on that. A refusal is recorded as a failure and gives an empty object.
  static json Draft(const std::string& name, json experiments, json sections = json::array()) {
    HttpResult r = Post("/api/v1/lesson-plans",
                        {{"name", name},
                         {"subject", "physics"},
                         {"experiment_ids", std::move(experiments)},
                         {"sections_json", std::move(sections)}},
                        teacher_);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json() : json::object();
  }
  // Sends the bare address without any login headers, as a video player would, so the play address
  // has to grant access by itself.
  static httpclient::Response Fetch(const std::string& url) {
    httpclient::Request get;
    get.url = url;
    return httpclient::Do(get);
  }

  static inline s3::Client* s3_ = nullptr;
  static inline httpclient::Headers other_;
};

// The steps build on each other: the object key from the upload goes into a section, the sections
// must be saved while the plan is a draft, and only a published plan opens a lesson, which must be
// started before the terminal is asked for it.
TEST_F(LessonPlansApi, DraftToPublishedToALessonWithItsSectionVideo) {
  const Classroom room = MakeClassroom({.name = "物理室", .seats = 1, .status = ""});
  // The braces make a JSON array with one id. The blanks around the name are there to be trimmed.
  const json draft = Draft("  欧姆定律  ", {room.experiment});
  const int64_t id = draft["id"];
  EXPECT_EQ(draft["name"], "欧姆定律");
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["created_by"], teacher_id_);
  // The answer to a creation holds the plain plan; the resolved sections appear in the answers to
  // the update and the copy below.
  EXPECT_FALSE(draft.contains("sections_resolved"));

  // The section video goes straight to the store through the presigned URL.
  HttpResult r =
      Post(Plan(id, "/sections/media/upload/init"),
           {{"file_name", "clip.final.MOV"}, {"content_type", "video/quicktime"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  const std::string key = slot["object_key"];
  EXPECT_EQ(slot["bucket"], "videos");
  EXPECT_EQ(slot["upload_id"].get<std::string>().size(), 36u);
  // Only the last extension of the file name reaches the key, with its case kept. For plan 7,
  // "clip.final.MOV" gives lesson-plans/7/sections/, then the upload id, then ".MOV".
  EXPECT_EQ(key, "lesson-plans/" + std::to_string(id) + "/sections/" +
                     slot["upload_id"].get<std::string>() + ".MOV");
  EXPECT_TRUE(slot["expires_at"].is_string());
  const std::string video = "not really a movie, but bytes";
  // The upload uses the content type returned with the slot. The store does not look at the
  // content, so any bytes will do; they are compared again on each playback.
  ASSERT_TRUE(PutSigned(*s3_, slot["upload_url"], kVideos, key, slot["content_type"], video));

  // One section of each source: the first names an outside address, the second only the object
  // key, for which the server has to make a play address.
  const json sections = {{{"order", 1},
                          {"type", "intro"},
                          {"title", "导入"},
                          {"video_source", "url"},
                          {"video_url", "https://example.org/v.mp4"}},
                         {{"order", 2},
                          {"type", "demo"},
                          {"title", "演示"},
                          {"video_source", "upload"},
                          {"video_object_key", key},
                          {"video_file_name", "clip.final.MOV"}}};
  r = Put(Plan(id),
          {{"name", "欧姆定律"}, {"experiment_id", room.experiment}, {"sections_json", sections}},
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json plan = r.Json();
  EXPECT_EQ(plan["experiment_ids"], json::array({room.experiment}));  // the single experiment_id
  // The stored sections come back unchanged; play addresses are added only in sections_resolved,
  // in the same order.
  EXPECT_EQ(plan["sections_json"], sections);
  ASSERT_EQ(plan["sections_resolved"].size(), 2u);
  EXPECT_EQ(plan["sections_resolved"][0]["play_url"], "https://example.org/v.mp4");
  const std::string play = plan["sections_resolved"][1]["play_url"];
  httpclient::Response played = Fetch(play);
  EXPECT_EQ(played.status, 200);
  EXPECT_EQ(played.body, video);

  // Published: a lesson opens from it; the draft state refuses what it refused.
  r = Post(Plan(id, "/create-session"), {{"lab_id", room.lab}}, teacher_);
  // The room is valid, so the refusal comes from the draft status alone.
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "lesson plan must be published");
  r = Post(Plan(id, "/publish"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["status"], "published");
  EXPECT_TRUE(r.Json()["published_at"].is_string());
  // Publishing freezes the plan: its fields, its videos and its existence. The DELETE row has a
  // null body, which is never sent.
  const struct {
    const char* method;
    std::string path;
    json body;
    int status;
    const char* error;
  } refused[] = {
      {"PUT", Plan(id), {{"name", "x"}}, 409, "published lesson plan cannot be edited"},
      {"DELETE", Plan(id), nullptr, 409, "only draft lesson plans can be deleted"},
      {"POST",
       Plan(id, "/sections/media/upload/init"),
       {{"file_name", "a.mp4"}},
       409,
       "published lesson plan cannot be edited"},
  };
  for (const auto& c : refused) {
    // One side is a std::string so that the text is compared, not the pointers. Delete takes no
    // body, hence the separate call.
    r = c.method == std::string("DELETE") ? Delete(c.path, teacher_)
                                          : Send(c.method, c.path, c.body, teacher_);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(Err(r), c.error) << c.method << " " << c.path;
  }

  // A copy refers to the same stored video and still plays it.
  r = Post(Plan(id, "/copy"), json::object(), other_);
  ASSERT_EQ(r.status, 201) << r.body;
  // The key still contains the id of the plan that was copied, so both plans depend on one stored
  // object. Removing that object along with either plan would break the other.
  EXPECT_EQ(r.Json()["sections_json"][1]["video_object_key"], key);
  EXPECT_EQ(Fetch(r.Json()["sections_resolved"][1]["play_url"]).body, video);

  r = Post(Plan(id, "/create-session"),
           {{"lab_id", room.lab}, {"title", "  "}, {"grade", "八年级"}}, teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  const json created = r.Json();
  EXPECT_EQ(created["lesson_plan_id"], id);
  const int64_t session = created["session"]["id"];
  // The title was sent as blanks only, so the plan's name takes its place.
  EXPECT_EQ(created["session"]["title"], "欧姆定律");
  EXPECT_EQ(created["session"]["status"], "pending");
  // The request names only the room, title and grade; the experiment comes from the plan.
  EXPECT_EQ(created["session"]["experiment_id"], room.experiment);
  EXPECT_EQ(created["session"]["lesson_plan_id"], id);
  // A new lesson begins at the plan's first section, whose order is 1.
  EXPECT_EQ(created["session"]["lesson_plan_section_order"], 1);

  // The running lesson's terminal sees the plan's sections with their play addresses.
  r = Post(LessonPath(session, "/start"), json::object(), teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // The terminal identifies itself with its own device headers, not with a teacher's login.
  r = Srv().Get("/api/v1/device/session", TerminalHeaders(room.devices[0]));
  ASSERT_EQ(r.status, 200) << r.body;
  const json payload = r.Json();
  EXPECT_EQ(payload["lesson_plan_id"], id);
  EXPECT_EQ(payload["lesson_plan_name"], "欧姆定律");
  EXPECT_EQ(payload["lesson_plan_section_order"], 1);
  ASSERT_EQ(payload["lesson_plan_sections"].size(), 2u) << payload.dump();
  EXPECT_EQ(payload["lesson_plan_current_section"]["title"], "导入");
  const std::string terminal_play = payload["lesson_plan_sections"][1]["play_url"];
  // This address is taken from the terminal's payload, so it is tested apart from the teacher's;
  // only the bytes have to agree.
  played = Fetch(terminal_play);
  EXPECT_EQ(played.status, 200);
  EXPECT_EQ(played.body, video);
}

TEST_F(LessonPlansApi, ChangesAreForTheCreatorOrAnAdministrator) {
  const Classroom room = MakeClassroom({.seats = 0, .terminals = false, .status = ""});
  const int64_t id = Draft("他人的教案", {room.experiment})["id"];
  // The plan is still a draft, so its status would allow each of these writes. What stops them is
  // that other_ is a teacher but not the creator.
  const struct {
    const char* method;
    std::string path;
    json body;
  } writes[] = {
      {"PUT", Plan(id), {{"name", "改"}}},
      {"POST", Plan(id, "/publish"), json::object()},
      {"POST", Plan(id, "/sections/media/upload/init"), {{"file_name", "a.mp4"}}},
      {"DELETE", Plan(id), nullptr},
  };
  for (const auto& w : writes) {
    HttpResult r = w.method == std::string("DELETE") ? Delete(w.path, other_)
                                                     : Send(w.method, w.path, w.body, other_);
    EXPECT_EQ(r.status, 403) << w.method << " " << w.path;
    EXPECT_EQ(r.body, R"({"error":"permission denied"})") << w.method << " " << w.path;
  }
  // Reading the plan back unchanged shows that the refused rename, publication and deletion had no
  // effect.
  HttpResult r = Get(Plan(id), teacher_);
  EXPECT_EQ(r.Json()["name"], "他人的教案");
  EXPECT_EQ(r.Json()["status"], "draft");

  // Reading and copying stay open; the copy belongs to the copier, who may change it.
  EXPECT_EQ(Get(Plan(id), other_).status, 200);
  r = Post(Plan(id, "/copy"), json::object(), other_);
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t copy = r.Json()["id"];
  // The copy's name gets a suffix in full-width brackets meaning "copy".
  EXPECT_EQ(r.Json()["name"], "他人的教案（副本）");
  EXPECT_EQ(r.Json()["experiment_ids"], json::array({room.experiment}));
  EXPECT_EQ(Put(Plan(copy), {{"name", "我的"}}, other_).status, 200);
  r = Delete(Plan(copy), other_);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"deleted"})");

  // An administrator changes every plan.
  r = Post(Plan(id, "/publish"), json::object());
  // Sent without teacher headers, this goes out as the administrator, who did not create the plan
  // either.
  EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(LessonPlansApi, RefusalsAndLists) {
  const Classroom room = MakeClassroom({.seats = 0, .terminals = false, .status = ""});
  // This plan has to remain a draft without experiments for the rows that use it; its refused
  // publication leaves it so.
  const int64_t bare = Draft("无实验", json::array())["id"];
  // An empty name is reported just like an absent one, by the 'required' rule.
  const std::string required =
      "Key: 'name' Error:Field validation for 'name' failed on the 'required' tag";
  // The "no room" row runs on a plan that is still a draft, so its 400 shows that lab_id is
  // checked before the published status. An id that is no number answers 404 here, not 400 as in
  // the dimension catalogues.
  const struct {
    const char* what;
    const char* method;
    std::string path;
    json body;
    int status;
    std::string error;
  } cases[] = {
      {"no name", "POST", "/api/v1/lesson-plans", {{"name", ""}}, 400, required},
      {"name too long",
       "POST",
       "/api/v1/lesson-plans",
       {{"name", std::string(257, 'a')}},
       400,
       "Key: 'name' Error:Field validation for 'name' failed on the 'max' tag"},
      {"missing", "GET", Plan(999999), nullptr, 404, "not found"},
      {"not a number", "GET", "/api/v1/lesson-plans/abc", nullptr, 404, "not found"},
      {"update missing", "PUT", Plan(999999), {{"name", "x"}}, 404, "not found"},
      {"publish missing", "POST", Plan(999999, "/publish"), json::object(), 404, "not found"},
      {"copy missing", "POST", Plan(999999, "/copy"), json::object(), 404, "not found"},
      {"upload missing", "POST", Plan(999999, "/sections/media/upload/init"), json::object(), 404,
       "not found"},
      {"no experiment", "POST", Plan(bare, "/publish"), json::object(), 400,
       "experiment required to publish"},
      {"no room",
       "POST",
       Plan(bare, "/create-session"),
       {{"grade", "8"}},
       400,
       "Key: 'lab_id' Error:Field validation for 'lab_id' failed on the 'required' tag"},
      {"session of missing plan",
       "POST",
       Plan(999999, "/create-session"),
       {{"lab_id", room.lab}},
       404,
       "not found"},
  };
  for (const auto& c : cases) {
    // Adds the row's label to any failure inside this pass of the loop.
    SCOPED_TRACE(c.what);
    HttpResult r = Send(c.method, c.path, c.body, teacher_);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(Err(r), c.error);
  }
  // A published plan whose experiment is gone opens no lesson.
  const int64_t gone = Draft("实验已删", json::array({987654}))["id"];
  // Publishing needs an experiment id in the list but does not look it up, so 987654 passes here
  // and fails only when the lesson is created.
  ASSERT_EQ(Post(Plan(gone, "/publish"), json::object(), teacher_).status, 200);
  HttpResult r = Post(Plan(gone, "/create-session"), {{"lab_id", room.lab}}, teacher_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "create session failed");

  // Sections are stored as written, keys in the client's order.
  r = SendRaw("POST", "/api/v1/lesson-plans",
              R"({"name":"序","sections_json":[{"type":"a","order":1,"title":"t"}]})",
              "application/json", teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  // Compared as raw text, and sent as raw text above, because the json type would sort the keys to
  // order, title, type and hide a change of order.
  EXPECT_NE(r.body.find(R"("sections_json":[{"type":"a","order":1,"title":"t"}])"),
            std::string::npos)
      << r.body;

  // Lists: the plain records, paged only when asked.
  Draft("Alpha Plan", json::array());
  r = Get("/api/v1/lesson-plans?q=ALPHA", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json page = r.Json();
  // The search ignores case: ALPHA finds "Alpha Plan".
  ASSERT_EQ(page["items"].size(), 1u);
  EXPECT_EQ(page["items"][0]["name"], "Alpha Plan");
  EXPECT_FALSE(page["items"][0].contains("sections_resolved"));
  EXPECT_EQ(page["page"], 1);
  // Without paging parameters the page size reported is the number of items returned, here 1.
  EXPECT_EQ(page["page_size"], 1);
  // A page that is no number still asks for paging: it becomes page 1 with the default size of 20.
  r = Get("/api/v1/lesson-plans?page=x", teacher_);
  EXPECT_EQ(r.Json()["page"], 1);
  EXPECT_EQ(r.Json()["page_size"], 20);
  r = Get("/api/v1/lesson-plans?page=x&page_size=y", teacher_);  // both 0: not paged
  EXPECT_EQ(r.Json()["page"], 1);
  // Compared with the list itself rather than a fixed number, since plans from earlier tests may
  // be in it.
  EXPECT_EQ(r.Json()["page_size"], r.Json()["items"].size());
  EXPECT_EQ(r.Json()["total"], r.Json()["items"].size());
  r = Get("/api/v1/lesson-plans?page=2&page_size=1&q=plan", teacher_);
  EXPECT_EQ(r.Json()["items"].size(), 0u);  // "Alpha Plan" alone matches
  // Page 2 with size 1 skips the only match, yet total still counts every match, not those on the
  // page.
  EXPECT_EQ(r.Json()["total"], 1);
  EXPECT_EQ(r.Json()["page"], 2);
  r = Get("/api/v1/lesson-plans?is_sample=true", teacher_);
  // An empty result is written as an empty array, and page_size is then 20 rather than 0.
  EXPECT_EQ(r.body, R"({"items":[],"total":0,"page":1,"page_size":20})");
}

}  // namespace
}  // namespace orvella::testing
