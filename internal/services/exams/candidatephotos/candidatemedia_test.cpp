#include "internal/services/exams/candidatephotos/candidatemedia.h"

#include <gtest/gtest.h>

#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"

namespace orvella::candidatemedia {
namespace {

// The text of the refusal `step` throws as E, or "" when it does not throw.
template <typename E, typename F>
std::string Refusal(F&& step) {
  // An exception of another type is not caught here and fails the test.
  try {
    step();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

TEST(CandidatePhotoService, UploadSlotsInTheTasksFolderForPicturesOnly) {
  s3::Client client(testing::TestS3Config());
  // The prefix makes it visible that an address went through the rewriter.
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  // The first name keeps its upper-case extension. The others fall back to the type's own: no name
  // at all, a dot that belongs to the folder "dir.v2", a hyphen in "p-g", and nothing after the
  // last dot.
  const struct {
    const char* type;
    const char* name;
    const char* ext;
  } cases[] = {{"image/png", "photo.PNG", ".PNG"},
               {"IMAGE/JPEG", "", ".jpg"},
               {"image/webp", "dir.v2/photo", ".webp"},
               {"image/gif", "x.p-g", ".gif"},
               {"image/png", "photo.", ".png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitResponse r = svc.InitUpload(7, c.type, c.name);
    EXPECT_EQ(r.bucket, "videos");
    EXPECT_EQ(r.object_key, "exam-candidates/7/" + r.upload_id + c.ext);
    EXPECT_EQ(r.upload_url.rfind("public:", 0), 0u);
    // %3B is an encoded ";", so content-type and host are both signed and a PUT with a different
    // type does not match the signature.
    EXPECT_NE(r.upload_url.find("X-Amz-SignedHeaders=content-type%3Bhost"), std::string::npos);
  }
  for (const char* type : {"text/html", "image/svg+xml", "", "application/octet-stream"}) {
    EXPECT_EQ(Refusal<UploadError>([&] { svc.InitUpload(7, type, "a.png"); }),
              "unsupported content type")
        << type;
  }
}

TEST(CandidatePhotoService, KeysAndAddresses) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  EXPECT_NO_THROW(svc.CheckKey(7, "exam-candidates/7/a.png"));
  // Folder 70 begins with the same digit as task 7, so a prefix compared without its closing slash
  // would let it through.
  for (const char* key : {"exam-candidates/70/a.png", "exam-candidates/8/a.png", "a.png"}) {
    EXPECT_EQ(Refusal<UploadError>([&] { svc.CheckKey(7, key); }), "invalid object key prefix")
        << key;
    EXPECT_EQ(Refusal<UploadError>([&] { svc.CompleteUpload(7, key, "", "", 0); }),
              "invalid object key prefix")
        << key;
  }
  EXPECT_FALSE(svc.ResolveURL("").has_value());
  // Any key gets an address; whether the object exists is not asked.
  const std::optional<std::string> url = svc.ResolveURL("exam-candidates/3/missing.png");
  // Stops the test here, because the next lines dereference the value.
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->rfind("public:", 0), 0u);
  EXPECT_NE(url->find("exam-candidates/3/missing.png"), std::string::npos);

  UnavailablePhotos off;
  EXPECT_FALSE(off.ResolveURL("exam-candidates/3/a.png").has_value());
  EXPECT_EQ(Refusal<PhotosOff>([&] { off.CheckKey(3, "exam-candidates/3/a.png"); }),
            "storage unavailable");
  EXPECT_EQ(Refusal<PhotosOff>([&] { off.InitUpload(3, "image/png", ""); }), "storage unavailable");
}

}  // namespace
}  // namespace orvella::candidatemedia
