/*
 * Builds the jurisdiction tree from registered_schools joined with each child's stored summary.
 * The flat list reads the rows and parses an upper child's payload into snapshot_subtree; the tree
 * function then adds the source and stale mark, and turns that subtree into children. Reported
 * nodes pass through two recursive conversions, from the protocol type to JurisdictionTreeNode and
 * from there to JurisdictionNode.
 */
#include "internal/repository/upper/jurisdiction_tree.h"

#include "internal/repository/core/skipped_step.h"
#include "pkg/syncproto/syncproto.h"
#include "platform/pg/pg.h"
#include "platform/pg/rows.h"

namespace orvella::repository {
namespace {

// A subtree as the child reported it, as tree nodes.
std::vector<JurisdictionTreeNode> TreeNodesOf(
    const std::vector<syncproto::JurisdictionTreeNode>& in) {
  // Recurses through r.children and ends at nodes without any; order is kept at every level.
  std::vector<JurisdictionTreeNode> out;
  out.reserve(in.size());
  for (const syncproto::JurisdictionTreeNode& r : in) {
    out.push_back(JurisdictionTreeNode{
        .code = r.code,
        .name = r.name,
        .kind = r.kind,
        .level = r.level,
        .figures = NodeFigures{r.child_upper_count, r.child_school_count, r.synced_session_count,
                               r.exam_task_count, r.submission_count, r.lab_terminals_active,
                               r.lab_terminals_total},
        .children = TreeNodesOf(r.children)});
  }
  return out;
}

}  // namespace

std::vector<JurisdictionNode> ListJurisdictionTreeFlat(Store& store) {
  // The LEFT JOIN keeps children that never sent a summary, with figures of 0 and has_summary
  // false. Upper children sort first whatever their level, then by level rank, where an empty or
  // unknown level ranks 9, after "school". The payload is fetched for upper children only. The
  // loop below reads the columns by position, 0 to 16.
  pg::Result rows = store.pool.Query(
      "SELECT rs.id, rs.school_code, rs.name, COALESCE(NULLIF(rs.node_kind, ''), 'school'),"
      " COALESCE(rs.node_level, ''), rs.status, " +
      pg::Micros("rs.last_sync_at") +
      ","
      " COALESCE(n.child_upper_count, 0), COALESCE(n.child_school_count, 0),"
      " COALESCE(n.synced_session_count, 0), COALESCE(n.exam_task_count, 0),"
      " COALESCE(n.submission_count, 0), COALESCE(n.lab_terminals_active, 0),"
      " COALESCE(n.lab_terminals_total, 0), " +
      pg::Micros("n.synced_at") +
      ","
      " n.child_id IS NOT NULL, CASE WHEN rs.node_kind = 'upper' THEN n.payload_json::text END"
      " FROM registered_schools rs LEFT JOIN synced_node_summaries n ON n.child_id = rs.id"
      " WHERE rs.status = 'active'"
      " ORDER BY CASE WHEN rs.node_kind = 'upper' THEN 0 ELSE 1 END,"
      " CASE COALESCE(rs.node_level, '') WHEN 'nation' THEN 1 WHEN 'province' THEN 2"
      " WHEN 'municipality' THEN 3 WHEN 'city' THEN 4 WHEN 'district' THEN 5"
      " WHEN 'school' THEN 6 ELSE 9 END, rs.name, rs.id");
  std::vector<JurisdictionNode> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    JurisdictionNode n;
    n.id = r[0].as<int64_t>();
    n.code = r[1].as<std::string>();
    n.name = r[2].as<std::string>();
    n.node_kind = r[3].as<std::string>();
    n.node_level = r[4].as<std::string>();
    n.status = r[5].as<std::string>();
    n.last_sync_at = pg::OptTime(r[6]);
    n.figures = NodeFigures{r[7].as<int64_t>(),  r[8].as<int64_t>(),  r[9].as<int64_t>(),
                            r[10].as<int64_t>(), r[11].as<int64_t>(), r[12].as<int64_t>(),
                            r[13].as<int64_t>()};
    n.summary_synced_at = pg::OptTime(r[14]);
    n.has_summary = r[15].as<bool>();
    const std::string payload = pg::Text(r[16]);
    if (n.node_kind == "upper" && !payload.empty()) {
      // A summary that does not read costs the child its subtree, nothing else.
      const nlohmann::json doc = nlohmann::json::parse(payload, nullptr, false);
      try {
        // Thrown so that text that is not JSON and JSON of the wrong shape end in the same
        // handler.
        if (doc.is_discarded()) throw syncproto::Invalid("not JSON");
        const syncproto::NodeOpsSummaryPayload summary =
            syncproto::NodeOpsSummaryPayloadFromJSON(doc);
        n.snapshot_subtree = TreeNodesOf(summary.subtree);
        // Registry values win; the summary only fills gaps. The rows are already sorted by then,
        // so a filled name or level does not move the node.
        if (n.name.empty()) n.name = summary.node_name;
        if (n.node_level.empty()) n.node_level = summary.node_level;
      } catch (const syncproto::Invalid& e) {
        SkipStep("read child summary", e, {{"node_id", n.id}});
        n.snapshot_subtree.clear();
      }
    }
    out.push_back(std::move(n));
  }
  return out;
}

