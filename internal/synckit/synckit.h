// What the node-facing sync rows share: the check of the calling child node.
#pragma once

#include <cstdint>
#include <string>

#include "internal/repository/upper/registered_schools.h"
#include "platform/web/web.h"

namespace orvella::repository {
struct Store;
}

namespace orvella::synckit {

// The calling child: a bearer sync token and "X-School-Code", checked against the stored
// digest in constant time. Throws 401 "missing sync auth headers" or "invalid school key".
repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c);

// The same for an upload or a download, whose metadata travels in "X-Sync-Metadata": without
// that header 401 "missing sync auth headers". Returns the child and the header's text.
struct SyncMeta {
  repository::RegisteredSchool school;
  std::string metadata;
};
SyncMeta VerifySchoolSyncMeta(repository::Store& store, const web::Context& c);

// The bearer token of a request: the value after a case-insensitive "Bearer " prefix, trimmed;
// empty without one.
std::string BearerFrom(const web::Context& c);

// The JSON body of the node-facing rows, which carry whole sessions: up to 16 MiB whatever its
// content type (the rows' body rule).
inline constexpr uint64_t kSyncBodyLimit = 16ull << 20;

// The refusal of a node-facing request without its sync headers.
inline constexpr char kMissingAuth[] = "missing sync auth headers";

}  // namespace orvella::synckit
