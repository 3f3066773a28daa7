// Every upload slot of the server, over HTTP and through the test stack's object store, which
// checks signatures as a real store does: each slot tells its client the Content-Type it was
// signed for ("content_type": the declared type when the upload takes it, else the type of the
// file's extension), the store takes the PUT with exactly that type and refuses another, and a
// file of a kind the upload does not take gets no slot. Download links of other kinds are signed
// as attachments.
#include <gtest/gtest.h>

#include <algorithm>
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

// Checks upload and play-link routes with two tables of cases over one shared server.
// SetUpTestSuite creates the records the routes need, Routes() turns their ids into paths, callers
// and base bodies, and the first table refers to those entries by name. A row there goes from the
// slot request through two PUTs to the type the store has kept. The second test skips the slots,
// puts HTML objects into the store itself and follows the links the server signs for them.
constexpr char kPptx[] =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation";

class UploadSlotTypes : public ServerSuite {
 protected:
  // The order matters: the server comes first, then the buckets, then records made through its
  // API. An ASSERT leaves only this function, so after a failure the remaining ids stay 0.
  static void SetUpTestSuite() {
    StartServer();
    // A client of the test's own, which reaches the store without the server. The suite owns it
    // through the raw pointer until TearDownTestSuite.
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    ASSERT_TRUE(EnsureBucket(*s3_, "updates"));
    room_ = MakeClassroom({.name = "上传室", .seat_nos = {"01"}, .prefix = "slot"});
    HttpResult r = Post("/api/v1/experiments", {{"name", "单摆"}});
    ASSERT_EQ(r.status, 201) << r.body;
    experiment_ = r.Json()["id"];
    // Inserted straight into the table, with the id coming back from the same statement, so there
    // is no HTTP status to check here.
    bank_ = Db().QueryRow(
                    "INSERT INTO question_banks (name, status) VALUES ('卷', 'disabled')"
                    " RETURNING id")[0]
                .as<int64_t>();
    r = Post("/api/v1/question-pool", {{"title", "透镜成像"}});
    ASSERT_EQ(r.status, 201) << r.body;
    pool_item_ = r.Json()["id"];
    r = Post("/api/v1/exam-tasks", {{"name", "实验考试"}});
    ASSERT_EQ(r.status, 201) << r.body;
    task_ = r.Json()["id"];
    // Created as teacher_, the same caller Routes() uses for the lesson plan and, below, for the
    // courseware.
    r = Post("/api/v1/lesson-plans",
             {{"name", "教案"}, {"subject", "physics"}, {"experiment_ids", json::array()}},
             teacher_);
    ASSERT_EQ(r.status, 201) << r.body;
    plan_ = r.Json()["id"];
    r = Post("/api/v1/science/my-coursewares", {{"title", "影子"}}, teacher_);
    // This route answers 200 for a new record, where the ones above answer 201.
    ASSERT_EQ(r.status, 200) << r.body;
    courseware_ = r.Json()["id"];
  }
  // The client is deleted before the base class takes its part down.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }

  struct Route {
    // The key by which a case finds its route. It must be unique, since the search takes the first
    // match.
    std::string name;
    std::string path;
    httpclient::Headers as;
    json base;            // keys every start of the route carries
    // Empty for "file dispatch" and "update release": they take any file, so no case expects a
    // refusal from them.
    std::string refusal;  // the route's text for a file it does not take
  };
  // Built on call and not as a constant, because the ids and the room are known only once
  // SetUpTestSuite has run.
  static std::vector<Route> Routes() {
    // The terminal recording route gets a teacher's name and password in the body, besides the
    // terminal's own headers.
    const json gate = {{"teacher_username", "suite_teacher"},
                       {"teacher_password", kSeedPassword},
                       {"experiment_id", experiment_}};
    const std::string unsupported = "unsupported content type";
    return {
        {"experiment",
         ItemPath("experiments", experiment_, "/media/upload/init"),
         admin_,
         {{"asset_type", "info_image"}},
         unsupported},
        {"terminal recording", "/api/v1/device/experiment-recordings/media/init",
         TerminalHeaders(room_.devices[0]), gate, unsupported},
        {"terminal upload",
         "/api/v1/device/upload/init",
         TerminalHeaders(room_.devices[0]),
         {{"file_role", "video_main"}},
         unsupported},
        {"teaching asset", LessonPath(room_.session, "/teaching-assets/upload/init"), teacher_,
         json::object(), unsupported},
        {"file dispatch", LessonPath(room_.session, "/file-dispatch/upload/init"), teacher_,
         json::object(), ""},
        {"question bank", ItemPath("question-banks", bank_, "/media/upload/init"), teacher_,
         json::object(), unsupported},
        {"question pool", ItemPath("question-pool", pool_item_, "/media/upload/init"), teacher_,
         json::object(), unsupported},
        {"candidate photo", ItemPath("exam-tasks", task_, "/candidates/photo/upload/init"), admin_,
         json::object(), unsupported},
        {"lesson plan", ItemPath("lesson-plans", plan_, "/sections/media/upload/init"), teacher_,
         json::object(), unsupported},
        {"courseware", ItemPath("science/my-coursewares", courseware_, "/media/upload/init"),
         teacher_, json::object(), unsupported},
        {"note image", "/api/v1/org/learning/note-media/upload/init", teacher_, json::object(),
         "only image uploads allowed"},
        {"update release",
         "/api/v1/ota/upload/init",
         admin_,
         {{"component", "slot-terminal"}, {"version", "1.0.0"}},
         ""},
    };
  }
  // Sends the type as the only header set here and leaves the status to the caller, who expects a
  // 403 as well as a 200.
  static httpclient::Response PutTo(const std::string& url, const std::string& content_type) {
    httpclient::Request put;
    put.method = "PUT";
    put.url = url;
    put.headers = {{"Content-Type", content_type}};
    put.body = "bytes of the file";
    return httpclient::Do(put);
  }
  // Adds no credentials: the signed link alone has to be enough.
  static httpclient::Response Fetch(const std::string& url) {
    httpclient::Request get;
    get.url = url;
    return httpclient::Do(get);
  }

