// What the downlink rows of templates and exam tasks share: the acknowledgement's body, and the
// download of one media object of a pending publication.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/web.h"

namespace orvella::s3 {
class Client;
}

namespace orvella::synckit {

// The "publication_ids" of an acknowledgement: 400 "invalid json" for a non-empty body that is
// not such a record, 400 "publication_ids required" for none.
std::vector<int64_t> AckPublicationIDs(const web::Context& c);

// Replies with the object of the media bucket "videos" under `key` (already checked to lie in
// its publication's folder), streamed: 404 "file not found" when it is missing, 400 "file too
// large" above `max_bytes`; the type of the key's extension, never the stored one.
void ServeMediaObject(web::Context& c, const s3::Client& minio, const std::string& key,
                      int64_t max_bytes);

}  // namespace orvella::synckit
