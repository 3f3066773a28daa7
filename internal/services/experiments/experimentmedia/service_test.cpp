// Runs against the local PostgreSQL and S3 server of the test suite.
#include "internal/services/experiments/experimentmedia/service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "internal/repository/experiments/experiment_design_snapshot.h"
#include "platform/crypto/crypto.h"
#include "platform/s3/s3.h"
#include "tests/harness/s3_client.h"
#include "tests/harness/suites.h"

namespace orvella::experimentmedia {
namespace {

using nlohmann::json;

// Fixture that shares one S3 client across the suite and builds a new Service on each svc() call.
// Its helpers create drafts, store real objects under an experiment's folder and turn a thrown
// error into its text, so the tests can check the service against what the database and the object
// store really hold.
class MediaService : public testing::StoreSuite {
 public:
  static void SetUpTestSuite() {
    // The base is set up first and torn down last, so the S3 client lives strictly inside the
    // base's lifetime.
    StoreSuite::SetUpTestSuite();
    s3::Config cfg = testing::TestS3Config();
    s3_ = new s3::Client(cfg);
    // The media bucket has a fixed name; suites running side by side may both create it.
    ASSERT_TRUE(testing::EnsureBucket(*s3_, kBucket));
  }
  static void TearDownTestSuite() {
    delete s3_;
    // The suite owns this raw pointer; every Service from svc() refers to the client behind it and
    // must not outlive this point.
    s3_ = nullptr;
    StoreSuite::TearDownTestSuite();
  }

 protected:
  MediaService() : StoreSuite({"experiment_equipment", "lab_equipment", "experiments"}) {}

  Service svc() {
    // The "#pub" suffix marks a URL that went through the rewriter. Since the Service only refers
    // to the client and the store, each temporary instance works on the same rows and objects.
    return Service(*s3_, store(), [](const std::string& u) { return u + "#pub"; });
  }

  // The tests rely on a new experiment being a draft and therefore open to edits. The steps are
  // passed as raw JSON, and by default there are none.
  static repository::Experiment Draft(const std::string& steps = "[]") {
    repository::ExperimentInput in;
    in.name = "单摆";
    in.subject = "physics";
    in.grade_level = "junior";
    in.steps_json = steps;
    return repository::CreateExperiment(store(), in, std::nullopt);
  }
  // Raw SQL produces states the service would refuse to write, such as a reference into another
  // experiment's folder.
  static void Sql(const std::string& sql) { pool().Exec(sql); }

  // An object stored under the experiment's folder; its key.
  static std::string PutObject(int64_t id, const std::string& folder, const std::string& data,
                               const std::string& content_type = "image/png") {
    // For id 7 and folder "info" the key is experiments/7/info/, a new UUID and ".bin": inside the
    // folder that CompleteUploadOpts accepts, and different on each call.
    const std::string key =
        "experiments/" + std::to_string(id) + "/" + folder + "/" + crypto::Uuid4() + ".bin";
    s3::PutOptions o;
    o.content_type = content_type;
    s3_->PutObject(kBucket, key, data, o);
    // Complete looks the object up at once, so the helper waits until it is visible. ADD_FAILURE
    // is used because the ASSERT macros need a function that returns void.
    if (!testing::AwaitObject(*s3_, kBucket, key))
      ADD_FAILURE() << "stored object never appeared: " << key;
    return key;
  }

  static CompleteUpload Complete(int64_t id, const std::string& type, const std::string& key) {
    CompleteUpload c;
    c.experiment_id = id;
    // A new id per call keeps completed demo videos apart; tests read it back from the struct to
    // find or remove their video.
    c.upload_id = crypto::Uuid4();
    c.asset_type = type;
    c.object_key = key;
    c.file_name = "a.png";
    return c;
  }

