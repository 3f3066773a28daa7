// The room's display wall for the teacher: the document to show, the teacher's layout and a video
// put into the wall's video slot (the wall document itself is
// internal/services/screens/displaywall's).
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/features/screens/liveshare/handler.h"
#include "internal/repository/screens/display_state.h"
#include "internal/repository/sessions/session.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::screens::liveshare {

namespace {

constexpr char kDisplayLayoutUpdatedEvent[] = "display_layout_updated";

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

displaywall::Wall Handler::Wall() const { return Shares().Wall(); }

void Handler::GetDisplayState(web::Context& c) const {
  const repository::Session s = lessonkit::ReadSession(store, c);
  c.SetFailText("display state failed");
  c.JSON(200, repository::ToJSON(Wall().LoadDisplayState(s)));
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

  const repository::Session s = lessonkit::ReadSession(store, c);
  if (s.status != repository::kSessionRunning && s.status != repository::kSessionPending) {
    throw web::HttpError(409, "session is not pending or running");
  }

  repository::DisplayState state;
  state.session_id = id;
  state.layout = displaywall::NormalizeLayout(layout);
  slots.resize(std::min(displaywall::LayoutSlots(state.layout), slots.size()));
  for (size_t i = 0; i < slots.size(); ++i) slots[i].slot = static_cast<int>(i);
  state.slots = std::move(slots);
  state.updated_at = displaywall::NowUnix();
  Wall().FillDisplaySlots(s, state);

  c.SetFailText("save display state failed");
  repository::SaveSessionDisplayState(store, s.id, state);

  const web::ojson doc = repository::ToJSON(state);
  if (s.status == repository::kSessionRunning) {
    lessonkit::FollowUp("push display layout", s.id,
                        [&] { push.DisplayLayoutUpdated(s.lab_id, doc); });
  }
  lessonkit::AppendEventFromRequest(store, c, s.id, kDisplayLayoutUpdatedEvent,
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

  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  label = text::TrimSpace(label);
  if (label.empty()) label = displaywall::kDefaultVideoLabel;
  Wall().SyncDisplayVideoSlot(s, url, label);

  std::optional<repository::DisplayState> now;
  lessonkit::FollowUp("load display state", s.id, [&] { now = Wall().LoadDisplayState(s); });
  c.JSON(200, now ? repository::ToJSON(*now) : web::ojson(nullptr));
}

}  // namespace orvella::features::screens::liveshare
