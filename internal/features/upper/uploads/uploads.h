// Uploads from child nodes: the recordings of their synced sessions and the files of those
// sessions' submissions, streamed into the sync bucket one object per request. Upper mode.
#pragma once

#include <cstdint>

#include "internal/middleware/route_groups.h"

namespace orvella::repository {
struct Store;
}
namespace orvella::s3 {
class Client;
}

namespace orvella::features::upper {

struct UploadsDeps {
  repository::Store& store;
  const s3::Client& minio;
  // The largest upload (sync.max_recording_bytes).
  int64_t max_bytes = 524288000;
};

// The public group (the child's sync token and "X-Sync-Metadata" checked by the rows; bodies
// streamed): POST /sync/recordings/push, POST /sync/submission-files/push.
void RegisterUploadsRows(middleware::RouteGroups& g, UploadsDeps deps);

}  // namespace orvella::features::upper
