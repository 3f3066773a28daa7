/*
 * Tests the key rules as pure functions, then the Service against a test database and an S3 client
 * built from the test configuration. The signed addresses are examined as text and never
 * requested. Where a test passes a rewriter, its result carries a mark such as "rw:", which shows
 * that the URL went through it.
 */
#include "internal/services/science/coursewaremedia/service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/curriculum/science_courseware.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::sciencemedia {
namespace {

// A well-formed extension in the name beats the type: "a.tar.gz" sent as video/mp4 gives ".gz".
// The later rows each spoil the name in one way and so fall back to the type: a separator after
// the dot, nothing after it, twelve characters where ten are allowed, a space, a control
// character.
TEST(ScienceMediaKeys, ExtensionsComeFromTheNameElseTheType) {
  struct Case {
    const char* name;
    const char* type;
    const char* ext;
  };
  for (const Case& tc : std::vector<Case>{
           {"Clip.MOV", "", ".MOV"},
           {"a.tar.gz", "video/mp4", ".gz"},
           {"noext", "VIDEO/QuickTime", ".mp4"},
           {"noext", "Image/png", ".jpg"},
           {"noext", "", ".bin"},
           {"", "application/pdf", ".bin"},
           {"dir.v1/file", "image/gif", ".jpg"},
           {"dir.v1\\file", "", ".bin"},
           {"clip.", "video/mp4", ".mp4"},
           {"clip.verylongext1", "image/png", ".jpg"},
           {"clip.m p4", "", ".bin"},
           {"x.a\x01", "video/x", ".mp4"},
       }) {
    EXPECT_EQ(UploadExtension(tc.name, tc.type), tc.ext) << tc.name << " / " << tc.type;
  }
}

// A prefix match alone isn't enough: "science/coursewares/../lesson-plans/a.mp4" starts with the
// folder but leads out of it. A trailing slash fails because it leaves an empty last segment, and
// "Science/" fails because case counts.
TEST(ScienceMediaKeys, OnlyPlainKeysBelowTheFolderSign) {
  for (const char* key : {"science/coursewares/1/a.mp4", "science/coursewares/x"}) {
    EXPECT_TRUE(KeyAllowed(key)) << key;
  }
  for (const char* key :
       {"", "science/coursewares", "science/coursewares/", "science/coursewares/1/",
        "science/coursewares//a", "science/coursewares/../lesson-plans/a.mp4",
        "science/coursewares/./a", "science/coursewares/1\\a", "science/coursewares/1/a\nb",
        "lesson-plans/1/a.mp4", "Science/coursewares/1/a"}) {
    EXPECT_FALSE(KeyAllowed(key)) << key;
  }
}

class ScienceMediaService : public testing::StoreSuite {
 protected:
  ScienceMediaService() : StoreSuite({"courseware_shares", "my_coursewares", "users"}) {}

