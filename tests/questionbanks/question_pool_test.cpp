// The question pool over HTTP: guards, create with the default status and normalised subject,
// full updates with their tag rule, the filtered and paged list, the read with fresh picture URLs,
// delete, picture uploads of pool items through presigned PUTs into the real object store, and
// copies of pool items appended to a bank.
#include <gtest/gtest.h>

#include <chrono>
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

// Drives the pool routes through the suite's HTTP helpers, going to the database directly for
// seeding and for checking bank copies. The server, two staff logins and one store client are set
// up once and shared by the tests, while five tables are emptied before each test, so exact counts
// such as a total of 3 hold. Make and Tag create rows and return the ids from which the tests
// build paths and bodies. The upload test depends on its order: init, PUT, wait for the object,
// complete. The list below is the expected key sequence of a create reply.
const std::vector<std::string> kPoolKeys = {
    "id",          "subject",    "question_type", "title",       "body_json",         "status",
    "grade_level", "grade",      "term_volume",   "textbook_id", "difficulty_preset", "created_by",
    "created_at",  "updated_at", "tag_ids"};

class QuestionPoolApi : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer();
    grader_ = SeedStaff("pool_grader", "grader");
    viewer_ = SeedStaff("pool_viewer", "viewer");
    s3_ = new s3::Client(TestS3Config());
    // The upload test PUTs into this bucket and AwaitObject polls it, so it has to exist before
    // any test runs.
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
  // Hides the base class's static function of the same name, so the base version runs only because
  // it is called explicitly at the end.
  static void TearDownTestSuite() {
    delete s3_;
    s3_ = nullptr;
    ServerSuite::TearDownTestSuite();
  }
  void SetUp() override {
    // Link rows come ahead of items and tags, and bank items ahead of banks, so that children
    // precede the parents they point to.
    DeleteRows({"question_pool_tag_links", "question_pool_items", "question_tags",
                "question_bank_items", "question_banks"});
  }
  // Takes the body by value because it may add a title, which create requires. Make({}) passes a
  // null json: contains answers false on it and the subscript turns it into an object. A refused
  // create records a failure and returns 0, since a fatal assertion cannot be used in a function
  // that returns a value.
  static int64_t Make(json body) {
    if (!body.contains("title")) body["title"] = "透镜成像";
    HttpResult r = Post("/api/v1/question-pool", body);
    EXPECT_EQ(r.status, 201) << r.body;
    return r.status == 201 ? r.Json()["id"].get<int64_t>() : 0;
  }
  // Inserts by SQL, without going through the tags route. Names must differ within a test, because
  // the subject is always physics and a subject holds a name only once.
  static int64_t Tag(const std::string& name) {
    return Db()
        .QueryRow("INSERT INTO question_tags (name, subject) VALUES ($1, 'physics') RETURNING id",
                  name)[0]
        .as<int64_t>();
  }
  // Keeps the order of the reply, so callers can check sorting as well as content. The parsed body
  // is held in a local so that the items outlive the loop header. The reply must contain items:
  // subscripting a const json with a missing key is undefined.
  static std::vector<std::string> Titles(const HttpResult& r) {
    std::vector<std::string> out;
    const json body = r.Json();
    for (const json& item : body["items"]) out.push_back(item["title"]);
    return out;
  }
  // Polls up to 100 times with 20 ms pauses, about 2 seconds in all. Running out of time records
  // no failure here; the complete request that follows then shows it with its 400.
  static void AwaitObject(const std::string& key) {
    for (int i = 0; i < 100; ++i) {
      try {
        s3_->StatObject("videos", key);
        return;
      } catch (const s3::Error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // Talks to the store and not to the server, so it carries no login header: the signature in the
  // URL is what authorises it. Pass the same type that init was given.
  static httpclient::Response PutObject(const std::string& url, const std::string& type,
                                        const std::string& data) {
    httpclient::Request put;
    put.method = "PUT";
    put.url = url;
    put.headers = {{"Content-Type", type}};
    put.body = data;
    return httpclient::Do(put);
  }
  static inline httpclient::Headers grader_, viewer_;
  // Owned by the suite: created in SetUpTestSuite, deleted and reset to null in TearDownTestSuite.
  static inline s3::Client* s3_ = nullptr;
};

// Three outcomes are told apart: a grader reads but cannot write, a viewer cannot even read, and a
// request without login headers gets 401 and not 403.
TEST_F(QuestionPoolApi, Guards) {
  const int64_t id = Make({});
  EXPECT_EQ(Get("/api/v1/question-pool", grader_).status, 200);
  EXPECT_EQ(Get(ItemPath("question-pool", id), grader_).status, 200);
  EXPECT_EQ(Err(Get("/api/v1/question-pool", viewer_)), "permission denied");
  EXPECT_EQ(Get("/api/v1/question-pool", {}).status, 401);
  // The paths use an existing item, so a 403 comes from the role and not from a missing row. The
  // one body sent to all of them lacks the upload fields, which shows that the role is checked
  // before the body.
  const struct {
    std::string method, path;
  } writes[] = {{"POST", "/api/v1/question-pool"},
                {"PUT", ItemPath("question-pool", id)},
                {"DELETE", ItemPath("question-pool", id)},
                {"POST", ItemPath("question-pool", id, "/media/upload/init")},
                {"POST", ItemPath("question-pool", id, "/media/upload/complete")}};
  for (const auto& w : writes) {
    HttpResult r = Send(w.method, w.path, {{"title", "x"}}, grader_);
    EXPECT_EQ(r.status, 403) << w.method << " " << w.path;
    EXPECT_EQ(Err(r), "permission denied");
  }
  EXPECT_EQ(Post("/api/v1/question-pool", {{"title", "t"}}, teacher_).status, 201);
}

TEST_F(QuestionPoolApi, CreateAndUpdateFollowTheirRules) {
  const int64_t t3 = Tag("t3");
  const int64_t t5 = Tag("t5");
  // Blanks around the texts, a subject in Chinese, a status other than the default and a repeated
  // tag each probe one rule of create; the expectations below take them in turn.
  HttpResult r = Post("/api/v1/question-pool",
                      {{"subject", " 物理 "},
                       {"title", "  透镜  "},
                       {"status", "enabled"},
                       {"tag_ids", {t5, t3, t3}},
                       {"difficulty_preset", 0.25},
                       {"grade_level", " 初中 "},
                       {"textbook_id", 9}},
                      teacher_);
  ASSERT_EQ(r.status, 201) << r.body;
  json item = r.Json();
  std::vector<std::string> keys;
  // Plain nlohmann::json sorts its keys, which would hide the order the server wrote; ordered_json
  // keeps it.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  // The reply keeps the record's key order; difficulty_auto is absent while null.
  EXPECT_EQ(keys, kPoolKeys);
  EXPECT_EQ(item["subject"], "physics");
  EXPECT_EQ(item["question_type"], "single_choice");
  EXPECT_EQ(item["title"], "透镜");
  EXPECT_EQ(item["grade_level"], "初中");
  EXPECT_EQ(item["status"], "draft");  // a new item always starts as the column default
  EXPECT_EQ(item["body_json"], json::object());
  // Sent as t5, t3, t3: the duplicate is dropped and the ids come back in ascending order.
  EXPECT_EQ(item["tag_ids"], json({t3, t5}));
  EXPECT_EQ(item["created_by"], teacher_id_);
  const int64_t id = item["id"];

  // No tag_ids: tags stay; no status: draft; no difficulty or textbook: cleared; the body as sent.
  r = Put(ItemPath("question-pool", id),
          {{"title", "透镜 2"}, {"body_json", {{"card_questions", json::array()}}}});
  ASSERT_EQ(r.status, 200) << r.body;
  item = r.Json();
  EXPECT_EQ(item["tag_ids"], json({t3, t5}));
  EXPECT_EQ(item["status"], "draft");
  EXPECT_FALSE(item.contains("difficulty_preset"));
  EXPECT_FALSE(item.contains("textbook_id"));
  EXPECT_EQ(item["body_json"], json({{"card_questions", json::array()}}));

  // A tag list that is sent replaces the old one, unlike a missing list. Neither 0 nor -1 is kept
  // as an id, so the item ends with no tags and the reply leaves the key out.
  r = Put(ItemPath("question-pool", id),
          {{"title", "透镜 2"}, {"status", "enabled"}, {"tag_ids", {0, -1}}});
  item = r.Json();
  EXPECT_EQ(item["status"], "enabled");
  EXPECT_FALSE(item.contains("tag_ids"));
  EXPECT_TRUE(item["body_json"].is_null());  // an update without a body stores none

  // Checks apply before trimming; a title of blanks passes and is stored empty.
  EXPECT_EQ(Post("/api/v1/question-pool", {{"title", "   "}}).Json()["title"], "");
  // A missing title fails the required check, while the blank one above passed it.
  EXPECT_EQ(Err(Post("/api/v1/question-pool", {{"subject", "physics"}})),
            "Key: 'title' Error:Field validation for 'title' failed on the 'required' tag");
  EXPECT_EQ(
      Post("/api/v1/question-pool", {{"title", "x"}, {"status", std::string(17, 'a')}}).status,
      400);
  EXPECT_EQ(Post("/api/v1/question-pool", {{"title", "x"}, {"tag_ids", "3"}}).status, 400);
  // Zero and a non-numeric id both end as not found, not as a bad request.
  EXPECT_EQ(Put(ItemPath("question-pool", 0), {{"title", "x"}}).status, 404);
  EXPECT_EQ(Err(Put("/api/v1/question-pool/abc", {{"title", "x"}})), "not found");
}

TEST_F(QuestionPoolApi, ListFiltersPagesAndReadsItems) {
  Make({{"subject", "physics"}, {"title", "Lens A"}, {"grade", "八年级"}});
  Make({{"subject", "physics"}, {"title", "电路"}, {"textbook_id", 4}});
  const int64_t last = Make({{"subject", "chemistry"}, {"title", "lens B"}});

  HttpResult r = Get("/api/v1/question-pool");
  ASSERT_EQ(r.status, 200);
  json page = r.Json();
  // Newest first: the reverse of the order in which the three were made.
  EXPECT_EQ(Titles(r), (std::vector<std::string>{"lens B", "电路", "Lens A"}));
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["page"], 1);
  // Without paging parameters the whole list is returned and page_size reports how many items it
  // holds, here 3.
  EXPECT_EQ(page["page_size"], 3);

  // The search ignores case, so LENS matches both "Lens A" and "lens B"; the subject then leaves
  // only the first.
  EXPECT_EQ(Titles(Get("/api/v1/question-pool?q=LENS&subject=physics")),
            std::vector<std::string>{"Lens A"});
  // Blanks around the number are trimmed, so " 4 " filters as 4. The next check shows that a value
  // which is no number drops the filter instead of failing, giving all 3 items.
  EXPECT_EQ(Titles(Get("/api/v1/question-pool?textbook_id=%204%20")),
            std::vector<std::string>{"电路"});
  EXPECT_EQ(Get("/api/v1/question-pool?textbook_id=abc").Json()["total"], 3);
  EXPECT_EQ(Get("/api/v1/question-pool?grade=%E5%85%AB%E5%B9%B4%E7%BA%A7").Json()["total"], 1);
  // The subject filter compares as given.
  page = Get("/api/v1/question-pool?subject=%E7%89%A9%E7%90%86").Json();
  EXPECT_EQ(page["items"], json::array());
  // With no items to count, the reported size falls back to 20 and not to 0.
  EXPECT_EQ(page["page_size"], 20);

  // A page below 1 is raised to 1. The checks after it cap a page_size of 500 at 200 and turn an
  // unreadable one into 20.
  page = Get("/api/v1/question-pool?page=0&page_size=2").Json();
  EXPECT_EQ(page["page"], 1);
  EXPECT_EQ(page["page_size"], 2);
  EXPECT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(Get("/api/v1/question-pool?page_size=500").Json()["page_size"], 200);
  EXPECT_EQ(Get("/api/v1/question-pool?page=2&page_size=x").Json()["page_size"], 20);

  // The list sends bodies as stored; the read signs pictures and uses the body format.
  const std::string key = "question-pool/" + std::to_string(last) + "/a.png";
  // The extra pair of braces makes content_images an array holding one object. The url "old" is a
  // marker: it must survive in the list and be replaced in the single read.
  const json body = {
      {"answer_mode", "both"},
      {"content_images", {{{"bucket", "videos"}, {"object_key", key}, {"url", "old"}}}}};
  ASSERT_EQ(Put(ItemPath("question-pool", last), {{"title", "lens B"}, {"body_json", body}}).status,
            200);
  json listed = Get("/api/v1/question-pool?q=lens%20B").Json()["items"][0];
  EXPECT_EQ(listed["body_json"], body);
  r = Get(ItemPath("question-pool", last), grader_);
  ASSERT_EQ(r.status, 200);
  // The single read wraps its record in "item", unlike the create and update replies.
  json read = r.Json()["item"];
  EXPECT_FALSE(read["body_json"].contains("answer_mode"));
  const std::string url = read["body_json"]["content_images"][0]["url"];
  EXPECT_NE(url.find("X-Amz-Signature="), std::string::npos);
  // Looks for the key unescaped, so its slashes must appear as they are in the signed URL.
  EXPECT_NE(url.find(key), std::string::npos);

  EXPECT_EQ(Err(Get(ItemPath("question-pool", 999999))), "not found");
  EXPECT_EQ(Delete(ItemPath("question-pool", last)).Json(), json({{"message", "deleted"}}));
  EXPECT_EQ(Err(Delete(ItemPath("question-pool", last))), "not found");
}

// Walks one picture through init, a direct PUT, complete and a download, then checks the refusals
// of init and complete against the same item.
TEST_F(QuestionPoolApi, PictureUploadThroughThePresignedURL) {
  const int64_t id = Make({});
  Db().Exec("UPDATE question_pool_items SET status = 'disabled' WHERE id = $1", id);
  HttpResult r = Post(ItemPath("question-pool", id, "/media/upload/init"),
                      {{"content_type", "image/png"}, {"file_name", "图.PNG"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;  // any status of the item
  const json slot = r.Json();
  const std::string key = slot["object_key"];
  // For item 12 and upload id U the key is "question-pool/12/U.PNG": the extension is taken from
  // the file name with its case kept, and the rest of the name is not used.
  EXPECT_EQ(key, "question-pool/" + std::to_string(id) + "/" +
                     slot["upload_id"].get<std::string>() + ".PNG");
  EXPECT_EQ(slot["bucket"], "videos");
  EXPECT_TRUE(slot["expires_at"].is_string());

  // The announced type is signed into the URL, so the store takes the object only with it (the
  // local test store does not check version-4 signatures; a real one does).
  EXPECT_NE(slot["upload_url"].get<std::string>().find("X-Amz-SignedHeaders=content-type%3Bhost"),
            std::string::npos);
  ASSERT_EQ(PutObject(slot["upload_url"], "image/png", "png bytes").status, 200);
  // Complete looks the object up and answers 400 when it is not there, so the test first waits
  // until the store reports it.
  AwaitObject(key);

  r = Post(ItemPath("question-pool", id, "/media/upload/complete"),
           {{"object_key", key}, {"file_name", "图.PNG"}});
  ASSERT_EQ(r.status, 200) << r.body;
  json asset = r.Json();
  EXPECT_EQ(asset["bucket"], "videos");
  EXPECT_EQ(asset["object_key"], key);
  EXPECT_EQ(asset["content_type"], "image/png");
  EXPECT_EQ(asset["size_bytes"], 9);  // the stored object's size
  EXPECT_EQ(asset["file_name"], "图.PNG");
  httpclient::Request get;
  // Fetched without login headers, which shows that the returned URL is enough to read the
  // picture.
  get.url = asset["url"];
  httpclient::Response got = httpclient::Do(get);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "png bytes");

  // Given values are not taken: the stored ones are the asset's.
  asset = Post(ItemPath("question-pool", id, "/media/upload/complete"),
               {{"object_key", key}, {"content_type", "image/gif"}, {"size_bytes", 42}})
              .Json();
  EXPECT_EQ(asset["content_type"], "image/png");
  EXPECT_EQ(asset["size_bytes"], 9);

  // Refusals.
  EXPECT_EQ(Err(Post(ItemPath("question-pool", id, "/media/upload/init"),
                     {{"content_type", "image/svg+xml"}})),
            "unsupported content type");
  EXPECT_EQ(
      Err(Post(ItemPath("question-pool", id, "/media/upload/init"), {{"content_type", 5}})).empty(),
      false);
  EXPECT_EQ(Err(Post(ItemPath("question-pool", 999999, "/media/upload/init"),
                     {{"content_type", "image/png"}})),
            "not found");
  EXPECT_EQ(
      Err(Post(ItemPath("question-pool", id, "/media/upload/complete"), json::object())),
      "Key: 'object_key' Error:Field validation for 'object_key' failed on the 'required' tag");
  // For item 12 this key is "question-pool/120/x.png". It starts with "question-pool/12" but not
  // with "question-pool/12/", so it is refused only if the prefix check includes the closing
  // slash.
  EXPECT_EQ(Err(Post(ItemPath("question-pool", id, "/media/upload/complete"),
                     {{"object_key", "question-pool/" + std::to_string(id) + "0/x.png"}})),
            "invalid object key prefix");
  r = Post(ItemPath("question-pool", id, "/media/upload/complete"),
           {{"object_key", "question-pool/" + std::to_string(id) + "/never.png"}});
  EXPECT_EQ(r.status, 400);
  // rfind with position 0 tests only the start of the text; what follows the colon is left open.
  EXPECT_EQ(Err(r).rfind("object not found: ", 0), 0u) << r.body;
}

TEST_F(QuestionPoolApi, AppendCopiesToAnEditableBank) {
  const int64_t bank = Db().QueryRow(
                               "INSERT INTO question_banks (name, subject) VALUES ('卷', 'physics')"
                               " RETURNING id")[0]
                           .as<int64_t>();
  // Gives the bank an item at position 4, so an appended copy must take 5.
  Db().Exec("INSERT INTO question_bank_items (bank_id, title, sort_order) VALUES ($1, 'old', 4)",
            bank);
  // Left in draft, which does not stop an item from being copied. The scoring points sit inside
  // the body here and must arrive in a column of their own.
  const int64_t ok = Make({{"subject", "physics"},
                           {"title", "透镜"},
                           {"body_json",
                            {{"card_questions", {{{"id", "q1"}, {"type", "essay"}}}},
                             {"scoring_points", {{{"id", "p1"}, {"max_score", 2}}}}}}});
  const int64_t off = Make({{"title", "旧题"}});
  // Disabling takes an update, because create ignores the status it is sent. The title is repeated
  // since an update replaces the full record.
  ASSERT_EQ(Put(ItemPath("question-pool", off), {{"title", "旧题"}, {"status", "disabled"}}).status,
            200);
  const std::string path = "/api/v1/question-banks/" + std::to_string(bank) + "/items/from-pool";

  HttpResult r = Post(path, {{"pool_item_ids", {ok, 999999, off}}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  // Items that cannot be copied do not fail the request: one is added and two are reported, the
  // missing one by its id and the disabled one by its title.
  EXPECT_EQ(r.Json(), json({{"added", 1}, {"skipped", {"#999999 不存在", "「旧题」已禁用"}}}));
  pg::Row item = Db().QueryRow(
      "SELECT sort_order, body_json::text, scoring_points::text FROM question_bank_items"
      " WHERE bank_id = $1 AND title = '透镜'",
      bank);
  EXPECT_EQ(item[0].as<int>(), 5);
  // The copy's body has lost scoring_points, checked separately below, and gained an answer_mode
  // of "both".
  EXPECT_EQ(
      json::parse(item[1].as<std::string>()),
      json({{"card_questions", {{{"id", "q1"}, {"type", "essay"}}}}, {"answer_mode", "both"}}));
  EXPECT_EQ(json::parse(item[2].as<std::string>()), json({{{"id", "p1"}, {"max_score", 2}}}));
  // Appending the same item again is allowed and makes a second copy. With nothing skipped, the
  // reply has no skipped key.
  EXPECT_EQ(Post(path, {{"pool_item_ids", {ok}}}).Json(), json({{"added", 1}}));

  EXPECT_EQ(Err(Post(path, {{"pool_item_ids", json::array()}})), "pool_item_ids required");
  EXPECT_EQ(Err(Post(path, json::object())),
            "Key: 'pool_item_ids' Error:Field validation for 'pool_item_ids' failed on the "
            "'required' tag");
  EXPECT_EQ(Err(Post("/api/v1/question-banks/999999/items/from-pool", {{"pool_item_ids", {ok}}})),
            "not found");
  EXPECT_EQ(Err(Post(path, {{"pool_item_ids", {ok}}}, grader_)), "permission denied");
  // Only now is the bank closed to changes; done earlier, it would have made the appends above
  // fail with 409.
  Db().Exec("UPDATE question_banks SET status = 'enabled' WHERE id = $1", bank);
  r = Post(path, {{"pool_item_ids", {ok}}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(Err(r), "question bank is not editable");
  // The old item plus two copies: none of the refused requests added a row.
  EXPECT_EQ(Db().QueryRow("SELECT count(*) FROM question_bank_items WHERE bank_id = $1", bank)[0]
                .as<int>(),
            3);
}

}  // namespace
}  // namespace orvella::testing
