/*
 * Fails the analytics push with an exception, while the empty overrides in the header drop the
 * notifications silently.
 */
#include "internal/nodesync/reports.h"

#include <stdexcept>

#include "platform/log/log.h"

namespace orvella::nodesync {

UnavailableReports::UnavailableReports() {
  log::Info("feature off", {{"feature", "node sync reports"}});
}

void UnavailableReports::PushExamAnalytics(int64_t) {
  throw std::runtime_error("sync not available");
}

}  // namespace orvella::nodesync
