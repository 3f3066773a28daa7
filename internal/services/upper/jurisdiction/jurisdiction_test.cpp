#include "internal/services/upper/jurisdiction/jurisdiction.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvella::jurisdiction {
namespace {

using nlohmann::json;
using repository::JurisdictionNode;
using std::chrono::hours;
using std::chrono::seconds;

const JurisdictionNode::TimePoint kNow = std::chrono::system_clock::from_time_t(1767225600);

TEST(JurisdictionStaleness, SixHoursExactlyIsNotStaleOneSecondMoreIs) {
  JurisdictionNode n;
  n.has_summary = true;
  n.summary_synced_at = kNow - hours(6);
  n.last_sync_at = kNow - hours(10);
  repository::MarkJurisdictionStale(n, kNow);
  EXPECT_FALSE(n.is_stale);
  n.summary_synced_at = kNow - hours(6) - seconds(1);
  repository::MarkJurisdictionStale(n, kNow);
  EXPECT_TRUE(n.is_stale);
  EXPECT_EQ(n.stale_reason, "超过6小时未更新");
  EXPECT_EQ(n.stale_age_sec, 21601);
  // Marks are never cleared.
  n.summary_synced_at = kNow;
  repository::MarkJurisdictionStale(n, kNow);
  EXPECT_TRUE(n.is_stale);

  JurisdictionNode quiet;
  quiet.last_sync_at = kNow - hours(7);
  repository::MarkJurisdictionStale(quiet, kNow);
  EXPECT_EQ(quiet.stale_age_sec, 25200);
  JurisdictionNode never;
  repository::MarkJurisdictionStale(never, kNow);
  EXPECT_EQ(never.stale_reason, "从未上报");
  EXPECT_EQ(never.stale_age_sec, 0);
}

TEST(CloudTree, CloudNodesTakeLocalFiguresAndCountTheirChildren) {
  JurisdictionNode child;
  child.id = 7;
  child.code = "C-LOCAL";
  child.status = "active";
  child.has_summary = true;
  child.summary_synced_at = kNow - hours(7);
  child.figures.submission_count = 40;
  child.figures.child_school_count = 99;
  repository::JurisdictionTreeNode relayed;
  relayed.code = " C-RELAY ";
  relayed.figures.synced_session_count = 5;
  repository::JurisdictionTreeNode copy;
  copy.code = "C-LOCAL";
  copy.figures.submission_count = 1;
  child.snapshot_subtree = {relayed, copy};
  const Overlays overlays = BuildMetricOverlays({child});
  EXPECT_EQ(overlays.at("C-LOCAL").figures.submission_count, 40);  // its own record wins

  const json cloud = json::parse(R"([
    {"license_id": " C-LOCAL ", "name": "", "kind": "upper", "upper_level": " city ",
     "children": [
       {"license_id": "C-RELAY", "name": "转报校", "kind": "school"},
       {"license_id": "C-ONLY", "name": "云端校", "kind": "x", "upper_level": "district"},
       {"license_id": "C-UP", "name": "下级区", "kind": "upper", "upper_level": null}]}])");
  const std::vector<JurisdictionNode> nodes = MapCloudTree(cloud, overlays, kNow);
  ASSERT_EQ(nodes.size(), 1u);
  const JurisdictionNode& top = nodes[0];
  EXPECT_EQ(top.name, "C-LOCAL");
  EXPECT_EQ(top.node_kind, "upper");
  EXPECT_EQ(top.node_level, "city");
  EXPECT_EQ(top.source, "cloud+local");
  EXPECT_EQ(top.id, 7);
  EXPECT_TRUE(top.is_stale);
  EXPECT_GE(top.stale_age_sec, 25200);
  EXPECT_EQ(top.figures.submission_count, 40);
  EXPECT_EQ(top.figures.child_upper_count, 1);
  EXPECT_EQ(top.figures.child_school_count, 2);
  ASSERT_EQ(top.children.size(), 3u);
  const JurisdictionNode& via = top.children[0];
  EXPECT_EQ(via.source, "cloud");
  EXPECT_FALSE(via.is_stale);
  EXPECT_EQ(via.figures.synced_session_count, 5);
  const JurisdictionNode& only = top.children[1];
  EXPECT_EQ(only.node_kind, "school");
  EXPECT_EQ(only.node_level, "school");
  EXPECT_TRUE(only.is_stale);
  EXPECT_EQ(only.stale_reason, "仅云端名单，无本机上报");
  EXPECT_EQ(top.children[2].node_level, "upper");

  EXPECT_THROW(MapCloudTree(json::parse(R"([{"license_id": 5}])"), overlays, kNow),
               std::invalid_argument);
}

TEST(CloudTree, NodesDeeperThanEightLevelsAreDropped) {
  json node = {{"license_id", "L9"}};
  for (int i = 8; i >= 1; --i)
    node = {{"license_id", "L" + std::to_string(i)}, {"children", {node}}};
  const std::vector<JurisdictionNode> nodes = MapCloudTree(json::array({node}), {}, kNow);
  int depth = 1;
  const JurisdictionNode* n = &nodes[0];
  while (!n->children.empty()) {
    n = &n->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 8);
  EXPECT_EQ(n->code, "L8");
}

}  // namespace
}  // namespace orvella::jurisdiction
