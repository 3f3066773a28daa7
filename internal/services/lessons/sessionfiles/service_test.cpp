/*
 * Tests the asset-type rule, the folder name, and the object check and presigned addresses of
 * Service. One object test needs a reachable store in which it can create the bucket and put an
 * object; the other points its client at a dead endpoint. No database is needed, because
 * ObjectExists and PresignGet use only the object store.
 */
#include "internal/services/lessons/sessionfiles/service.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "internal/repository/core/store.h"
#include "platform/pg/pg.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"

namespace orvella::lessonmedia {
namespace {

TEST(LessonMedia, AssetTypes) {
  struct Row {
    const char* content_type;
    const char* file_name;
    const char* want;
  };
  // Several rows pair a content type with a name that disagrees, to show which wins:
  // "application/pdf" beats "photo.png", and "notes.PDF" beats a generic type.
  for (const Row& r : std::initializer_list<Row>{
           {"application/octet-stream", "notes.PDF", "pdf"},
           {"application/pdf", "photo.png", "pdf"},
           {"Application/X-PDF", "", "pdf"},
           {"Image/PNG", "a.bin", "image"},
           {"video/mp4", "clip.mov", "video"},
           {"audio/mpeg", "song.mp3", "file"},
           {"", "scan.Pdf", "pdf"},
           {"", "photo.jpg", "file"},
           {"", "movie.mp4", "file"},
           {"text/plain", "image/x.txt", "file"},
       }) {
    EXPECT_EQ(DetectAssetType(r.content_type, r.file_name), r.want)
        << r.content_type << " " << r.file_name;
  }
}

TEST(LessonMedia, AssetFolder) { EXPECT_EQ(AssetFolder(42), "lessons/42/assets/"); }

// A store never reached: these calls read no rows.
repository::Store& NoRows() {
  // Function-local statics live until the process ends, so the store reference each Service keeps
  // stays valid.
  static pg::Pool pool("postgresql://orvella@127.0.0.1:1/none");
  static repository::Store store{pool};
  return store;
}

TEST(LessonMedia, ObjectsOfTheLessonBucket) {
  s3::Client client(testing::TestS3Config());
  ASSERT_TRUE(testing::EnsureBucket(client, kLessonBucket));
  const std::string key = "lessons/77/assets/clip-" +
                          std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                          ".mp3";
  client.PutObject(kLessonBucket, key, "ID3");

  std::string seen;
  const Service svc(client, NoRows(), [&seen](const std::string& u) {
    seen = u;
    // find gives the slash before "videos"; the + 1 skips it because the public prefix already
    // ends in one.
    return "https://public.example/" + u.substr(u.find("/videos/") + 1);
  });
  EXPECT_NO_THROW(svc.ObjectExists("", key));
  EXPECT_NO_THROW(svc.ObjectExists("videos", key));
  EXPECT_THROW(svc.ObjectExists("", key + ".missing"), Error);

  const std::string url = svc.PresignGet("", key);
  EXPECT_EQ(url.rfind("https://public.example/videos/" + key, 0), 0u) << url;
  // The 30 minutes of kDownloadLifetime are 1800 seconds, read here from the address as it was
  // before the rewrite.
  EXPECT_NE(seen.find("X-Amz-Expires=1800"), std::string::npos) << seen;

  // Without a rewrite the address is the store's own.
  const Service plain(client, NoRows(), {});
  EXPECT_NE(plain.PresignGet("videos", key).find("/videos/" + key), std::string::npos);
}

// A store that cannot be reached is no missing object: the check tells it apart.
TEST(LessonMedia, UnreachableStoreIsNotAMissingObject) {
  s3::Config cfg = testing::TestS3Config();
  // Port 1 is expected to have no listener; the connect timeout bounds the wait should the attempt
  // hang.
  cfg.endpoint = "127.0.0.1:1";
  cfg.connect_timeout = std::chrono::milliseconds(2000);
  s3::Client client(cfg);
  const Service svc(client, NoRows(), {});
  EXPECT_THROW(svc.ObjectExists("", "lessons/1/a.mp3"), s3::Unavailable);
}

}  // namespace
}  // namespace orvella::lessonmedia
