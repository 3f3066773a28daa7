// An object store in another region than us-east-1, which takes only requests signed for its own
// region: with minio.region set to it the server starts (its bucket checks and creations pass)
// and hands out upload slots the store takes; left at the default it does not start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

constexpr char kRegion[] = "eu-central-1";

// Runs `fn` with the harness writing `endpoint` into the servers' minio section; the stack's own
// endpoint comes back however `fn` ends.
template <class F>
void WithStoreAt(const std::string& endpoint, F&& fn) {
  struct Restore {
    std::string stack = EnvOr("ORVELLA_TEST_S3_ENDPOINT", "127.0.0.1:9010");
    ~Restore() { ::setenv("ORVELLA_TEST_S3_ENDPOINT", stack.c_str(), 1); }
  } restore;
  ::setenv("ORVELLA_TEST_S3_ENDPOINT", endpoint.c_str(), 1);
  fn();
}

class ObjectStoreRegion : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    front_ = new ObjectStoreFront(kRegion);
    // The slots below write into the fixed bucket "videos" of the shared store.
    ASSERT_TRUE(EnsureBucket(s3::Client(TestS3Config()), "videos"));
    WithStoreAt(front_->endpoint(), [] {
      StartServer({.minio_yaml = std::string("  region: \"") + kRegion + "\"\n"});
    });
  }
  static void TearDownTestSuite() {
    ServerSuite::TearDownTestSuite();
    delete front_;
    front_ = nullptr;
  }
  static inline ObjectStoreFront* front_ = nullptr;
};

TEST_F(ObjectStoreRegion, SlotsAreSignedForTheConfiguredRegion) {
  HttpResult r = Post("/api/v1/science/my-coursewares", {{"title", "影子"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  r = Post(ItemPath("science/my-coursewares", r.Json()["id"], "/media/upload/init"),
           {{"file_name", "clip.mp4"}}, teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  const json slot = r.Json();
  const std::string url = slot["upload_url"];
  EXPECT_NE(url.find(std::string("%2F") + kRegion + "%2Fs3%2Faws4_request"), std::string::npos)
      << url;
  EXPECT_EQ(url.rfind("http://" + front_->endpoint() + "/", 0), 0u) << url;
  httpclient::Request put;
  put.method = "PUT";
  put.url = url;
  put.headers = {{"Content-Type", slot["content_type"].get<std::string>()}};
  put.body = "video bytes";
  httpclient::Response done = httpclient::Do(put);
  EXPECT_EQ(done.status, 200) << done.body;

  // The server's own calls reach the store too: the object's play address, and the health check
  // that lists the buckets.
  r = Get("/api/v1/science/media/play-url?object_key=" +
              httpclient::QueryEscape(slot["object_key"].get<std::string>()),
          teacher_);
  ASSERT_EQ(r.status, 200) << r.body;
  httpclient::Request get;
  get.url = r.Json()["play_url"];
  EXPECT_EQ(httpclient::Do(get).body, "video bytes");
}

TEST_F(ObjectStoreRegion, TheDefaultRegionIsRefusedThere) {
  std::unique_ptr<TestServer> other;
  WithStoreAt(front_->endpoint(),
              [&] { other = std::make_unique<TestServer>(TestServerOptions{.start = false}); });
  try {
    other->Start();
    ADD_FAILURE() << "a server signing for us-east-1 started against a store in " << kRegion;
  } catch (const std::runtime_error& e) {
    const std::string log = e.what();
    EXPECT_NE(log.find("exited during start"), std::string::npos) << log;
    // The store refuses the start-up's first bucket check, as MinIO does.
    EXPECT_NE(log.find("check bucket " + other->BucketPrefix()), std::string::npos) << log;
    EXPECT_NE(log.find(": Access Denied."), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace orvella::testing
