// The room's display wall as the lesson endpoints write into it: the document to show (stored, or
// the default one slot holding the lesson's video) and a video put into the wall's video slot.
#include <chrono>
#include <optional>
#include <string>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/repository/screens/display_state.h"
#include "internal/repository/sessions/session.h"

namespace orvella::lessonhandler {

namespace {

constexpr char kDefaultVideoLabel[] = "教案/演示视频";

int64_t NowUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool KnownLayout(const std::string& layout) {
  for (const char* l : {"single", "pip", "dual", "triple", "quad", "octa"}) {
    if (layout == l) return true;
  }
  return false;
}

}  // namespace

repository::DisplayState Handler::LoadDisplayState(const repository::Session& s) const {
  std::optional<repository::DisplayState> stored = repository::GetSessionDisplayState(*store, s.id);
  if (stored && !stored->slots.empty()) {
    if (!KnownLayout(stored->layout)) stored->layout = "single";
    return *stored;
  }
  // The default: one video slot with the lesson's video, the current section's first.
  repository::DisplaySlot slot;
  slot.source_type = repository::kDisplaySlotVideoURL;
  slot.label = kDefaultVideoLabel;
  if (plan_media != nullptr && s.lesson_plan_id && s.lesson_plan_section_order > 0) {
    detail::FollowUp("display wall lesson video", s.id, [&] {
      std::optional<web::ojson> section =
          plan_media->SectionByOrder(*s.lesson_plan_id, s.lesson_plan_section_order);
      if (!section) return;
      const std::string url = section->value("play_url", "");
      if (url.empty()) return;
      slot.url = url;
      slot.label = section->value("title", "");
      if (slot.label.empty()) slot.label = detail::kSectionVideoLabel;
    });
  }
  repository::DisplayState out;
  out.session_id = s.id;
  out.layout = "single";
  out.updated_at = NowUnix();
  out.slots.push_back(std::move(slot));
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
                   [&] { repository::SaveSessionDisplayState(*store, s.id, state); });
  if (push != nullptr) {
    detail::FollowUp("push display layout", s.id,
                     [&] { push->DisplayLayoutUpdated(s.lab_id, repository::ToJSON(state)); });
  }
}

}  // namespace orvella::lessonhandler
