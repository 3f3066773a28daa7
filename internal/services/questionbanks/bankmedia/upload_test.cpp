/*
 * Checks the upload side of question media: how an extension is chosen, what an upload slot
 * contains, and which keys a completion refuses. The store client is built from the test
 * configuration. The completion cases are all refused on the key alone, so no uploaded object is
 * needed for them.
 */
#include <gtest/gtest.h>

#include <regex>

#include "internal/services/questionbanks/bankmedia/service.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"

namespace orvella::questionbankmedia {
namespace {

TEST(QuestionMediaUpload, ExtensionsFromTypesAndNames) {
  struct Case {
    const char* type;
    const char* ext;
  };
  // Only case is forgiven: a parameter after the type or a leading space already makes it ".bin".
  for (const Case& c :
       {Case{"image/gif", ".gif"}, Case{"IMAGE/JPG", ".jpg"}, Case{"image/jpeg", ".jpg"},
        Case{"image/png", ".png"}, Case{"image/webp", ".webp"}, Case{"image/svg+xml", ".bin"},
        Case{"image/png; charset=x", ".bin"}, Case{" image/png", ".bin"}, Case{"", ".bin"}}) {
    EXPECT_EQ(GuessExt(c.type), c.ext) << c.type;
    // Ties the two functions together: a type is a picture exactly when its extension is not
    // ".bin".
    EXPECT_EQ(IsPictureType(c.type), std::string(c.ext) != ".bin") << c.type;
  }
  struct Name {
    const char* file;
    const char* type;
    const char* ext;
  };
  // The name wins when its extension is usable, even against the type: "a.tar.jpeg" with image/png
  // keeps ".jpeg". The limit is tested on both sides, 10 characters accepted and 11 refused.
  for (const Name& n :
       {Name{"photo.PNG", "image/png", ".PNG"}, Name{"photo", "image/jpeg", ".jpg"},
        Name{"dir.v2/photo", "image/gif", ".gif"},   // dot before the last slash
        Name{"dir.v2\\photo", "image/gif", ".gif"},  // or backslash
        Name{"a.tar.jpeg", "image/png", ".jpeg"}, Name{"photo.", "image/webp", ".webp"},
        Name{"x.abcdefghijk", "image/png", ".png"},  // 11 characters
        Name{"x.abcdefghij", "image/png", ".abcdefghij"}, Name{"x.p-g", "image/png", ".png"},
        Name{"x.图片", "image/png", ".png"}}) {
    EXPECT_EQ(UploadExtension(n.file, n.type), n.ext) << n.file;
  }
}

TEST(QuestionMediaUpload, InitSignsThePictureTypeIntoTheBanksFolder) {
  s3::Client client(testing::TestS3Config());
  Service svc(client, [](const std::string& url) { return "public:" + url; });
  // Taken before the call, so that the expiry can be held between two readings of the clock, each
  // plus 900 s.
  const auto before = std::chrono::system_clock::now();
  InitResponse r = svc.InitUpload(7, "image/png", "photo.PNG");
  EXPECT_EQ(r.bucket, "videos");
  // The form of a random UUID: the third group starts with 4, the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      r.upload_id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(r.object_key, "question-banks/7/" + r.upload_id + ".PNG");
  EXPECT_EQ(r.upload_url.rfind("public:", 0), 0u);
  // %3B is an encoded semicolon: content-type is signed along with host, so a PUT sent with a
  // different type does not match the signature.
  EXPECT_NE(r.upload_url.find("X-Amz-SignedHeaders=content-type%3Bhost"), std::string::npos);
  EXPECT_GE(r.expires_at, before + std::chrono::seconds(900));
  EXPECT_LE(r.expires_at, std::chrono::system_clock::now() + std::chrono::seconds(900));

  // With no file name, the extension has to come from the type.
  r = svc.InitPoolUpload(3, "image/jpeg", "");
  EXPECT_EQ(r.object_key, "question-pool/3/" + r.upload_id + ".jpg");

  try {
    svc.InitUpload(7, "image/svg+xml", "a.svg");
    ADD_FAILURE() << "a drawing type was accepted";
  } catch (const UploadError& e) {
    EXPECT_STREQ(e.what(), "unsupported content type");
  }
}

TEST(QuestionMediaUpload, CompleteKeepsToTheOwnersFolder) {
  s3::Client client(testing::TestS3Config());
  // No rewrite function is needed, since each key is refused before a link would be made.
  Service svc(client, nullptr);
  // "question-banks/70" begins with the same characters as bank 7's folder, and "question-banks/7"
  // lacks the slash after the id, so a bare prefix comparison without that slash would let both
  // through. The other two lie in other folders.
  for (const char* key : {"question-banks/70/a.png", "question-banks/7", "question-pool/7/a.png",
                          "lessons/7/a.png"}) {
    try {
      svc.CompleteUpload(7, key, "", "", 0);
      ADD_FAILURE() << key;
    } catch (const UploadError& e) {
      EXPECT_STREQ(e.what(), "invalid object key prefix") << key;
    }
  }
  try {
    svc.CompletePoolUpload(7, "question-banks/7/a.png", "", "", 0);
    ADD_FAILURE() << "a bank key for a pool item";
  } catch (const UploadError& e) {
    EXPECT_STREQ(e.what(), "invalid object key prefix");
  }
}

}  // namespace
}  // namespace orvella::questionbankmedia