  // Returns "" when nothing is thrown, so a call that wrongly succeeds fails the comparison with
  // the expected text. Only what() is compared, not the exception type.
  template <class F>
  static std::string ErrorOf(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Static because the static suite hooks and PutObject use it without a fixture object.
  static inline s3::Client* s3_ = nullptr;
};

TEST_F(MediaService, InitGivesAKeyInTheExperimentsFolderAndAWorkingUploadURL) {
  const auto e = Draft(R"([{"order":1,"title":"a"}])");
  InitUpload in;
  in.experiment_id = e.id;
  in.asset_type = kStepImage;
  in.step_index = 3;  // not checked against the steps here
  // The upper-case extension has to reach the key unchanged.
  in.file_name = "photo.JPG";
  const InitResponse r = svc().InitUploadOpts(in);
  EXPECT_EQ(r.bucket, "videos");
  EXPECT_EQ(r.object_key,
            "experiments/" + std::to_string(e.id) + "/steps/3/" + r.upload_id + ".JPG");
  // A UUID in text form has 32 hex digits and 4 hyphens.
  EXPECT_EQ(r.upload_id.size(), 36u);
  EXPECT_TRUE(r.upload_url.ends_with("#pub")) << r.upload_url;
  // Measured after the call returns, so at most the full 900 seconds can be left; the lower bound
  // of 890 allows ten seconds for a slow run.
  const auto left = r.expires_at - std::chrono::system_clock::now();
  EXPECT_GT(left, std::chrono::seconds(890));
  EXPECT_LE(left, std::chrono::seconds(900));

  struct Case {
    const char* name;
    std::string type;
    std::optional<int64_t> step;
    int64_t id;
    std::string want;
  };
  // File name and content type stay empty in these cases: the expected errors arise while the
  // experiment is read or the key is built, ahead of the content type check.
  const Case cases[] = {
      {"unknown type", "poster", {}, e.id, "invalid asset_type"},
      {"step image without index", kStepImage, {}, e.id, "step_index required"},
      {"unknown experiment", kInfoImage, {}, e.id + 100, "not found"},
  };
  for (const Case& c : cases) {
    InitUpload bad;
    bad.experiment_id = c.id;
    bad.asset_type = c.type;
    bad.step_index = c.step;
    EXPECT_EQ(ErrorOf([&] { svc().InitUploadOpts(bad); }), c.want) << c.name;
  }
}

TEST_F(MediaService, CompleteRecordsEachAssetTypeWithTheStoredObjectsFacts) {
  const auto e = Draft(R"([{"order":1,"title":"a"},{"order":2,"title":"b"}])");
  const std::string info = PutObject(e.id, "info", "12345", "image/webp");
  CompleteUpload c = Complete(e.id, kInfoImage, info);
  c.content_type = "";  // the stored object's type
  c.size_bytes = 0;     // the stored object's size
  auto got = svc().CompleteUploadOpts(c);
  Media m = ParseMedia(got.media_json);
  ASSERT_TRUE(m.info_image);
  // The five bytes "12345" and the stored type image/webp must appear here although the request
  // gave size 0 and no type; only the name "a.png" comes from the request.
  EXPECT_EQ(*m.info_image, (Asset{"videos", info, "image/webp", 5, "a.png"}));

  const std::string card = PutObject(e.id, "answer-card", "x");
  c = Complete(e.id, kAnswerCard, card);
  // What the client declares is not what is recorded: the store's size and type are.
  c.content_type = "image/jpeg";
  // The object holds one byte, so recording 99 would show that the request's figure was used.
  c.size_bytes = 99;
  m = ParseMedia(svc().CompleteUploadOpts(c).media_json);
  EXPECT_EQ(*m.answer_card_image, (Asset{"videos", card, "image/png", 1, "a.png"}));

  const std::string step = PutObject(e.id, "steps/1", "png");
  c = Complete(e.id, kStepImage, step);
  // The request's index picks the step; the service does not derive it from the "steps/1" in the
  // key.
  c.step_index = 1;
  auto steps = ParseSteps(svc().CompleteUploadOpts(c).steps_json);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_FALSE(steps[0].image);
  EXPECT_EQ(steps[1].image->object_key, step);

  // With two steps, 2 is the first index past the end. The key stays valid and its object exists,
  // so the index is the sole reason for refusal.
  for (std::optional<int64_t> bad :
       {std::optional<int64_t>(), std::optional<int64_t>(2), std::optional<int64_t>(-1)}) {
    c.step_index = bad;
    EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(c); }), "invalid step_index");
  }
  // The key passes the checks and the lookup succeeds, so the unknown type is refused only in the
  // last branch of the write callback.
  c = Complete(e.id, "poster", step);
  EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(c); }), "invalid asset_type");
}

