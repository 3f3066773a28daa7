#include "pkg/objectserve/objectserve.h"

#include <gtest/gtest.h>

#include <string>

namespace orvella::objectserve {
namespace {

TEST(ObjectServeType, ServesOnlyAllowListedTypesByTheKeysExtension) {
  const struct {
    const char* key;
    const char* type;
    bool attachment;
  } cases[] = {
      {"sessions/1/d/answer_card/u.png", "image/png", false},
      {"sessions/1/d/video_main/u.MOV", "video/quicktime", false},
      {"experiments/3/info/u.JPEG", "image/jpeg", false},
      {"lessons/9/assets/u.pdf", "application/pdf", false},
      {"lessons/9/assets/u.docx",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false},
      {"recordings/sessions/4/a.mp4", "video/mp4", false},
      {"lessons/9/dispatch/notes.txt", "text/plain; charset=utf-8", false},
      // Pages, scripts and pictures that carry scripts are never stated.
      {"sessions/1/d/x/u.html", kOctetStream, true},
      {"sessions/1/d/x/u.htm", kOctetStream, true},
      {"sessions/1/d/x/u.svg", kOctetStream, true},
      {"sessions/1/d/x/u.js", kOctetStream, true},
      {"sessions/1/d/x/u.xml", kOctetStream, true},
      {"sessions/1/d/x/u.bin", kOctetStream, true},
      {"sessions/1/d/x/u", kOctetStream, true},
      {"sessions/1/d.png/x/u", kOctetStream, true},  // a dot in a folder is no extension
      {"sessions/1/d/x/.png", kOctetStream, true},
      {"sessions/1/d/x/u.png.html", kOctetStream, true},
  };
  for (const auto& c : cases) {
    const ServedType t = ServedTypeOfKey(c.key);
    EXPECT_EQ(t.content_type, c.type) << c.key;
    EXPECT_EQ(t.attachment, c.attachment) << c.key;
  }
}

TEST(ObjectServeType, UploadSlotSignsTheDeclaredTypeWhenTakenElseTheExtensions) {
  const struct {
    const char* declared;
    const char* key;
    unsigned kinds;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"image/png", "a/u.png", kImage, "image/png"},
      {" Image/JPG ", "a/u.bin", kImage, "image/jpeg"},
      {"video/mp4; codecs=avc1", "a/u.bin", kVideo, "video/mp4"},
      {"audio/webm", "a/u.webm", kAudio, "audio/webm"},
      // A declared type the upload does not take gives way to the key's extension.
      {"text/html", "a/u.png", kImage, "image/png"},
      {"image/svg+xml", "a/u.jpg", kImage, "image/jpeg"},
      {"", "a/u.JPG", kImage, "image/jpeg"},
      {"image/png\r\nX-Evil: 1", "a/u.gif", kImage, "image/gif"},
      {"application/octet-stream", "a/u.pptx", kAnyMedia,
       "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"video/mp4", "a/u.png", kImage, "image/png"},
      // Neither is taken: refused.
      {"text/html", "a/u.html", kAnyMedia, nullptr},
      {"image/svg+xml", "a/u.svg", kImage, nullptr},
      {"", "a/u.txt", kAnyMedia, nullptr},
      {"application/pdf", "a/u.pdf", kImage | kVideo, nullptr},
      {"", "a/u", kAnyMedia, nullptr},
      {"audio/webm", "a/u.bin", kImage, nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> got = UploadSlotType(c.declared, c.key, c.kinds);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.declared << " " << c.key << ": " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(refused)"), c.want) << c.declared << " " << c.key;
    }
  }
}

TEST(ObjectServeType, DownloadLinksOfOtherTypesAreAttachments) {
  EXPECT_TRUE(PlayLinkQuery("a/u.mp4").empty());
  EXPECT_TRUE(PlayLinkQuery("a/u.PNG").empty());
  EXPECT_TRUE(PlayLinkQuery("a/u.docx").empty());
  const std::vector<std::pair<std::string, std::string>> attachment = {
      {"response-content-disposition", "attachment"}};
  for (const char* key : {"a/u.html", "a/u.svg", "a/u.txt", "a/u.exe", "a/u", "a.png/u"}) {
    EXPECT_EQ(PlayLinkQuery(key), attachment) << key;
  }
}

TEST(ObjectServeKeys, ExtensionOfAnUploadedName) {
  struct Row {
    const char* file_name;
    const char* want;
  };
  for (const Row& r : std::initializer_list<Row>{
           {"notes.PDF", ".PDF"},
           {"archive.tar.gz", ".gz"},
           {"photo", ".bin"},
           {"v1.2/readme", ".bin"},
           {"v1.2\\readme", ".bin"},
           {"ends.", ".bin"},
           {"a.abcdefghij", ".abcdefghij"},
           {"a.abcdefghijk", ".bin"},
           {"x.p/../../y", ".bin"},
           {"evil.p?x=1", ".bin"},
           {"名字.文档", ".bin"},
           {"", ".bin"},
       }) {
    EXPECT_EQ(KeyExtension(r.file_name), r.want) << r.file_name;
  }
  // Only a name without any extension takes the caller's choice.
  EXPECT_EQ(KeyExtension("photo", ".png"), ".png");
  EXPECT_EQ(KeyExtension("ends.", ".png"), ".bin");
  EXPECT_EQ(KeyExtension("a\nb.p\ndf"), ".bin");
  EXPECT_EQ(KeyExtension("x.p\xe2\x80\xae"
                         "fdp"),
            ".bin");  // U+202E
  EXPECT_EQ(KeyExtension("x." + std::string(300, 'a')), ".bin");
  EXPECT_TRUE(IsKeyExtension(".bin"));
  for (const char* bad : {".", "bin", ".a b", ".abcdefghijk", ".p/df"}) {
    EXPECT_FALSE(IsKeyExtension(bad)) << bad;
  }
}

TEST(ObjectServeRange, HonoursOneRangeOnly) {
  using R = ByteRange;
  const struct {
    const char* header;
    int64_t size;
    R::Kind kind;
    int64_t start, length;
  } cases[] = {
      {"", 100, R::kWhole, 0, 0},
      {"bytes=0-99", 1000, R::kPart, 0, 100},
      {"bytes=10-", 100, R::kPart, 10, 90},
      {"bytes=-10", 100, R::kPart, 90, 10},
      {"bytes=-500", 100, R::kPart, 0, 100},
      {"bytes=90-500", 100, R::kPart, 90, 10},
      {"Bytes= 5-5 ", 100, R::kPart, 5, 1},
      {"bytes=0-1,5-6", 100, R::kWhole, 0, 0},  // several: the whole object
      {"bytes=100-", 100, R::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, R::kUnsatisfiable, 0, 0},
      {"bytes=0-10", 0, R::kWhole, 0, 0},  // an empty object is simply sent
      {"bytes=5-1", 100, R::kInvalid, 0, 0},
      {"items=0-1", 100, R::kInvalid, 0, 0},
      {"bytes=", 100, R::kInvalid, 0, 0},
      {"bytes=-", 100, R::kInvalid, 0, 0},
      {"bytes=a-b", 100, R::kInvalid, 0, 0},
      {"bytes=+1-2", 100, R::kInvalid, 0, 0},
      {"bytes=+5-", 100, R::kInvalid, 0, 0},
      {"bytes=0-1,x", 100, R::kInvalid, 0, 0},
      {"bytes=99999999999999999999-", 100, R::kInvalid, 0, 0},
  };
  for (const auto& c : cases) {
    R r = ParseByteRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == R::kPart) {
      EXPECT_EQ(r.start, c.start) << c.header;
      EXPECT_EQ(r.length, c.length) << c.header;
    }
  }
}

}  // namespace
}  // namespace orvella::objectserve
