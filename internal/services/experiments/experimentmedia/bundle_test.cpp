// The bundle's pure rules: which references are packed and under which names, how references
// are rewritten and repaired, and the reader's bounds on an archive.
#include "internal/services/experiments/experimentmedia/bundle.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

namespace orvella::experimentmedia {
namespace {

// The default bucket is the one the experiment's own objects use, so a case passes a bucket only
// to test how a blank one is treated.
Asset Ref(std::string key, std::string type = "", std::string bucket = "videos") {
  Asset a;
  a.bucket = std::move(bucket);
  a.object_key = std::move(key);
  a.content_type = std::move(type);
  return a;
}

// The key's extension wins over the content type and keeps its case: ".PNG" stays although the
// type says JPEG. A dot in a folder name, as in "x.y/a", is no extension, so the type decides
// there. With neither to go by, the result is ".bin".
TEST(Bundle, FileExtensionByKeyThenContentType) {
  const struct {
    std::string key, type, ext;
  } cases[] = {{"experiments/1/info/a.PNG", "image/jpeg", ".PNG"},
               {"experiments/1/demo-videos/a", "video/webm", ".webm"},
               {"experiments/1/demo-videos/a", "", ".bin"},
               {"experiments/1/x.y/a", "image/png", ".png"}};
  for (const auto& c : cases) {
    BundleAsset a;
    a.object_key = c.key;
    a.content_type = c.type;
    EXPECT_EQ(FileExt(a), c.ext) << c.key;
  }
}

// Five references and one image step go in and three are packed. The other experiment's image, the
// existing bundle reference and the empty key take no number, so the names run 001 to 003 without
// gaps.
TEST(Bundle, CollectsOwnReferencesInBundleOrderAndRewritesThem) {
  Media m;
  m.info_image = Ref("experiments/7/info/i.png");
  m.answer_card_image = Ref("experiments/8/answer-card/other.png");  // another experiment's
  // A bucket of one space is trimmed to nothing and then packed as "videos".
  m.demo_videos.push_back({"d1", "", 0, Ref("experiments/7/demo-videos/v.mp4", "", " ")});
  m.demo_videos.push_back({"d2", "", 0, Ref("bundle:files/001.png")});
  m.demo_videos.push_back({"d3", "", 0, Ref("")});
  std::vector<Step> steps(2);
  steps[1].image = Ref("experiments/7/steps/1/s", "image/webp");

  const std::vector<BundleAsset> packed = CollectBundleAssets(7, m, steps);
  ASSERT_EQ(packed.size(), 3u);
  EXPECT_EQ(packed[0].entry_name, "files/001.png");
  EXPECT_EQ(packed[1].entry_name, "files/002.mp4");
  EXPECT_EQ(packed[1].bucket, "videos");
  EXPECT_EQ(packed[2].entry_name, "files/003.webp");

  // Has to see the references as they were collected, since the packed list is consumed by
  // position.
  RewriteBundleRefs(7, m, steps, packed);
  EXPECT_EQ(m.info_image->object_key, "bundle:files/001.png");
  EXPECT_FALSE(m.answer_card_image) << "a reference that was not packed is left out";
  ASSERT_EQ(m.demo_videos.size(), 3u);
  EXPECT_EQ(m.demo_videos[0].asset.object_key, "bundle:files/002.mp4");
  EXPECT_EQ(m.demo_videos[0].asset.bucket, "videos");
  // A reference already in bundle form is left as it was, even though the information image now
  // has the same name.
  EXPECT_EQ(m.demo_videos[1].asset.object_key, "bundle:files/001.png");
  // An empty key is neither rewritten nor dropped, so its video stays in the list.
  EXPECT_EQ(m.demo_videos[2].asset.object_key, "");
  EXPECT_EQ(steps[1].image->object_key, "bundle:files/003.webp");
}

// Padding is to at least three digits, not cut to three: index 8 is number 9, "009", and index 999
// is number 1000, written in full.
TEST(Bundle, EntryNumbersGrowPastThreeDigits) {
  Media m;
  for (int i = 0; i < 1000; ++i) {
    m.demo_videos.push_back(
        {"v", "", 0, Ref("experiments/1/demo-videos/" + std::to_string(i) + ".mp4")});
  }
  const std::vector<BundleAsset> packed = CollectBundleAssets(1, m, {});
  EXPECT_EQ(packed[8].entry_name, "files/009.mp4");
  EXPECT_EQ(packed[998].entry_name, "files/999.mp4");
  EXPECT_EQ(packed[999].entry_name, "files/1000.mp4");
}

// The folder entry "files/" is discarded and the rest sorted, leaving 001.png and 002.mp4. The
// information image takes the first, the video that already names a file takes none, the bare
// "bundle" takes the second, and the step's image finds no name left.
TEST(Bundle, RepairGivesBareReferencesTheFilesInByteOrder) {
  Media m;
  m.info_image = Ref(" bundle: ");
  m.demo_videos.push_back({"a", "", 0, Ref("bundle:files/keep.mp4")});
  m.demo_videos.push_back({"b", "", 0, Ref("bundle")});
  std::vector<Step> steps(1);
  steps[0].image = Ref("bundle:");
  RepairEmptyBundleRefs(m, steps, {"files/002.mp4", "files/", "files/001.png"});
  EXPECT_EQ(m.info_image->object_key, "bundle:files/001.png");
  EXPECT_EQ(m.demo_videos[0].asset.object_key, "bundle:files/keep.mp4");
  EXPECT_EQ(m.demo_videos[1].asset.object_key, "bundle:files/002.mp4");
  EXPECT_EQ(steps[0].image->object_key, "bundle:") << "names ran out";
}

// Builds a ZIP in memory and returns its bytes, with the entries in the order given.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* sink = zip_source_buffer_create(nullptr, 0, 0, &ze);
  // zip_close releases the archive's hold on the source; the extra reference keeps the buffer
  // alive to be read back below.
  zip_source_keep(sink);
  zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &ze);
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves ownership with the caller. libzip reads the data only when the
    // archive is closed, so `entries` has to outlive zip_close.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), s, 0);
  }
  zip_close(za);
  zip_source_open(sink);
  zip_source_seek(sink, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(sink);
  zip_source_seek(sink, 0, SEEK_SET);
  std::string out(static_cast<size_t>(size), '\0');
  zip_source_read(sink, out.data(), size);
  zip_source_close(sink);
  zip_source_free(sink);
  return out;
}

