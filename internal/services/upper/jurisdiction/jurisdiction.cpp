#include "internal/services/upper/jurisdiction/jurisdiction.h"

#include <exception>
#include <stdexcept>

#include "internal/services/sync/nodesync/upper_calls.h"
#include "pkg/text/text.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"

namespace orvella::jurisdiction {
namespace {

using nlohmann::json;
using repository::JurisdictionNode;

constexpr char kTreePath[] = "/api/v1/orvella/org/tree";

std::string CloudText(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || it->is_null()) return "";
  if (!it->is_string()) throw std::invalid_argument(std::string("wrong type of ") + key);
  return it->get<std::string>();
}

void IndexSnapshot(const std::vector<repository::JurisdictionTreeNode>& nodes, Overlays& overlays) {
  for (const auto& n : nodes) {
    const std::string code = text::TrimSpace(n.code);
    if (!code.empty() && overlays.find(code) == overlays.end()) {
      Overlay o;
      o.figures = n.figures;
      o.has_summary = true;
      overlays.emplace(code, std::move(o));
    }
    IndexSnapshot(n.children, overlays);
  }
}

// The cloud's "tree", or why there is none.
json PullTree(const nodesync::CloudTreeRequest& cloud, std::chrono::milliseconds timeout,
              size_t max_bytes) {
  std::string base = text::TrimSpace(cloud.base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) throw std::runtime_error("cloud_base_url not configured");
  if (cloud.license_id.empty() || cloud.fingerprint.empty()) {
    throw std::runtime_error("node identity unavailable");
  }
  httpclient::Request req = httpclient::JSONRequest(
      "POST", base + kTreePath,
      json{{"license_id", cloud.license_id}, {"fingerprint", cloud.fingerprint}});
  req.timeout = timeout;
  req.connect_timeout = timeout;
  std::string body;
  req.sink = [&body, max_bytes](std::string_view chunk) {
    if (body.size() + chunk.size() > max_bytes) return false;
    body.append(chunk);
    return true;
  };
  httpclient::Response res = httpclient::Do(req);
  if (body.empty()) body = std::move(res.body);
  const json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) {
    throw std::runtime_error("invalid cloud org tree response");
  }
  const bool ok = reply.value("ok", false);
  if (res.status < 300 && ok) return reply.contains("tree") ? reply["tree"] : json::array();
  std::string error = reply.contains("error") && reply["error"].is_string()
                          ? reply["error"].get<std::string>()
                          : std::string();
  if (error.empty()) error = "cloud org tree failed (" + std::to_string(res.status) + ")";
  throw std::runtime_error(error);
}

}  // namespace

Trees::Trees(std::string mode, repository::Store& store, const nodesync::UpperSync& sync,
             std::chrono::milliseconds timeout, size_t max_reply_bytes)
    : mode_(std::move(mode)),
      store_(store),
      sync_(sync),
      timeout_(timeout),
      max_reply_bytes_(max_reply_bytes) {}

Tree Trees::Build() const {
  if (mode_ != "upper") return Tree{repository::ListJurisdictionTree(store_), "local"};
  json cloud_tree;
  try {
    const std::optional<nodesync::CloudTreeRequest> cloud = sync_.CloudTree();
    if (!cloud) throw std::runtime_error("cloud not available");
    cloud_tree = PullTree(*cloud, timeout_, max_reply_bytes_);
  } catch (const std::exception& e) {
    log::Info("cloud org tree unavailable", {{"error", std::string(e.what())}});
    return Tree{repository::ListJurisdictionTree(store_), "local_fallback"};
  }
  Overlays overlays;
  try {
    overlays = BuildMetricOverlays(repository::ListJurisdictionTreeFlat(store_));
  } catch (const std::exception& e) {
    // Every cloud node then counts as unknown here.
    log::Warn("jurisdiction overlays failed", {{"error", std::string(e.what())}});
  }
  try {
    return Tree{MapCloudTree(cloud_tree, overlays), "cloud"};
  } catch (const std::invalid_argument& e) {
    log::Info("cloud org tree unreadable", {{"error", std::string(e.what())}});
    return Tree{repository::ListJurisdictionTree(store_), "local_fallback"};
  }
}

Overlays BuildMetricOverlays(const std::vector<JurisdictionNode>& flat) {
  Overlays out;
  for (const JurisdictionNode& n : flat) {
    const std::string code = text::TrimSpace(n.code);
    if (code.empty()) continue;
    Overlay o;
    o.figures = n.figures;
    o.summary_synced_at = n.summary_synced_at;
    o.has_summary = n.has_summary;
    o.last_sync_at = n.last_sync_at;
    o.registry_id = n.id;
    o.status = n.status;
    out[code] = std::move(o);
  }
  for (const JurisdictionNode& n : flat) IndexSnapshot(n.snapshot_subtree, out);
  return out;
}

std::vector<JurisdictionNode> MapCloudTree(const json& nodes, const Overlays& overlays,
                                           JurisdictionNode::TimePoint now, int depth) {
  std::vector<JurisdictionNode> out;
  if (nodes.is_null() || depth < 1) return out;
  if (!nodes.is_array()) throw std::invalid_argument("not a list of nodes");
  for (const json& c : nodes) {
    if (!c.is_object()) throw std::invalid_argument("not a node");
    JurisdictionNode n;
    const bool upper = text::TrimSpace(CloudText(c, "kind")) == "upper";
    n.node_kind = upper ? "upper" : "school";
    const std::string level = text::TrimSpace(CloudText(c, "upper_level"));
    n.node_level = upper && !level.empty() ? level : n.node_kind;
    n.code = text::TrimSpace(CloudText(c, "license_id"));
    n.name = text::TrimSpace(CloudText(c, "name"));
    if (n.name.empty()) n.name = n.code;
    n.status = "active";
    n.source = "cloud";
    if (auto it = c.find("children"); it != c.end()) {
      n.children = MapCloudTree(*it, overlays, now, depth - 1);
    }
    if (auto o = overlays.find(n.code); !n.code.empty() && o != overlays.end()) {
      n.id = o->second.registry_id;
      if (!o->second.status.empty()) n.status = o->second.status;
      n.figures = o->second.figures;
      n.summary_synced_at = o->second.summary_synced_at;
      n.has_summary = o->second.has_summary;
      n.last_sync_at = o->second.last_sync_at;
      if (n.id > 0) n.source = "cloud+local";
    }
    repository::MarkJurisdictionStale(n, now);
    if (n.id == 0 && !n.has_summary) {
      n.is_stale = true;
      n.stale_reason = "仅云端名单，无本机上报";
      n.stale_age_sec = 0;
    }
    int64_t uppers = 0;
    for (const JurisdictionNode& child : n.children) uppers += child.node_kind == "upper";
    n.figures.child_upper_count = uppers;
    n.figures.child_school_count = static_cast<int64_t>(n.children.size()) - uppers;
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace orvella::jurisdiction
