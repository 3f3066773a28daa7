// The live share of a session, as the lesson features share it: one picture on the students'
// terminals (the teacher's stream, a seat camera, a video link, a student's demonstration to the
// rest of the class, or two seat cameras side by side), built from what the teacher asked, kept
// in the session's live_share column, pushed to the room and mirrored on the display wall when
// asked. The live share endpoints, the replay to terminals and the teacher demo all go through
// it.
//
//   screenshare::LiveShares{.store = store, .media = media, …}.Enable(s, req);
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repository/screens/session_live_share.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"
#include "internal/services/screens/displaywall/displaywall.h"

namespace orvella::repository {
struct Store;
struct Session;
}  // namespace orvella::repository

namespace orvella::screenshare {

// One picture asked for in a dual comparison.
struct LiveShareStreamInput {
  std::optional<int64_t> seat_id;
  std::string role;
  std::string label;
};

// What a live share is asked to show (the body of PUT live-share, and the shares that the replay
// and the teacher demo build).
struct LiveShareRequest {
  bool enabled = false;
  std::string source_type;  // "teacher_rtsp", "seat_rtsp", "video_url" or ""
  std::string share_kind;   // "student_demo", "dual_compare" or ""
  std::string demo_mode;    // "fullscreen", else "window"
  std::string title;
  std::optional<int64_t> seat_id;
  std::string role;
  std::string video_url;
  std::string stream_name;  // the teacher stream; "teacher_desktop" when blank
  std::string rtsp_src;     // an RTSP source for the media server to pull the teacher stream from
  std::vector<std::string> target_seat_nos;
  bool sync_display = false;
  std::string layout;  // accepted, not used
  std::vector<LiveShareStreamInput> streams;
};

// A share that cannot be built from what was asked; what() is the text the console shows
// (answered 400).
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stream name from a request body: trimmed; blank gives `fallback`; anything but 1 to 64 ASCII
// letters, digits and "_" throws web::HttpError 400 "invalid stream_name".
std::string CheckedStreamName(std::string_view raw, const std::string& fallback);

// The store and services a share reads and writes, as references (built on the spot by the
// endpoints that use it).
struct LiveShares {
  repository::Store& store;
  media::Streams& media;                                     // stream links, teacher streams
  push::Pusher& push;                                        // the share and the wall to the room
  const lessonplanmedia::PlanMedia& plan_media;              // the wall's default video
  const experimentmedia::ExperimentMedia& experiment_media;  // the wall's default video

  // Builds, stores, mirrors on the wall (when asked) and pushes a share; returns the stored
  // share. Throws Refused for a share that cannot be built, web::HttpError 400 "invalid
  // stream_name", and the media server's and the store's failures; nothing is stored then.
  repository::LiveShareState Enable(const repository::Session& s,
                                    const LiveShareRequest& req) const;
  // Ends the session's share (stores none), tells the room and a demonstration's presenter;
  // never fails (a failed step is logged).
  void Disable(const repository::Session& s) const;
  // The room's display wall over the same store and services.
  displaywall::Wall Wall() const;
};

// The live shares over the store and services of `d` (a feature's deps holding them under the
// same names).
template <class Deps>
LiveShares LiveSharesOf(const Deps& d) {
  return LiveShares{.store = d.store,
                    .media = d.media,
                    .push = d.push,
                    .plan_media = d.plan_media,
                    .experiment_media = d.experiment_media};
}

}  // namespace orvella::screenshare
