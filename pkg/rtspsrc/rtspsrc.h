// The RTSP sources a teacher names for the media server to pull from (`rtsp_src` of group voice,
// live share and the teacher demo). A source is handed to the media server only when it is an
// RTSP address ("rtsp://", as written) that is a URL with a host and holds no white space, no
// control character and no "#": the media server reads its source text as a list of options,
// and anything else could steer it elsewhere. Other kinds of sources are never passed on.
#pragma once

#include <string_view>

namespace orvella::rtspsrc {

// The error text of a refused source, answered with status 400.
inline constexpr char kInvalidRTSPSrc[] = "invalid rtsp_src";

enum class Kind {
  kNotRTSP,  // empty, or not beginning with "rtsp://": never passed to the media server
  kValid,    // an RTSP URL that may be passed on
  kInvalid,  // begins with "rtsp://" but is not a clean URL with a host: refused
};

// Classifies a source; the caller trims it first.
Kind Classify(std::string_view src);

}  // namespace orvella::rtspsrc
