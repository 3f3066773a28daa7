// Teaching assets through the running server: an upload slot, the real presigned PUT into the
// object store, the completion that adds the entry with the object's own size, and the list.
#include <gtest/gtest.h>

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

// Drives the teaching asset routes over HTTP, with one server, one store client and one viewer
// login shared by the whole suite, while each test makes sessions of its own. Data moves in a
// fixed order: Init gets a slot from the server, Upload puts the bytes straight into the store
// through the slot's signed link, Complete registers the object with the session, and Items reads
// the list back. Completing before uploading is refused, so tests of other refusals upload first.
// Where a stored list must be unreadable or empty, the test writes the sessions row directly.
class TeachingAssetsApi : public ServerSuite {
 protected:
  // Runs once before the suite's first test. A failed bucket check returns from here at once and
  // leaves viewer_ without its headers.
  static void SetUpTestSuite() {
    StartServer();
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
    viewer_ = SeedStaff("asset_viewer", "viewer");
  }
  static void TearDownTestSuite() {
    StopServer();
    delete s3_;
    // The pointer is static and outlives the suite, so it is cleared to keep it from dangling.
    s3_ = nullptr;
  }
  // A lesson in a room of its own.
  static int64_t Session(const std::string& status = "running") {
    return MakeClassroom({.name = "资源室", .status = status}).session;
  }
  // For slots that should be granted: another status is recorded as a failure but does not stop
  // the test. Expected refusals are posted directly instead.
  static json Init(int64_t id, const std::string& file_name,
                   const std::string& content_type = "application/pdf") {
    HttpResult r = Post(LessonPath(id, "/teaching-assets/upload/init"),
                        {{"content_type", content_type}, {"file_name", file_name}}, teacher_);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  // The bytes through the slot's presigned PUT, with the type the slot was signed for.
  static void Upload(const json& slot, const std::string& bytes) {
    httpclient::Request req;
    req.method = "PUT";
    req.url = slot["upload_url"].get<std::string>();
    // Taken from the slot and not from what the test asked for, because the two can differ: a
    // request for application/octet-stream with notes.PDF is answered with application/pdf.
    req.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
    req.body = bytes;
    req.timeout = std::chrono::seconds(30);
    httpclient::Response r = httpclient::Do(req);
    // A fatal assertion leaves only this helper; the calling test runs on to its next step.
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Hands back the reply unchecked, so that tests can look at refusals as well as successes.
  static HttpResult Complete(int64_t id, const json& body) {
    return Post(LessonPath(id, "/teaching-assets/upload/complete"), body, teacher_);
  }
  // Reads as the viewer, so each use also shows that a reader may list. An error reply has no
  // "items" and yields null, which does not equal an empty array.
  static json Items(int64_t id) {
    return Get(LessonPath(id, "/teaching-assets"), viewer_).Json()["items"];
  }

  // Static because gtest builds a new fixture object for each test.
  static inline s3::Client* s3_ = nullptr;
  static inline httpclient::Headers viewer_;
};

TEST_F(TeachingAssetsApi, UploadedFileBecomesAnEntryWithItsStoredSize) {
  const int64_t id = Session();
  EXPECT_EQ(Get(LessonPath(id, "/teaching-assets"), viewer_).body, R"({"items":[]})");

  const json slot = Init(id, "notes.PDF", "application/octet-stream");
  const std::string upload_id = slot["upload_id"];
  ASSERT_EQ(upload_id.size(), 36u);
  // In the 36-character form the version digit follows 8 digits, a hyphen, 4 digits and a hyphen,
  // so it sits at index 14.
  EXPECT_EQ(upload_id[14], '4');
  EXPECT_EQ(slot["bucket"], "videos");
  // The extension keeps the case of the file name, although the content type is found for "PDF" as
  // for "pdf".
  EXPECT_EQ(slot["object_key"], "lessons/" + std::to_string(id) + "/assets/" + upload_id + ".PDF");
  EXPECT_NE(slot["upload_url"].get<std::string>().find("X-Amz-Expires=900"), std::string::npos);
  // Nothing usable declared: the slot is signed for the extension's type and says so.
  EXPECT_EQ(slot["content_type"], "application/pdf");
  std::vector<std::string> keys;
  // A plain json object sorts its keys, so the written order can only be checked through
  // ordered_json.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(
      Post(LessonPath(id, "/teaching-assets/upload/init"),
           {{"content_type", "text/plain"}, {"file_name", "k.docx"}}, teacher_)
          .body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, std::vector<std::string>({"upload_id", "bucket", "object_key", "upload_url",
                                            "expires_at", "content_type"}));
  // The declared text/plain gives way to the .docx extension. The same declaration with k.txt is
  // refused below, as that extension offers no accepted type either.
  EXPECT_EQ(ordered["content_type"],
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // Pictures, videos, sound, PDF and office documents only.
  for (const auto& [type, name] : std::vector<std::pair<std::string, std::string>>{
           {"text/html", "page.html"}, {"image/svg+xml", "a.svg"}, {"text/plain", "k.txt"}}) {
    HttpResult refused = Post(LessonPath(id, "/teaching-assets/upload/init"),
                              {{"content_type", type}, {"file_name", name}}, teacher_);
    EXPECT_EQ(refused.status, 400) << name;
    EXPECT_EQ(Err(refused), "unsupported content type") << name;
  }

  // Before the bytes are there the completion adds nothing.
  const json done = {{"upload_id", upload_id},
                     {"object_key", slot["object_key"]},
                     {"file_name", "notes.PDF"},
                     {"size_bytes", 999999},
                     {"title", "  "}};
  // The same body serves all three completions in this test. Its size and blank title are
  // deliberately unlike what the stored entry must show.
  HttpResult r = Complete(id, done);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "object not found");
  EXPECT_EQ(Items(id), json::array());

  Upload(slot, "%PDF-1.4 hello");
  r = Complete(id, done);
  ASSERT_EQ(r.status, 200) << r.body;
  json a = r.Json();
  // The store's size, not the client's; no content type: the name decides "pdf".
  EXPECT_EQ(a["size_bytes"], 14);
  EXPECT_EQ(a["asset_type"], "pdf");
  // A title of spaces only counts as none, so the file name stands in.
  EXPECT_EQ(a["title"], "notes.PDF");
  EXPECT_EQ(a["id"], upload_id);
  EXPECT_EQ(a["bucket"], "videos");
  EXPECT_NE(a["play_url"].get<std::string>().find("X-Amz-Expires=1800"), std::string::npos);
  // The link really reads the object.
  httpclient::Response got = httpclient::Do({.url = a["play_url"].get<std::string>()});
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "%PDF-1.4 hello");
  // The key order is checked on the raw text, since the parsed object has lost it. Position 1 is
  // right after the opening brace.
  const std::string text = r.body;
  EXPECT_EQ(text.find("\"id\""), 1u);
  EXPECT_LT(text.find("\"asset_type\""), text.find("\"title\""));
  EXPECT_LT(text.find("\"play_url\""), text.find("\"size_bytes\""));
  EXPECT_LT(text.find("\"size_bytes\""), text.find("\"uploaded_at\""));

