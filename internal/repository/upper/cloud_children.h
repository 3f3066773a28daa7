// The registry of children as the maker's cloud lists them: a listed child is made or brought in
// line with the cloud's name, kind and level, and a child the cloud stops listing only loses its
// cloud-listed mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Inserts an "active" child of origin "cloud" with the cloud-listed mark, or overwrites an
// existing one's name, kind and level, makes it "active" and cloud-listed, and keeps its origin
// "local" only when it was "local" and holds a sync key (else "cloud"). The sync key is never
// touched. An empty kind means "school", an empty level the kind.
void UpsertJurisdictionChild(Store& store, const std::string& code, const std::string& name,
                             const std::string& kind, const std::string& level);

// Removes the cloud-listed mark (and sets the change time) of every cloud-listed child whose
// code is not in the list, of every one when the list is empty; the number changed.
int64_t ClearCloudListedExcept(Store& store, const std::vector<std::string>& codes);

}  // namespace orvella::repository
