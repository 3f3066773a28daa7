// The file dispatch endpoints, made once by RegisterFileDispatchRows (rows.cpp): the teacher's
// (teacher.cpp) and the terminal's (terminal.cpp).
#pragma once

#include "internal/features/media/filedispatch/filedispatch.h"
#include "pkg/filedispatch/filedispatch.h"
#include "platform/web/web.h"

namespace orvella::features::mediaarea::filedispatch {

// The records and rules of file dispatch (pkg/filedispatch), named apart from this namespace.
namespace dispatch = ::orvella::filedispatch;

struct Handler : FileDispatchDeps {
  // ---- The teacher's (teacher.cpp)
  // POST /lessons/:id/file-dispatch/upload/init {"content_type", "file_name", "size_bytes"}
  void InitUpload(web::Context& c) const;
  // POST /lessons/:id/file-dispatch/upload/complete {"upload_id", "object_key", "content_type",
  // "file_name", "size_bytes", "md5"}: once per upload ID.
  void CompleteUpload(web::Context& c) const;
  // GET /lessons/:id/file-dispatch/staged
  void ListStaged(web::Context& c) const;
  // DELETE /lessons/:id/file-dispatch/staged/:stagedId
  void DeleteStaged(web::Context& c) const;
  // POST /lessons/:id/file-dispatch/import-teaching-assets {"asset_ids"}
  void ImportTeachingAssets(web::Context& c) const;
  // POST /lessons/:id/file-dispatch {"title", "staged_file_ids", "target_seat_nos",
  // "post_action"}
  void CreateTask(web::Context& c) const;
  // GET /lessons/:id/file-dispatch
  void ListTasks(web::Context& c) const;
  // GET /lessons/:id/file-dispatch/:taskId
  void GetTask(web::Context& c) const;
  // POST /lessons/:id/file-dispatch/:taskId/retry
  void RetryTask(web::Context& c) const;

  // ---- Both: GET /lessons/:id/file-dispatch/run-whitelist, GET
  // /device/file-dispatch/run-whitelist
  void RunWhitelist(web::Context& c) const;

  // ---- The terminal's (terminal.cpp), the usual refusal form
  // GET /device/file-dispatch/pending: the terminal's open deliveries with fresh links.
  void ListPending(web::Context& c) const;
  // GET /device/file-dispatch/deliveries/:id/url
  void RefreshDeliveryURL(web::Context& c) const;
  // POST /device/file-dispatch/deliveries/:id/ack {"status", "bytes_received", "error_message"}
  void AckDelivery(web::Context& c) const;
};

}  // namespace orvella::features::mediaarea::filedispatch
