// What the identity side reads of the upper node's registry of child schools.
#pragma once

#include <cstdint>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// Whether a registered child school with this ID exists with the status "active". Database
// failures throw.
bool ChildInJurisdiction(Store& store, int64_t child_id);

}  // namespace orvella::repository
