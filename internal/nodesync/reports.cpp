#include "internal/nodesync/reports.h"

#include "platform/log/log.h"

namespace orvella::nodesync {

UnavailableReports::UnavailableReports() {
  log::Info("feature off", {{"feature", "node sync reports"}});
}

}  // namespace orvella::nodesync