  // Completing the same upload again answers the stored entry and adds none.
  HttpResult again = Complete(id, done);
  ASSERT_EQ(again.status, 200) << again.body;
  // Compares whole entries, so play_url and uploaded_at must also come back unchanged.
  EXPECT_EQ(again.Json(), a);
  json items = Items(id);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], a);
}

TEST_F(TeachingAssetsApi, CompletionTakesOnlyKeysTheSlotCouldIssue) {
  const int64_t id = Session();
  const int64_t other = Session();
  const json slot = Init(id, "photo.png", "image/png");
  // The object exists before the refusals start, so they cannot come from a missing upload.
  Upload(slot, "png-bytes");
  const std::string uid = slot["upload_id"];
  const std::string folder = "lessons/" + std::to_string(id) + "/assets/";
  // A well-formed version-4 UUID, so its key is wrong only in not matching the upload ID sent with
  // it.
  const std::string other_uid = "3f1c2a4e-9b7d-4c1e-8a2b-6d5e4f3a2b1c";
  for (const std::string& key : {
           "lessons/" + std::to_string(other) + "/assets/" + uid + ".png",  // another session
           folder + other_uid + ".png",                                     // another upload ID
           folder + uid,                                                    // no extension
           folder + uid + ".",                                              // a bare dot
           folder + uid + ".png/../../x",                                   // a climb
           folder + uid + ".abcdefghijk",                                   // too long
           folder + uid + ".p-g",                                           // not alphanumeric
           folder + "../" + uid + ".png",
       }) {
    HttpResult r =
        Complete(id, {{"upload_id", uid}, {"object_key", key}, {"file_name", "photo.png"}});
    EXPECT_EQ(r.status, 400) << key;
    EXPECT_EQ(Err(r), "invalid object_key for session") << key;
  }
  // An upload ID that is not a version-4 UUID, even with a key built from it.
  for (const std::string& bad :
       {std::string("x"), std::string("3F1C2A4E-9B7D-4C1E-8A2B-6D5E4F3A2B1C"),
        std::string("3f1c2a4e-9b7d-1c1e-8a2b-6d5e4f3a2b1c")}) {
    // Each key agrees with its own ID, which leaves the ID as the reason to refuse: no UUID at
    // all, one in capitals, and one whose version digit is 1.
    HttpResult r = Complete(
        id,
        {{"upload_id", bad}, {"object_key", folder + bad + ".png"}, {"file_name", "photo.png"}});
    EXPECT_EQ(Err(r), "invalid object_key for session") << bad;
  }
  EXPECT_EQ(Items(id), json::array());

  // The right key, with the client's content type: "image".
  HttpResult r = Complete(id, {{"upload_id", uid},
                               {"object_key", slot["object_key"]},
                               {"content_type", "Image/PNG"},
                               {"file_name", "photo.png"},
                               {"title", " 实验照片 "}});
  ASSERT_EQ(r.status, 200) << r.body;
  // The declared type is matched without regard to case.
  EXPECT_EQ(r.Json()["asset_type"], "image");
  EXPECT_EQ(r.Json()["title"], "实验照片");
}

