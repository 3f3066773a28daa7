/*
 * Turns an upload slot into its JSON reply, writing the expiry as RFC 3339 text and the other
 * fields unchanged under their own names.
 */
#include <nlohmann/json.hpp>

#include "internal/services/media/filedispatch/service.h"
#include "pkg/text/text.h"

namespace orvella::filedispatchmedia {

web::ojson ToJSON(const InitResponse& r) {
  return web::ojson{{"upload_id", r.upload_id},
                    {"bucket", r.bucket},
                    {"object_key", r.object_key},
                    {"upload_url", r.upload_url},
                    {"expires_at", text::FormatRFC3339(r.expires_at)},
                    {"content_type", r.content_type}};
}

}  // namespace orvella::filedispatchmedia