TEST_F(MediaService, CompleteRefusesForeignAndMissingObjects) {
  const auto e = Draft();
  const auto other = Draft();
  // Another experiment's object exists, but its key is refused before any lookup.
  const std::string foreign = PutObject(other.id, "info", "x");
  const std::string own = "experiments/" + std::to_string(e.id) + "/";
  struct Case {
    std::string key;
    std::string want;
  };
  // The cases are an existing object of another experiment, a key that climbs out with "..", the
  // bare folder without an object name, and an id that merely begins with the right digits: for
  // experiment 7 the last one is experiments/70/info/a.png, which a prefix test without the
  // closing slash would let through.
  const Case cases[] = {
      {foreign, "invalid object key for experiment"},
      {own + "../" + std::to_string(other.id) + "/x.png", "invalid object key for experiment"},
      {own, "invalid object key for experiment"},
      {"experiments/" + std::to_string(e.id) + "0/info/a.png", "invalid object key for experiment"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(Complete(e.id, kInfoImage, c.key)); }), c.want)
        << c.key;
  }
  const std::string missing =
      ErrorOf([&] { svc().CompleteUploadOpts(Complete(e.id, kInfoImage, own + "info/none.png")); });
  // Only the start is compared, because the rest is the store's own error text.
  EXPECT_TRUE(missing.starts_with("object not found in storage: ")) << missing;
  // Neither the refused keys nor the missing object may leave a trace in the row.
  EXPECT_EQ(repository::GetExperiment(store(), e.id).media_json, "{}");
}

TEST_F(MediaService, DemoVideosAppendReplaceAndTheEnabledException) {
  const auto e = Draft();
  const std::string v1 = PutObject(e.id, "demo-videos", "v1", "video/mp4");
  const std::string v2 = PutObject(e.id, "demo-videos", "v2", "video/mp4");
  CompleteUpload a = Complete(e.id, kDemoVideo, v1);
  a.demo_title = "  演示  ";
  svc().CompleteUploadOpts(a);
  CompleteUpload b = Complete(e.id, kDemoVideo, v2);
  Media m = ParseMedia(svc().CompleteUploadOpts(b).media_json);
  ASSERT_EQ(m.demo_videos.size(), 2u);
  EXPECT_EQ(m.demo_videos[0].title, "演示");
  EXPECT_EQ(m.demo_videos[1].title, "a.png");  // the file name when no title
  EXPECT_EQ(m.demo_videos[1].id, b.upload_id);

  // Reuses the object v1 under a new upload id, so the id check below tells the new entry from the
  // first one, which has the same key.
  CompleteUpload r = Complete(e.id, kDemoVideo, v1);
  r.replace_demo_videos = true;
  m = ParseMedia(svc().CompleteUploadOpts(r).media_json);
  ASSERT_EQ(m.demo_videos.size(), 1u);
  EXPECT_EQ(m.demo_videos[0].id, r.upload_id);

  // Enabled: a demo video only with the caller's permission, and then only media_json changes.
  repository::SetExperimentStatus(store(), e.id, "enabled");
  // Changes the steps behind the service's back; the title "kept" must still be there after the
  // video is added, or the media write has touched more than media_json.
  Sql("UPDATE experiments SET steps_json = '[{\"order\":1,\"title\":\"kept\"}]' WHERE id = " +
      std::to_string(e.id));
  // allow_enabled_demo defaults to false, so the gate throws before the key or the object is
  // looked at.
  EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(Complete(e.id, kDemoVideo, v2)); }),
            "experiment is enabled or disabled and cannot be edited");
  CompleteUpload allowed = Complete(e.id, kDemoVideo, v2);
  allowed.allow_enabled_demo = true;
  auto got = svc().CompleteUploadOpts(allowed);
  // One video is left from the replacement and this upload adds the second.
  EXPECT_EQ(ParseMedia(got.media_json).demo_videos.size(), 2u);
  EXPECT_EQ(got.status, "enabled");
  EXPECT_EQ(ParseSteps(got.steps_json)[0].title, "kept");
  // Same request and same permission with another type: the exception covers demo videos only.
  allowed.asset_type = kInfoImage;
  EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(allowed); }),
            "experiment is enabled or disabled and cannot be edited");
  // Init has to follow the same gate as complete; otherwise a client could upload a file that is
  // then refused.
  InitUpload init;
  init.experiment_id = e.id;
  init.asset_type = kDemoVideo;
  init.file_name = "demo.mp4";
  EXPECT_EQ(ErrorOf([&] { svc().InitUploadOpts(init); }),
            "experiment is enabled or disabled and cannot be edited");
  init.allow_enabled_demo = true;
  EXPECT_NO_THROW(svc().InitUploadOpts(init));

  repository::SetExperimentStatus(store(), e.id, "disabled");
  // Set back to a demo video so that the status is the only thing left to refuse. Both requests
  // still carry the permission, which does not help a disabled experiment.
  allowed.asset_type = kDemoVideo;
  EXPECT_EQ(ErrorOf([&] { svc().CompleteUploadOpts(allowed); }),
            "experiment is enabled or disabled and cannot be edited");
  EXPECT_EQ(ErrorOf([&] { svc().InitUploadOpts(init); }),
            "experiment is enabled or disabled and cannot be edited");
}

