// Desktop watch, the teacher's side: the terminals of a running session are asked for a picture
// of their desktops ("capture_desktop" with one request ID), and the newest picture of every seat
// is listed with a download link.
#include <string>
#include <vector>

#include "internal/lessonhandler/common.h"
#include "internal/lessonhandler/lessonhandler.h"
#include "internal/lessonhandler/terminal_targets.h"
#include "internal/repository/screens/desktop_snapshot.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::lessonhandler {

namespace {

// The teacher's list holds at most this many seats.
constexpr int kSnapshotListLimit = 200;

web::ojson ToJSON(const repository::DesktopSnapshot& s) {
  web::ojson j{{"id", s.id}, {"session_id", s.session_id}};
  if (s.seat_id) j["seat_id"] = *s.seat_id;
  j["seat_no"] = s.seat_no;
  j["device_id"] = s.device_id;
  j["bucket"] = s.bucket;
  j["object_key"] = s.object_key;
  j["content_type"] = s.content_type;
  j["size_bytes"] = s.size_bytes;
  j["request_id"] = s.request_id;
  j["created_at"] = text::FormatRFC3339(s.created_at);
  if (!s.image_url.empty()) j["image_url"] = s.image_url;
  return j;
}

}  // namespace

void Handler::PutDesktopWatchRequest(web::Context& c) const {
  std::vector<std::string> targets;
  web::Binder b(c);
  b.Texts("target_seat_nos", targets);
  if (!b.Ok()) return b.Fail();
  const repository::Session s = RequireSessionRunning(c);
  const std::string request_id = crypto::Uuid4();
  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> devices = detail::AddressedTerminals(
      repository::ListSessionDevices(store, s.id), text::NormalizeSeatNos(targets));
  int sent = 0;
  const web::ojson command{{"command", "capture_desktop"}, {"request_id", request_id}};
  for (const auto& d : devices) {
    if (push.SendDeviceCommand(d.device_id, command)) ++sent;
  }
  c.JSON(200, web::ojson{{"request_id", request_id},
                         {"sent", sent},
                         {"total", static_cast<int64_t>(devices.size())}});
}

void Handler::GetDesktopSnapshots(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  std::vector<repository::DesktopSnapshot> rows =
      repository::ListLatestDesktopSnapshots(store, id, kSnapshotListLimit);
  web::ojson items = web::ojson::array();
  for (auto& r : rows) {
    if (!r.bucket.empty() && !r.object_key.empty()) {
      try {
        r.image_url = upload.PresignedGetURL(r.bucket, r.object_key);
      } catch (const std::exception& e) {
        log::Warn("desktop snapshot: presign failed",
                  {{"session_id", id}, {"snapshot_id", r.id}, {"error", pg::ErrorMessage(e)}});
      }
    }
    items.push_back(ToJSON(r));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

}  // namespace orvella::lessonhandler