TEST_F(TeachingAssetsApi, RefusalsOfSlotsAndCompletions) {
  // A finished session still gets a slot, but its completion is refused.
  const int64_t finished = Session("finished");
  const json slot = Init(finished, "photo");
  // A name without an extension gets ".bin" in its key.
  EXPECT_NE(slot["object_key"].get<std::string>().find(".bin"), std::string::npos);
  Upload(slot, "x");
  HttpResult r = Complete(finished, {{"upload_id", slot["upload_id"]},
                                     {"object_key", slot["object_key"]},
                                     {"file_name", "photo"}});
  // This route answers 400 here, while the whiteboard and screen recording routes answer 409 with
  // the same message.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "session is not running");

  // Unknown sessions.
  r = Post("/api/v1/lessons/999999/teaching-assets/upload/init",
           {{"content_type", "a/b"}, {"file_name", "f.txt"}}, teacher_);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, R"({"error":"not found"})");
  EXPECT_EQ(Get("/api/v1/lessons/999999/teaching-assets", viewer_).body,
            R"({"error":"not found"})");
  // An ID that is not a number is answered like an unknown session.
  EXPECT_EQ(Get("/api/v1/lessons/abc/teaching-assets", viewer_).status, 404);

  // Required keys.
  const int64_t id = Session();
  r = Post(LessonPath(id, "/teaching-assets/upload/init"), {{"content_type", "a/b"}}, teacher_);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r),
            "Key: 'file_name' Error:Field validation for 'file_name' failed on the 'required' tag");
  r = Complete(id, {{"object_key", "k"}, {"file_name", "f"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(Err(r).find("'upload_id'"), std::string::npos);
  // Readers list; only teachers upload.
  EXPECT_EQ(Post(LessonPath(id, "/teaching-assets/upload/init"),
                 {{"content_type", "a/b"}, {"file_name", "f.txt"}}, viewer_)
                .status,
            403);

  // A stored "null" or "[]" lists empty; a list that does not read is a 500.
  Db().Exec("UPDATE sessions SET teaching_assets = 'null' WHERE id = $1", id);
  EXPECT_EQ(Get(LessonPath(id, "/teaching-assets"), viewer_).body, R"({"items":[]})");
  Db().Exec("UPDATE sessions SET teaching_assets = '[]' WHERE id = $1", id);
  EXPECT_EQ(Get(LessonPath(id, "/teaching-assets"), viewer_).body, R"({"items":[]})");
  // The column takes text that is not valid JSON, so the failure shows up only when the list is
  // read.
  Db().Exec("UPDATE sessions SET teaching_assets = '{' WHERE id = $1", id);
  r = Get(LessonPath(id, "/teaching-assets"), viewer_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(Err(r), "list failed");
}

TEST_F(TeachingAssetsApi, CompletionsAtOnceAllKeepTheirEntries) {
  const int64_t id = Session();
  constexpr int kUploads = 8;
  std::vector<json> slots;
  for (int i = 0; i < kUploads; ++i) {
    slots.push_back(Init(id, "f" + std::to_string(i) + ".docx", "text/plain"));
    // Each file has its own size, from 1 to 8 bytes, which the sum at the end relies on.
    Upload(slots.back(), std::string(static_cast<size_t>(i + 1), 'x'));
  }
  // Sized before the threads start: each one writes only its own element, and the vector never
  // reallocates under them.
  std::vector<int> status(kUploads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kUploads; ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] {
      status[i] = Complete(id, {{"upload_id", slots[i]["upload_id"]},
                                {"object_key", slots[i]["object_key"]},
                                {"file_name", "f" + std::to_string(i) + ".docx"}})
                      .status;
    });
  }
  // Joining comes before the statuses are read, and a thread still joinable when destroyed would
  // end the process.
  for (auto& t : threads) t.join();
  for (int s : status) EXPECT_EQ(s, 200);
  json items = Items(id);
  ASSERT_EQ(items.size(), static_cast<size_t>(kUploads));
  int64_t total = 0;
  for (const auto& e : items) {
    EXPECT_EQ(e["asset_type"], "file");
    total += e["size_bytes"].get<int64_t>();
  }
  // The sizes add up to 1 + 2 + ... + 8 = 36. Together with the count, this catches one entry
  // stored twice in place of another.
  EXPECT_EQ(total, kUploads * (kUploads + 1) / 2);
}

TEST_F(TeachingAssetsApi, AListThatDoesNotReadFailsTheCompletion) {
  // Only the lesson media's refusals answer 400; a stored list that does not read is the route's
  // failure, and nothing is added.
  const int64_t id = Session();
  const json slot = Init(id, "plan.pdf");
  Upload(slot, "%PDF-1.4 plan");
  const json done = {{"upload_id", slot["upload_id"]},
                     {"object_key", slot["object_key"]},
                     {"file_name", "plan.pdf"}};
  // Broken only after the upload, so the slot and the object are in order and the list is the one
  // thing wrong.
  Db().Exec("UPDATE sessions SET teaching_assets = '{' WHERE id = $1", id);
  HttpResult r = Complete(id, done);
  EXPECT_EQ(r.status, 500) << r.body;
  EXPECT_EQ(Err(r), "complete failed");
  // Read straight from the row, because the list route cannot show a value that does not parse.
  EXPECT_EQ(Db().QueryRow("SELECT teaching_assets::text FROM sessions WHERE id = $1", id)[0]
                .as<std::string>(),
            "{");

  Db().Exec("UPDATE sessions SET teaching_assets = NULL WHERE id = $1", id);
  // The failed attempt did not use up the upload: the same body succeeds once the list is
  // readable, and NULL counts as an empty list.
  r = Complete(id, done);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Items(id).size(), 1u);
}

}  // namespace
}  // namespace orvella::testing