TEST_F(MediaService, DetachRemovesOnlyTheReference) {
  const auto e = Draft(R"([{"order":1,"title":"a"},{"order":2,"title":"b"}])");
  const std::string img = PutObject(e.id, "steps/0", "x");
  CompleteUpload c = Complete(e.id, kStepImage, img);
  c.step_index = 0;
  svc().CompleteUploadOpts(c);
  CompleteUpload v = Complete(e.id, kDemoVideo, PutObject(e.id, "demo-videos", "v"));
  svc().CompleteUploadOpts(v);
  svc().CompleteUploadOpts(Complete(e.id, kInfoImage, PutObject(e.id, "info", "i")));

  auto got = svc().DeleteMedia(e.id, kStepImage, "", 0);
  EXPECT_FALSE(ParseSteps(got.steps_json)[0].image);
  EXPECT_EQ(s3_->GetObject(kBucket, img), "x");  // the object stays

  const std::string before = got.media_json;
  // Removing an unknown id succeeds and changes nothing, so repeating a removal does no harm.
  got = svc().DeleteMedia(e.id, kDemoVideo, "no-such-id", std::nullopt);
  // Compared as parsed values, so spacing or key order in the stored text cannot fail the test.
  EXPECT_EQ(ParseMedia(got.media_json), ParseMedia(before));
  got = svc().DeleteMedia(e.id, kDemoVideo, v.upload_id, std::nullopt);
  EXPECT_TRUE(ParseMedia(got.media_json).demo_videos.empty());
  got = svc().DeleteMedia(e.id, kInfoImage, "", std::nullopt);
  // Video and info image are both gone, and the document shrinks back to an empty object instead
  // of keeping empty entries.
  EXPECT_EQ(got.media_json, "{}");

  struct Case {
    std::string type, demo;
    std::optional<int64_t> step;
    int64_t id;
    std::string want;
  };
  // Each case fails for one reason: an empty video id, index 2 where only 0 and 1 exist, no index
  // at all, an unknown type, and an id without an experiment.
  const Case cases[] = {
      {kDemoVideo, "", {}, e.id, "demo_video_id required"},
      {kStepImage, "", 2, e.id, "invalid step_index"},
      {kStepImage, "", {}, e.id, "invalid step_index"},
      {"poster", "", {}, e.id, "invalid asset_type"},
      {kInfoImage, "", {}, e.id + 50, "not found"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ErrorOf([&] { svc().DeleteMedia(k.id, k.type, k.demo, k.step); }), k.want) << k.type;
  }
  repository::SetExperimentStatus(store(), e.id, "enabled");
  // No answer card was ever attached, so this refusal can come only from the status; the same call
  // on a draft succeeds below because clearing an empty slot is allowed.
  EXPECT_EQ(ErrorOf([&] { svc().DeleteMedia(e.id, kAnswerCard, "", std::nullopt); }),
            "experiment is enabled or disabled and cannot be edited");
  // Back to a draft, it detaches again.
  repository::SetExperimentStatus(store(), e.id, "draft");
  EXPECT_NO_THROW(svc().DeleteMedia(e.id, kAnswerCard, "", std::nullopt));
}

