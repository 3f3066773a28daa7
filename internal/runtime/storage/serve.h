// A stored object sent from this origin: its type from the key within the allow-list (nosniff,
// an attachment where the type is none of it), one "Range" honoured (206; 416 with the size and
// no body for a range past the end; a malformed one 416 "invalid range"), the body streamed from
// the store piece by piece under `deadline`. Once the headers are out, a copy that breaks off
// (the client went away, the store failed midway) ends the reply short and the engine closes
// its connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/s3/s3.h"
#include "platform/web/web.h"

namespace orvella::storage {

struct ObjectReply {
  std::string bucket;
  std::string key;
  int64_t size = 0;                    // as the store's stat gave it
  std::chrono::milliseconds deadline;  // of the whole copy
  std::string cache_control;           // sent when not empty
};

void SendObject(web::Context& c, const s3::Client& store, const ObjectReply& o);

}  // namespace orvella::storage
