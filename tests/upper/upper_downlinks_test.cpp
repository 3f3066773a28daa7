// Exam-task downlinks of an upper node over HTTP: the rows check the child and its requests in
// the order of the template downlink, and a photo of a publication that is not pending is
// refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/pg/pg.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

// All tests of this suite share one server and one database, so a row left by one test is seen by
// the next. The only child is DL-A, which is why the publishing test can count on exactly one
// target.
class UpperExamTaskDownlink : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    StartServer({.mode = "upper"});
    // The child is inserted directly, without the registration call, so the plain token is known
    // in advance: the row holds the digest of tok-dl while Child() sends tok-dl itself. Changing
    // one of the two without the other makes every sync request here fail.
    Db().Exec(
        "INSERT INTO registered_schools (school_code, name, api_key_hash) VALUES"
        " ('DL-A', '甲校', $1)",
        crypto::Sha256Hex("tok-dl"));
  }

 protected:
  static httpclient::Headers Child() {
    return {{"Authorization", "Bearer tok-dl"}, {"X-School-Code", "DL-A"}};
  }
  // The metadata travels in a header of a GET, so it has to stay on one line; json::dump() without
  // an indent gives that.
  static HttpResult Photo(const std::string& meta) {
    httpclient::Headers h = Child();
    h.emplace_back("X-Sync-Metadata", meta);
    return Srv().Do("GET", "/api/v1/sync/exam-candidate-photo", "", h);
  }
};

TEST_F(UpperExamTaskDownlink, PendingAckAndPhotosOfAChild) {
  // Without the two sync headers the request is refused before any lookup.
  EXPECT_EQ(Err(Get("/api/v1/sync/exam-tasks/pending", {})), "missing sync auth headers");
  HttpResult r = Get("/api/v1/sync/exam-tasks/pending", Child());
  ASSERT_EQ(r.status, 200) << r.body;
  // The raw body is compared, so an empty result must be an empty array, not null or a missing
  // key.
  EXPECT_EQ(r.body, R"({"items":[]})");

  struct Ack {
    std::string body;
    int status;
    std::string answer;
  };
  // The child was just shown to have nothing pending, yet acknowledging ids 3 and 4 answers 200
  // with count 2: the count matches the ids sent, not publications that were waiting.
  const std::vector<Ack> acks = {
      {"", 400, R"({"error":"publication_ids required"})"},
      {"{not json", 400, R"({"error":"invalid json"})"},
      {R"({"publication_ids":[3,4]})", 200, R"({"message":"acknowledged","count":2})"},
  };
  for (const Ack& a : acks) {
    r = SendRaw("POST", "/api/v1/sync/exam-tasks/ack", a.body, "application/json", Child());
    EXPECT_EQ(r.status, a.status) << a.body;
    EXPECT_EQ(r.body, a.answer) << a.body;
  }

  struct Case {
    std::string meta;
    int status;
    std::string error;
  };
  // Each row gets one step further than the one before: text that does not parse, an id of the
  // wrong type (a string "1"), a task id of zero, a blank object key. Only the last row is well
  // formed and reaches the question whether the publication is pending, hence 403 instead of 400.
  const std::vector<Case> cases = {
      {"not json", 400, "invalid metadata"},
      {R"({"publication_id":"1"})", 400, "invalid metadata"},
      {R"({"publication_id":1,"upper_exam_task_id":0,"object_key":"exam-candidates/1/a.jpg"})", 400,
       "invalid exam candidate photo metadata"},
      {R"({"publication_id":1,"upper_exam_task_id":1,"object_key":" "})", 400,
       "invalid exam candidate photo metadata"},
      {R"({"publication_id":1,"upper_exam_task_id":1,"object_key":"exam-candidates/1/a.jpg"})", 403,
       "publication not pending for school"},
  };
  for (const Case& c : cases) {
    r = Photo(c.meta);
    EXPECT_EQ(r.status, c.status) << c.meta;
    EXPECT_EQ(Err(r), c.error) << c.meta;
  }
  // The child's credentials are sent here; only X-Sync-Metadata is absent, and that gets the same
  // message as absent credentials.
  EXPECT_EQ(Err(Srv().Do("GET", "/api/v1/sync/exam-candidate-photo", "", Child())),
            "missing sync auth headers");
}

