// Update releases over HTTP: a release file uploaded through its presigned address, completed
// with its SHA-256 and served in both manifests; releases published without a file; the current
// release of a component; the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/httpclient/httpclient.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::testing {
namespace {

using nlohmann::json;

class OtaReleases : public ServerSuite {
 public:
  static void SetUpTestSuite() {
    ServerSuite::SetUpTestSuite();
    s3::Client s3c(TestS3Config());
    try {
      if (!s3c.BucketExists("updates")) s3c.MakeBucket("updates");
    } catch (const s3::Error&) {
      // made by another suite meanwhile
    }
    // The shared test bucket: a version of this run's own.
    std::mt19937_64 rng(std::random_device{}());
    run_ = std::to_string(rng() % 1000000000);
  }

 protected:
  static json Init(const std::string& component, const std::string& version,
                   const std::string& file_name) {
    HttpResult r = Post("/api/v1/ota/upload/init",
                        {{"component", component}, {"version", version}, {"file_name", file_name}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Json();
  }
  // The file put through the slot, with the type the slot was signed for.
  static int PutTo(const json& slot, const std::string& body) {
    httpclient::Request req;
    req.method = "PUT";
    req.url = slot["upload_url"];
    req.headers = {{"Content-Type", slot["content_type"]}};
    req.body = body;
    req.timeout = std::chrono::seconds(30);
    return httpclient::Do(req).status;
  }
  static HttpResult Complete(const json& body) { return Post("/api/v1/ota/upload/complete", body); }
  static inline std::string run_;
};

TEST_F(OtaReleases, UploadCompleteAndServeWithTheDigest) {
  // A release file is any file; one of no media kind is signed as a plain download.
  EXPECT_EQ(Init("terminal", "0." + run_, "setup.EXE")["content_type"], "application/octet-stream");
  // Nothing published yet.
  EXPECT_EQ(Get("/api/v1/device/ota/manifest", {}).body,
            R"({"component":"terminal","version":"0.0.0","message":"no release published"})");
  EXPECT_EQ(Get("/api/v1/ota/manifest").body,
            R"({"component":"orvella-server","version":"0.0.0","message":"no release published"})");

  const std::string v1 = "1." + run_;
  json slot = Init("terminal", v1, "setup.EXE");
  EXPECT_EQ(slot["bucket"], "updates");
  const std::string key = slot["object_key"];
  ASSERT_EQ(key.rfind("terminal/" + v1 + "/", 0), 0u) << key;
  EXPECT_EQ(key.substr(key.size() - 4), ".EXE");
  EXPECT_TRUE(text::TryParseRFC3339(slot["expires_at"].get<std::string>()).has_value());
  // A name without a plain extension: the key ends in the UUID.
  const std::string bare = Init("terminal", v1, "../../etc/passwd")["object_key"];
  EXPECT_EQ(bare.size(), ("terminal/" + v1 + "/").size() + 36) << bare;

  // Completing before the upload, or with a key outside the folder the slot gave.
  EXPECT_EQ(
      Complete(
          {{"component", "terminal"}, {"version", v1}, {"bucket", "updates"}, {"object_key", key}})
          .body,
      R"({"error":"object not found"})");
  const std::string payload(300000, 'z');
  ASSERT_EQ(PutTo(slot, payload), 200);
  struct Outside {
    std::string bucket, key;
  };
  const std::vector<Outside> outside = {
      {"videos", key},
      {"updates", "terminal/9.9.9/" + key.substr(key.rfind('/') + 1)},
      {"updates", "terminal/" + v1 + "/../" + v1 + "/" + key.substr(key.rfind('/') + 1)},
      {"updates", "terminal/" + v1 + "/"},
      {"updates", "terminal/" + v1 + "/sub/x.exe"},
  };
  for (const Outside& o : outside) {
    HttpResult r = Complete(
        {{"component", "terminal"}, {"version", v1}, {"bucket", o.bucket}, {"object_key", o.key}});
    EXPECT_EQ(r.status, 400) << o.bucket << " " << o.key;
    EXPECT_EQ(r.body, R"({"error":"object not found"})");
  }
  EXPECT_EQ(Get("/api/v1/ota/releases?component=terminal").Json()["items"].size(), 0u);

  HttpResult r = Complete({{"component", "terminal"},
                           {"version", v1},
                           {"bucket", "updates"},
                           {"object_key", key},
                           {"release_notes", " 首版 "},
                           {"set_current", true}});
  ASSERT_EQ(r.status, 200) << r.body;
  json rel = r.Json();
  const std::string digest = crypto::Sha256Hex(payload);
  EXPECT_EQ(rel["sha256"], digest);
  EXPECT_EQ(rel["size_bytes"], 300000);
  EXPECT_EQ(rel["release_notes"], " 首版 ");
  EXPECT_EQ(rel["is_current"], true);
  const int64_t first = rel["id"];

  json m = Get("/api/v1/device/ota/manifest", {}).Json();
  EXPECT_EQ(m["version"], v1);
  EXPECT_EQ(m["sha256"], digest);
  EXPECT_EQ(m["size_bytes"], 300000);
  ASSERT_TRUE(m.contains("download_url"));
  httpclient::Request get;
  get.url = m["download_url"];
  get.timeout = std::chrono::seconds(30);
  const httpclient::Response file = httpclient::Do(get);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(crypto::Sha256Hex(file.body), digest);

  // The same version again, without set_current: one row, the new file, the flag kept.
  json slot2 = Init("terminal", v1, "setup2.exe");
  ASSERT_EQ(PutTo(slot2, "second"), 200);
  r = Complete({{"component", "terminal"},
                {"version", v1},
                {"bucket", "updates"},
                {"object_key", slot2["object_key"]}});
  ASSERT_EQ(r.status, 200) << r.body;
  rel = r.Json();
  EXPECT_EQ(rel["id"], first);
  EXPECT_EQ(rel["object_key"], slot2["object_key"]);
  EXPECT_EQ(rel["sha256"], crypto::Sha256Hex("second"));
  EXPECT_FALSE(rel.contains("release_notes"));
  EXPECT_EQ(rel["is_current"], true);
  EXPECT_EQ(Get("/api/v1/device/ota/manifest", {}).Json()["sha256"], crypto::Sha256Hex("second"));

  // The server's own release, for administrators only.
  json srv = Init("orvella-server", v1, "orvella.zip");
  ASSERT_EQ(PutTo(srv, "server-build"), 200);
  ASSERT_EQ(Complete({{"component", "orvella-server"},
                      {"version", v1},
                      {"bucket", "updates"},
                      {"object_key", srv["object_key"]},
                      {"set_current", true}})
                .status,
            200);
  m = Get("/api/v1/ota/manifest").Json();
  EXPECT_EQ(m["component"], "orvella-server");
  EXPECT_EQ(m["sha256"], crypto::Sha256Hex("server-build"));
  EXPECT_EQ(Get("/api/v1/ota/manifest", teacher_).status, 403);
  EXPECT_EQ(Get("/api/v1/ota/manifest", {}).status, 401);
}

TEST_F(OtaReleases, PublishedWithoutAFileAndMadeCurrent) {
  const std::string comp = "kiosk-" + run_;
  ASSERT_EQ(Post("/api/v1/ota/publish", {{"component", comp},
                                         {"version", "2.1.0"},
                                         {"download_url", "https://cdn.example.org/k.exe"},
                                         {"release_notes", " fixes "}})
                .body,
            R"({"ok":true})");
  json items = Get("/api/v1/ota/releases?component=" + comp).Json()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["object_key"], "manual/2.1.0");
  EXPECT_EQ(items[0]["bucket"], "updates");
  EXPECT_EQ(items[0]["size_bytes"], 0);
  EXPECT_EQ(items[0]["release_notes"], "fixes url:https://cdn.example.org/k.exe");
  EXPECT_EQ(items[0]["is_current"], true);
  const int64_t a = items[0]["id"];

  // The terminal's manifest carries the address given, never a link signed for the empty key;
  // without one it carries none.
  Db().Exec("UPDATE ota_releases SET is_current = false WHERE component = 'terminal'");
  ASSERT_EQ(Post("/api/v1/ota/publish", {{"component", "terminal"},
                                         {"version", "7." + run_},
                                         {"download_url", "https://cdn.example.org/t.exe"}})
                .status,
            200);
  json m = Get("/api/v1/device/ota/manifest", {}).Json();
  EXPECT_EQ(m["download_url"], "https://cdn.example.org/t.exe");
  EXPECT_FALSE(m.contains("sha256"));
  ASSERT_EQ(
      Post("/api/v1/ota/publish", {{"component", "terminal"}, {"version", "8." + run_}}).status,
      200);
  m = Get("/api/v1/device/ota/manifest", {}).Json();
  EXPECT_EQ(m["version"], "8." + run_);
  EXPECT_EQ(m["release_notes"], "");
  EXPECT_FALSE(m.contains("download_url"));

  // A download address is a web address: no file, no other protocol, no user information.
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "ftp://cdn.example.org/t.exe",
        "//cdn.example.org/t.exe", "https://user:pw@cdn.example.org/t.exe", "https:///t.exe"}) {
    HttpResult r = Post("/api/v1/ota/publish",
                        {{"component", comp}, {"version", "9.9.9"}, {"download_url", url}});
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_EQ(Err(r),
              "invalid download_url: an http or https address with a host and no user"
              " information")
        << url;
  }
  EXPECT_EQ(Get("/api/v1/ota/releases?component=" + comp).Json()["items"].size(), 1u);

