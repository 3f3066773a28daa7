// The room's display wall: the document to show (stored, or the default one slot holding the
// lesson's video), its slots filled with stream links while the session runs, the teacher's
// layout and a video put into the wall's video slot.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/screens/display_state.h"
#include "internal/repository/sessions/session.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

namespace {

constexpr char kDefaultVideoLabel[] = "教案/演示视频";
constexpr char kExperimentVideoLabel[] = "实验演示视频";
constexpr char kDisplayLayoutUpdatedEvent[] = "display_layout_updated";

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The slots a layout shows; 0 for a layout not in the table.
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

// The slots of the PUT body: null or absent gives none; anything but a list of slot objects
// fails the binding as the decoder reports it.
std::vector<repository::DisplaySlot> BodySlots(const web::json& raw) {
  std::vector<repository::DisplaySlot> out;
  if (raw.is_null()) return out;
  if (!raw.is_array()) {
    throw web::HttpError(400, "json: cannot unmarshal " + std::string(raw.type_name()) +
                                  " into field slots of type []display.Slot");
  }
  for (const auto& v : raw) {
    try {
      out.push_back(repository::DisplaySlotFromJSON(v));
    } catch (const web::json::exception&) {
      throw web::HttpError(400, "json: cannot unmarshal " + std::string(v.type_name()) +
                                    " into field slots of type display.Slot");
    }
  }
  return out;
}

}  // namespace

void Handler::FillDisplaySlots(const repository::Session& s, repository::DisplayState& state) const {
  if (s.status != repository::kSessionRunning) return;
  for (repository::DisplaySlot& slot : state.slots) {
    if (slot.source_type == repository::kDisplaySlotTeacherRTSP) {
      if (slot.stream_name.empty()) slot.stream_name = "teacher_" + std::to_string(s.id);
      const SeatPreview p = media.TeacherPreviewURLs(slot.stream_name);
      slot.url = p.url;
      slot.webrtc_url = p.webrtc_url;
    } else if (slot.source_type == repository::kDisplaySlotSeatRTSP && slot.seat_id) {
      const std::vector<SeatPreview> previews = media.SeatPreviewURLs(s.id, *slot.seat_id);
      const std::string wanted = slot.role.empty() ? "top" : slot.role;
      for (const SeatPreview& p : previews) {
        if (p.role != wanted) continue;
        slot.url = p.url;
        slot.webrtc_url = p.webrtc_url;
        slot.stream_name = p.stream_name;
        break;
      }
      if (slot.url.empty() && slot.webrtc_url.empty() && wanted == "microscope") {
        for (const SeatPreview& p : previews) {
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

repository::DisplayState Handler::LoadDisplayState(const repository::Session& s) const {
  std::optional<repository::DisplayState> stored = repository::GetSessionDisplayState(store, s.id);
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
  if (s.lesson_plan_id && s.lesson_plan_section_order > 0) {
    detail::FollowUp("display wall lesson video", s.id, [&] {
      std::optional<web::ojson> section =
          plan_media.SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order);
      if (!section) return;
      const std::string url = section->value("play_url", "");
      if (url.empty()) return;
      slot.url = url;
      slot.label = section->value("title", "");
      if (slot.label.empty()) slot.label = detail::kSectionVideoLabel;
      found = true;
    });
  }
  if (!found && s.experiment_id) {
    detail::FollowUp("display wall experiment video", s.id, [&] {
      const experimentmedia::EnrichedExperiment e =
          experiment_media.Enrich(repository::GetExperiment(store, *s.experiment_id));
      if (!e.media_urls) return;
      for (const experimentmedia::ResolvedDemoVideo& v : e.media_urls->demo_videos) {
        if (v.url.empty()) continue;
        slot.url = v.url;
        slot.label = v.video.title.empty() ? kExperimentVideoLabel : v.video.title;
        return;
      }
    });
  }
  repository::DisplayState out;
  out.session_id = s.id;
  out.layout = "single";
  out.updated_at = NowUnix();
  out.slots.push_back(std::move(slot));
  FillDisplaySlots(s, out);
  return out;
}

void Handler::SyncDisplayVideoSlot(const repository::Session& s, const std::string& url,
                                   const std::string& label) const {
  if (s.status != repository::kSessionRunning || url.empty()) return;
  repository::DisplayState state;
  try {
    state = LoadDisplayState(s);
  } catch (const std::exception&) {
    return;  // the wall stays as it is
  }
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
  state.slots[1] = std::move(video);
  state.updated_at = NowUnix();
  detail::FollowUp("save display state", s.id,
                   [&] { repository::SaveSessionDisplayState(store, s.id, state); });
  detail::FollowUp("push display layout", s.id,
                   [&] { push.DisplayLayoutUpdated(s.lab_id, repository::ToJSON(state)); });
}

void Handler::GetDisplayState(web::Context& c) const {
  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  c.SetFailText("display state failed");
  c.JSON(200, repository::ToJSON(LoadDisplayState(s)));
}

void Handler::PutDisplayState(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::string layout;
  web::json raw_slots;
  web::Binder b(c);
  b.Text("layout", layout);
  b.Raw("slots", raw_slots);
  if (!b.Ok()) return b.Fail();
  std::vector<repository::DisplaySlot> slots = BodySlots(raw_slots);

  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning && s.status != repository::kSessionPending) {
    throw web::HttpError(409, "session is not pending or running");
  }

  repository::DisplayState state;
  state.session_id = id;
  state.layout = NormalizeLayout(layout);
  slots.resize(std::min(LayoutSlots(state.layout), slots.size()));
  for (size_t i = 0; i < slots.size(); ++i) slots[i].slot = static_cast<int>(i);
  state.slots = std::move(slots);
  state.updated_at = NowUnix();
  FillDisplaySlots(s, state);

  c.SetFailText("save display state failed");
  repository::SaveSessionDisplayState(store, s.id, state);

  const web::ojson doc = repository::ToJSON(state);
  if (s.status == repository::kSessionRunning) {
    detail::FollowUp("push display layout", s.id, [&] { push.DisplayLayoutUpdated(s.lab_id, doc); });
  }
  AppendEventFromRequest(c, s.id, kDisplayLayoutUpdatedEvent,
                         web::ojson{{"layout", state.layout}, {"status", s.status}});
  c.JSON(200, doc);
}

void Handler::SyncDisplayVideo(web::Context& c) const {
  std::string url;
  std::string label;
  web::Binder b(c);
  b.Text("url", url).Required();
  b.Text("label", label);
  if (!b.Ok()) return b.Fail();

  const repository::Session s = detail::ReadSession(store, c, "get session failed");
  if (s.status != repository::kSessionRunning) throw web::HttpError(409, "session is not running");
  label = text::TrimSpace(label);
  if (label.empty()) label = kDefaultVideoLabel;
  SyncDisplayVideoSlot(s, url, label);

  std::optional<repository::DisplayState> now;
  detail::FollowUp("load display state", s.id, [&] { now = LoadDisplayState(s); });
  c.JSON(200, now ? repository::ToJSON(*now) : web::ojson(nullptr));
}

}  // namespace orvella::lessonhandler
