// The jurisdiction tree an upper node shows: in upper mode the maker's cloud gives the structure
// (every node below this one, also those that never connected) and this node's records give the
// figures; when the cloud cannot be asked, or in school mode, the tree of local records alone.
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/repository/upper/jurisdiction_tree.h"

namespace orvella::nodesync {
class UpperSync;
}
namespace orvella::repository {
struct Store;
}

namespace orvella::jurisdiction {

struct Tree {
  std::vector<repository::JurisdictionNode> nodes;  // the top level
  std::string source;                               // "cloud", "local" or "local_fallback"
};

// What this node knows of one node, by code: its own child's last figures, or a node that an
// upper child relayed in its summary.
struct Overlay {
  repository::NodeFigures figures;
  std::optional<repository::JurisdictionNode::TimePoint> summary_synced_at;
  bool has_summary = false;
  std::optional<repository::JurisdictionNode::TimePoint> last_sync_at;
  int64_t registry_id = 0;  // 0: not a child of this node
  std::string status;
};
using Overlays = std::map<std::string, Overlay>;

class Trees {
 public:
  // `mode` is the server's ("school" or "upper"); the cloud's reply is read up to
  // `max_reply_bytes` within `timeout`.
  Trees(std::string mode, repository::Store& store, const nodesync::UpperSync& sync,
        std::chrono::milliseconds timeout = std::chrono::seconds(30),
        size_t max_reply_bytes = size_t{64} << 20);

  // The tree; a failed read of the local records propagates.
  Tree Build() const;

 private:
  std::string mode_;
  repository::Store& store_;
  const nodesync::UpperSync& sync_;
  std::chrono::milliseconds timeout_;
  size_t max_reply_bytes_;
};

// The overlays of the active children (a child's own record wins over any relayed copy, the
// first relayed copy over later ones).
Overlays BuildMetricOverlays(const std::vector<repository::JurisdictionNode>& flat);

// The cloud's nodes (a "tree" list) over the overlays, read to 8 levels: source "cloud", or
// "cloud+local" for a registered child; staleness as the local tree's, "仅云端名单，无本机上报" for
// a node the cloud alone knows; the child counts those of the mapped children. Throws
// std::invalid_argument when a node is not of the cloud's shape.
std::vector<repository::JurisdictionNode> MapCloudTree(
    const nlohmann::json& nodes, const Overlays& overlays,
    repository::JurisdictionNode::TimePoint now = std::chrono::system_clock::now(),
    int depth = repository::kJurisdictionTreeDepth);

}  // namespace orvella::jurisdiction
