// The room's display wall of a session, as the lesson features share it: the document to show
// (stored, or the default one slot holding the lesson's video), its slots filled with stream
// links while the session runs, and a video put into the wall's video slot (the lesson plan's
// section video, a kept teacher recording).
//
//   displaywall::Wall{.store = store, .media = media, …}.SyncDisplayVideoSlot(s, url, label);
#pragma once

#include <string>

#include "internal/repository/screens/display_state.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "internal/services/lessons/planmedia/service.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/push/pusher.h"

namespace orvella::repository {
struct Store;
struct Session;
}  // namespace orvella::repository

namespace orvella::displaywall {

// The wall label of a video slot without a title of its own.
inline constexpr char kDefaultVideoLabel[] = "教案/演示视频";
// The wall label of a lesson-plan section's video when the section has no title.
inline constexpr char kSectionVideoLabel[] = "教案环节视频";

// The store and services the wall reads and writes, as references (built on the spot by the
// endpoints that use it).
struct Wall {
  repository::Store& store;
  media::Streams& media;                                     // stream links of the slots
  push::Pusher& push;                                        // the room's wall layout push
  const lessonplanmedia::PlanMedia& plan_media;              // the section's video
  const experimentmedia::ExperimentMedia& experiment_media;  // the experiment's video

  // Fills the slots with stream links while the session runs (teacher stream pages, a seat
  // camera's links by role, a missing microscope replaced by the side camera); nothing otherwise.
  void FillDisplaySlots(const repository::Session& s, repository::DisplayState& state) const;
  // The wall document to show: the stored one (an unknown layout read as "single"), else the
  // default one video slot with the current section's video. Throws the store's errors.
  repository::DisplayState LoadDisplayState(const repository::Session& s) const;
  // Puts the video into the wall's second slot, stores the document and pushes it to the room;
  // only while the session runs and the URL is not empty; every failure is silent (logged).
  void SyncDisplayVideoSlot(const repository::Session& s, const std::string& url,
                            const std::string& label) const;
};

// The layout as stored: "single" for a layout not in the table.
std::string NormalizeLayout(const std::string& layout);
// The slots a layout shows; 0 for a layout not in the table.
size_t LayoutSlots(const std::string& layout);
// The wall's time stamp: seconds since the epoch, now.
int64_t NowUnix();

}  // namespace orvella::displaywall