  // Making the older one current: only it is, at the head of the list.
  ASSERT_EQ(Post("/api/v1/ota/publish", {{"component", comp}, {"version", "2.2.0"}}).status, 200);
  HttpResult r = Post("/api/v1/ota/releases/" + std::to_string(a) + "/set-current", json::object());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.Json()["is_current"], true);
  items = Get("/api/v1/ota/releases?component=" + comp).Json()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], a);
  EXPECT_EQ(items[0]["is_current"], true);
  EXPECT_EQ(items[1]["is_current"], false);
  for (const std::string& id : {std::string("abc"), std::string("999999999")}) {
    r = Post("/api/v1/ota/releases/" + id + "/set-current", json::object());
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(r.body, R"({"error":"not found"})");
  }

  // At most 20 in the list.
  for (int i = 0; i < 22; ++i) {
    ASSERT_EQ(
        Post("/api/v1/ota/publish", {{"component", comp}, {"version", "3." + std::to_string(i)}})
            .status,
        200);
  }
  EXPECT_EQ(Get("/api/v1/ota/releases?component=" + comp).Json()["items"].size(), 20u);
  EXPECT_EQ(Get("/api/v1/ota/releases").Json()["items"].size(), 20u);
  // Refusals of the binding.
  EXPECT_EQ(Post("/api/v1/ota/publish", {{"component", comp}}).status, 400);
  EXPECT_EQ(Post("/api/v1/ota/upload/init", {{"component", comp}, {"version", "1"}}).status, 400);
}

}  // namespace
}  // namespace orvella::testing
