/*
 * Turns a teacher's request into a stored live share and sends it to the room. LiveShares::Enable
 * hands a two-camera request to EnableDualCompare and otherwise fills one LiveShareState, which
 * the helpers complete in place. Refusals and store errors end the call up to the save, so nothing
 * half-built is stored; the wall, room and presenter steps come after it inside
 * lessonkit::FollowUp, which logs a failure instead of raising it. The wall is rewritten as a
 * whole document: load, replace the first slot, save, push. LiveShares::Disable reads the old
 * share before clearing it, because the presenter's notice needs its seat and title.
 */
#include "internal/services/screens/screenshare/screenshare.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/repository/screens/display_state.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/rtspsrc/rtspsrc.h"
#include "pkg/seatcamera/seatcamera.h"
#include "pkg/text/text.h"
#include "platform/web/errors.h"

namespace orvella::screenshare {

namespace {

using media::SeatPreview;
using repository::LiveShareState;
using repository::LiveShareStream;

constexpr char kDefaultTeacherStream[] = "teacher_desktop";
constexpr char kTitleStudentDemo[] = "学生示范";
constexpr char kTitleTeacherScreen[] = "教师屏幕演示";
constexpr char kTitleReplay[] = "课堂录像回放";
constexpr char kTitleTeacherLive[] = "教师直播";
constexpr char kTitleDualCompare[] = "双路比对";
constexpr char kWallSlotPending[] = "待配置";
// Compared with a byte count, which equals the character count here because CheckedStreamName lets
// only ASCII through.
constexpr size_t kMaxStreamNameChars = 64;

// Being marked as never returning lets a switch case or a check end with this call, with no break
// or return after it.
[[noreturn]] void Refuse(const std::string& text) { throw Refused(text); }

// Derives the MP4 links from stream names, so it has to run once those names are final; in a dual
// comparison that means after the pictures have been moved into share.streams.
void SetMP4Links(const LiveShares& ls, LiveShareState& share) {
  repository::RefreshLiveShareMP4Links(
      share, [&ls](std::string_view name) { return ls.media.PublicStreamMP4URL(name); });
}

// The caption of a camera role in a dual comparison; "实时" for no role.
std::string LiveShareRoleLabel(const std::string& role) {
  const std::string r = text::TrimSpace(role);
  if (r.empty()) return "实时";
  return seatcamera::Label(r);
}

// The seat's camera links for a wanted role: the first preview of that role, else (no links yet)
// the first preview, whose role then replaces the wanted one.
struct SeatLinks {
  std::string url;
  std::string webrtc_url;
  std::string stream_name;
  std::string role;
};
// With previews for "top" and "side", asking for "side" gives the side camera's links; if both of
// its links are blank, the result is the first preview with role "top". With no previews the links
// stay empty and the wanted role is kept, which EnableDualCompare refuses.
SeatLinks PickSeatPreview(const std::vector<SeatPreview>& previews, const std::string& role) {
  SeatLinks out;
  out.role = role;
  for (const SeatPreview& p : previews) {
    if (p.role == role) {
      out.url = p.url;
      out.webrtc_url = p.webrtc_url;
      out.stream_name = p.stream_name;
      break;
    }
  }
  // One link of either kind is enough to keep the match. The fallback replaces links, stream name
  // and role together, so the four fields describe the same camera.
  if (out.url.empty() && out.webrtc_url.empty() && !previews.empty()) {
    out.url = previews[0].url;
    out.webrtc_url = previews[0].webrtc_url;
    out.stream_name = previews[0].stream_name;
    out.role = previews[0].role;
  }
  return out;
}

// The teacher stream of a share: pulled from an RTSP source, else a push slot the teacher's
// desktop publishes into.
void FillTeacherLiveShare(const LiveShares& ls, LiveShareState& share,
                          const LiveShareRequest& req) {
  // The name is checked before the media server is asked for anything, so a bad name starts no
  // stream.
  const std::string name = CheckedStreamName(req.stream_name, kDefaultTeacherStream);
  const std::string src = text::TrimSpace(req.rtsp_src);
  // The stream is ensured first and its links are read afterwards. Text that is not RTSP selects
  // the push slot, while a malformed RTSP source is refused instead of falling back to it.
  switch (rtspsrc::Classify(src)) {
    case rtspsrc::Kind::kInvalid:
      Refuse(rtspsrc::kInvalidRTSPSrc);
    case rtspsrc::Kind::kValid:
      ls.media.EnsureTerminalStream(name, src, media::TeacherRequestBudget());
      break;
    case rtspsrc::Kind::kNotRTSP:
      ls.media.EnsureTeacherPushStream(name, media::TeacherRequestBudget());
      break;
  }
  const SeatPreview p = ls.media.TeacherPreviewURLs(name);
  share.url = p.url;
  share.webrtc_url = p.webrtc_url;
  share.stream_name = name;
  // Overwrites the role that Enable took from the request or defaulted to "top"; that role names a
  // seat camera and has no use for the teacher's stream.
  share.role = "teacher";
  share.source_type = repository::kLiveShareTeacherRTSP;
}

// The audience of a student demonstration: the session's seats other than the presenter's, or
// those of the asked targets among them, in the targets' order.
std::vector<std::string> ResolveStudentDemoTargets(const LiveShares& ls, int64_t session_id,
                                                   const std::string& presenter,
                                                   const std::vector<std::string>& raw) {
  // Read without lessonkit::FollowUp: if the seats cannot be listed, the error ends Enable before
  // anything is saved.
  const std::vector<repository::SessionDevice> rows =
      repository::ListSessionDevices(ls.store, session_id);
  const std::string me = text::TrimSpace(presenter);
  std::vector<std::string> candidates;
  for (const auto& r : rows) {
    const std::string seat = text::TrimSpace(r.seat_no);
    if (seat.empty() || seat == me) continue;
    candidates.push_back(seat);
  }
  const std::vector<std::string> asked = text::NormalizeSeatNos(raw);
  // No asked seats means the whole class. With seats 1, 2 and 3, presenter 1 and asked seats 3, 9
  // and 1, the result is just 3. Asking for 9 alone gives an empty list, which Enable refuses; it
  // does not widen to the class.
  if (asked.empty()) return candidates;
  std::vector<std::string> out;
  for (const std::string& t : asked) {
    for (const std::string& c : candidates) {
      if (c == t) {
        out.push_back(t);
        // Stops at the first match, so a seat with several device rows is added once for each time
        // it was asked.
        break;
      }
    }
  }
  return out;
}

// Tells the presenting seat's terminal that its demonstration started or ended.
void NotifyStudentDemoPresenter(const LiveShares& ls, int64_t session_id,
                                const std::string& seat_no, bool active, const std::string& title,
                                int audience_count, const std::string& demo_mode) {
  const std::string seat = text::TrimSpace(seat_no);
  if (seat.empty()) return;
  std::vector<repository::SessionDevice> rows;
  // A failed read leaves rows empty, so the loop below finds no terminal and the notice is
  // dropped.
  lessonkit::FollowUp("list demo presenter", session_id,
                      [&] { rows = repository::ListSessionDevices(ls.store, session_id); });
  const web::ojson payload{
      {"active", active}, {"session_id", session_id},         {"seat_no", seat_no},
      {"title", title},   {"audience_count", audience_count}, {"demo_mode", demo_mode}};
  for (const auto& r : rows) {
    // Both seat numbers are compared trimmed, and a row without a device id is passed over, since
    // the push is addressed by device. The first usable row gets the notice and the search ends.
    if (text::TrimSpace(r.seat_no) == seat && !r.device_id.empty()) {
      lessonkit::FollowUp("push demo presenter", session_id,
                          [&] { ls.push.LessonDemoPresenter(r.device_id, payload); });
      return;
    }
  }
}

// The wall document to rewrite; none when it cannot be read (logged). A document without a slot
// gets a pending video slot first.
std::optional<repository::DisplayState> WallToRewrite(const LiveShares& ls,
                                                      const repository::Session& s) {
  std::optional<repository::DisplayState> state;
  // The optional is assigned only when the load returns, so an empty one afterwards means the load
  // failed. The callers then leave the wall alone instead of overwriting a document they could not
  // read.
  lessonkit::FollowUp("load display state", s.id, [&] { state = ls.Wall().LoadDisplayState(s); });
  if (!state) return std::nullopt;
  // Both callers assign slots[0], so this keeps the index valid for a document stored with no
  // slots.
  if (state->slots.empty()) {
    repository::DisplaySlot pending;
    pending.slot = 0;
    pending.source_type = repository::kDisplaySlotVideoURL;
    pending.label = kWallSlotPending;
    state->slots.push_back(std::move(pending));
  }
  return state;
}

// Saving and pushing are separate steps: a failed save still lets the room show the new layout.
// The time stamp is set before both, so the stored and the pushed document carry the same one.
void StoreAndPushWall(const LiveShares& ls, const repository::Session& s,
                      repository::DisplayState& state) {
  state.updated_at = displaywall::NowUnix();
  lessonkit::FollowUp("save display state", s.id,
                      [&] { repository::SaveSessionDisplayState(ls.store, s.id, state); });
  lessonkit::FollowUp("push display layout", s.id,
                      [&] { ls.push.DisplayLayoutUpdated(s.lab_id, repository::ToJSON(state)); });
}

// The teacher stream into the wall's first slot; the layout and other slots stay.
void SyncTeacherScreenToDisplay(const LiveShares& ls, const repository::Session& s,
                                const LiveShareState& share) {
  std::optional<repository::DisplayState> state = WallToRewrite(ls, s);
  if (!state) return;
  // Built from scratch and swapped in whole, so no seat, role or link of the slot's former picture
  // survives.
  repository::DisplaySlot slot;
  slot.slot = 0;
  slot.source_type = repository::kLiveShareTeacherRTSP;
  slot.label = share.title;
  slot.stream_name = share.stream_name;
  slot.url = share.url;
  slot.webrtc_url = share.webrtc_url;
  state->slots[0] = std::move(slot);
  StoreAndPushWall(ls, s, *state);
}

// The presenter's camera alone on the wall.
void SyncStudentDemoToDisplay(const LiveShares& ls, const repository::Session& s,
                              const LiveShareState& share) {
  if (!share.seat_id) return;
  std::optional<repository::DisplayState> state = WallToRewrite(ls, s);
  if (!state) return;
  state->layout = "single";
  // Layout and slot count change together: a wall of four slots keeps one, and the other three are
  // dropped from the stored document. WallToRewrite has made sure that the remaining one exists.
  state->slots.resize(1);
  repository::DisplaySlot slot;
  slot.slot = 0;
  slot.source_type = repository::kLiveShareSeatRTSP;
  slot.label = share.title;
  slot.seat_id = share.seat_id;
  slot.seat_no = share.seat_no;
  slot.role = share.role;
  slot.url = share.url;
  slot.webrtc_url = share.webrtc_url;
  slot.stream_name = share.stream_name;
  state->slots[0] = std::move(slot);
  StoreAndPushWall(ls, s, *state);
}

// Called after the share is saved. If the push fails, the stored share stands and the caller still
// returns it.
void PushLiveShare(const LiveShares& ls, const repository::Session& s,
                   const LiveShareState& share) {
  lessonkit::FollowUp("push live share", s.id,
                      [&] { ls.push.LessonLiveShare(s.lab_id, repository::ToJSON(share)); });
}

// An exact, case-sensitive match after trimming: "Fullscreen" or a blank value gives "window".
std::string DemoMode(const std::string& asked) {
  return text::TrimSpace(asked) == "fullscreen" ? "fullscreen" : "window";
}

// Every refusal comes before the save, so a comparison with one bad picture leaves the current
// share as it was. Streams after the second are not read.
LiveShareState EnableDualCompare(const LiveShares& ls, const repository::Session& s,
                                 const LiveShareRequest& req) {
  if (req.streams.size() < 2) Refuse("dual_compare requires two streams");
  // Seat numbers are looked up once for both pictures. Rows without a seat id or number are
  // skipped, and a picture whose seat is not in the map goes on with an empty number.
  std::map<int64_t, std::string> seat_nos;
  for (const auto& r : repository::ListSessionDevices(ls.store, s.id)) {
    const std::string seat = text::TrimSpace(r.seat_no);
    if (r.seat_id && !seat.empty()) seat_nos[*r.seat_id] = seat;
  }
  std::vector<LiveShareStream> pictures;
  for (size_t i = 0; i < 2; ++i) {
    const LiveShareStreamInput& in = req.streams[i];
    // Refusals and default captions count pictures from 1, while the loop index starts at 0.
    const int n = static_cast<int>(i) + 1;
    if (!in.seat_id) Refuse("stream " + std::to_string(n) + ": seat_id required");
    LiveShareStream p;
    p.seat_id = in.seat_id;
    std::string role = text::TrimSpace(in.role);
    if (role.empty()) role = "top";
    p.role = role;
    p.label = text::TrimSpace(in.label);
    if (auto it = seat_nos.find(*in.seat_id); it != seat_nos.end()) p.seat_no = it->second;
    // A caption given in the request wins. Otherwise the seat number leads it, as in "3 · " and
    // the role's caption; the second picture of a seat without a number starts with "画面2 · ".
    if (p.label.empty()) {
      p.label = p.seat_no.empty() ? "画面" + std::to_string(n) + " · " + LiveShareRoleLabel(role)
                                  : p.seat_no + " · " + LiveShareRoleLabel(role);
    }
    const SeatLinks links = PickSeatPreview(ls.media.SeatPreviewURLs(s.id, *in.seat_id), role);
    p.url = links.url;
    p.webrtc_url = links.webrtc_url;
    p.stream_name = links.stream_name;
    p.role = links.role;
    // Either link alone is enough. The refusal names the role that was asked for, not the one the
    // fallback may have put in its place.
    if (p.url.empty() && p.webrtc_url.empty()) {
      Refuse("stream " + std::to_string(n) + ": no preview for seat " +
             std::to_string(*in.seat_id) + " role " + role);
    }
    pictures.push_back(std::move(p));
  }
  LiveShareState share;
  share.session_id = s.id;
  share.enabled = true;
  share.source_type = repository::kLiveShareSeatRTSP;
  share.share_kind = repository::kLiveShareDualCompare;
  share.layout = "dual";
  share.title = text::TrimSpace(req.title);
  if (share.title.empty()) share.title = kTitleDualCompare;
  share.target_seat_nos = text::NormalizeSeatNos(req.target_seat_nos);
  share.demo_mode = DemoMode(req.demo_mode);
  share.updated_at = displaywall::NowUnix();
  // The first picture is also copied into the share's single-picture fields, so a reader of those
  // alone still finds a stream. This has to happen before the move below, which takes the contents
  // of the vector.
  share.seat_id = pictures[0].seat_id;
  share.seat_no = pictures[0].seat_no;
  share.role = pictures[0].role;
  share.url = pictures[0].url;
  share.webrtc_url = pictures[0].webrtc_url;
  share.stream_name = pictures[0].stream_name;
  share.streams = std::move(pictures);
  SetMP4Links(ls, share);
  // A store failure here reaches the caller, and the room is then not told of a share that was not
  // kept.
  repository::SaveSessionLiveShare(ls.store, s.id, share);
  PushLiveShare(ls, s, share);
  return share;
}

}  // namespace

// The fallback is returned as it stands, without the character check, so a caller must pass a
// valid name.
std::string CheckedStreamName(std::string_view raw, const std::string& fallback) {
  std::string name = text::TrimSpace(raw);
  if (name.empty()) return fallback;
  bool ok = name.size() <= kMaxStreamNameChars;
  // Explicit ranges keep the test independent of the locale; each byte of a non-ASCII letter falls
  // outside them and makes the name invalid.
  for (char ch : name) {
    ok = ok && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '_');
  }
  if (!ok) throw web::HttpError(400, "invalid stream_name");
  return name;
}

