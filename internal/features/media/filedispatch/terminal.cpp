// File dispatch, the terminal's side: a terminal lists its open deliveries with fresh download
// links, renews the link of one delivery and reports its progress per delivery. Every route
// here sits behind the terminal guard (usual refusal form).
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "internal/features/media/filedispatch/handler.h"
#include "internal/middleware/terminal.h"
#include "internal/repository/filedispatch/file_dispatch.h"
#include "pkg/filedispatch/filedispatch.h"
#include "platform/log/log.h"
#include "platform/web/bind.h"
#include "platform/web/errors.h"
#include "platform/web/request.h"

namespace orvella::features::mediaarea::filedispatch {

namespace {

// The deliveries grouped by task with download links that last 30 minutes (the upload
// service's); a file whose link cannot be made is left out (logged) and fetched again later.
std::vector<dispatch::DevicePayload> BuildPendingPayloads(
    const upload::Uploads& upload,
    const std::vector<repository::FileDispatchDelivery>& deliveries) {
  std::map<int64_t, dispatch::DevicePayload> by_task;
  for (const auto& d : deliveries) {
    auto [it, fresh] = by_task.try_emplace(d.task_id);
    if (fresh) {
      it->second.task_id = d.task_id;
      it->second.title = d.task_title;
      it->second.post_action = d.post_action;
    }
    std::string url;
    try {
      url = upload.PresignedGetURL(d.bucket, d.object_key);
    } catch (const std::exception& e) {
      log::Warn("presign dispatch file failed",
                {{"delivery_id", d.id}, {"error", std::string(e.what())}});
      continue;
    }
    it->second.files.push_back({d.id, d.file_id, d.file_name, d.content_type, std::move(url), d.md5,
                                d.sha256, d.size_bytes});
  }
  std::vector<dispatch::DevicePayload> out;
  for (auto& [id, p] : by_task) {
    if (!p.files.empty()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

void Handler::ListPending(web::Context& c) const {
  const repository::ClientDevice& device = middleware::Terminal(c);
  c.SetFailText("load failed");
  const std::vector<repository::FileDispatchDelivery> open =
      repository::ListPendingFileDispatchForDevice(store, device.device_id);
  web::ojson items = web::ojson::array();
  for (const auto& p : BuildPendingPayloads(upload, open)) items.push_back(dispatch::ToJSON(p));
  c.JSON(200, web::ojson{{"items", std::move(items)}});
}

void Handler::RefreshDeliveryURL(web::Context& c) const {
  const repository::ClientDevice& device = middleware::Terminal(c);
  c.SetFailText("load failed");
  const repository::FileDispatchDelivery d =
      repository::GetFileDispatchDelivery(store, web::PathInt(c));
  if (d.device_id != device.device_id) throw web::HttpError(403, "not your delivery");
  c.SetFailText("presign failed");
  const std::string url = upload.PresignedGetURL(d.bucket, d.object_key);
  c.JSON(200, web::ojson{{"delivery_id", d.id},
                         {"download_url", url},
                         {"md5", d.md5},
                         {"sha256", d.sha256},
                         {"size_bytes", d.size_bytes},
                         {"bytes_received", d.bytes_received}});
}

void Handler::AckDelivery(web::Context& c) const {
  const repository::ClientDevice& device = middleware::Terminal(c);
  std::string status, error_message;
  int64_t bytes_received = 0;
  web::Binder b(c);
  b.Text("status", status).Required();
  b.Int("bytes_received", bytes_received);
  b.Text("error_message", error_message);
  if (!b.Ok()) return b.Fail();
  if (status != dispatch::kDownloading && status != dispatch::kDownloaded &&
      status != dispatch::kOpened && status != dispatch::kFailed) {
    throw web::HttpError(400, "invalid status");
  }
  c.SetFailText("update failed");
  repository::UpdateFileDispatchDelivery(store, web::PathInt(c), device.device_id, status,
                                         bytes_received, error_message);
  c.JSON(200, web::ojson{{"ok", true}});
}

}  // namespace orvella::features::mediaarea::filedispatch
