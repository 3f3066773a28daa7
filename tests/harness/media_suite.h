// A server suite whose media server is the fake go2rtc of tests/fakes/media_server.h, with, when
// asked, recordings into a temporary folder and the object store's bucket "videos":
//
//   class LiveShareApi : public MediaSuite {
//    protected:
//     static void SetUpTestSuite() { StartMediaServer({.videos_bucket = true}); }
//   };
//   TEST_F(LiveShareApi, X) { go2rtc_->AddStream("teacher_7"); ... }
//
// TearDownTestSuite stops the server, then the fake, and removes the recording folder.
#pragma once

#include <string>

#include "platform/s3/s3.h"
#include "tests/fakes/media_server.h"
#include "tests/harness/suites.h"

namespace orvella::testing {

struct MediaServerOptions {
  bool hold_streams = false;   // the fake's streams stay open like live cameras (HoldStreams)
  bool recording = false;      // media.recording on, its temporary files in recording_dir_
  bool videos_bucket = false;  // s3_ on the test object store, with the bucket "videos"
  // Further lines of the media section, after go2rtc_api ("  go2rtc_public: \"...\"\n").
  std::string media_yaml;
  // Further lines of the postgres section ("  max_conns: 64\n").
  std::string postgres_yaml;
};

class MediaSuite : public ServerSuite {
 public:
  static void TearDownTestSuite();

 protected:
  // The fake, then the server with media on and go2rtc_api pointing at the fake.
  static void StartMediaServer(const MediaServerOptions& options = {});

  static inline FakeMediaServer* go2rtc_ = nullptr;
  static inline s3::Client* s3_ = nullptr;   // with videos_bucket only
  static inline std::string recording_dir_;  // with recording only
};

}  // namespace orvella::testing
