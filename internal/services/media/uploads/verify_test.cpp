/*
 * Exercises the upload checks from the outside: pure functions get literal input, while image and
 * video probing read real files that ScratchFile writes and removes. The image cases are built
 * byte by byte, so each header field can be checked by hand. The video case needs ffmpeg and
 * ffprobe on the PATH, since it encodes a clip and then probes it. The last case shows that a
 * blank md5 is refused before the object store is contacted.
 */
#include "internal/services/media/uploads/verify.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/s3/s3.h"

namespace orvella::upload {
namespace {

// A file in the temporary folder, removed at the end of the test.
struct ScratchFile {
  // The process id separates test programs running side by side, and the counter separates the
  // files within one of them.
  explicit ScratchFile(const std::string& bytes, const std::string& suffix = "") {
    path = std::filesystem::temp_directory_path().string() + "/upload-verify-test-" +
           std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test reads the file. Binary mode keeps the header bytes unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~ScratchFile() { std::filesystem::remove(path); }
  std::string path;
  static inline int counter = 0;
};

// Builds a string that may hold zero bytes, which would end a plain C string literal early. The
// cast is needed because values such as 0x89 may not fit a signed char.
std::string Bytes(std::initializer_list<int> v) {
  std::string out;
  for (int b : v) out += static_cast<char>(b);
  return out;
}

// Only the file name may change: the folder "ffmpeg-6" stays as it is, and an ".exe" ending is
// kept. A program with another name falls back to plain "ffprobe", without its folder.
TEST(UploadVerify, DerivesFFprobeBesideFFmpeg) {
  const struct {
    const char* ffmpeg;
    const char* want;
  } cases[] = {
      {"", "ffprobe"},
      {"/usr/bin/ffmpeg", "/usr/bin/ffprobe"},
      {"D:\\tools\\FFmpeg.exe", "D:\\tools\\ffprobe.exe"},
      {"ffmpeg", "ffprobe"},
      {"ffmpeg.exe", "ffprobe.exe"},
      {"/opt/avconv", "ffprobe"},
      {"/opt/ffmpeg-6/bin/ffmpeg", "/opt/ffmpeg-6/bin/ffprobe"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeriveFFprobePath(c.ffmpeg), c.want) << c.ffmpeg;
}

// The content type is matched without regard to case, and the role decides when the type says
// nothing useful. "photo" counts as an image but "photos" does not, so that role is not matched by
// prefix.
TEST(UploadVerify, KindByContentTypeOrRole) {
  EXPECT_EQ(KindOf("VIDEO/MP4", "x"), MediaKind::kVideo);
  EXPECT_EQ(KindOf("application/octet-stream", "video_main"), MediaKind::kVideo);
  EXPECT_EQ(KindOf("image/webp", "x"), MediaKind::kImage);
  EXPECT_EQ(KindOf("", "answer_card"), MediaKind::kImage);
  EXPECT_EQ(KindOf("", "photo"), MediaKind::kImage);
  EXPECT_EQ(KindOf("", "photos"), MediaKind::kNone);
  EXPECT_EQ(KindOf("application/pdf", "report"), MediaKind::kNone);
}

TEST(UploadVerify, ReadsFFprobeReply) {
  VideoFacts v = ParseFFprobeOutput(
      R"({"streams":[{"codec_type":"video","codec_name":"h264","width":640,"height":480,"duration":"12.3456"},
                     {"codec_type":"video","codec_name":"hevc","width":1,"height":1}]})");
  EXPECT_EQ(v.width, 640);
  EXPECT_EQ(v.height, 480);
  EXPECT_EQ(v.codec, "h264");
  // 12.3456 seconds are 12345.6 ms, and the fraction is cut off, not rounded.
  EXPECT_EQ(v.duration_ms, 12345);

  // An audio stream first is skipped; a zero size and a missing duration stay unknown.
  v = ParseFFprobeOutput(
      R"({"streams":[{"codec_type":"audio","codec_name":"aac"},{"codec_name":"vp9","width":0,"height":480,"duration":"N/A"}]})");
  EXPECT_FALSE(v.width.has_value());
  EXPECT_FALSE(v.height.has_value());
  EXPECT_EQ(v.codec, "vp9");
  EXPECT_FALSE(v.duration_ms.has_value());

