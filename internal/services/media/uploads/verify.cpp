/*
 * Checks an uploaded object against the terminal's MD5 and collects its media facts during the
 * same single read. VerifyObject first has KindOf choose what to keep of the stream: a file prefix
 * for a video, a memory prefix for an image, nothing otherwise. The digest is settled before any
 * facts are read, so a mismatching object is never probed. Images then go through the PNG and JPEG
 * header readers, and videos through ProbeVideo, which runs ffprobe as a child process and hands
 * its JSON to ParseFFprobeOutput. Failed checks throw, whereas missing media facts just leave
 * fields unset.
 */
#include "internal/services/media/uploads/verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/fiber/fiber.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"

namespace orvella::upload {
namespace {

// Touches only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters stay as they are.
std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The temporary file of one verification: closed and removed on every way out.
class TempFile {
 public:
  TempFile() {
    std::string dir = std::filesystem::temp_directory_path().string();
    path_ = dir + "/submission-verify-XXXXXX";
    // mkstemp replaces the X characters inside path_ itself, which is why it gets the string's own
    // buffer; afterwards path_ names the real file.
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) throw Error(std::string("create temp file: ") + std::strerror(errno));
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  // A copy would close the same descriptor twice and remove a file the other object still uses.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Loops because write may accept only part of the chunk, and starts again after a signal. The
  // bytes go straight to the descriptor with no buffer in between, so ffprobe can open the file by
  // path without a flush. After false, part of the chunk may already be in the file.
  bool Write(std::string_view chunk) {
    while (!chunk.empty()) {
      ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      chunk.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Takes at most 4 bytes, since more would push the first ones out of the 32 bits. The bytes 0x02
// 0x80 give 2 * 256 + 128 = 640.
uint32_t BigEndian(const unsigned char* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

std::optional<ImageSize> PngSize(std::istream& in) {
  // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4).
  std::array<unsigned char, 24> h{};
  // A file shorter than 24 bytes fails here, so the fixed offsets below always lie in bytes that
  // were read.
  if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) return std::nullopt;
  static constexpr unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(h.data(), kSig, 8) != 0 || std::memcmp(h.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  uint32_t w = BigEndian(h.data() + 16, 4), ht = BigEndian(h.data() + 20, 4);
  // Zero is no valid PNG dimension, and the upper bound keeps the casts to int from turning
  // negative.
  if (w == 0 || ht == 0 || w > 0x7fffffff || ht > 0x7fffffff) return std::nullopt;
  return ImageSize{static_cast<int>(w), static_cast<int>(ht)};
}

// Walks the marker segments from the start of the file until a frame header gives the size.
// Metadata segments of any number may come first, so the position of that header is not fixed.
std::optional<ImageSize> JpegSize(std::istream& in) {
  // Going through unsigned char keeps a 0xFF byte at 255, distinct from the -1 that means end of
  // data.
  auto byte = [&in]() -> int {
    char ch;
    if (!in.get(ch)) return -1;
    return static_cast<unsigned char>(ch);
  };
  if (byte() != 0xFF || byte() != 0xD8) return std::nullopt;
  for (;;) {
    int b = byte();
    if (b < 0) return std::nullopt;
    if (b != 0xFF) return std::nullopt;
    int marker = byte();
    while (marker == 0xFF) marker = byte();  // fill bytes
    if (marker < 0) return std::nullopt;
    // These markers stand alone with no length field; reading one would swallow the start of the
    // next marker.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end or scan before a frame
    std::array<unsigned char, 2> len{};
    if (!in.read(reinterpret_cast<char*>(len.data()), 2)) return std::nullopt;
    uint32_t length = BigEndian(len.data(), 2);
    // The length counts its own two bytes, so a smaller value is damaged data and would make the
    // unsigned subtraction in the skip below wrap around.
    if (length < 2) return std::nullopt;
    // 0xC0 to 0xCF are frame headers except for three: 0xC4 holds Huffman tables, 0xC8 is reserved
    // and 0xCC holds arithmetic coding settings.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      std::array<unsigned char, 5> f{};  // precision, height, width
      // 7 is the two length bytes plus the five read here. With f = 08 04 38 07 80 the height is
      // 0x0438 = 1080 and the width 0x0780 = 1920.
      if (length < 7 || !in.read(reinterpret_cast<char*>(f.data()), f.size())) return std::nullopt;
      int h = static_cast<int>(BigEndian(f.data() + 1, 2));
      int w = static_cast<int>(BigEndian(f.data() + 3, 2));
      if (w == 0 || h == 0) return std::nullopt;
      return ImageSize{w, h};
    }
    // The length field is already consumed, so a segment of length 16 is skipped by 14 bytes. A
    // skip beyond the data ends in nullopt, either at the check below or at the next byte read.
    in.seekg(static_cast<std::streamoff>(length - 2), std::ios::cur);
    if (!in) return std::nullopt;
  }
}

// Looks a program up as the shell would: a name with a "/" as it stands, else on PATH.
std::optional<std::string> LookPath(const std::string& program) {
  // Directories can carry the execute bit too, hence the test for a regular file. stat follows
  // symbolic links, so a linked program is accepted.
  auto executable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    if (executable(program)) return program;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty PATH entry, as in "/usr/bin::/bin", means the current directory.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (executable(candidate)) return candidate;
    // The check comes after the candidate is tried, so the last entry, which has no colon behind
    // it, is searched as well.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string DeriveFFprobePath(std::string_view ffmpeg_path) {
  if (ffmpeg_path.empty()) return "ffprobe";
  // Both separators are accepted whatever the platform, so a Windows path is split correctly too.
  size_t sep = ffmpeg_path.find_last_of("/\\");
  std::string_view dir =
      sep == std::string_view::npos ? std::string_view() : ffmpeg_path.substr(0, sep + 1);
  std::string_view name = sep == std::string_view::npos ? ffmpeg_path : ffmpeg_path.substr(sep + 1);
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  // Only the comparison ignores case; directory and extension are returned as written. A versioned
  // name such as "ffmpeg-6.1" splits at its last dot into the stem "ffmpeg-6" and therefore falls
  // back to plain "ffprobe".
  if (LowerASCII(stem) != "ffmpeg") return "ffprobe";
  return std::string(dir) + "ffprobe" + std::string(ext);
}

MediaKind KindOf(std::string_view content_type, std::string_view file_role) {
  const std::string ct = LowerASCII(content_type);
  // Video is tested first and wins when type and role disagree: "image/png" with a role starting
  // with "video" is handled as video. The content type is compared without regard to case, the
  // role exactly.
  if (StartsWith(ct, "video/") || StartsWith(file_role, "video")) return MediaKind::kVideo;
  if (StartsWith(ct, "image/") || file_role == "image" || file_role == "photo" ||
      file_role == "answer_card") {
    return MediaKind::kImage;
  }
  return MediaKind::kNone;
}

std::optional<ImageSize> ReadImageSizeOf(std::string_view head) {
  if (head.empty()) return std::nullopt;
  std::istringstream in{std::string(head)};
  // The first byte alone picks the reader, which then checks the full signature itself.
  const auto first = static_cast<unsigned char>(head[0]);
  if (first == 0x89) return PngSize(in);
  if (first == 0xFF) return JpegSize(in);
  return std::nullopt;
}

std::optional<ImageSize> ReadImageSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  char first = 0;
  if (!in.get(first)) return std::nullopt;
  // The readers expect the signature from its first byte, so the byte just peeked at has to be
  // given back.
  in.seekg(0);
  if (static_cast<unsigned char>(first) == 0x89) return PngSize(in);
  if (static_cast<unsigned char>(first) == 0xFF) return JpegSize(in);
  return std::nullopt;
}

VideoFacts ParseFFprobeOutput(std::string_view json) {
  nlohmann::json doc = nlohmann::json::parse(json);
  VideoFacts out;
  if (!doc.is_object()) return out;
  auto streams = doc.find("streams");
  if (streams == doc.end() || !streams->is_array()) return out;
  for (const auto& s : *streams) {
    if (!s.is_object()) continue;
    // A codec_type that is present but not a string makes value() throw; ProbeVideo turns that
    // into an Error like unreadable JSON.
    std::string type = s.value("codec_type", std::string());
    // A stream without a codec_type is taken as video, while audio and other types are passed
    // over.
    if (!type.empty() && type != "video") continue;
    int w = s.contains("width") && s["width"].is_number_integer() ? s["width"].get<int>() : 0;
    int h = s.contains("height") && s["height"].is_number_integer() ? s["height"].get<int>() : 0;
    // The size is set as a pair or not at all, so a caller never sees a width without a height.
    if (w > 0 && h > 0) {
      out.width = w;
      out.height = h;
    }
    if (s.contains("codec_name") && s["codec_name"].is_string()) out.codec = s["codec_name"];
    if (s.contains("duration") && s["duration"].is_string()) {
      const std::string d = s["duration"];
      char* end = nullptr;
      // The duration arrives as text in seconds: "12.5" becomes 12500 ms. For "N/A" strtod
      // consumes nothing, end stays at the start and the duration remains unset. strtod also
      // accepts "inf" and "nan", which the isfinite test drops.
      double secs = std::strtod(d.c_str(), &end);
      if (end != d.c_str() && std::isfinite(secs) && secs > 0) {
        out.duration_ms = static_cast<int64_t>(secs * 1000);
      }
    }
    break;  // only the first video stream counts
  }
  return out;
}

VideoFacts ProbeVideo(const std::string& ffprobe_path, const std::string& file,
                      std::chrono::milliseconds time_limit) {
  // A child process and a wait for it: in a fiber this runs on the blocking pool.
  if (fiber::InFiber()) {
    // The lambda captures by reference, which holds because the caller's arguments stay alive
    // until Offload returns the result.
    return fiber::Offload([&] { return ProbeVideo(ffprobe_path, file, time_limit); });
  }
  const std::string program = ffprobe_path.empty() ? "ffprobe" : ffprobe_path;
  // Resolving the program before the fork lets a missing ffprobe be reported by name instead of as
  // a bare exit status from the child.
  std::optional<std::string> exe = LookPath(program);
  if (!exe) throw Error("ffprobe not found: exec: \"" + program + "\": executable file not found");

  int pipefd[2];
  // O_CLOEXEC keeps both ends from passing into executed programs. The child's standard output,
  // made with dup2, does not inherit the flag and stays open across execv.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw Error(std::string("ffprobe: ") + std::strerror(errno));
  std::vector<std::string> args = {
      *exe, "-v", "quiet", "-print_format", "json", "-show_streams", "-select_streams", "v:0"};
  if (file.starts_with("http://") || file.starts_with("https://")) {
    args.insert(args.end(), {"-rw_timeout", "15000000"});  // microseconds
  }
  args.push_back(file);
  // argv points into the strings of args, so args must not change from here on. It is built before
  // the fork, leaving the child no memory to allocate.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Taken before the fork so that the child has something to compare its parent with.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    throw Error(std::string("ffprobe: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // The probe dies with the server.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after prctl. If the parent was gone before
    // that, the child has been given another one and leaves by itself.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(pipefd[1], STDOUT_FILENO);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // The parent has closed its copy of the write end by now; otherwise read would never report end
  // of file after the child exits.
  std::string out;
  bool timed_out = false;
  // The steady clock keeps the limit right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  char buf[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{pipefd[0], POLLIN, 0};
    // Waits a second at most per round, then the loop works out the remaining time again.
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the child has closed its output, the normal end of a reply.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (16u << 20)) {  // no probe reply is this large
      timed_out = true;
      break;
    }
  }
  ::close(pipefd[0]);
  // The kill has to come before waitpid, which would otherwise wait for a child that is still
  // running or blocked on a full pipe.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  // Collects the child in every case, so that no zombie process is left behind, and repeats when a
  // signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) throw Error("ffprobe: time limit exceeded");
  // A failed execv shows up here too, as exit status 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw Error(WIFEXITED(status) ? "ffprobe: exit status " + std::to_string(WEXITSTATUS(status))
                                  : std::string("ffprobe: signal: killed"));
  }
  try {
    return ParseFFprobeOutput(out);
  } catch (const std::exception& e) {
    throw Error(std::string("ffprobe: ") + e.what());
  }
}

