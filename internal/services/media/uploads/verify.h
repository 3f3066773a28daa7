// Verification of an uploaded object: it is read once from the store as a stream, its MD5
// computed over the stream and compared with the terminal's MD5, and its media facts read on the
// way: the header of PNG and JPEG images from the first bytes kept in memory, and ffprobe for
// videos, on the object's first bytes kept in a temporary file (kProbePrefixBytes at most) when
// they are the whole object, else on a short-lived presigned URL of the object. Nothing is copied
// whole to local disk or memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvella::s3 {
class Client;
}

namespace orvella::upload {

// A refusal or failure of the upload service; what() is the reply's text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An upload start refused for what the client asked (answered 400, where other start failures
// answer 500).
class Refused : public Error {
 public:
  using Error::Error;
};

// An upload start refused because the server-wide limit is reached (answered 429: the terminal
// tries again later).
class LimitReached : public Error {
 public:
  using Error::Error;
};

struct MediaVerifyResult {
  std::string server_md5;
  bool md5_verified = false;
  std::optional<int> media_width;
  std::optional<int> media_height;
  std::string video_codec;  // "" when unknown
  std::optional<int64_t> video_duration_ms;
};

// A time limit on one ffprobe run: a probe that takes longer is killed and leaves the facts empty.
inline constexpr std::chrono::seconds kProbeTimeLimit{60};
// The most of an object kept on local disk for ffprobe, and in memory for an image header.
inline constexpr int64_t kProbePrefixBytes = int64_t{16} << 20;
inline constexpr int64_t kImageHeadBytes = int64_t{1} << 20;
// The whole read of an object for its MD5.
inline constexpr std::chrono::minutes kVerifyReadLimit{20};

struct ObjectVerifier {
  const s3::Client& minio;
  std::string ffprobe_path;  // "ffprobe" when empty

  // Throws Error: "client md5 required", "read object: …",
  // "download object: …", "md5 mismatch: client=… server=…", "empty object"; s3::Unavailable
  // when the store cannot be read at all. Media facts are best effort and never fail the
  // verification.
  MediaVerifyResult VerifyObject(const std::string& bucket, const std::string& object_key,
                                 std::string_view client_md5, std::string_view content_type,
                                 std::string_view file_role) const;
};

// ffprobe beside the configured ffmpeg: "/usr/bin/ffmpeg" gives "/usr/bin/ffprobe",
// "D:\tools\FFmpeg.exe" gives "D:\tools\ffprobe.exe"; an empty path or another program gives
// "ffprobe".
std::string DeriveFFprobePath(std::string_view ffmpeg_path);

// How a file's media facts are read.
enum class MediaKind { kNone, kVideo, kImage };
MediaKind KindOf(std::string_view content_type, std::string_view file_role);

// Width and height from the header of a PNG or JPEG image (the first bytes of the file; a JPEG
// may need more than its first kilobytes, so the reader takes a file path). None for other
// formats and damaged headers.
struct ImageSize {
  int width = 0;
  int height = 0;
};
std::optional<ImageSize> ReadImageSize(const std::string& path);
// The same from the first bytes of an image held in memory.
std::optional<ImageSize> ReadImageSizeOf(std::string_view head);

// The facts of the first video stream of ffprobe's JSON reply ("streams": [{"codec_type",
// "codec_name", "width", "height", "duration"}]). Throws on unreadable JSON.
struct VideoFacts {
  std::optional<int> width;
  std::optional<int> height;
  std::string codec;
  std::optional<int64_t> duration_ms;
};
VideoFacts ParseFFprobeOutput(std::string_view json);

// Runs ffprobe on a file (or an http(s) URL, read with a 15-second I/O timeout) with the fixed
// arguments and reads its reply. Throws Error "ffprobe not found: …" or "ffprobe: …".
VideoFacts ProbeVideo(const std::string& ffprobe_path, const std::string& file,
                      std::chrono::milliseconds time_limit = kProbeTimeLimit);

}  // namespace orvella::upload
