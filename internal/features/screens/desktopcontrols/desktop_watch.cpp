// Desktop watch: the teacher asks the terminals of a running session for a picture of their
// desktops ("capture_desktop" with one request ID) and lists the newest picture of every seat
// with a download link; a terminal reports its picture, uploaded through the ordinary terminal
// upload with the file role "desktop_snapshot", and it is kept for the teacher's list.
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "internal/features/screens/desktopcontrols/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/screens/desktop_snapshot.h"
#include "internal/repository/sessions/session.h"
#include "internal/repository/sessions/session_lifecycle.h"
#include "internal/repository/submissions/upload_task.h"
#include "internal/services/lessons/sessioncontext/lessonkit.h"
#include "pkg/text/text.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/reply.h"
#include "platform/web/request.h"

namespace orvella::features::screens::desktopcontrols {

namespace {

// The teacher's list holds at most this many seats.
constexpr int kSnapshotListLimit = 200;
constexpr char kDesktopSnapshotRole[] = "desktop_snapshot";
constexpr std::chrono::seconds kStatTimeout{10};

web::ojson ToJSON(const repository::DesktopSnapshot& s) {
  web::ojson j{{"id", s.id}, {"session_id", s.session_id}};
  web::PutOpt(j, "seat_id", s.seat_id);
  j["seat_no"] = s.seat_no;
  j["device_id"] = s.device_id;
  j["bucket"] = s.bucket;
  j["object_key"] = s.object_key;
  j["content_type"] = s.content_type;
  j["size_bytes"] = s.size_bytes;
  j["request_id"] = s.request_id;
  j["created_at"] = text::FormatRFC3339(s.created_at);
  web::PutNonEmpty(j, "image_url", s.image_url);
  return j;
}

}  // namespace

void Handler::PutDesktopWatchRequest(web::Context& c) const {
  std::vector<std::string> targets;
  web::Binder b(c);
  b.Texts("target_seat_nos", targets);
  if (!b.Ok()) return b.Fail();
  const repository::Session s = lessonkit::RequireSession(store, c, {.running = true});
  const std::string request_id = crypto::Uuid4();
  c.SetFailText("list devices failed");
  const std::vector<repository::SessionDevice> devices = lessonkit::AddressedTerminals(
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
        // The picture is listed without its link.
        log::Warn("desktop snapshot: presign failed",
                  {{"session_id", id}, {"snapshot_id", r.id}, {"error", pg::ErrorMessage(e)}});
      }
    }
    items.push_back(ToJSON(r));
  }
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::CompleteDesktopSnapshot(web::Context& c) const {
  const repository::ClientDevice& dev = middleware::Terminal(c);
  std::string upload_id, request_id;
  {
    web::Binder b(c);
    b.Text("upload_id", upload_id).Required();
    b.Text("request_id", request_id);
    if (!b.Ok()) throw web::HttpError(400, "invalid request");
  }
  repository::UploadTask task;
  try {
    task = repository::GetUploadTask(store, upload_id);
  } catch (const repository::UploadTaskNotFound&) {
    throw web::HttpError(400, "upload not found");
  }
  if (task.device_id != dev.device_id) throw web::HttpError(403, "upload device mismatch");
  if (task.file_role != kDesktopSnapshotRole) throw web::HttpError(400, "invalid file role");
  if (task.status != repository::kUploadCompleted)
    throw web::HttpError(400, "upload not completed");

  repository::DesktopSnapshot row;
  row.session_id = task.session_id;
  try {
    const repository::SubmissionSeat seat =
        repository::GetSubmissionSeatForDevice(store, task.session_id, dev.device_id);
    row.seat_id = seat.seat_id;
    row.seat_no = seat.seat_no;
  } catch (const repository::NotFound&) {
    // no row in the session: no seat
  }
  row.device_id = dev.device_id;
  row.bucket = task.bucket;
  row.object_key = task.object_key;
  row.content_type = task.content_type;
  row.request_id = request_id.empty() ? crypto::Uuid4() : request_id;
  try {
    row.size_bytes = minio.StatObject(task.bucket, task.object_key, s3::After(kStatTimeout)).size;
  } catch (const std::exception& e) {
    // The picture is kept with size 0.
    log::Warn("desktop snapshot: object size unknown",
              {{"upload_id", upload_id}, {"error", pg::ErrorMessage(e)}});
  }
  c.SetFailText("save snapshot failed");
  const int64_t id = repository::InsertDesktopSnapshot(store, row);
  c.JSON(200, web::ojson{{"ok", true}, {"id", id}});
}

}  // namespace orvella::features::screens::desktopcontrols