// Eight threads each add one video to the same experiment. If an edit began from a copy read
// before the row lock, a later write would overwrite an earlier one and fewer than eight videos
// would remain.
TEST_F(MediaService, ConcurrentCompletionsKeepEveryVideo) {
  const auto e = Draft();
  constexpr int kN = 8;
  std::vector<std::string> keys;
  // The objects are stored before any thread starts, so the threads overlap in the completions and
  // not in the uploads.
  for (int i = 0; i < kN; ++i) keys.push_back(PutObject(e.id, "demo-videos", "v"));
  std::vector<std::future<void>> done;
  for (int i = 0; i < kN; ++i) {
    // The loop index is captured by value, because the loop moves on while the thread runs.
    done.push_back(std::async(std::launch::async, [&, i] {
      svc().CompleteUploadOpts(Complete(e.id, kDemoVideo, keys[static_cast<size_t>(i)]));
    }));
  }
  // get() rethrows what the thread threw, so a failed completion fails the test instead of going
  // unnoticed.
  for (auto& f : done) f.get();
  EXPECT_EQ(ParseMedia(repository::GetExperiment(store(), e.id).media_json).demo_videos.size(),
            static_cast<size_t>(kN));
}

TEST_F(MediaService, EnrichSignsOnlyTheExperimentsOwnReferences) {
  auto e = Draft();
  auto enriched = svc().Enrich(e);
  ASSERT_TRUE(enriched.media_urls);
  // Without media the form has no keys at all, so adding URLs must not create any.
  EXPECT_EQ(ToJSON(*enriched.media_urls), json::object());
  EXPECT_FALSE(enriched.steps_resolved);

  const std::string own = "experiments/" + std::to_string(e.id) + "/";
  // Edits only the record in memory: Enrich works on the record it is given and does not read the
  // row again. No objects exist under these keys either, as signing does not look for them.
  e.media_json = R"({"info_image":{"bucket":"videos","object_key":")" + own +
                 R"(info/a.png"},"answer_card_image":{"bucket":"uploads","object_key":")" + own +
                 R"(c.png"},"demo_videos":[{"id":"v1","bucket":"videos","object_key":""},)"
                 R"({"id":"v2","bucket":"videos","object_key":"experiments/999/x.mp4"},)"
                 R"({"id":"v3","bucket":"videos","object_key":")" +
                 own + R"(v.mp4","title":"t"}],"demo_autoplay_enabled":true})";
  e.steps_json = R"([{"order":1,"title":"a","image":{"bucket":"videos","object_key":")" + own +
                 R"(steps/0/s.png"}},{"order":2,"title":"b"}])";
  enriched = svc().Enrich(e);
  // Dumping and parsing again turns the ordered JSON into the plain type, so the comparisons below
  // do not depend on key order.
  json m = json::parse(ToJSON(*enriched.media_urls).dump());
  EXPECT_TRUE(m["info_image"]["url"].get<std::string>().ends_with("#pub"));
  // 1800 is kDownloadURLLifetime in seconds, carried in the signed query.
  EXPECT_NE(m["info_image"]["url"].get<std::string>().find("X-Amz-Expires=1800"),
            std::string::npos);
  EXPECT_FALSE(m.contains("answer_card_image"));  // another bucket: not signed, not shown
  // All three videos stay listed although two have no URL, unlike the answer card above, which
  // disappears.
  ASSERT_EQ(m["demo_videos"].size(), 3u);
  EXPECT_FALSE(m["demo_videos"][0].contains("url"));  // empty key
  EXPECT_FALSE(m["demo_videos"][1].contains("url"));  // another experiment's folder
  EXPECT_TRUE(m["demo_videos"][2].contains("url"));
  EXPECT_EQ(m["demo_autoplay_enabled"], true);
  json s = json::parse(ToJSON(*enriched.steps_resolved).dump());
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].contains("image_url"));
  EXPECT_FALSE(s[1].contains("image_url"));

  json dev = json::parse(svc().EnrichForDevice(e).dump());
  // Ten is the number of keys EnrichForDevice sets, null ones included; adding a key there means
  // changing this figure.
  EXPECT_EQ(dev.size(), 10u);
  EXPECT_EQ(dev["media_urls"], m);
  EXPECT_EQ(dev["steps_json"], json::parse(e.steps_json));
  EXPECT_EQ(dev["eyepiece_enabled"], false);
  e.steps_json = "[]";
  // An empty step list leaves steps_resolved unset, and the key is then sent as null rather than
  // left out.
  EXPECT_TRUE(svc().EnrichForDevice(e)["steps_resolved"].is_null());
}

