/*
 * Tests frame extraction, size probing and archiving with the real ffmpeg and ffprobe, which must
 * be on PATH, and with small shell scripts in their place. Real videos show the names, counts and
 * sizes of the frames; the scripts force outcomes that are hard to get otherwise, such as a failed
 * probe, a stuck program or odd output. Each fixture test works in its own temporary folder under
 * a 60 second budget. Files touched by a script serve as proof that it was run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pkg/aigrading/aigrading.h"
#include "platform/zip/reader.h"

namespace orvella::aigrading {
namespace {

namespace fs = std::filesystem;

class AIScoringFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ai-frames-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an interrupted run with the same process id may have left, since stale frames
    // would change the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A test-pattern video of `seconds` at 320 × 240, made with ffmpeg.
  std::string Video(int seconds) {
    // The name depends on the length alone, so asking twice for the same length in one test writes
    // the same file again.
    const std::string path = (dir_ / ("v" + std::to_string(seconds) + ".mp4")).string();
    const std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=5:duration=" +
        std::to_string(seconds) + " -pix_fmt yuv420p " + path;
    // A failed ffmpeg is noted but does not stop the test; the path is returned either way.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  }

  // An executable shell script standing in for ffmpeg or ffprobe.
  std::string Script(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing. A `name` with a folder in it needs that folder to exist.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p.string();
  }

  std::vector<std::string> Names(const fs::path& d) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    // The listing has no defined order, and the tests compare whole vectors.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  Budget budget_ = Budget::For(std::chrono::seconds(60));
};

TEST(AIScoringFilter, CropsTheMiddleOfThePicture) {
  // Left, top, right, bottom. For 320 x 240 this keeps 0.7 * 320 = 224 by 0.6 * 240 = 144,
  // starting at 41.6, cut to 41, and 48.
  const Crop standard{0.13, 0.2, 0.17, 0.2};
  using Size = std::optional<std::pair<int64_t, int64_t>>;
  // In the last row 0.7 and 0.4 take away more than the whole height, which gives a negative size,
  // and the crop is dropped as it is for exactly nothing left.
  const struct {
    int64_t interval;
    Crop crop;
    Size size;
    std::string want;
  } rows[] = {
      {6, standard, Size{{1920, 1080}}, "fps=1/6,crop=1344:648:249:216"},
      {10, standard, Size{{320, 240}}, "fps=1/10,crop=224:144:41:48"},
      {6, standard, std::nullopt, "fps=1/6"},                // no size from the probe
      {6, standard, Size{{0, 1080}}, "fps=1/6"},             // a size of 0
      {6, {0.5, 0, 0.5, 0}, Size{{1920, 1080}}, "fps=1/6"},  // nothing left across
      {6, {0, 0.7, 0, 0.4}, Size{{1920, 1080}}, "fps=1/6"},  // nothing left down
  };
  for (const auto& row : rows) EXPECT_EQ(FrameFilter(row.interval, row.crop, row.size), row.want);
}

TEST_F(AIScoringFrames, NamesEachFrameAfterItsSecond) {
  const fs::path frames = dir_ / "frames";
  // At one frame per 6 seconds, 15 seconds give the seconds 0, 6 and 12.
  const int n = ExtractFrames(budget_, Video(15), frames.string(),
                              {.interval_sec = 6, .crop = {0.13, 0.2, 0.17, 0.2}});
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Names(frames),
            (std::vector<std::string>{"frame_0000s.jpg", "frame_0006s.jpg", "frame_0012s.jpg"}));
  // Cropped to 70 % of the width and 60 % of the height.
  EXPECT_EQ(ProbeVideoSize(budget_, "ffprobe", (frames / "frame_0006s.jpg").string()),
            (std::pair<int64_t, int64_t>{224, 144}));
}

TEST_F(AIScoringFrames, ShortVideoGivesOneFrame) {
  const fs::path frames = dir_ / "f";
  // Empty options select the default interval of 6 seconds. The video is shorter than that and
  // must still give its first frame.
  EXPECT_EQ(ExtractFrames(budget_, Video(4), frames.string(), {}), 1);
  EXPECT_EQ(Names(frames), std::vector<std::string>{"frame_0000s.jpg"});
}

TEST_F(AIScoringFrames, TakesWholeFramesWithoutASize) {
  const std::string video = Video(4);
  const std::string probe_log = (dir_ / "probed").string();
  // Leaves a file behind before failing, which separates a probe that ran and failed from one that
  // never ran.
  const std::string failing_probe = Script("probe", "touch " + probe_log + "; exit 3");
  const struct {
    Crop crop;
    bool probed;
  } rows[] = {
      {{0.13, 0.2, 0.17, 0.2}, true},  // the probe fails: no crop, no error
      {{0, 0, 0, 0}, false},           // no crop asked: no probe at all
  };
  for (const auto& row : rows) {
    // Without this, the file from the first row would make the second look probed.
    fs::remove(probe_log);
    const fs::path frames = dir_ / "frames";
    // Emptied so that the count and the measured frame belong to this row.
    fs::remove_all(frames);
    ASSERT_EQ(ExtractFrames(budget_, video, frames.string(),
                            {.ffprobe_path = failing_probe, .crop = row.crop}),
              1);
    EXPECT_EQ(fs::exists(probe_log), row.probed);
    // The full 320 x 240 shows that no crop was applied; the real ffprobe does the measuring here.
    EXPECT_EQ(ProbeVideoSize(budget_, "ffprobe", (frames / "frame_0000s.jpg").string()),
              (std::pair<int64_t, int64_t>{320, 240}));
  }
}

TEST_F(AIScoringFrames, FfprobeLivesBesideFfmpeg) {
  // Both in a folder named after ffmpeg: only the program's own name changes.
  const fs::path tools = dir_ / "ffmpeg-tools";
  fs::create_directories(tools);
  const std::string marker = (dir_ / "probed").string();
  // Inside the script "ffmpeg" is looked up on PATH, so it reaches the real program and not
  // itself. "$@" hands the arguments on unsplit.
  Script("ffmpeg-tools/ffmpeg", "exec ffmpeg \"$@\"");
  Script("ffmpeg-tools/ffprobe", "touch " + marker + "; exec ffprobe \"$@\"");
  ASSERT_EQ(
      ExtractFrames(budget_, Video(4), (dir_ / "f").string(),
                    {.ffmpeg_path = (tools / "ffmpeg").string(), .crop = {0.13, 0.2, 0.17, 0.2}}),
      1);
  // The marker shows that the neighbouring ffprobe was chosen, and the cropped size below that its
  // answer was used; a failed probe would have left the frame whole.
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(ProbeVideoSize(budget_, "ffprobe", (dir_ / "f" / "frame_0000s.jpg").string()),
            (std::pair<int64_t, int64_t>{224, 144}));
}

TEST_F(AIScoringFrames, ReportsFfmpegFailures) {
  std::ofstream(dir_ / "not_a_video") << "hello";
  const std::string not_video = (dir_ / "not_a_video").string();
  try {
    ExtractFrames(budget_, not_video, (dir_ / "f").string(), {});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    const std::string what = e.what();
    // The number after the prefix is left open, as the test depends on a failing status and not on
    // a certain one.
    EXPECT_TRUE(what.starts_with("ffmpeg extract: exit status ")) << what;
    EXPECT_NE(what.find("not_a_video"), std::string::npos) << what;  // ffmpeg's own output
  }
  // ffmpeg that ends well without writing a frame.
  try {
    // Exit status 0 is not enough: ExtractFrames counts the files and reports an empty result
    // itself.
    ExtractFrames(budget_, not_video, (dir_ / "g").string(),
                  {.ffmpeg_path = Script("quiet-ffmpeg", "exit 0")});
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "no frames extracted from video");
  }
}

TEST_F(AIScoringFrames, KillsFfmpegAtTheBudget) {
  // exec replaces the shell with sleep, so the kill reaches the sleep itself instead of leaving it
  // behind a dead shell. The input name is never opened.
  const std::string stuck = Script("stuck-ffmpeg", "exec sleep 30");
  const Budget tight = Budget::For(std::chrono::milliseconds(300));
  EXPECT_THROW(ExtractFrames(tight, "in.mp4", (dir_ / "f").string(), {.ffmpeg_path = stuck}),
               DeadlineExceeded);
  StopSignal stop;
  // Stopped before the call, so Run's first check throws and no child is started. The deadline is
  // still 60 seconds away, so the exception can only come from the signal.
  stop.Stop();
  EXPECT_THROW(ExtractFrames(Budget{Budget::For(std::chrono::seconds(60)).deadline, &stop},
                             "in.mp4", (dir_ / "f").string(), {.ffmpeg_path = stuck}),
               Stopped);
}

TEST_F(AIScoringFrames, ReadsTheProbeOutput) {
  // An empty `want` marks the row that must succeed. The unexpected output is quoted before
  // trimming, so its newline shows as \n, and "12xq" has two parts but fails as a number.
  const struct {
    std::string body, want;
  } rows[] = {
      {"printf '640x480\\n'", ""},
      {"printf 'abc\\n'", "unexpected ffprobe output: \"abc\\n\""},
      {"printf '1x2x3'", "unexpected ffprobe output: \"1x2x3\""},
      {"printf '12xq\\n'", "parse ffprobe size failed"},
      {"exit 2", "exit status 2"},
  };
  int i = 0;
  for (const auto& row : rows) {
    const std::string probe = Script("probe" + std::to_string(i++), row.body);
    try {
      EXPECT_EQ(ProbeVideoSize(budget_, probe, "v.mp4"), (std::pair<int64_t, int64_t>{640, 480}));
      // Reached only if the probe returned a size, so a row that should have failed is caught
      // here.
      EXPECT_EQ(row.want, "") << row.body;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), row.want) << row.body;
    }
  }
  try {
    // A name without a slash is searched on PATH, and the failure comes before any child is
    // started.
    ProbeVideoSize(budget_, "no-such-ffprobe-here", "v.mp4");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "exec: \"no-such-ffprobe-here\": executable file not found in $PATH");
  }
}

TEST_F(AIScoringFrames, ArchivesEveryFileInNameOrder) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames / "sub");
  // Written out of name order on purpose. "sub" sorts after "frame_...", so its file comes last.
  std::ofstream(frames / "frame_0006s.jpg") << "six";
  std::ofstream(frames / "frame_0000s.jpg") << "zero";
  std::ofstream(frames / "sub" / "x.jpg") << "deep";
  const std::string zip = (dir_ / "out" / "upload.zip").string();  // its folder is made
  ZipFramesDir(frames.string(), zip);
  std::ifstream in(zip, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names, data;
  for (const zip::ReadEntry& e :
       zip::ReadEntries(bytes, {}, [](const std::string&) { return true; })) {
    names.push_back(e.name);
    data.push_back(e.data);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"frames/frame_0000s.jpg", "frames/frame_0006s.jpg",
                                             "frames/sub/x.jpg"}));
  // Checked beside the names, so contents stored under the wrong entry would show.
  EXPECT_EQ(data, (std::vector<std::string>{"zero", "six", "deep"}));
}

TEST_F(AIScoringFrames, AnArchiveThatCannotBeFinishedFails) {
  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  // Bytes may sit in the file's buffer for a while, so the error can surface in fwrite, fflush or
  // fclose; ZipFramesDir turns each of them into a runtime_error.
  std::ofstream(frames / "frame_0000s.jpg") << std::string(1 << 16, 'x');
  // Every write to /dev/full fails for want of space.
  EXPECT_THROW(ZipFramesDir(frames.string(), "/dev/full"), std::runtime_error);
  // A frames folder that is not there.
  EXPECT_THROW(ZipFramesDir((dir_ / "missing").string(), (dir_ / "a.zip").string()),
               std::exception);
}

}  // namespace
}  // namespace orvella::aigrading
