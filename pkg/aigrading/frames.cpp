/*
 * Cuts a video into JPEG frames named after their second and packs a folder of files into a zip
 * archive. ExtractFrames asks ffprobe for the picture size when a crop is wanted, builds the
 * filter, runs ffmpeg and renames what it wrote. Both programs go through Run, which captures
 * their output and watches the budget; its callers turn the exit status into an error text. A
 * budget that ends keeps its own exception type all the way up, while other failures become
 * runtime errors or, for the size probe in ExtractFrames, a warning. ZipFramesDir shares no state
 * with the rest and works on whatever the folder holds.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pkg/aigrading/aigrading.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/zip/writer.h"

namespace orvella::aigrading {

namespace fs = std::filesystem;

namespace {

// Used when the options give an interval of 0 or less, which also keeps a zero out of the
// "fps=1/N" filter.
constexpr int64_t kDefaultIntervalSec = 6;
// Checked before a chunk is appended, so the output can pass 1 MiB by less than one 8192-byte
// read.
constexpr size_t kMaxCapturedOutput = 1u << 20;

// The program as a command: a name with a "/" must be executable; a bare name is searched on
// PATH. Throws with the reason a start would fail.
std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) != 0) {
      throw std::runtime_error("fork/exec " + program + ": " + std::strerror(errno));
    }
    return program;
  }
  const char* path = std::getenv("PATH");
  for (const std::string& dir : text::Split(path ? path : "", ":")) {
    // An empty PATH entry stands for the current folder, so "" and "ffmpeg" give "./ffmpeg".
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st {};
    // Folders usually pass the X_OK test too, hence the check for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  throw std::runtime_error("exec: " + text::Quote(program) +
                           ": executable file not found in $PATH");
}

struct ProcessResult {
  int status = 0;  // waitpid's status
  std::string output;
};

// "exit status 1", "signal: killed"; "" for a clean exit.
std::string ProcessError(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status) == 0 ? "" : "exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  return "unknown process status";
}

// Runs the program with its standard output (and, when asked, its standard error) captured,
// within the budget: a child still running when the budget ends is killed and the budget's
// error thrown. The child dies with the server.
ProcessResult Run(const Budget& budget, const std::string& program,
                  const std::vector<std::string>& args, bool with_stderr) {
  // A budget that is already over starts no child.
  budget.Check();
  // Resolved before the fork, so a missing program is reported with its reason; after the fork the
  // child could only exit with 127.
  const std::string exe = ResolveProgram(program);
  std::vector<std::string> argv_text{exe};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer to the strings in `argv_text`, which must not change or grow until execv
  // has used them.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC closes both ends in programs started from here or from another thread. A stray copy
  // of the write end would keep the read loop from seeing the end of output. The copies made by
  // dup2 lack the flag and survive execv.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(std::string("fork/exec ") + exe + ": " + std::strerror(err));
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between the fork and the prctl call, its death signal would never come. A
    // changed parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDWR);
    // With an empty input the program cannot wait for keys or take the server's own input.
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    if (with_stderr) {
      ::dup2(out[1], STDERR_FILENO);
    } else if (devnull >= 0) {
      ::dup2(devnull, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed by now, so read returns 0 once the child's side is closed as
  // well.
  ProcessResult result;
  bool over = false;
  char buf[8192];
  for (;;) {
    // Tested on every round, also while output keeps flowing. The poll below waits at most 200 ms,
    // so a silent child does not delay the test for longer.
    if (budget.Expired() || budget.Stopped()) {
      over = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int r = ::poll(&p, 1, 200);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) continue;
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is still read and dropped; if reading stopped, the child would block
    // on a full pipe.
    if (result.output.size() < kMaxCapturedOutput) {
      result.output.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(out[0]);
  if (over) ::kill(pid, SIGKILL);
  // Reaps the child, killed or not, so that no zombie stays. The budget's error is thrown only
  // after this.
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  if (over) budget.Check();
  return result;
}

// ffprobe beside ffmpeg: the first "ffmpeg" of the program's file name becomes "ffprobe" (a
// folder named after ffmpeg stays as it is).
std::string FfprobeFor(const std::string& ffmpeg) {
  fs::path program(ffmpeg);
  std::string name = program.filename().string();
  const size_t at = name.find("ffmpeg");
  if (at == std::string::npos) return ffmpeg;
  name.replace(at, 6, "ffprobe");
  return program.replace_filename(name).string();
}

}  // namespace

// ffprobe prints the first video stream's size as "1920x1080" and a newline. Its standard error is
// not captured, so messages cannot mix with the text to be parsed.
std::pair<int64_t, int64_t> ProbeVideoSize(const Budget& budget, const std::string& ffprobe_path,
                                           const std::string& video) {
  ProcessResult r = Run(budget, ffprobe_path,
                        {"-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height", "-of", "csv=s=x:p=0", video},
                        false);
  if (const std::string err = ProcessError(r.status); !err.empty()) {
    throw std::runtime_error(err);
  }
  const std::vector<std::string> parts = text::Split(text::TrimSpace(r.output), "x");
  if (parts.size() != 2) {
    throw std::runtime_error("unexpected ffprobe output: " + text::Quote(r.output));
  }
  const std::optional<int64_t> w = text::ParseInt64(parts[0]);
  const std::optional<int64_t> h = text::ParseInt64(parts[1]);
  if (!w || !h) throw std::runtime_error("parse ffprobe size failed");
  // A size of 0 is passed on as it is; FrameFilter treats it as no size.
  return {*w, *h};
}

std::string FrameFilter(int64_t interval_sec, const Crop& crop,
                        std::optional<std::pair<int64_t, int64_t>> size) {
  std::string filter = "fps=1/" + std::to_string(interval_sec);
  if (!size || size->first <= 0 || size->second <= 0) return filter;
  const double w = static_cast<double>(size->first);
  const double h = static_cast<double>(size->second);
  const auto cw = static_cast<int64_t>((1 - crop.left - crop.right) * w);
  const auto ch = static_cast<int64_t>((1 - crop.top - crop.bottom) * h);
  const auto x = static_cast<int64_t>(w * crop.left);
  const auto y = static_cast<int64_t>(h * crop.top);
  // Shares that add up to 1 or more leave no picture, and the crop is then left out instead of
  // handing ffmpeg a size it would refuse.
  if (cw > 0 && ch > 0) {
    filter += ",crop=" + std::to_string(cw) + ":" + std::to_string(ch) + ":" + std::to_string(x) +
              ":" + std::to_string(y);
  }
  return filter;
}

int ExtractFrames(const Budget& budget, const std::string& video, const std::string& frames_dir,
                  const FrameOptions& options) {
  const int64_t interval = options.interval_sec > 0 ? options.interval_sec : kDefaultIntervalSec;
  const std::string ffmpeg = options.ffmpeg_path.empty() ? "ffmpeg" : options.ffmpeg_path;
  const std::string ffprobe =
      options.ffprobe_path.empty() ? FfprobeFor(ffmpeg) : options.ffprobe_path;
  fs::create_directories(frames_dir);

  std::optional<std::pair<int64_t, int64_t>> size;
  const Crop& c = options.crop;
  // Without a crop the size is not needed, so no probe is run.
  if (c.left > 0 || c.top > 0 || c.right > 0 || c.bottom > 0) {
    try {
      size = ProbeVideoSize(budget, ffprobe, video);
    } catch (const DeadlineExceeded&) {
      throw;
    } catch (const Stopped&) {
      throw;
    } catch (const std::exception& e) {
      // No size: the frames are taken whole.
      log::Warn("video size probe failed", {{"error", std::string(e.what())}});
    }
  }
  ProcessResult r;
  try {
    r = Run(budget, ffmpeg,
            {"-y", "-v", "error", "-i", video, "-vf", FrameFilter(interval, c, size), "-q:v", "2",
             (fs::path(frames_dir) / "ffmpeg_raw_%04d.jpg").string()},
            true);
  } catch (const DeadlineExceeded&) {
    // Passed on unwrapped so that a caller can tell the end of the budget from a failure of
    // ffmpeg.
    throw;
  } catch (const Stopped&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("ffmpeg extract: ") + e.what() + ": ");
  }
  if (const std::string err = ProcessError(r.status); !err.empty()) {
    throw std::runtime_error("ffmpeg extract: " + err + ": " + text::TrimSpace(r.output));
  }

  // Names are collected before any file is renamed, since changing a folder during its listing may
  // or may not show in the listing.
  std::vector<std::string> raw;
  for (const fs::directory_entry& e : fs::directory_iterator(frames_dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("ffmpeg_raw_") && name.ends_with(".jpg")) raw.push_back(name);
  }
  // The zero-padded numbers make name order the time order for up to 9999 frames.
  std::sort(raw.begin(), raw.end());
  for (size_t i = 0; i < raw.size(); ++i) {
    char name[64];
    // The index times the interval is the second: the third frame at 6 seconds becomes
    // "frame_0012s.jpg".
    std::snprintf(name, sizeof name, "frame_%04llds.jpg",
                  static_cast<long long>(static_cast<int64_t>(i) * interval));
    fs::rename(fs::path(frames_dir) / raw[i], fs::path(frames_dir) / name);
  }
  if (raw.empty()) throw std::runtime_error("no frames extracted from video");
  return static_cast<int>(raw.size());
}

namespace {

// Every file below `dir` in name order, each folder's entries sorted, as paths relative to `root`.
void WalkFiles(const fs::path& root, const fs::path& dir, std::vector<fs::path>& out) {
  // A directory listing has no defined order; sorting makes the archive's order repeatable. Empty
  // folders add nothing.
  std::vector<fs::directory_entry> entries{fs::directory_iterator(dir), fs::directory_iterator()};
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const fs::directory_entry& e : entries) {
    if (e.is_directory()) {
      WalkFiles(root, e.path(), out);
    } else {
      out.push_back(fs::relative(e.path(), root));
    }
  }
}

// Closes the archive when an exception leaves ZipFramesDir; the normal path takes the handle back
// and closes it itself.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

void ZipFramesDir(const std::string& frames_dir, const std::string& zip_path) {
  const fs::path parent = fs::path(zip_path).parent_path();
  // A bare file name has no parent, and there is no folder to make.
  if (!parent.empty()) fs::create_directories(parent);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(zip_path.c_str(), "wb"));
  if (!file) throw std::runtime_error("open " + zip_path + ": " + std::strerror(errno));
  auto fail = [&](const char* step) {
    throw std::runtime_error(std::string(step) + " " + zip_path + ": " + std::strerror(errno));
  };
  zip::StreamWriter zw([&](std::string_view data) {
    if (std::fwrite(data.data(), 1, data.size(), file.get()) != data.size()) fail("write");
  });
  // The archive file exists by now, so `zip_path` must lie outside `frames_dir` or it would be
  // listed as an entry of itself.
  std::vector<fs::path> files;
  WalkFiles(frames_dir, frames_dir, files);
  for (const fs::path& rel : files) {
    std::ifstream in(fs::path(frames_dir) / rel, std::ios::binary);
    if (!in) throw std::runtime_error("open " + (fs::path(frames_dir) / rel).string());
    // The prefix is fixed, whatever the folder is called on disk.
    std::string name = "frames/" + rel.generic_string();
    std::replace(name.begin(), name.end(), '\\', '/');
    zw.Begin(name);
    char buf[64 * 1024];
    while (in) {
      in.read(buf, sizeof buf);
      // The last read usually comes up short and sets the fail state while still delivering bytes,
      // so the count decides, not the stream's state. An empty file becomes an entry without data.
      if (in.gcount() > 0) zw.Write(std::string_view(buf, static_cast<size_t>(in.gcount())));
    }
    if (in.bad()) throw std::runtime_error("read " + (fs::path(frames_dir) / rel).string());
    zw.End();
  }
  // An archive without its central directory is no archive: finishing it must succeed.
  zw.Close();
  // Buffered bytes may meet a full disk only now. The handle is then released before fclose, so
  // the deleter does not close it a second time.
  if (std::fflush(file.get()) != 0) fail("write");
  if (std::fclose(file.release()) != 0) fail("close");
}

}  // namespace orvella::aigrading