MediaVerifyResult ObjectVerifier::VerifyObject(const std::string& bucket,
                                               const std::string& object_key,
                                               std::string_view client_md5,
                                               std::string_view content_type,
                                               std::string_view file_role) const {
  // The digests are compared as plain strings further down, so surrounding blanks and upper-case
  // hex are evened out first. A value of blanks only counts as missing and is refused before
  // anything is downloaded.
  const std::string client = LowerASCII(text::TrimSpace(client_md5));
  if (client.empty()) throw Error("client md5 required");

  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) != 1) {
    throw Error("download object: md5 unavailable");
  }
  // The object is read once as a stream. Only its first bytes are kept: in memory for an image
  // header, in a temporary file for ffprobe; the MD5 runs over everything.
  const MediaKind kind = KindOf(content_type, file_role);
  std::unique_ptr<TempFile> prefix;
  if (kind == MediaKind::kVideo) prefix = std::make_unique<TempFile>();
  std::string head;
  // Counts all bytes received, and so also tells where in the object the current chunk begins.
  int64_t copied = 0;
  bool write_failed = false;
  try {
    minio.GetObjectTo(
        bucket, object_key,
        [&](std::string_view chunk) {
          if (prefix && copied < kProbePrefixBytes) {
            // Cuts the chunk that crosses the limit. With 16777000 bytes copied and a chunk of
            // 1000, only 216 are kept to reach 16777216.
            const auto keep = static_cast<size_t>(
                std::min<int64_t>(kProbePrefixBytes - copied, static_cast<int64_t>(chunk.size())));
            if (!prefix->Write(chunk.substr(0, keep))) {
              // The flag lets the handler below tell a local disk failure from a failure of the
              // store.
              write_failed = true;
              return false;
            }
          }
          if (kind == MediaKind::kImage && static_cast<int64_t>(head.size()) < kImageHeadBytes) {
            head.append(chunk.substr(
                0, static_cast<size_t>(std::min<int64_t>(kImageHeadBytes - head.size(),
                                                         static_cast<int64_t>(chunk.size())))));
          }
          // The digest takes the whole chunk, whatever part of it was kept above.
          EVP_DigestUpdate(md.get(), chunk.data(), chunk.size());
          copied += static_cast<int64_t>(chunk.size());
          return true;
        },
        {}, s3::After(kVerifyReadLimit));
  } catch (const std::exception& e) {
    // A store that cannot be read is no fault of the upload: the terminal tries again later.
    if (!write_failed && s3::IsUnavailable(e)) throw s3::Unavailable();
    // The wording separates an object that gave no bytes at all from a download that broke off
    // midway.
    if (copied == 0 && !write_failed) throw Error(std::string("read object: ") + e.what());
    if (write_failed) {
      throw Error(std::string("download object: write temp file: ") + std::strerror(errno));
    }
    throw Error(std::string("download object: ") + e.what());
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &digest_len);
  const std::string server =
      crypto::HexEncode(std::string_view(reinterpret_cast<const char*>(digest), digest_len));
  if (server != client) throw Error("md5 mismatch: client=" + client + " server=" + server);

  MediaVerifyResult out;
  out.server_md5 = server;
  out.md5_verified = true;
  switch (kind) {
    case MediaKind::kVideo:
      // The presigned URL is valid for 2 * 60 = 120 seconds, twice the probe's own limit, so it
      // does not expire during a run. The inner try also covers the signing, whose failure costs
      // only the media facts.
      try {
        // The whole object lies in the prefix file; a larger one is read by ffprobe from the
        // store itself, only as far as it needs.
        const std::string input =
            copied <= kProbePrefixBytes
                ? prefix->path()
                : minio.PresignGet(
                      bucket, object_key,
                      std::chrono::duration_cast<std::chrono::seconds>(kProbeTimeLimit) * 2);
        VideoFacts v = ProbeVideo(ffprobe_path, input);
        out.media_width = v.width;
        out.media_height = v.height;
        out.video_codec = v.codec;
        out.video_duration_ms = v.duration_ms;
      } catch (const std::exception& e) {
        // Media facts are best effort: the file is stored without them.
        log::Warn("probe uploaded video failed",
                  {{"object_key", object_key}, {"error", std::string(e.what())}});
      }
      break;
    case MediaKind::kImage:
      // An unknown format or a header that lies beyond the kept bytes leaves both dimensions
      // unset, and the verification still succeeds.
      if (auto size = ReadImageSizeOf(head)) {
        out.media_width = size->width;
        out.media_height = size->height;
      }
      break;
    case MediaKind::kNone:
      break;
  }
  // Reached with zero bytes only if the client sent the MD5 of empty input; with another MD5 an
  // empty object has already failed as a mismatch.
  if (copied == 0) throw Error("empty object");
  return out;
}

}  // namespace orvella::upload
