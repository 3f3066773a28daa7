// Experiment media over HTTP against the real object store: an upload started, sent straight to
// the store through its presigned URL, completed, and read back through the signed download URLs
// of the experiment reply, the demonstration video library and the student portal; detaching,
// clones with their own copies, and the exact refusals of the media endpoints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// Walks media through its whole life: an experiment is created, init hands out a slot (key,
// content type, presigned URL), the bytes go to the store by a plain PUT, and complete turns the
// slot into a reference in the experiment's "media_json". The fixture's helpers carry that path,
// and the tests then fetch the signed URLs and compare the bytes, so a reference to a missing or
// wrong object fails. Order matters: the object must be visible in the store before complete, and
// edits need a draft. The server and the store client are shared by the suite, while each test
// creates its own experiments.
constexpr char kMediaBucket[] = "videos";

class ExperimentMediaApi : public ServerSuite {
 protected:
  // Hides the base class's function of the same name, so it has to start the server itself. It
  // runs once, before the first test of the suite, and the bucket must exist before the first
  // upload.
  static void SetUpTestSuite() {
    StartServer();
    s3::Config cfg = TestS3Config();
    s3_ = new s3::Client(cfg);
    // The media bucket has a fixed name; suites running side by side may both create it.
    ASSERT_TRUE(EnsureBucket(*s3_, kMediaBucket));
  }
  static void TearDownTestSuite() {
    // The suite owns the client through a raw static pointer, so it is deleted by hand. The base
    // teardown is hidden by this function and runs only because of the explicit call at the end.
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  // Takes the body by value so that a default name can be filled in. Make({}) passes a null json:
  // contains() answers false for it, and the assignment by key turns it into an object.
  static int64_t Make(json body = json::object()) {
    if (!body.contains("name")) body["name"] = "单摆";
    HttpResult r = Post("/api/v1/experiments", body);
    EXPECT_EQ(r.status, 201) << r.body;
    // EXPECT lets the test go on after a refused create, so 0 is returned instead of reading an id
    // out of an error reply.
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }

  // Waits until the store shows the object (the local test server answers a PUT before its file
  // is fully on disk).
  static void AwaitObject(const std::string& key) {
    // At most 100 tries with 20 ms between them, about two seconds of waiting. Running out is not
    // reported here: the function just returns, and the caller's next request meets the missing
    // object.
    for (int i = 0; i < 100; ++i) {
      try {
        s3_->StatObject(kMediaBucket, key);
        return;
      } catch (const s3::Error&) {
        // Any store error counts as "not there yet", so a store that is down also uses up all the
        // tries.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // Adds no headers of its own: the signature inside the URL has to be enough to read the object.
  static httpclient::Response Fetch(const std::string& url) {
    httpclient::Request get;
    get.url = url;
    return httpclient::Do(get);
  }

  // Starts an upload, sends `data` to the presigned URL and completes it; the completion's reply.
  static HttpResult Upload(int64_t id, const json& init, const std::string& data,
                           json complete = json::object()) {
    HttpResult r = Post(ItemPath("experiments", id, "/media/upload/init"), init);
    // EXPECT and not ASSERT, because ASSERT_* can only be used in functions that return void.
    EXPECT_EQ(r.status, 200) << r.body;
    const json slot = r.Json();
    httpclient::Request put;
    put.method = "PUT";
    put.url = slot["upload_url"];
    // The type must be the one init answered, not the one the caller had in mind: it is part of
    // the signature, and the store refuses another type with 403.
    put.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
    put.body = data;
    EXPECT_EQ(httpclient::Do(put).status, 200);
    AwaitObject(slot["object_key"]);
    // The slot's id and key and the init fields are written over whatever the caller put in
    // `complete`. A "content_type" given to init is not carried over; a caller who wants it in the
    // completion passes it in `complete`.
    complete["upload_id"] = slot["upload_id"];
    complete["object_key"] = slot["object_key"];
    complete["asset_type"] = init["asset_type"];
    // Copied only when present: `init` is const, and reading a missing key of a const json by
    // operator[] is undefined.
    if (init.contains("step_index")) complete["step_index"] = init["step_index"];
    if (init.contains("file_name")) complete["file_name"] = init["file_name"];
    return Post(ItemPath("experiments", id, "/media/upload/complete"), complete);
  }

  // Static because SetUpTestSuite, which fills it, has no fixture object to work on. It is valid
  // only between the suite's setup and its teardown.
  static inline s3::Client* s3_ = nullptr;
};

TEST_F(ExperimentMediaApi, UploadThroughThePresignedURLAndReadBackSigned) {
  const int64_t id =
      Make({{"steps_json", {{{"order", 1}, {"title", "a"}}, {{"order", 2}, {"title", "b"}}}}});
  // This slot is only inspected, never filled or completed, so it leaves nothing in "media_json"
  // for the checks further down.
  HttpResult r = Post(ItemPath("experiments", id, "/media/upload/init"),
                      {{"asset_type", "info_image"}, {"file_name", "封面.PNG"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json slot = r.Json();
  EXPECT_EQ(slot["bucket"], "videos");
  const std::string key = slot["object_key"];
  // The key is built from the experiment id, the asset's folder and the upload id. Of the client's
  // file name just the extension survives, with its case: "封面.PNG" gives ".PNG".
  EXPECT_EQ(key, "experiments/" + std::to_string(id) + "/info/" +
                     slot["upload_id"].get<std::string>() + ".PNG");
  EXPECT_TRUE(slot["expires_at"].is_string());
  // Nothing declared: signed for the extension's type, which the client is told.
  EXPECT_EQ(slot["content_type"], "image/png");

  r = Upload(id,
             {{"asset_type", "info_image"}, {"content_type", "image/png"}, {"file_name", "a.png"}},
             "info picture");
  ASSERT_EQ(r.status, 200) << r.body;
  json e = r.Json();
  EXPECT_EQ(e["media_json"]["info_image"]["size_bytes"], 12);  // the stored object's size
  EXPECT_EQ(e["media_json"]["info_image"]["file_name"], "a.png");
  // Kept until the end of the test, where it shows that the object outlives its reference.
  const std::string info_url = e["media_urls"]["info_image"]["url"];
  httpclient::Response got = Fetch(info_url);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "info picture");

  // "step_index" counts from 0 and is not the step's "order": index 1 is step "b" with order 2, so
  // the first resolved step must stay without an image.
  r = Upload(id, {{"asset_type", "step_image"}, {"step_index", 1}, {"file_name", "s.jpg"}},
             "step picture");
  ASSERT_EQ(r.status, 200) << r.body;
  e = r.Json();
  EXPECT_FALSE(e["steps_resolved"][0].contains("image_url"));
  EXPECT_EQ(Fetch(e["steps_resolved"][1]["image_url"]).body, "step picture");

  r = Upload(id, {{"asset_type", "demo_video"}, {"file_name", "demo.mp4"}}, "video bytes",
             {{"demo_title", "  演示一 "}, {"content_type", "video/mp4"}});
  ASSERT_EQ(r.status, 200) << r.body;
  e = r.Json();
  EXPECT_EQ(e["has_video"], true);
  ASSERT_EQ(e["media_urls"]["demo_videos"].size(), 1u);
  // The title was sent as "  演示一 " and comes back without the surrounding spaces.
  EXPECT_EQ(e["media_urls"]["demo_videos"][0]["title"], "演示一");
  const std::string video_id = e["media_urls"]["demo_videos"][0]["id"];
  EXPECT_EQ(Fetch(e["media_urls"]["demo_videos"][0]["url"]).body, "video bytes");

  // GET answers the same resolved forms.
  e = Get(ItemPath("experiments", id)).Json();
  EXPECT_EQ(Fetch(e["media_urls"]["info_image"]["url"]).body, "info picture");

  // The library lists enabled experiments' videos.
  EXPECT_EQ(Get("/api/v1/experiment-videos").Json()["total"], 0);
  ASSERT_EQ(Post(ItemPath("experiments", id, "/enable"), json::object()).status, 200);
  r = Get("/api/v1/experiment-videos", teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  json lib = r.Json();
  EXPECT_EQ(lib["total"], 1);
  EXPECT_EQ(lib["page"], 1);
  // Without paging parameters the page size reported is the number of videos found, here 1, and
  // not a default.
  EXPECT_EQ(lib["page_size"], 1);
  EXPECT_EQ(lib["items"][0]["video_id"], video_id);
  EXPECT_EQ(lib["items"][0]["video_title"], "演示一");
  EXPECT_EQ(lib["items"][0]["file_name"], "demo.mp4");
  EXPECT_EQ(Fetch(lib["items"][0]["play_url"]).body, "video bytes");
  // An enabled experiment refuses changes to its media with 409, so it goes back to draft before
  // the detaching starts.
  ASSERT_EQ(Post(ItemPath("experiments", id, "/revert-draft"), json::object()).status, 200);

  // Detach: the reference goes, the object stays.
  r = Send("DELETE", ItemPath("experiments", id, "/media"),
           {{"asset_type", "step_image"}, {"step_index", 1}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_FALSE(r.Json()["steps_json"][1].contains("image"));
  // An unknown video id removes nothing, so the list still has its one entry.
  r = Send("DELETE", ItemPath("experiments", id, "/media"),
           {{"asset_type", "demo_video"}, {"demo_video_id", "nope"}});
  EXPECT_EQ(r.Json()["media_json"]["demo_videos"].size(), 1u);
  r = Send("DELETE", ItemPath("experiments", id, "/media"),
           {{"asset_type", "demo_video"}, {"demo_video_id", video_id}});
  // Removing the last video drops the "demo_videos" key itself instead of leaving an empty list.
  // That is why "media_json" can equal an empty object once the info image is gone too.
  EXPECT_FALSE(r.Json()["media_json"].contains("demo_videos"));
  r = Send("DELETE", ItemPath("experiments", id, "/media"), {{"asset_type", "info_image"}});
  EXPECT_EQ(r.Json()["media_json"], json::object());
  EXPECT_EQ(r.Json()["media_urls"], json::object());
  EXPECT_EQ(Fetch(info_url).body, "info picture");
}

TEST_F(ExperimentMediaApi, RecordsTheStoredSizeAndTypeNotTheDeclaredOnes) {
  const int64_t id = Make({});
  HttpResult r =
      Post(ItemPath("experiments", id, "/media/upload/init"),
           {{"asset_type", "info_image"}, {"content_type", "image/png"}, {"file_name", "a.png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  // "%3B" is an encoded semicolon, so the signed headers are content-type and host. The "&" closes
  // the list, so one more signed header would fail the check.
  EXPECT_NE(slot["upload_url"].get<std::string>().find("X-Amz-SignedHeaders=content-type%3Bhost&"),
            std::string::npos);
  const std::string page = "<script>alert(1)</script>";  // 25 bytes
  httpclient::Request put;
  put.method = "PUT";
  put.url = slot["upload_url"];
  put.body = page;
  // Init signed the URL for image/png. The signature covers the header's value, so text/html no
  // longer matches it.
  put.headers = {{"Content-Type", "text/html"}};
  // The store takes the PUT only with the signed type...
  ASSERT_EQ(httpclient::Do(put).status, 403);
  // ...so a store that was tricked all the same stands in for the page.
  s3::PutOptions as_page;
  as_page.content_type = "text/html";
  // Writes with the test's own store credentials, past the presigned URL, but under the slot's
  // key, so that complete finds an object there.
  s3_->PutObject("videos", slot["object_key"], page, as_page);
  AwaitObject(slot["object_key"]);
  r = Post(ItemPath("experiments", id, "/media/upload/complete"),
           {{"upload_id", slot["upload_id"]},
            {"object_key", slot["object_key"]},
            {"asset_type", "info_image"},
            {"content_type", "image/png"},
            {"size_bytes", 999999},
            {"file_name", "a.png"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json info = r.Json()["media_json"]["info_image"];
  // The completion claimed 999999 bytes and image/png. The recorded 25 and text/html can only come
  // from asking the store about the object.
  EXPECT_EQ(info["size_bytes"], 25);
  EXPECT_EQ(info["content_type"], "text/html");
}

TEST_F(ExperimentMediaApi, RefusalsAnswerTheirExactTexts) {
  const int64_t id = Make();
  const int64_t other = Make();
  // `own` lies in the right folder but is never uploaded; `theirs` lies in the folder of another
  // experiment. Together they separate the storage refusal from the ownership refusal.
  const std::string own = "experiments/" + std::to_string(id) + "/info/none.png";
  const std::string theirs = "experiments/" + std::to_string(other) + "/info/x.png";
  struct Case {
    const char* name;
    std::string method, path, body;
    int status;
    // An empty `want` means that only the status is checked.
    std::string want;
  };
  // The rows run against a draft. The object behind `theirs` does not exist either, yet the answer
  // is about the key, so the folder check wins over the storage lookup. An unknown id and one that
  // is not a number get the same 404.
  const Case cases[] = {
      {"init without asset_type", "POST", ItemPath("experiments", id, "/media/upload/init"),
       R"({})", 400,
       "Key: 'asset_type' Error:Field validation for 'asset_type' failed on the 'required' tag"},
      {"init unknown type", "POST", ItemPath("experiments", id, "/media/upload/init"),
       R"({"asset_type":"poster"})", 400, "invalid asset_type"},
      {"init step image without index", "POST", ItemPath("experiments", id, "/media/upload/init"),
       R"({"asset_type":"step_image"})", 400, "step_index required"},
      {"init unknown experiment", "POST", ItemPath("experiments", id + 1000, "/media/upload/init"),
       R"({"asset_type":"info_image"})", 404, "not found"},
      {"init id not a number", "POST", "/api/v1/experiments/x/media/upload/init",
       R"({"asset_type":"info_image"})", 404, "not found"},
      {"complete never uploaded", "POST", ItemPath("experiments", id, "/media/upload/complete"),
       R"({"upload_id":"u","asset_type":"info_image","object_key":")" + own + R"("})", 400, ""},
      {"complete another experiment's key", "POST",
       ItemPath("experiments", id, "/media/upload/complete"),
       R"({"upload_id":"u","asset_type":"info_image","object_key":")" + theirs + R"("})", 400,
       "invalid object key for experiment"},
      {"complete without object_key", "POST", ItemPath("experiments", id, "/media/upload/complete"),
       R"({"upload_id":"u","asset_type":"info_image"})", 400,
       "Key: 'object_key' Error:Field validation for 'object_key' failed on the 'required' tag"},
      {"detach without demo id", "DELETE", ItemPath("experiments", id, "/media"),
       R"({"asset_type":"demo_video"})", 400, "demo_video_id required"},
      {"detach step out of range", "DELETE", ItemPath("experiments", id, "/media"),
       R"({"asset_type":"step_image","step_index":0})", 400, "invalid step_index"},
      {"detach unknown type", "DELETE", ItemPath("experiments", id, "/media"),
       R"({"asset_type":"poster"})", 400, "invalid asset_type"},
      {"detach not JSON", "DELETE", ItemPath("experiments", id, "/media"), "{", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent as raw text because one body, "{", is not valid JSON and could not be passed as a json
    // value.
    HttpResult r = SendRaw(c.method, c.path, c.body, "application/json");
    EXPECT_EQ(r.status, c.status) << r.body;
    if (!c.want.empty()) {
      EXPECT_EQ(Err(r), c.want);
    }
  }
  HttpResult r = Post(ItemPath("experiments", id, "/media/upload/complete"),
                      {{"upload_id", "u"}, {"asset_type", "info_image"}, {"object_key", own}});
  // Only the start is compared, since the text goes on after the colon with a detail this test
  // does not fix.
  EXPECT_TRUE(Err(r).starts_with("object not found in storage: ")) << r.body;

  // The staff endpoints never pass the enabled-demo exception.
  ASSERT_EQ(Post(ItemPath("experiments", id, "/enable"), json::object()).status, 200);
  r = Post(ItemPath("experiments", id, "/media/upload/init"), {{"asset_type", "demo_video"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "experiment is enabled or disabled, cannot edit");
}

TEST_F(ExperimentMediaApi, VideoLibraryTitlesAndPaging) {
  const int64_t id = Make();
  // Three videos stored by hand: a titled one, one named by its file only, one with neither.
  const std::string p = "experiments/" + std::to_string(id) + "/demo-videos/";
  // Status and media are set in one statement, past the API, which gives entries that the upload
  // path is not used for here, such as one with an empty key. No object is uploaded for them.
  Db().Exec(
      "UPDATE experiments SET status = 'enabled', media_json = $2::jsonb WHERE id = $1", id,
      json({{"demo_videos",
             {{{"id", "a"}, {"title", " 标题 "}, {"bucket", "videos"}, {"object_key", p + "a.mp4"}},
              {{"id", "b"},
               {"bucket", "videos"},
               {"object_key", p + "b.mp4"},
               {"file_name", " b.mp4 "}},
              {{"id", "c"}, {"bucket", "videos"}, {"object_key", ""}}}}})
          .dump());
  HttpResult r = Get("/api/v1/experiment-videos");
  ASSERT_EQ(r.status, 200) << r.body;
  json items = r.Json()["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["video_title"], "标题");
  // Without a title the file name takes its place, trimmed, while "file_name" itself is answered
  // untouched with its spaces. With neither, a fixed placeholder title is used.
  EXPECT_EQ(items[1]["video_title"], "b.mp4");
  EXPECT_EQ(items[1]["file_name"], " b.mp4 ");
  EXPECT_EQ(items[2]["video_title"], "未命名视频");
  // An empty object key gives no URL. The other entries get one although their objects were never
  // stored, so a "play_url" does not prove that the file exists.
  EXPECT_FALSE(items[2].contains("play_url"));
  EXPECT_FALSE(items[2].contains("file_name"));
  EXPECT_TRUE(items[0].contains("play_url"));

  struct Case {
    std::string query;
    size_t items;
    int page, page_size;
  };
  // With three videos, page 2 of size 2 holds 3 - 2 = 1. A size of 500 is cut to 200, which leaves
  // page 3 empty. An unreadable page becomes 1 with the default size 20, and an unreadable
  // semester is ignored, so the size is again the count, 3. The empty draft result reports 20, not
  // 0.
  const Case cases[] = {
      {"page_size=2", 2, 1, 2},
      {"page=2&page_size=2", 1, 2, 2},
      {"page=3&page_size=500", 0, 3, 200},
      {"page=x", 3, 1, 20},
      {"status=draft", 0, 1, 20},
      {"semester_id=x", 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    r = Get("/api/v1/experiment-videos?" + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Json()["items"].size(), c.items);
    EXPECT_EQ(r.Json()["page"], c.page);
    EXPECT_EQ(r.Json()["page_size"], c.page_size);
  }
}

TEST_F(ExperimentMediaApi, ACloneOwnsCopiesOfItsMedia) {
  const int64_t id = Make();
  HttpResult r = Upload(id, {{"asset_type", "answer_card"}, {"file_name", "card.png"}}, "card");
  ASSERT_EQ(r.status, 200) << r.body;
  // The asset type "answer_card" is stored under the key "answer_card_image", in the folder
  // "answer-card".
  const std::string source_key = r.Json()["media_json"]["answer_card_image"]["object_key"];

  r = Post(ItemPath("experiments", id, "/clone"), json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  const int64_t copy = r.Json()["id"];
  const std::string copy_key = r.Json()["media_json"]["answer_card_image"]["object_key"];
  EXPECT_TRUE(copy_key.starts_with("experiments/" + std::to_string(copy) + "/answer-card/"))
      << copy_key;
  // Read again through GET and then fetched, so the test fails if the clone carries a new key
  // without a copied object behind it.
  json e = Get(ItemPath("experiments", copy)).Json();
  EXPECT_EQ(Fetch(e["media_urls"]["answer_card_image"]["url"]).body, "card");
  // Detaching from the copy leaves the source's reference and object alone.
  ASSERT_EQ(Send("DELETE", ItemPath("experiments", copy, "/media"), {{"asset_type", "answer_card"}})
                .status,
            200);
  EXPECT_EQ(
      Get(ItemPath("experiments", id)).Json()["media_json"]["answer_card_image"]["object_key"],
      source_key);
  // Asks the store directly, so the result does not depend on what the server says about the
  // source.
  EXPECT_EQ(s3_->GetObject(kMediaBucket, source_key), "card");
}

// The student portal's experiment detail carries the experiment's media as signed URLs.
TEST_F(ExperimentMediaApi, StudentPortalDetailMedia) {
  const int64_t id = Make({{"steps_json", {{{"order", 1}, {"title", "a"}}}}});
  ASSERT_EQ(
      Upload(id, {{"asset_type", "info_image"}, {"file_name", "i.png"}}, "portal picture").status,
      200);
  // Runs a statement with RETURNING id and gives the first column back, so each row can use its
  // parent's id: college, major, class, student. `.template` is needed because the type depends on
  // the lambda's arguments.
  auto one = [](const std::string& sql, auto... args) {
    return Db().QueryRow(sql, args...)[0].template as<int64_t>();
  };
  const int64_t me =
      one("INSERT INTO student_identities (id_card_no, id_card_no_norm, name)"
          " VALUES ('110105200001010011', '110105200001010011', '王五') RETURNING id");
  const int64_t college = one("INSERT INTO colleges (name) VALUES ('高中部') RETURNING id");
  const int64_t major =
      one("INSERT INTO majors (college_id, name) VALUES ($1, '高一') RETURNING id", college);
  const int64_t cls =
      one("INSERT INTO org_classes (major_id, name, grade) VALUES ($1, '1班', '高一') RETURNING id",
          major);
  // Ties the identity that logs in to the class; the assignment below ties the class to the
  // experiment.
  Db().Exec(
      "INSERT INTO org_students (org_class_id, student_no, name, student_identity_id)"
      " VALUES ($1, 'S9', '王五', $2)",
      cls, me);
  Db().Exec(
      "INSERT INTO class_experiment_assignments (org_class_id, experiment_id) VALUES ($1, $2)", cls,
      id);
  json login = Srv()
                   .PostJSON("/api/v1/student-auth/login",
                             {{"id_card_no", "110105200001010011"}, {"name", "王五"}})
                   .Json();
  // A refused login gives an empty token here instead of an exception, and the failure then shows
  // in the status check of the detail request.
  const httpclient::Headers student = TestServer::Bearer(login.value("token", ""));

  HttpResult r = Get("/api/v1/student/me/experiments/" + std::to_string(id), student);
  ASSERT_EQ(r.status, 200) << r.body;
  json d = r.Json();
  EXPECT_EQ(Fetch(d["media_urls"]["info_image"]["url"]).body, "portal picture");
  ASSERT_EQ(d["steps_resolved"].size(), 1u);
  EXPECT_EQ(d["steps_resolved"][0]["title"], "a");

  // Without steps, "steps_resolved" is null.
  ASSERT_EQ(Put(ItemPath("experiments", id), {{"name", "单摆"}}).status, 200);
  d = Get("/api/v1/student/me/experiments/" + std::to_string(id), student).Json();
  EXPECT_EQ(d["steps_resolved"], nullptr);
  EXPECT_TRUE(d["media_urls"].contains("info_image"));
}

}  // namespace
}  // namespace orvella::testing