// The wall holds references to the same store and services, so it must not outlive them; the
// helpers here use it within one expression.
displaywall::Wall LiveShares::Wall() const {
  return displaywall::Wall{.store = store,
                           .media = media,
                           .push = push,
                           .plan_media = plan_media,
                           .experiment_media = experiment_media};
}

LiveShareState LiveShares::Enable(const repository::Session& s, const LiveShareRequest& req) const {
  // Two or more streams select the comparison even when the share kind says otherwise. A
  // comparison asked for by kind with fewer streams goes there too and is refused.
  if (text::TrimSpace(req.share_kind) == repository::kLiveShareDualCompare ||
      req.streams.size() >= 2) {
    return EnableDualCompare(*this, s, req);
  }
  const std::string demo_mode = DemoMode(req.demo_mode);
  std::string source = text::TrimSpace(req.source_type);
  const std::string video_url = text::TrimSpace(req.video_url);
  // A blank source is inferred, with a video URL ahead of a seat and a seat ahead of the teacher's
  // stream. Seat 7 alone gives a seat share; seat 7 with a video URL gives a video share.
  if (source.empty()) {
    if (!video_url.empty()) {
      source = repository::kLiveShareVideoURL;
    } else if (req.seat_id) {
      source = repository::kLiveShareSeatRTSP;
    } else {
      source = repository::kLiveShareTeacherRTSP;
    }
  }
  LiveShareState share;
  share.session_id = s.id;
  share.enabled = true;
  share.source_type = source;
  share.share_kind = text::TrimSpace(req.share_kind);
  share.demo_mode = demo_mode;
  share.title = text::TrimSpace(req.title);
  share.seat_id = req.seat_id;
  share.role = req.role;
  share.video_url = video_url;
  share.target_seat_nos = text::NormalizeSeatNos(req.target_seat_nos);
  share.updated_at = displaywall::NowUnix();
  const bool demo = share.share_kind == repository::kLiveShareStudentDemo;
  // The demonstration is tested first because its source is usually a seat, which would otherwise
  // get the general live title.
  if (share.title.empty()) {
    if (demo) {
      share.title = kTitleStudentDemo;
    } else if (source == repository::kLiveShareTeacherRTSP) {
      share.title = kTitleTeacherScreen;
    } else if (source == repository::kLiveShareVideoURL) {
      share.title = kTitleReplay;
    } else {
      share.title = kTitleTeacherLive;
    }
  }
  // Set before the branches below because PickSeatPreview matches on it.
  if (share.role.empty()) share.role = "top";

  if (source == repository::kLiveShareVideoURL) {
    if (share.video_url.empty()) Refuse("video_url required");
  } else if (source == repository::kLiveShareTeacherRTSP) {
    FillTeacherLiveShare(*this, share, req);
  } else {
    // Any source text other than the two above lands here and is handled as a seat camera; the
    // source type is then rewritten to the seat value, so an unknown text is not stored.
    if (!share.seat_id) Refuse("seat_id required for seat live share");
    const SeatLinks links =
        PickSeatPreview(media.SeatPreviewURLs(s.id, *share.seat_id), share.role);
    share.url = links.url;
    share.webrtc_url = links.webrtc_url;
    share.stream_name = links.stream_name;
    share.role = links.role;
    // A seat number that cannot be read leaves the share without one (a demonstration is then
    // refused below).
    lessonkit::FollowUp("live share seat number", s.id, [&] {
      for (const auto& r : repository::ListSessionDevices(store, s.id)) {
        if (r.seat_id && *r.seat_id == *share.seat_id) {
          share.seat_no = r.seat_no;
          break;
        }
      }
    });
    share.source_type = repository::kLiveShareSeatRTSP;
  }

  if (demo) {
    // Only the seat branch fills the seat number, so a demonstration asked for with a teacher or
    // video source is refused here too.
    if (share.seat_no.empty()) Refuse("presenter seat not found");
    // Replaces the normalized list set earlier, which could still name the presenter or seats
    // outside the session.
    share.target_seat_nos =
        ResolveStudentDemoTargets(*this, s.id, share.seat_no, req.target_seat_nos);
    if (share.target_seat_nos.empty()) Refuse("no audience seats");
    // For seat 5, the default title becomes "学生示范 · 5". A title from the request is kept if it
    // already contains the seat number and is otherwise replaced by the same text.
    if (share.title.find(share.seat_no) == std::string::npos) {
      share.title = std::string(kTitleStudentDemo) + " · " + share.seat_no;
    }
  }
  SetMP4Links(*this, share);

  // The first lasting change to the session: a failure before or at this point leaves the stored
  // share, the wall and the room as they were, although a teacher stream may already have been set
  // up on the media server.
  repository::SaveSessionLiveShare(store, s.id, share);

  // Video shares and plain seat shares leave the wall unchanged even when mirroring is asked for.
  if (req.sync_display) {
    if (share.source_type == repository::kLiveShareTeacherRTSP) {
      SyncTeacherScreenToDisplay(*this, s, share);
    } else if (demo) {
      SyncStudentDemoToDisplay(*this, s, share);
    }
  }
  PushLiveShare(*this, s, share);
  if (demo) {
    NotifyStudentDemoPresenter(*this, s.id, share.seat_no, true, share.title,
                               static_cast<int>(share.target_seat_nos.size()), share.demo_mode);
  }
  return share;
}

void LiveShares::Disable(const repository::Session& s) const {
  std::optional<LiveShareState> ended;
  // Must come before the clearing step, which removes the only record of who was presenting. If
  // this read fails, the share is still ended, but no presenter is told.
  lessonkit::FollowUp("read live share", s.id,
                      [&] { ended = repository::GetSessionLiveShare(store, s.id); });
  lessonkit::FollowUp("clear live share", s.id,
                      [&] { repository::SaveSessionLiveShare(store, s.id, std::nullopt); });
  // Only the session id is filled in; Enable, by contrast, sets enabled on every share it builds.
  LiveShareState off;
  off.session_id = s.id;
  lessonkit::FollowUp("push live share", s.id,
                      [&] { push.LessonLiveShare(s.lab_id, repository::ToJSON(off)); });
  if (ended && ended->share_kind == repository::kLiveShareStudentDemo) {
    NotifyStudentDemoPresenter(*this, s.id, ended->seat_no, false, ended->title, 0, "");
  }
}

}  // namespace orvella::screenshare