  EXPECT_FALSE(ParseFFprobeOutput("{}").width.has_value());
  EXPECT_ANY_THROW(ParseFFprobeOutput("not json"));
}

TEST(UploadVerify, ImageSizeFromHeaders) {
  // PNG: signature, IHDR of 300 x 200.
  ScratchFile png(
      Bytes({0x89, 'P', 'N', 'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
             'R',  0,   0,   0x01, 0x2c, 0,    0,    0,    0xc8, 8, 2, 0,  0,   0}));
  auto size = ReadImageSize(png.path);
  ASSERT_TRUE(size.has_value());
  // The width bytes 0x01 0x2c give 256 + 44 = 300, and the height byte 0xc8 gives 200.
  EXPECT_EQ(size->width, 300);
  EXPECT_EQ(size->height, 200);

  // JPEG: SOI, an APP0 segment to skip, then SOF0 with height 480 and width 640.
  ScratchFile jpeg(Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0,    6,    'J',  'F', 'I', 'F',  0xFF, 0xC0,
                          0,    11,   8,    0x01, 0xE0, 0x02, 0x80, 1,   1,   0x11, 0}));
  size = ReadImageSize(jpeg.path);
  ASSERT_TRUE(size.has_value());
  // The APP0 length of 6 includes its own two bytes, so four are skipped. The frame stores height
  // first: 0x01E0 is 480, then 0x0280 is 640.
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 480);

  // A DHT segment (0xC4) is not a frame; a truncated JPEG and other formats give nothing.
  ScratchFile dht(Bytes(
      {0xFF, 0xD8, 0xFF, 0xC4, 0, 4, 0, 0, 0xFF, 0xC2, 0, 11, 8, 0, 10, 0, 20, 1, 1, 0x11, 0}));
  size = ReadImageSize(dht.path);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 20);
  EXPECT_EQ(size->height, 10);
  ScratchFile truncated(Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 60}));
  EXPECT_FALSE(ReadImageSize(truncated.path).has_value());
  ScratchFile gif("GIF89a....");
  EXPECT_FALSE(ReadImageSize(gif.path).has_value());
}

TEST(UploadVerify, ProbesARealVideo) {
  ScratchFile out("", ".mp4");
  // The scratch file already exists, empty, so -y is needed to overwrite it; its .mp4 ending tells
  // ffmpeg the container.
  const std::string cmd =
      "ffmpeg -v quiet -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 "
      "-pix_fmt yuv420p -c:v mpeg4 " +
      out.path;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "ffmpeg must be installed (scripts/deps.sh)";
  VideoFacts v = ProbeVideo("ffprobe", out.path);
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
  EXPECT_EQ(v.codec, "mpeg4");
  ASSERT_TRUE(v.duration_ms.has_value());
  // Ten frames at 10 per second last about 1000 ms; the margin allows for container rounding.
  EXPECT_GE(*v.duration_ms, 900);
  EXPECT_LE(*v.duration_ms, 1100);

  // Not a video: ffprobe fails; a missing program is named.
  ScratchFile junk("not a video");
  EXPECT_THROW(ProbeVideo("ffprobe", junk.path), Error);
  try {
    ProbeVideo("/nonexistent/ffprobe", out.path);
    FAIL();
  } catch (const Error& e) {
    // rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(std::string(e.what()).rfind("ffprobe not found: ", 0), 0u) << e.what();
  }
}

TEST(UploadVerify, NeedsAnMD5) {
  // Refused before the object is read: the store is never asked.
  const s3::Client unreachable(
      s3::Config{.endpoint = "127.0.0.1:1", .access_key = "k", .secret_key = "s"});
  const ObjectVerifier v{.minio = unreachable};
  for (const char* md5 : {"", "  "}) {
    try {
      v.VerifyObject("videos", "k", md5, "", "");
      FAIL() << "no error for \"" << md5 << "\"";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "client md5 required");
    }
  }
}

}  // namespace
}  // namespace orvella::upload
