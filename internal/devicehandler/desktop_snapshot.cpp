// Desktop watch on the terminal: a picture of its desktop, uploaded through the ordinary terminal
// upload with the file role "desktop_snapshot", is reported and kept for the teacher's list.
#include <optional>
#include <string>

#include "internal/devicehandler/devicehandler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/screens/desktop_snapshot.h"
#include "internal/repository/submissions/upload_task.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"

namespace orvella::devicehandler {

namespace {

constexpr char kDesktopSnapshotRole[] = "desktop_snapshot";
constexpr std::chrono::seconds kStatTimeout{10};

}  // namespace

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
  } catch (const std::exception&) {
    throw web::HttpError(400, "upload not found");
  }
  if (task.device_id != dev.device_id) throw web::HttpError(403, "upload device mismatch");
  if (task.file_role != kDesktopSnapshotRole) throw web::HttpError(400, "invalid file role");
  if (task.status != repository::kUploadCompleted) throw web::HttpError(400, "upload not completed");

  repository::DesktopSnapshot row;
  row.session_id = task.session_id;
  try {
    const repository::SubmissionSeat seat =
        repository::GetSubmissionSeatForDevice(store, task.session_id, dev.device_id);
    row.seat_id = seat.seat_id;
    row.seat_no = seat.seat_no;
  } catch (const std::exception&) {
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
    log::Warn("desktop snapshot: object size unknown",
              {{"upload_id", upload_id}, {"error", pg::ErrorMessage(e)}});
  }
  c.SetFailText("save snapshot failed");
  const int64_t id = repository::InsertDesktopSnapshot(store, row);
  c.JSON(200, web::ojson{{"ok", true}, {"id", id}});
}

}  // namespace orvella::devicehandler