std::vector<JurisdictionNode> ListJurisdictionTree(Store& store) {
  std::vector<JurisdictionNode> nodes = ListJurisdictionTreeFlat(store);
  // Taken once, so every child is measured against the same moment.
  const auto now = std::chrono::system_clock::now();
  for (JurisdictionNode& n : nodes) {
    n.source = "local";
    MarkJurisdictionStale(n, now);
    if (n.node_kind == "upper" && !n.snapshot_subtree.empty()) {
      n.children = SnapshotNodesToJurisdiction(n.snapshot_subtree);
    }
    // Emptied for every node once converted, so the subtree is not carried twice in the result.
    n.snapshot_subtree.clear();
  }
  return nodes;
}

void MarkJurisdictionStale(JurisdictionNode& node, JurisdictionNode::TimePoint now) {
  // The summary time wins even when the last sync is newer: a summary seven hours old marks the
  // node stale although it synced a minute ago.
  const auto reference = node.summary_synced_at ? node.summary_synced_at : node.last_sync_at;
  // No age is set here, since there is no time to count from.
  if (!node.has_summary && !node.last_sync_at) {
    node.is_stale = true;
    node.stale_reason = "从未上报";
    return;
  }
  // Reached with a summary that has no time and no last sync: the age is unknown, so the node is
  // left unmarked.
  if (!reference) return;
  const auto age = now - *reference;
  // Exactly six hours is not yet stale. At 6 h 30 min the mark is set with an age of 23400
  // seconds.
  if (age > kJurisdictionStaleAfter) {
    node.is_stale = true;
    node.stale_reason = "超过6小时未更新";
    node.stale_age_sec = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  }
}

std::vector<JurisdictionNode> SnapshotNodesToJurisdiction(
    const std::vector<JurisdictionTreeNode>& nodes) {
  std::vector<JurisdictionNode> out;
  out.reserve(nodes.size());
  for (const JurisdictionTreeNode& r : nodes) {
    // The id, sync times and stale fields keep their defaults, as a reported node has no registry
    // row here. Its age shows only through the child that reported it.
    JurisdictionNode n;
    n.code = r.code;
    n.name = r.name;
    // Same default as the flat query uses for an empty node_kind, so local and reported nodes
    // agree.
    n.node_kind = r.kind.empty() ? "school" : r.kind;
    n.node_level = r.level;
    n.status = "active";
    n.figures = r.figures;
    n.has_summary = true;
    n.source = "snapshot";
    n.children = SnapshotNodesToJurisdiction(r.children);
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace orvella::repository
