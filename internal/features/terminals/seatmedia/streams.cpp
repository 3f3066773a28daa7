// Stream publishing by terminals: the streams a seat's terminal announces before it publishes
// them, and the teacher desktop, which publishes its screen as the server's one teacher stream
// once a teacher's account authorises it.
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/features/terminals/seatmedia/handler.h"
#include "internal/features/terminals/seatmedia/item_list.h"
#include "internal/middleware/teacher_check.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/labs/media_source.h"
#include "internal/repository/labs/seat.h"
#include "internal/repository/sessions/session.h"
#include "internal/runtime/config/config.h"
#include "internal/services/media/mediaserver/streams.h"
#include "internal/services/media/recorder/recorder.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"

namespace orvella::features::terminals::seatmedia {
namespace {

constexpr char kTeacherDesktopHint[] = "推流成功后，到管理端对应实验课点「开始教师演示」即可广播";

struct TeacherCredentials {
  std::string username;
  std::string password;
};

// The body of both teacher desktop endpoints; false when it was answered 400.
bool BindTeacherCredentials(web::Context& c, TeacherCredentials& out) {
  web::Binder b(c);
  b.Text("teacher_username", out.username).Required();
  b.Text("teacher_password", out.password).Required();
  if (!b.Ok()) {
    b.Fail();
    return false;
  }
  return true;
}

// The terminal, checked here in the usual refusal form after its body was read, and the teacher
// account typed in at it.
middleware::TeacherAccount RequireTerminalTeacher(const Handler& h, const web::Context& c,
                                                  const TeacherCredentials& cred) {
  const std::string device_id =
      middleware::RequireDevice(h.store, c, middleware::RefusalForm::kUsual,
                                h.cfg.auth.cloud_token_secret)
          .device_id;
  return h.teacher_check.Verify(device_id, cred.username, cred.password);
}

struct StreamItem {
  std::string role;
  std::string publish_url;
};

// A step of the stream registration that the terminal is never told about: its failure is logged.
void StreamStepFailed(std::string_view step, int64_t seat_id, const std::exception& e) {
  log::Warn("stream registration step failed",
            {{"step", std::string(step)}, {"seat_id", seat_id}, {"error", pg::ErrorMessage(e)}});
}

}  // namespace

void Handler::RegisterStream(web::Context& c) const {
  const repository::ClientDevice& device = middleware::Terminal(c);
  if (!device.seat_id) throw web::HttpError(400, "device not bound to seat");

  std::vector<StreamItem> streams;
  web::Binder b(c);
  std::string failure = BindItemList(b, "streams", [&](web::Binder& item, size_t) {
    StreamItem s;
    item.Text("role", s.role).Required().MaxLen(32);
    item.Text("publish_url", s.publish_url).Required().MaxLen(512);
    streams.push_back(std::move(s));
  });
  if (!failure.empty()) throw web::HttpError(400, failure);

  // The server names the streams itself; the terminal's publish URL is only required to be there.
  std::vector<std::string> roles;
  for (const StreamItem& s : streams) {
    std::string role = text::TrimSpace(s.role);
    if (role.empty() || text::TrimSpace(s.publish_url).empty()) continue;
    roles.push_back(std::move(role));
  }
  const int64_t registered = static_cast<int64_t>(roles.size());

  // The media work: a push slot per stream, and its recording in the seat's running session.
  // Nothing of it is reported to the terminal (a failed step is logged); without its seat the
  // streams are counted all the same.
  std::optional<repository::Seat> seat;
  try {
    seat = repository::GetSeat(store, *device.seat_id);
  } catch (const repository::NotFound&) {
    // The seat was removed since the terminal's row was read: no slot to name.
  } catch (const std::exception& e) {
    StreamStepFailed("read seat", *device.seat_id, e);
  }
  if (seat) {
    auto running_session = [&]() -> std::optional<int64_t> {
      try {
        return repository::ActiveSessionIDForSeat(store, seat->id);
      } catch (const std::exception& e) {
        StreamStepFailed("read running session", seat->id, e);
        return std::nullopt;
      }
    };
    const bool always_on = cfg.media.terminal_stream.AlwaysOn();
    std::optional<int64_t> naming_session;
    if (!always_on) naming_session = running_session();
    std::vector<std::pair<std::string, std::string>> slots;  // role, stream name
    std::set<std::string> named;
    for (const std::string& role : roles) {
      std::string name;
      if (always_on) {
        name = repository::StreamNameForSeat(seat->lab_id, seat->id, role);
      } else if (naming_session) {
        name = media.StreamName(*naming_session, seat->id, role);
      } else {
        continue;  // outside always-on mode a stream gets a slot only in a running session
      }
      if (!named.insert(name).second) continue;  // one slot per stream, however often it is named
      try {
        media.EnsureSeatPushStream(name);
      } catch (const std::exception& e) {
        // The terminal publishes again and registers again.
        StreamStepFailed("push slot", seat->id, e);
      }
      slots.emplace_back(role, std::move(name));
    }
    // Read again after the slots (each may take seconds): a session started meanwhile records.
    if (!slots.empty()) {
      if (std::optional<int64_t> session = running_session()) {
        for (const auto& [role, name] : slots) {
          try {
            recorder.StartSeatRoleRecording(*session, seat->id, role, name);
          } catch (const std::exception& e) {
            // the recorder keeps its own account of a failed start
            StreamStepFailed("start seat recording", seat->id, e);
          }
        }
      }
    }
  }
  c.JSON(200, web::ojson{{"ok", true}, {"registered", registered}});
}

void Handler::PrepareTeacherDesktopPublish(web::Context& c) const {
  TeacherCredentials cred;
  if (!BindTeacherCredentials(c, cred)) return;
  const middleware::TeacherAccount teacher = RequireTerminalTeacher(*this, c, cred);
  const media::PublishInfo info = media.TeacherDesktopPublishInfo();
  try {
    media.EnsureSeatPushStream(info.stream_name);
  } catch (const media::Error& e) {
    throw web::HttpError(502, std::string("go2rtc 注册推流槽失败: ") + e.what());
  } catch (const httpclient::TransportError& e) {
    // The media server could not be reached: its failure as well.
    throw web::HttpError(502, std::string("go2rtc 注册推流槽失败: ") + e.what());
  }
  const media::SeatPreview urls = media.TeacherPreviewURLs(info.stream_name);
  c.JSON(200, web::ojson{{"stream_name", info.stream_name},
                         {"rtsp_publish_url", info.publish_url},
                         {"playback_url", urls.url},
                         {"webrtc_url", urls.webrtc_url},
                         {"teacher_id", teacher.user_id},
                         {"teacher_name", teacher.display_name},
                         {"hint", kTeacherDesktopHint}});
}

void Handler::StopTeacherDesktopPublish(web::Context& c) const {
  TeacherCredentials cred;
  if (!BindTeacherCredentials(c, cred)) return;
  RequireTerminalTeacher(*this, c, cred);
  // The push slot stays on the media server; the desktop simply stops publishing.
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::terminals::seatmedia
