// The upper node's business data that a factory wipe (repository/reinit) empties: the synced
// tables and the registry of child nodes.
#pragma once

#include <vector>

#include "internal/repository/core/savepoints.h"

namespace orvella::repository {

// One truncation per table (identities restarted, dependent rows cascaded), in this order; each
// labelled with its table. Run tolerantly: a table an older schema lacks is passed over.
std::vector<TolerantStatement> UpperDataWipe();

}  // namespace orvella::repository