TEST_F(MediaService, ACloneGetsCopiesOfTheMediaInItsOwnFolder) {
  const auto src = Draft(R"([{"order":1,"title":"a"}])");
  const std::string info = PutObject(src.id, "info", "info bytes");
  svc().CompleteUploadOpts(Complete(src.id, kInfoImage, info));
  // Together with the info image and the demo video, this puts a reference in each place the test
  // later reads from the clone.
  CompleteUpload step = Complete(src.id, kStepImage, PutObject(src.id, "steps/0", "step"));
  step.step_index = 0;
  svc().CompleteUploadOpts(step);
  svc().CompleteUploadOpts(Complete(src.id, kDemoVideo, PutObject(src.id, "demo-videos", "v")));
  // A reference whose object is gone, and one outside the source's folder.
  Sql("UPDATE experiments SET media_json = jsonb_set(media_json, '{demo_videos}',"
      " media_json->'demo_videos' || '[{\"id\":\"gone\",\"bucket\":\"videos\",\"object_key\":"
      "\"experiments/" +
      std::to_string(src.id) +
      "/demo-videos/gone.mp4\"},{\"id\":\"far\",\"bucket\":\"videos\",\"object_key\":"
      "\"experiments/999999/x.mp4\"}]'::jsonb) WHERE id = " +
      std::to_string(src.id));

  const auto clone = repository::CloneExperiment(store(), src.id, std::nullopt);
  // The clone passed in still carries the source's keys, so each reference is either copied and
  // moved or dropped.
  const auto got = svc().CopyMediaForClone(src.id, clone);
  const std::string prefix = "experiments/" + std::to_string(got.id) + "/";
  Media m = ParseMedia(got.media_json);
  ASSERT_TRUE(m.info_image);
  // Adding 1 skips the slash before "info", so only "info/" and the file name follow the clone's
  // prefix: experiments/7/info/x.bin becomes experiments/9/info/x.bin.
  EXPECT_EQ(m.info_image->object_key, prefix + info.substr(info.find("/info/") + 1));
  // Reading the bytes through the new key shows that the object was copied, not just that the
  // reference was rewritten.
  EXPECT_EQ(s3_->GetObject(kBucket, m.info_image->object_key), "info bytes");
  ASSERT_EQ(m.demo_videos.size(), 1u);  // the missing and the foreign reference are dropped
  EXPECT_TRUE(m.demo_videos[0].asset.object_key.starts_with(prefix));
  auto steps = ParseSteps(got.steps_json);
  EXPECT_EQ(s3_->GetObject(kBucket, steps[0].image->object_key), "step");
  // The source keeps its references.
  EXPECT_EQ(
      ParseMedia(repository::GetExperiment(store(), src.id).media_json).info_image->object_key,
      info);
  // Nothing to copy: the clone comes back as it is.
  const auto base = Draft();
  const auto plain = repository::CloneExperiment(store(), base.id, std::nullopt);
  // An unchanged updated_at shows that the call returned before any write.
  EXPECT_EQ(svc().CopyMediaForClone(base.id, plain).updated_at, plain.updated_at);
}

}  // namespace
}  // namespace orvella::experimentmedia