  // Returns the ID the database assigned, so the tests don't depend on fixed user IDs.
  static int64_t User(const std::string& name) {
    return pool()
        .QueryRow("INSERT INTO users (username, role) VALUES ($1, 'teacher') RETURNING id", name)[0]
        .as<int64_t>();
  }
};

TEST_F(ScienceMediaService, UploadSlotsBelongToTheOwnersCourseware) {
  s3::Client client(testing::TestS3Config());
  const Service svc(client, store(), [](const std::string& u) { return "rw:" + u; });
  const int64_t owner = User("owner");
  const int64_t other = User("other");
  const int64_t id = repository::CreateMyCourseware(store(), owner, {.title = "t"}).id;

  // Read before the call, which takes its own later clock reading, so expires_at can be bounded
  // from below without a tolerance.
  const auto before = std::chrono::system_clock::now();
  const InitResponse r = svc.InitUpload(owner, id, "video/mp4", "Lab.MP4");
  EXPECT_EQ(r.bucket, "videos");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  ASSERT_EQ(r.upload_id.size(), 36u);
  EXPECT_EQ(r.object_key, "science/coursewares/" + std::to_string(id) + "/" + r.upload_id + ".MP4");
  EXPECT_TRUE(r.upload_url.starts_with("rw:http")) << r.upload_url;
  // These 900 seconds are the same 15 minutes that expires_at is checked against below.
  EXPECT_NE(r.upload_url.find("X-Amz-Expires=900"), std::string::npos) << r.upload_url;
  EXPECT_GE(r.expires_at, before + std::chrono::minutes(15));
  EXPECT_EQ(r.content_type, "video/mp4");
  // With no content type sent, image/png can only come from the ".PNG" ending of the name.
  const InitResponse picture = svc.InitUpload(owner, id, "", "b.PNG");
  EXPECT_NE(picture.upload_id, r.upload_id);
  EXPECT_EQ(picture.content_type, "image/png");
  // Nothing but pictures and videos: a page, or a file of no known kind.
  EXPECT_THROW(svc.InitUpload(owner, id, "text/html", "a.html"), Refused);
  // Without a name or a type the key ends in ".bin", which gives no picture or video type.
  EXPECT_THROW(svc.InitUpload(owner, id, "", ""), Refused);

  // The request is otherwise acceptable, so the wrong user is the sole cause of the throw.
  EXPECT_THROW(svc.InitUpload(other, id, "video/mp4", "a.mp4"), repository::MyCoursewareNotFound);
}

TEST_F(ScienceMediaService, PlayAddressesAreForTrimmedPlainKeys) {
  s3::Client client(testing::TestS3Config());
  // No rewriter here, so play_url is the address exactly as signed and its path can be checked.
  const Service svc(client, store());
  const PlayURLResponse p = svc.PlayURL("  science/coursewares/3/a.png \t");
  EXPECT_EQ(p.object_key, "science/coursewares/3/a.png");
  EXPECT_NE(p.play_url.find("/videos/science/coursewares/3/a.png"), std::string::npos)
      << p.play_url;
  EXPECT_NE(p.play_url.find("X-Amz-Expires=7200"), std::string::npos) << p.play_url;
  // The blank key trims to an empty one; the last key begins with the folder but climbs out
  // through ".." segments.
  for (const char* bad :
       {"", "   ", "science/coursewares", "videos/x.mp4", "science/coursewares/../../etc"}) {
    try {
      svc.PlayURL(bad);
      ADD_FAILURE() << "signed " << bad;
    } catch (const Refused& e) {
      EXPECT_STREQ(e.what(), "invalid object key") << bad;
    }
  }
}

TEST_F(ScienceMediaService, EnrichmentSignsMediaBlocksOnly) {
  s3::Client client(testing::TestS3Config());
  // A constant stands in for the signed URL, which changes with the time of signing and couldn't
  // be compared with fixed text.
  const Service svc(client, store(), [](const std::string&) { return std::string("signed"); });
  struct Case {
    const char* name;
    std::string content;
    std::string want;  // empty: the stored text unchanged
  };
  // The "no media" row has "z" before "a" on purpose of the check: re-serializing would sort them,
  // so an equal result shows that the stored text itself came back. In the last row the key keeps
  // its leading space, as trimming applies to signing and not to the stored field.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"object, not an array", R"({"type":"media","object_key":"science/coursewares/1/a"})", ""},
      {"array with a non-object", R"([{"type":"media","object_key":"science/coursewares/1/a"},3])",
       ""},
      {"not JSON", "[{", ""},
      {"no media", R"([{"type":"text","z":1,"a":2}])", ""},
      {"key outside the folder", R"([{"type":"media","object_key":"lesson-plans/1/a.mp4"}])", ""},
      {"blank key", R"([{"type":"media","object_key":"  "}])", ""},
      {"key not a string", R"([{"type":"media","object_key":5}])", ""},
      {"signed, old url replaced, keys sorted",
       R"([{"type":"text","z":1,"a":2},{"url":"old","type":"media","object_key":" science/coursewares/1/a.mp4"}])",
       R"([{"a":2,"type":"text","z":1},{"object_key":" science/coursewares/1/a.mp4","type":"media","url":"signed"}])"},
  };
  for (const auto& tc : cases) {
    const std::string got = svc.EnrichContentJSON(tc.content);
    EXPECT_EQ(got, tc.want.empty() ? tc.content : tc.want) << tc.name;
  }
}

}  // namespace
}  // namespace orvella::sciencemedia
