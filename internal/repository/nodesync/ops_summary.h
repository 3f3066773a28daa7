// The node operations summary as this node's own records give it: counts of sessions, exam
// tasks, submissions and terminals, learning figures, and on an upper node its children by kind
// and the jurisdiction subtree its children last reported.
#pragma once

#include <string>

#include "internal/repository/core/store.h"
#include "pkg/syncproto/syncproto.h"

namespace orvella::repository {

// The summary with the upper node's rules when `mode` is "upper", a school's otherwise; the
// node's code, name and level as given, generated now. A count that cannot be read stays 0;
// only the subtree's read (upper node) throws.
syncproto::NodeOpsSummaryPayload BuildLocalOpsSummary(Store& store, const std::string& mode,
                                                      const std::string& node_code,
                                                      const std::string& node_name,
                                                      const std::string& node_level);

// The subtree snapshot of an upper node: one node per active child, upper children first, then
// by name, with the figures of its last summary; an upper child's own reported subtree nested
// below it (read to the depth limit), its empty name or level taken from that summary.
std::vector<syncproto::JurisdictionTreeNode> ListJurisdictionSubtree(Store& store);

}  // namespace orvella::repository
