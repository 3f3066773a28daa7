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

// The texts a node-facing family answers a missing or a wrong credential with.
struct SyncRefusals {
  const char* missing = "missing sync auth headers";
  const char* invalid = "invalid school key";
};

// The calling child: a bearer sync token and "X-School-Code", checked against the stored
// digest in constant time. Throws 401 with the family's texts (by default "missing sync auth
// headers" or "invalid school key").
repository::RegisteredSchool VerifySchoolSync(repository::Store& store, const web::Context& c,
                                              const SyncRefusals& refusals = {});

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
// content type.
inline constexpr uint64_t kSyncBodyLimit = 16ull << 20;

// The body rule of those rows: the body reaches the row unread, so that the caller is checked
// from the headers (VerifySchoolSync) before a byte of it is taken; then ReadSyncBody.
inline constexpr web::BodyRule kSyncBodyRule{.limit = kSyncBodyLimit, .streamed = true};

// Reads the body of a row under kSyncBodyRule whole into the request's `body`: 413 "request body
// too large" past the limit, 400 "invalid json" when the client stops sending it.
void ReadSyncBody(web::Context& c);

// The refusal of a node-facing request without its sync headers.
inline constexpr char kMissingAuth[] = "missing sync auth headers";

}  // namespace orvella::synckit
