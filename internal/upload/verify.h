// Verification of an uploaded object: it is downloaded once into a temporary file while its MD5
// is computed in the same pass, compared with the terminal's MD5, and its media facts are read
// from the file (ffprobe for videos, the header for PNG and JPEG images).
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

struct ObjectVerifier {
  const s3::Client* minio = nullptr;
  std::string ffprobe_path;  // "ffprobe" when empty

  // Throws Error: "object verifier not configured", "client md5 required", "read object: …",
  // "download object: …", "md5 mismatch: client=… server=…", "empty object". Media facts are
  // best effort and never fail the verification.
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

// The facts of the first video stream of ffprobe's JSON reply ("streams": [{"codec_type",
// "codec_name", "width", "height", "duration"}]). Throws on unreadable JSON.
struct VideoFacts {
  std::optional<int> width;
  std::optional<int> height;
  std::string codec;
  std::optional<int64_t> duration_ms;
};
VideoFacts ParseFFprobeOutput(std::string_view json);

// Runs ffprobe on a file with the fixed arguments and reads its reply. Throws Error
// "ffprobe not found: …" or "ffprobe: …".
VideoFacts ProbeVideo(const std::string& ffprobe_path, const std::string& file,
                      std::chrono::milliseconds time_limit = kProbeTimeLimit);

}  // namespace orvella::upload
