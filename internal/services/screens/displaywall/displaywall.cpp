/*
 * Works out what a session's display wall shows and updates it. LoadDisplayState takes the stored
 * state or builds a default with one video slot, and FillDisplaySlots then adds addresses for live
 * sources. SyncDisplayVideoSlot loads that state, puts a video at index 1, saves the result and
 * pushes it to the lab. The optional lookups, the save and the push each run in their own
 * lessonkit::FollowUp step, apart from one another.
 */
#include "internal/services/screens/displaywall/displaywall.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "internal/repository/experiments/experiment.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"

namespace orvella::displaywall {

namespace {

constexpr char kExperimentVideoLabel[] = "实验演示视频";

}  // namespace

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The match is exact: "quad" gives 4, while "Quad" gives 0. Zero marks an unknown name, which
// NormalizeLayout turns into "single".
size_t LayoutSlots(const std::string& layout) {
  static const std::pair<const char*, size_t> kLayouts[] = {
      {"single", 1}, {"pip", 2}, {"dual", 2}, {"triple", 3}, {"quad", 4}, {"octa", 8}};
  for (const auto& [name, n] : kLayouts) {
    if (layout == name) return n;
  }
  return 0;
}

std::string NormalizeLayout(const std::string& layout) {
  return LayoutSlots(layout) == 0 ? "single" : layout;
}

// Edits the state in place without saving it. Unless the session is running, the slots keep
// whatever they hold; slots of other source types are passed over.
void Wall::FillDisplaySlots(const repository::Session& s, repository::DisplayState& state) const {
  if (s.status != repository::kSessionRunning) return;
  for (repository::DisplaySlot& slot : state.slots) {
    if (slot.source_type == repository::kDisplaySlotTeacherRTSP) {
      // A stored stream name wins; otherwise session 42 gets "teacher_42". It must be set before
      // the preview lookup, which takes it as its argument.
      if (slot.stream_name.empty()) slot.stream_name = "teacher_" + std::to_string(s.id);
      const media::SeatPreview p = media.TeacherPreviewURLs(slot.stream_name);
      slot.url = p.url;
      slot.webrtc_url = p.webrtc_url;
    } else if (slot.source_type == repository::kDisplaySlotSeatRTSP && slot.seat_id) {
      const std::vector<media::SeatPreview> previews = media.SeatPreviewURLs(s.id, *slot.seat_id);
      // An empty role asks for "top", but the slot's own role stays empty.
      const std::string wanted = slot.role.empty() ? "top" : slot.role;
      for (const media::SeatPreview& p : previews) {
        if (p.role != wanted) continue;
        slot.url = p.url;
        slot.webrtc_url = p.webrtc_url;
        slot.stream_name = p.stream_name;
        break;
      }
      // A "microscope" slot still without an address takes the "side" preview, and its role
      // changes to match. The test looks at addresses, not at whether a preview was found, so a
      // microscope preview with both addresses empty falls back as well.
      if (slot.url.empty() && slot.webrtc_url.empty() && wanted == "microscope") {
        for (const media::SeatPreview& p : previews) {
          if (p.role != "side") continue;
          slot.url = p.url;
          slot.webrtc_url = p.webrtc_url;
          slot.stream_name = p.stream_name;
          slot.role = "side";
          break;
        }
      }
    }
  }
}

repository::DisplayState Wall::LoadDisplayState(const repository::Session& s) const {
  std::optional<repository::DisplayState> stored = repository::GetSessionDisplayState(store, s.id);
  // A stored state without slots counts as none. The layout is normalized on the returned copy
  // only, not in the store.
  if (stored && !stored->slots.empty()) {
    stored->layout = NormalizeLayout(stored->layout);
    FillDisplaySlots(s, *stored);
    return *stored;
  }
  // The default: one video slot with the lesson's video, the current section's first, else the
  // experiment's first demonstration video with a link. A failed read falls through.
  repository::DisplaySlot slot;
  slot.source_type = repository::kDisplaySlotVideoURL;
  slot.label = kDefaultVideoLabel;
  bool found = false;
  // A section order of 0 or less skips the lesson plan and goes on to the experiment.
  if (s.lesson_plan_id && s.lesson_plan_section_order > 0) {
    lessonkit::FollowUp("display wall lesson video", s.id, [&] {
      std::optional<web::ojson> section =
          plan_media.SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order);
      if (!section) return;
      const std::string url = section->value("play_url", "");
      if (url.empty()) return;
      slot.url = url;
      slot.label = section->value("title", "");
      if (slot.label.empty()) slot.label = kSectionVideoLabel;
      // Set last, so a missing section, an empty link or a failed read leaves the experiment's
      // video to be tried.
      found = true;
    });
  }
  if (!found && s.experiment_id) {
    lessonkit::FollowUp("display wall experiment video", s.id, [&] {
      const experimentmedia::EnrichedExperiment e =
          experiment_media.Enrich(repository::GetExperiment(store, *s.experiment_id));
      if (!e.media_urls) return;
      for (const experimentmedia::ResolvedDemoVideo& v : e.media_urls->demo_videos) {
        if (v.url.empty()) continue;
        slot.url = v.url;
        slot.label = v.video.title.empty() ? kExperimentVideoLabel : v.video.title;
        // Leaves only the lambda, with the first linked video chosen; the state is still built
        // below.
        return;
      }
    });
  }
  // When neither lookup gives a link, the wall still gets its one slot, with the default label and
  // no URL.
  repository::DisplayState out;
  out.session_id = s.id;
  out.layout = "single";
  out.updated_at = NowUnix();
  out.slots.push_back(std::move(slot));
  FillDisplaySlots(s, out);
  return out;
}

void Wall::SyncDisplayVideoSlot(const repository::Session& s, const std::string& url,
                                const std::string& label) const {
  // An empty URL is ignored, so it can't replace the video already on the wall.
  if (s.status != repository::kSessionRunning || url.empty()) return;
  std::optional<repository::DisplayState> loaded;
  lessonkit::FollowUp("load display state", s.id, [&] { loaded = LoadDisplayState(s); });
  if (!loaded) return;  // the wall stays as it is
  repository::DisplayState state = std::move(*loaded);
  // Index 1 must exist before it is assigned. The default state has one slot, so a single pad is
  // added at index 1 and then overwritten; slot 0 keeps its source.
  while (state.slots.size() < 2) {
    repository::DisplaySlot pad;
    pad.slot = static_cast<int>(state.slots.size());
    pad.source_type = repository::kDisplaySlotVideoURL;
    pad.label = label;
    state.slots.push_back(std::move(pad));
  }
  repository::DisplaySlot video;
  video.slot = 1;
  video.source_type = repository::kDisplaySlotVideoURL;
  video.label = label;
  video.url = url;
  // Replaces the whole slot, so no seat, role or stream name of an earlier source lingers beside
  // the new URL.
  state.slots[1] = std::move(video);
  // Stamped before both steps below, so the saved and the pushed state carry the same time.
  state.updated_at = NowUnix();
  lessonkit::FollowUp("save display state", s.id,
                      [&] { repository::SaveSessionDisplayState(store, s.id, state); });
  lessonkit::FollowUp("push display layout", s.id,
                      [&] { push.DisplayLayoutUpdated(s.lab_id, repository::ToJSON(state)); });
}

}  // namespace orvella::displaywall
