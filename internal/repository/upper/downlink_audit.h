// The downlink audit (sync_downlink_audit): one row per hand-over down the chain, identified by
// kind ("template", "exam_task"), publication and child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

inline constexpr char kDownlinkTemplate[] = "template";

// The rows of that kind, child and publications become "delivered" with an empty last error; an
// empty list does nothing.
void MarkDownlinkDelivered(Store& store, const std::string& kind,
                           const std::vector<int64_t>& publication_ids, int64_t child_id);

// Text form of an id list for a bigint[] parameter ("{1,2,3}").
std::string IDArrayLiteral(const std::vector<int64_t>& ids);

}  // namespace orvella::repository
