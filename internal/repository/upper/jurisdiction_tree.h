// The jurisdiction tree of an upper node from its own records: its active children, each with
// the figures of the last summary it pushed and a staleness mark, and below an upper child the
// subtree that child reported in that summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/repository/core/store.h"

namespace orvella::repository {

// The cloud's tree is read this many levels deep, as a reported subtree is (pkg/syncproto);
// deeper nodes are dropped.
inline constexpr int kJurisdictionTreeDepth = 8;
// A child whose last report is older than this is stale.
inline constexpr std::chrono::seconds kJurisdictionStaleAfter{6 * 3600};

// The seven figures of a node summary.
struct NodeFigures {
  int64_t child_upper_count = 0;
  int64_t child_school_count = 0;
  int64_t synced_session_count = 0;
  int64_t exam_task_count = 0;
  int64_t submission_count = 0;
  int64_t lab_terminals_active = 0;
  int64_t lab_terminals_total = 0;
};

// A node of a subtree as a child upper node reports it in its summary.
struct JurisdictionTreeNode {
  std::string code;
  std::string name;
  std::string kind;
  std::string level;
  NodeFigures figures;
  std::vector<JurisdictionTreeNode> children;
};

struct JurisdictionNode {
  using TimePoint = std::chrono::system_clock::time_point;
  int64_t id = 0;  // the child's registry id; 0 for nodes of a reported subtree
  std::string code;
  std::string name;
  std::string node_kind;
  std::string node_level;
  std::string status;
  std::optional<TimePoint> last_sync_at;
  NodeFigures figures;
  std::optional<TimePoint> summary_synced_at;
  bool has_summary = false;
  bool is_stale = false;
  std::string stale_reason;
  int64_t stale_age_sec = 0;
  std::string source;  // "local", "snapshot"; the cloud tree's own values
  std::vector<JurisdictionNode> children;
  // The subtree of the child's last summary, carried from the flat list to the tree.
  std::vector<JurisdictionTreeNode> snapshot_subtree;
};

// The active children, upper children first, by level rank and name, each with its last
// summary's figures and, for an upper child, that summary's subtree (an empty name or level
// taken from the summary); one statement. No source, marks or children.
std::vector<JurisdictionNode> ListJurisdictionTreeFlat(Store& store);

// The flat list as the local tree: each node of source "local", marked stale where due, an
// upper child's children its reported subtree.
std::vector<JurisdictionNode> ListJurisdictionTree(Store& store);

// Marks the node stale when it never reported ("从未上报") or its last summary (else its last
// sync) is more than six hours old ("超过6小时未更新", with the age); never clears a mark.
void MarkJurisdictionStale(JurisdictionNode& node,
                           JurisdictionNode::TimePoint now = std::chrono::system_clock::now());

// A reported subtree as tree nodes: id 0, source "snapshot", a summary, never stale.
std::vector<JurisdictionNode> SnapshotNodesToJurisdiction(
    const std::vector<JurisdictionTreeNode>& nodes);

}  // namespace orvella::repository
