// Picture uploads of question banks over HTTP against the real object store: only editable banks
// take them, the presigned PUT takes only the announced picture type, and completion describes the
// stored object as an Asset with a working download URL.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/httpclient/httpclient.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class QuestionBankMediaApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    grader_ = SeedStaff("bank_media_grader", "grader");
    s3_ = new s3::Client(TestS3Config());
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  static int64_t Bank(const std::string& status) {
    return Db()
        .QueryRow("INSERT INTO question_banks (name, status) VALUES ('卷', $1) RETURNING id",
                  status)[0]
        .as<int64_t>();
  }
  static inline httpclient::Headers grader_;
  static inline s3::Client* s3_ = nullptr;
};

TEST_F(QuestionBankMediaApi, UploadIntoAnEditableBank) {
  const int64_t bank = Bank("disabled");
  HttpResult r = Post(ItemPath("question-banks", bank, "/media/upload/init"),
                      {{"content_type", "image/jpeg"}, {"file_name", "photo"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  const std::string key = slot["object_key"];
  EXPECT_EQ(key, "question-banks/" + std::to_string(bank) + "/" +
                     slot["upload_id"].get<std::string>() + ".jpg");

  httpclient::Request put;
  put.method = "PUT";
  put.url = slot["upload_url"];
  put.headers = {{"Content-Type", "image/jpeg"}};
  put.body = "jpeg!";
  ASSERT_EQ(httpclient::Do(put).status, 200);
  for (int i = 0; i < 100; ++i) {
    try {
      s3_->StatObject("videos", key);
      break;
    } catch (const s3::Error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  r = Post(ItemPath("question-banks", bank, "/media/upload/complete"), {{"object_key", key}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json asset = r.Json();
  EXPECT_EQ(asset["size_bytes"], 5);
  EXPECT_EQ(asset["content_type"], "image/jpeg");
  EXPECT_FALSE(asset.contains("file_name"));
  httpclient::Request get;
  get.url = asset["url"];
  EXPECT_EQ(httpclient::Do(get).body, "jpeg!");

  // What the client declares is not recorded: an object stored as a 25-byte page stays one.
  r = Post(ItemPath("question-banks", bank, "/media/upload/init"),
           {{"content_type", "image/png"}, {"file_name", "p.png"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json page_slot = r.Json();
  put.url = page_slot["upload_url"];
  put.headers = {{"Content-Type", "text/html"}};
  put.body = "<script>alert(1)</script>";
  // The store takes the PUT only with the signed type; a store that was tricked all the same
  // stands in for the page.
  ASSERT_EQ(httpclient::Do(put).status, 403);
  s3::PutOptions as_page;
  as_page.content_type = "text/html";
  s3_->PutObject("videos", page_slot["object_key"], put.body, as_page);
  for (int i = 0; i < 100; ++i) {
    try {
      if (s3_->StatObject("videos", page_slot["object_key"]).size == 25) break;
    } catch (const s3::Error&) {
      // not visible yet: look again
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r = Post(ItemPath("question-banks", bank, "/media/upload/complete"),
           {{"object_key", page_slot["object_key"]},
            {"content_type", "image/png"},
            {"size_bytes", 999999}});
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["size_bytes"], 25);
  EXPECT_EQ(r.Json()["content_type"], "text/html");

  // Another bank's folder, a key never uploaded.
  EXPECT_EQ(Err(Post(ItemPath("question-banks", bank, "/media/upload/complete"),
                     {{"object_key", "question-banks/" + std::to_string(bank) + "0/a.png"}})),
            "invalid object key prefix");
  r = Post(ItemPath("question-banks", bank, "/media/upload/complete"),
           {{"object_key", "question-banks/" + std::to_string(bank) + "/missing.png"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r).rfind("object not found: ", 0), 0u) << r.body;
}

TEST_F(QuestionBankMediaApi, RefusalsBeforeTheStore) {
  const int64_t enabled = Bank("enabled");
  for (const char* step : {"init", "complete"}) {
    // An enabled bank is refused before its body is read.
    HttpResult r = Post(ItemPath("question-banks", enabled, std::string("/media/upload/") + step),
                        json::array());
    EXPECT_EQ(r.status, 409) << step;
    EXPECT_EQ(Err(r), "question bank is not editable");
    EXPECT_EQ(Err(Post(ItemPath("question-banks", 999999, std::string("/media/upload/") + step),
                       {{"content_type", "image/png"}})),
              "not found");
    EXPECT_EQ(Err(Post(ItemPath("question-banks", enabled, std::string("/media/upload/") + step),
                       {{"object_key", "x"}}, grader_)),
              "permission denied");
  }
  const int64_t draft = Bank("draft");
  EXPECT_EQ(Err(Post(ItemPath("question-banks", draft, "/media/upload/init"),
                     {{"content_type", "text/html"}})),
            "unsupported content type");
  EXPECT_EQ(Err(Post(ItemPath("question-banks", draft, "/media/upload/init"), json::object())),
            "unsupported content type");
  EXPECT_EQ(Post(ItemPath("question-banks", draft, "/media/upload/init"), json::array()).status,
            400);
}

}  // namespace
}  // namespace orvella::testing
