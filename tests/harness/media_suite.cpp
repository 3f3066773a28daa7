/*
 * Builds the suite from the inside out: the fake go2rtc first, since the server's YAML needs its
 * address, then the server, then the store client. Teardown stops the server before deleting the
 * fake it talks to, and resets the static members.
 */
#include "tests/harness/media_suite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "tests/harness/s3_client.h"

namespace orvella::testing {

void MediaSuite::StartMediaServer(const MediaServerOptions& options) {
  go2rtc_ = new FakeMediaServer();
  go2rtc_->HoldStreams(options.hold_streams);
  // media_yaml must end in a newline, because the recording section may be appended right behind
  // it.
  std::string yaml = "media:\n  enabled: true\n  go2rtc_api: \"" + go2rtc_->BaseURL() + "\"\n" +
                     options.media_yaml;
  if (options.recording) {
    recording_dir_ =
        (std::filesystem::temp_directory_path() /
         ("orvella-media-" + std::to_string(getpid()) + "-" + std::to_string(FreePort())))
            .string();
    std::filesystem::create_directories(recording_dir_);
    yaml += "  recording:\n    enabled: true\n    temp_dir: \"" + recording_dir_ + "\"\n";
  }
  StartServer({.extra_yaml = yaml, .postgres_yaml = options.postgres_yaml});
  if (options.videos_bucket) {
    s3_ = new s3::Client(TestS3Config());
    // Terminal uploads and recordings go to the bucket "videos"; suites side by side may both
    // create it.
    ASSERT_TRUE(EnsureBucket(*s3_, "videos"));
  }
}

void MediaSuite::TearDownTestSuite() {
  StopServer();
  delete s3_;
  s3_ = nullptr;
  delete go2rtc_;
  go2rtc_ = nullptr;
  if (!recording_dir_.empty()) {
    // With the error code, a folder that cannot be removed does not throw out of teardown.
    std::error_code ec;
    std::filesystem::remove_all(recording_dir_, ec);
    recording_dir_.clear();
  }
}

}  // namespace orvella::testing