// The backslash name comes out as "files/001.png", and the entry outside "files/" is not kept.
TEST(Bundle, UnpackKeepsTheDocumentAndFilesWithinTheBounds) {
  const std::string big(100, 'z');
  const std::string zip = Archive({{"experiment.json", "{}"},
                                   {"files\\001.png", "png"},
                                   {"other/ignored.txt", big},
                                   {"files/002.bin", big}});
  ScratchDir scratch;
  const UnpackedBundle b = UnpackBundle(zip, BundleLimits{}, scratch);
  EXPECT_TRUE(b.has_document);
  EXPECT_EQ(b.document, "{}");
  ASSERT_EQ(b.files.size(), 2u);
  EXPECT_TRUE(b.files.contains("files/001.png"));
  EXPECT_EQ(std::filesystem::file_size(b.files.at("files/002.bin")), 100u);

  const struct {
    BundleLimits limits;
    // The archive has four entries, so a limit of 3 fails even though one is ignored. The ignored
    // entry's 100 bytes count towards neither size limit: the 99-byte limit names files/002.bin,
    // not the earlier other/ignored.txt, and the entries read add up to 2 + 3 + 100 = 105, one
    // over 104. The two-byte document exceeds its own limit of 1.
    std::string error;
  } cases[] = {
      {{.max_entries = 3}, "too many zip entries: at most 3"},
      {{.max_entry_bytes = 99}, "zip entry too large: files/002.bin"},
      {{.max_total_bytes = 104}, "zip content too large: at most 104 bytes"},
      {{.max_document_bytes = 1}, "zip entry too large: experiment.json"},
  };
  for (const auto& c : cases) {
    try {
      UnpackBundle(zip, c.limits, scratch);
      // Reached only when the limit was not enforced.
      ADD_FAILURE() << c.error;
    } catch (const BundleError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

TEST(Bundle, ScratchFolderGoesWithItsValue) {
  // The path is copied out of the inner scope so that it can still be checked after the folder's
  // owner is gone.
  std::filesystem::path p;
  {
    ScratchDir d;
    p = d.path();
    std::ofstream(d.File("x")) << "x";
    EXPECT_TRUE(std::filesystem::exists(p / "x"));
  }
  EXPECT_FALSE(std::filesystem::exists(p));
}

}  // namespace
}  // namespace orvella::experimentmedia