  static inline s3::Client* s3_ = nullptr;
  static inline Classroom room_;
  // Ids of the records made in SetUpTestSuite, used in the paths of Routes(); courseware_ is also
  // part of the object keys in the second test.
  static inline int64_t experiment_ = 0, bank_ = 0, pool_item_ = 0, task_ = 0, plan_ = 0,
                        courseware_ = 0;
};

// Rows with a wanted type go the whole way to the stored object; rows with an empty one end at the
// 400 and its text.
TEST_F(UploadSlotTypes, EverySlotTellsTheTypeItIsSignedFor) {
  struct Case {
    std::string route;
    json body;
    std::string want;  // the signed type; empty: refused with the route's text
  };
  // A declared type the route takes beats the extension: voice.webm declared as audio/webm stays
  // audio/webm, and a.png declared as image/jpeg stays image/jpeg. One it does not take gives way:
  // v.webm sent as application/octet-stream becomes video/webm. When neither fits, most routes
  // refuse, while the two that take any file fall back to application/octet-stream, as for u.zip.
  // A note image with an empty body is signed as image/jpeg.
  const std::vector<Case> cases = {
      // Nothing declared: the extension's type.
      {"experiment", {{"file_name", "封面.PNG"}}, "image/png"},
      {"experiment", {{"content_type", "image/jpeg"}, {"file_name", "a.png"}}, "image/jpeg"},
      {"experiment",
       {{"content_type", "application/octet-stream"}, {"file_name", "v.webm"}},
       "video/webm"},
      {"experiment", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"terminal recording", {{"file_name", "demo.MP4"}}, "video/mp4"},
      {"terminal recording", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"terminal upload", {{"content_type", "video/mp4"}}, "video/mp4"},
      {"terminal upload", {{"file_role", "answer_card"}, {"file_name", "card.JPG"}}, "image/jpeg"},
      {"terminal upload", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"teaching asset",
       {{"content_type", "application/octet-stream"}, {"file_name", "s.pptx"}},
       kPptx},
      {"teaching asset",
       {{"content_type", "audio/webm"}, {"file_name", "voice.webm"}},
       "audio/webm"},
      {"teaching asset", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      // Any file may be dispatched; one of no media kind is signed as a plain download.
      {"file dispatch", {{"content_type", "image/png"}, {"file_name", "photo"}}, "image/png"},
      {"file dispatch", {{"content_type", "x"}, {"file_name", "lab.pdf"}}, "application/pdf"},
      {"file dispatch",
       {{"content_type", "text/html"}, {"file_name", "page.html"}},
       "application/octet-stream"},
      // The declared type in its usual form, whatever its letter case.
      {"question bank", {{"content_type", "Image/PNG"}, {"file_name", "p"}}, "image/png"},
      {"question bank", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"question pool", {{"content_type", "image/webp"}}, "image/webp"},
      {"candidate photo", {{"content_type", "IMAGE/JPEG"}, {"file_name", "me.jpg"}}, "image/jpeg"},
      {"candidate photo", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"lesson plan", {{"file_name", "clip.MOV"}}, "video/quicktime"},
      {"lesson plan", {{"content_type", "image/png"}, {"file_name", "a.png"}}, ""},
      {"courseware", {{"file_name", "a.gif"}}, "image/gif"},
      {"courseware", {{"content_type", "text/html"}, {"file_name", "page.html"}}, ""},
      {"note image", {{"content_type", "Image/PNG"}, {"file_name", "n.png"}}, "image/png"},
      {"note image", json::object(), "image/jpeg"},
      {"note image", {{"content_type", "image/svg+xml"}, {"file_name", "x.svg"}}, ""},
      // Any file may be a release, signed as the file dispatch signs it.
      {"update release", {{"file_name", "setup.exe"}}, "application/octet-stream"},
      {"update release",
       {{"content_type", "application/zip"}, {"file_name", "u.zip"}},
       "application/octet-stream"},
      {"update release", {{"content_type", "x"}, {"file_name", "notes.pdf"}}, "application/pdf"},
  };
  const std::vector<Route> routes = Routes();
  for (const Case& c : cases) {
    // Adds the row to every failure message below, as the checks are shared by all rows.
    SCOPED_TRACE(c.route + " " + c.body.dump());
    const auto route = std::find_if(routes.begin(), routes.end(),
                                    [&](const Route& r) { return r.name == c.route; });
    // A name missing from Routes() stops the test here, before the end iterator would be
    // dereferenced.
    ASSERT_NE(route, routes.end());
    json body = route->base;
    // Keys of the row replace those of the base: the answer_card row overrides the file_role
    // video_main, while the row with only a content_type keeps it. The merge is done on a copy, so
    // the next row starts from the base again.
    body.update(c.body);
    HttpResult r = Post(route->path, body, route->as);
    // A refused file has no address to upload to, so the row is finished after these two checks.
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 400) << r.body;
      EXPECT_EQ(Err(r), route->refusal);
      continue;
    }
    ASSERT_EQ(r.status, 200) << r.body;
    const json slot = r.Json();
    // A missing "content_type" reads as empty and so counts as a mismatch, since c.want is not
    // empty here. The row is then given up without ending the test, unlike a failed ASSERT, which
    // also drops the rows after it.
    if (slot.value("content_type", "") != c.want) {
      ADD_FAILURE() << "told " << slot.value("content_type", "(nothing)") << ": " << r.body;
      continue;
    }
    // The store takes the file with the type it was told, and with no other.
    const std::string url = slot["upload_url"];
    // The type is part of the signature, so another one gives 403. The wrong type must differ from
    // the wanted one, hence the switch to image/png should a row ever want text/html. This PUT
    // goes first, which also shows that a refused attempt does not use up the address.
    EXPECT_EQ(PutTo(url, c.want == "text/html" ? "image/png" : "text/html").status, 403);
    httpclient::Response put = PutTo(url, c.want);
    EXPECT_EQ(put.status, 200) << put.body;
    if (put.status == 200) {
      // Reads back the type the store keeps with the object, which exists only after a successful
      // PUT. Bucket and key come from the slot, as the routes do not all use the same bucket.
      EXPECT_EQ(s3_->StatObject(slot["bucket"], slot["object_key"]).content_type, c.want);
    }
  }
}