TEST_F(UpperExamTaskDownlink, PublishingChecksTheTaskAndTargetsFirst) {
  // This holds only while no other test of the suite publishes a task before this one.
  EXPECT_EQ(Get("/api/v1/upper/exam-tasks/publications").body, R"({"items":[]})");
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string error;
  };
  // An id that is not a number answers 404 like an unknown one, not 400.
  const std::vector<Case> cases = {
      {"/api/v1/upper/exam-tasks/1/publish", "", 400, "EOF"},
      {"/api/v1/upper/exam-tasks/abc/publish", "{}", 404, "not found"},
      {"/api/v1/upper/exam-tasks/999999/publish", "{}", 404, "not found"},
  };
  for (const Case& c : cases) {
    HttpResult r = SendRaw("POST", c.path, c.body, "application/json");
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(Err(r), c.error) << c.path;
  }
  EXPECT_EQ(
      SendRaw("POST", "/api/v1/upper/exam-tasks/1/publish", "{}", "application/json", teacher_)
          .status,
      403);

  // The task is created through the API, and its id is used in the paths and folders below in
  // place of a fixed number.
  HttpResult made = Post("/api/v1/exam-tasks", {{"name", "区统考"}});
  ASSERT_EQ(made.status, 201) << made.body;
  const int64_t task = made.Json()["id"];
  const std::string path = "/api/v1/upper/exam-tasks/" + std::to_string(task) + "/publish";
  // DL-A was inserted without a node kind and is not matched as an upper node, so this selection
  // leaves no target.
  HttpResult r = Post(path, {{"target_kind", "upper"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(Err(r), "no target schools");
  // No child has the id 424242. A listed id that cannot be used is an error of its own and is not
  // silently dropped.
  r = Post(path, {{"school_ids", {424242}}});
  EXPECT_EQ(Err(r), "invalid or out-of-jurisdiction child_id");
  // Every active child gets its first version; a task without experiment is never pending.
  r = Post(path, json::object());
  ASSERT_EQ(r.status, 201) << r.body;
  ASSERT_EQ(r.Json()["items"].size(), 1u);
  EXPECT_EQ(r.Json()["items"][0]["school_code"], "DL-A");
  EXPECT_EQ(r.Json()["items"][0]["exam_task_name"], "区统考");
  EXPECT_EQ(r.Json()["items"][0]["version"], 1);
  EXPECT_EQ(Get("/api/v1/sync/exam-tasks/pending", Child()).body, R"({"items":[]})");
  // A photo of that publication comes only from the task's own folder.
  const int64_t publication = r.Json()["items"][0]["id"];
  const std::string folder = "exam-candidates/" + std::to_string(task) + "/";
  // The keys are another task's folder, a key that begins with the right folder but climbs out of
  // it with "..", and a different tree. The second one shows that comparing the prefix is not
  // enough. The publication is not pending either, yet the answer is 400 and not 403, so the key
  // is checked first.
  for (const std::string& key : {std::string("exam-candidates/424242/a.jpg"),
                                 folder + "../424242/a.jpg", std::string("templates/1/a.jpg")}) {
    HttpResult photo = Photo(
        json({{"publication_id", publication}, {"upper_exam_task_id", task}, {"object_key", key}})
            .dump());
    EXPECT_EQ(photo.status, 400) << key;
    EXPECT_EQ(Err(photo), "object key does not match exam task") << key;
  }
  // The same path and body were accepted above, so the status written here is the only thing that
  // can cause the refusal.
  for (const char* status : {"active", "finished"}) {
    Db().Exec("UPDATE exam_tasks SET status = $2 WHERE id = $1", task, std::string(status));
    r = Post(path, json::object());
    EXPECT_EQ(r.status, 400) << status;
    EXPECT_EQ(Err(r), "cannot publish active or finished task");
  }
}

}  // namespace
}  // namespace orvella::testing
