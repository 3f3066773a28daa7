/*
 * Writes the log entry telling operators that candidate photos are unavailable.
 */
#include "internal/candidatemedia/candidatemedia.h"

#include "platform/log/log.h"

namespace orvella::candidatemedia {

UnavailablePhotos::UnavailablePhotos() {
  log::Info("feature off", {{"feature", "candidate photos"}});
}

}  // namespace orvella::candidatemedia
