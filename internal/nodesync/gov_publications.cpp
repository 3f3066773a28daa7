/*
 * Refuses each publication with an exception, so the caller learns that nothing was kept, and logs
 * the missing feature at construction.
 */
#include "internal/nodesync/gov_publications.h"

#include "platform/log/log.h"

namespace orvella::nodesync {

UnavailableGovPublications::UnavailableGovPublications() {
  log::Info("feature off", {{"feature", "oversight publications"}});
}

void UnavailableGovPublications::Upsert(const syncproto::GovPublication&) {
  throw std::runtime_error("oversight publications not available");
}

}  // namespace orvella::nodesync
