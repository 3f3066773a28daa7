/*
 * Keeps a failed presign from failing the caller's reply: any std::exception from PresignedGetURL
 * ends here, and the caller tests for an empty string instead.
 */
#include "internal/services/media/uploads/link.h"

#include <exception>

#include "platform/log/log.h"

namespace orvella::upload {

std::string LinkOrEmpty(const Uploads& upload, const std::string& bucket,
                        const std::string& object_key) {
  try {
    return upload.PresignedGetURL(bucket, object_key);
  } catch (const std::exception& e) {
    log::Warn("presign download link failed",
              {{"bucket", bucket}, {"object_key", object_key}, {"error", std::string(e.what())}});
    return "";
  }
}

}  // namespace orvella::upload
