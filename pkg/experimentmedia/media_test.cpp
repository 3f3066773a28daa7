#include "pkg/experimentmedia/media.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::experimentmedia {
namespace {

TEST(ExperimentMedia, ExtensionRule) {
  const struct {
    std::string file, type, want;
  } cases[] = {
      {"clip.MP4", "video/mp4", ".MP4"},        // case kept
      {"photo", "image/jpeg", ".jpg"},          // no extension: content type
      {"", "application/zip", ".bin"},          // neither
      {"a.b/photo", "image/png", ".png"},       // the dot lies before the last "/"
      {"dir.x\\photo", "image/webp", ".webp"},  // or before the last "\"
      {"archive.tar.gz", "", ".gz"},            // several dots: the last one
      {"movie", "video/webm", ".webm"},        {"noext", "video/mp4", ".mp4"},
      {"trailing.", "image/png", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtensionFor(c.file, c.type), c.want) << c.file << " " << c.type;
  }
}

TEST(ExperimentMedia, ObjectKeys) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(BuildObjectKey(42, kStepImage, uuid, ".png", 3),
            "experiments/42/steps/3/" + uuid + ".png");
  EXPECT_EQ(BuildObjectKey(42, kDemoVideo, uuid, ".mp4", std::nullopt),
            "experiments/42/demo-videos/" + uuid + ".mp4");
  EXPECT_EQ(BuildObjectKey(42, kInfoImage, uuid, ".jpg", std::nullopt),
            "experiments/42/info/" + uuid + ".jpg");
  EXPECT_EQ(BuildObjectKey(42, kAnswerCard, uuid, ".jpg", 1),
            "experiments/42/answer-card/" + uuid + ".jpg");
  try {
    BuildObjectKey(42, kStepImage, uuid, ".png", std::nullopt);
    FAIL();
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "step_index required");
  }
  try {
    BuildObjectKey(42, "cover", uuid, ".png", std::nullopt);
    FAIL();
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "invalid asset_type");
  }

  EXPECT_NO_THROW(ValidateObjectKey(42, "experiments/42/info/x.png"));
  for (const char* bad : {"experiments/420/info/x.png", "experiments/4/x", "x/experiments/42/"}) {
    try {
      ValidateObjectKey(42, bad);
      FAIL() << bad;
    } catch (const KeyError& e) {
      EXPECT_STREQ(e.what(), "invalid object key for experiment");
    }
  }

  RewrittenKey moved = RewriteObjectKey("experiments/7/steps/0/a.png", 7, 12);
  EXPECT_EQ(moved.key, "experiments/12/steps/0/a.png");
  EXPECT_FALSE(moved.already_target);
  RewrittenKey kept = RewriteObjectKey("experiments/12/info/b.png", 7, 12);
  EXPECT_EQ(kept.key, "experiments/12/info/b.png");
  EXPECT_TRUE(kept.already_target);
  try {
    RewriteObjectKey("experiments/8/info/b.png", 7, 12);
    FAIL();
  } catch (const KeyError& e) {
    EXPECT_STREQ(e.what(), "object key prefix mismatch");
  }
}

TEST(ExperimentMedia, StepsReadAndWrite) {
  for (const char* none : {"", "{}", "not json", "null", "[1,2]", R"([{"order":"1"}])",
                           R"([{"order":1.5}])", R"([{"image":"x"}])"}) {
    EXPECT_TRUE(ParseSteps(none).empty()) << none;
  }
  std::vector<Step> steps = ParseSteps(
      R"([{"order":1,"title":"称量","extra":true,"image":{"bucket":"videos","object_key":"k","size_bytes":10}},)"
      R"( null, {"Order":3,"title":"t","flash_deduct_score":0.5,"description":null}])");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].order, 1);
  ASSERT_TRUE(steps[0].image);
  EXPECT_EQ(steps[0].image->size_bytes, 10);
  EXPECT_EQ(steps[1], Step{});
  EXPECT_EQ(steps[2].order, 3);  // keys match without regard to case
  EXPECT_EQ(steps[2].flash_deduct_score, 0.5);
  // Written back in the model's form: unknown keys dropped, empty values left out.
  EXPECT_EQ(
      EncodeSteps(steps),
      R"([{"order":1,"title":"称量","image":{"bucket":"videos","object_key":"k","size_bytes":10}},)"
      R"({"order":0,"title":""},{"order":3,"title":"t","flash_deduct_score":0.5}])");
  EXPECT_EQ(EncodeSteps({}), "[]");
}

TEST(ExperimentMedia, MediaReadAndWrite) {
  for (const char* empty : {"", "[]", "oops", R"({"demo_videos":{}})", R"({"info_image":1})"}) {
    EXPECT_EQ(ParseMedia(empty), Media{}) << empty;
    EXPECT_FALSE(HasDemoVideo(empty));
  }
  EXPECT_EQ(EncodeMedia(Media{}), "{}");
  const std::string doc =
      R"({"info_image":{"bucket":"videos","object_key":"experiments/1/info/a.png","content_type":"image/png"},)"
      R"("demo_videos":[{"id":"v1","title":"演示","autoplay_deduct_score":1.5,"bucket":"videos",)"
      R"("object_key":"experiments/1/demo-videos/b.mp4","size_bytes":99,"file_name":"b.mp4"}],)"
      R"("demo_autoplay_enabled":true})";
  Media m = ParseMedia(doc + std::string(" "));
  ASSERT_EQ(m.demo_videos.size(), 1u);
  EXPECT_EQ(m.demo_videos[0].asset.size_bytes, 99);
  EXPECT_TRUE(HasDemoVideo(doc));
  EXPECT_EQ(EncodeMedia(m), doc);
  EXPECT_EQ(ParseMedia(EncodeMedia(m)), m);
}

TEST(ExperimentMedia, OnlyOwnReferencesAreAllowed) {
  const struct {
    std::string bucket, key;
    bool ok;
  } cases[] = {
      {"videos", "experiments/5/info/a.png", true},
      {"uploads", "experiments/5/info/a.png", false},
      {"videos", "experiments/6/info/a.png", false},
      {"videos", "experiments/5/", false},
      {"videos", "experiments/5/../6/a.png", false},
      {"videos", "bundle:info.png", false},
      {"videos", "recordings/sessions/1/seat_1_top.mp4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReferenceAllowed(5, Asset{c.bucket, c.key}), c.ok) << c.bucket << " " << c.key;
  }
  Media media;
  media.demo_videos.push_back({"v", "", 0, {"videos", "experiments/5/demo-videos/v.mp4"}});
  std::vector<Step> steps(3);
  EXPECT_EQ(ForeignReference(5, media, steps), std::nullopt);
  steps[2].image = Asset{"videos", "experiments/9/steps/2/x.png"};
  EXPECT_EQ(ForeignReference(5, media, steps), "steps[2].image");
  media.demo_videos[0].asset.bucket = "uploads";
  EXPECT_EQ(ForeignReference(5, media, steps), "media.demo_videos[0]");
}

}  // namespace
}  // namespace orvella::experimentmedia
