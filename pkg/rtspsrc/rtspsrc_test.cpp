#include "pkg/rtspsrc/rtspsrc.h"

#include <gtest/gtest.h>

namespace orvella::rtspsrc {
namespace {

TEST(RTSPSource, Classifies) {
  struct Case {
    const char* src;
    Kind want;
  } cases[] = {
      {"", Kind::kNotRTSP},
      {"http://cam/x", Kind::kNotRTSP},
      {"RTSP://cam/x", Kind::kNotRTSP},
      {"ffmpeg:device?video=0", Kind::kNotRTSP},
      {"rtsp://10.0.0.5:8554/teacher", Kind::kValid},
      {"rtsp://user:pw@cam.local/live?x=1", Kind::kValid},
      {"rtsp://[fe80::1]:554/a", Kind::kValid},
      {"rtsp://cam", Kind::kValid},
      {"rtsp://", Kind::kInvalid},
      {"rtsp:///path", Kind::kInvalid},
      {"rtsp://cam/x#video=copy", Kind::kInvalid},
      {"rtsp://cam/x y", Kind::kInvalid},
      {"rtsp://cam/x\n", Kind::kInvalid},
      {"rtsp://cam/x\x7f", Kind::kInvalid},
      {"rtsp://cam:port/x", Kind::kInvalid},
      {"rtsp://cam:70000/x", Kind::kInvalid},
      {"rtsp://c%61m/x", Kind::kInvalid},
      {"rtsp://user@/x", Kind::kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(Classify(c.src), c.want) << c.src;
}

}  // namespace
}  // namespace orvella::rtspsrc
