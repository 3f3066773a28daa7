// One pull of each kind at a time per node, whatever the number of its processes: a pull holds
// its kind's lease (sync_pull_leases) while it runs, renews it, and gives it back at the end; a
// lease whose holder stopped renewing lapses at its expiry.
#pragma once

#include <chrono>
#include <string>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Takes the lease of `kind` for `holder` until now + ttl, when nobody holds it or its lease has
// lapsed. False when another holder has it.
bool TryAcquirePullLease(Store& store, const std::string& kind, const std::string& holder,
                         std::chrono::seconds ttl);
// Moves the holder's expiry to now + ttl; false when the lease is no longer the holder's.
bool RenewPullLease(Store& store, const std::string& kind, const std::string& holder,
                    std::chrono::seconds ttl);
// Gives the holder's lease back (nothing when it is not the holder's).
void ReleasePullLease(Store& store, const std::string& kind, const std::string& holder);

}  // namespace orvella::repository
