// The upload endpoints (handler.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "internal/features/upper/uploads/uploads.h"
#include "platform/web/web.h"

namespace orvella::features::upper::uploads {

inline constexpr char kSyncBucket[] = "sync";

struct Handler : UploadsDeps {
  // POST /api/v1/sync/recordings/push
  void PushRecording(web::Context& c) const;
  // POST /api/v1/sync/submission-files/push
  void PushSubmissionFile(web::Context& c) const;

  // Streams the request's body of `size` bytes into the sync bucket under `key` (the type of
  // the key's extension), then checks the stored size: 500 `store_failure` when the store
  // refuses or the body breaks off, 400 "upload size mismatch" (the object removed) when the
  // body is not of the declared size.
  void StoreBody(web::Context& c, const std::string& key, int64_t size,
                 const char* store_failure) const;
};

// The extension of a submission file's key: by its content type (exact), else by its role.
std::string ExtFromSubmissionFile(const std::string& content_type, const std::string& file_role);
// A camera role or file role a key may hold: 1 to 64 of [A-Za-z0-9_-].
bool UsableRole(const std::string& role);

}  // namespace orvella::features::upper::uploads