// Checks each link twice: by the parameter signed into its address, and by the header the store
// really sends when the link is followed.
TEST_F(UploadSlotTypes, DownloadLinksOfOtherKindsAreAttachments) {
  struct Case {
    std::string path;  // the play-link route, with "object_key=" to follow
    std::string key;
    bool attachment;
  };
  // The keys carry the id of their owner: with teacher id 7 the first note is
  // "learning/notes/7/n.png".
  const std::string note = "learning/notes/" + std::to_string(teacher_id_) + "/";
  const std::string science = "science/coursewares/" + std::to_string(courseware_) + "/";
  // The extension in the key decides: .png and .mp4 open in place, while .html and a name without
  // an extension become attachments.
  const std::vector<Case> cases = {
      {"/api/v1/org/learning/note-media/play-url", note + "n.png", false},
      {"/api/v1/org/learning/note-media/play-url", note + "n.html", true},
      {"/api/v1/science/media/play-url", science + "v.mp4", false},
      {"/api/v1/science/media/play-url", science + "v.html", true},
      {"/api/v1/science/media/play-url", science + "v", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Every object is stored as text/html, even n.png and v.mp4, so the stored type cannot be what
    // tells the cases apart.
    s3::PutOptions as_page;
    as_page.content_type = "text/html";
    // Written directly through the test's client, because the upload routes for notes and
    // coursewares give no slot for an HTML file.
    s3_->PutObject("videos", c.key, "<script>alert(1)</script>", as_page);
    HttpResult r = Get(c.path + "?object_key=" + httpclient::QueryEscape(c.key), teacher_);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string url = r.Json()["play_url"];
    // Comparing the two booleans checks both directions: the parameter has to be there for an
    // attachment and absent otherwise.
    EXPECT_EQ(url.find("response-content-disposition=attachment") != std::string::npos,
              c.attachment)
        << url;
    httpclient::Response got = Fetch(url);
    ASSERT_EQ(got.status, 200) << got.body;
    // For a file that opens in place the header is expected to be absent, which reads as an empty
    // string.
    EXPECT_EQ(got.headers.Get("Content-Disposition"), c.attachment ? "attachment" : "");
  }
}

}  // namespace
}  // namespace orvella::testing
