// The organisation pull: an upper node takes its list of children from the maker's cloud.
#include <map>
#include <nlohmann/json.hpp>

#include "internal/repository/core/system_config.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/identity/setup.h"
#include "internal/repository/upper/cloud_children.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/services/sync/nodesync/service.h"
#include "internal/services/sync/nodesync/settings.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"

namespace orvella::nodesync {
namespace {

using nlohmann::json;

constexpr char kEtagKey[] = "sync_org_children_etag";

struct CloudChild {
  std::string code;
  std::string name;
  std::string kind;
  std::string level;
};

// A child entry's text field; anything but a text reads as empty.
std::string TextOf(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CloudChild Normalise(const json& e) {
  CloudChild c;
  c.code = text::TrimSpace(TextOf(e, "license_id"));
  c.name = text::TrimSpace(TextOf(e, "name"));
  if (c.name.empty()) c.name = c.code;
  c.kind = text::TrimSpace(TextOf(e, "kind")) == "upper" ? "upper" : "school";
  const std::string level = text::TrimSpace(TextOf(e, "upper_level"));
  c.level = c.kind == "upper" && !level.empty() ? level : c.kind;
  return c;
}

}  // namespace

web::ojson ToJSON(const OrgPullResult& r) {
  web::ojson j = {
      {"ok", true},           {"upserted", r.upserted},   {"created", r.created},
      {"updated", r.updated}, {"unchanged", r.unchanged}, {"missing_marked", r.missing_marked}};
  if (!r.children_etag.empty()) j["children_etag"] = r.children_etag;
  if (r.skipped_etag) j["skipped_etag"] = true;
  if (!r.conflicts.empty()) j["conflicts"] = r.conflicts;
  if (!r.hints.empty()) j["hints"] = r.hints;
  return j;
}

OrgPullResult Service::PullOrgFromCloud() {
  if (mode_ != "upper") throw SyncError("only upper mode can pull org tree");
  std::string base = CloudBaseURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) throw SyncError("cloud_base_url not configured");
  if (node_id_.empty()) throw SyncError("node identifier unavailable");
  if (fingerprint_.empty()) throw SyncError("host fingerprint unavailable");

  json req = {{"license_id", node_id_}, {"fingerprint", fingerprint_}};
  const std::string etag = text::TrimSpace(NodeSettingOr(store_, kEtagKey, ""));
  if (!etag.empty()) req["children_etag"] = etag;
  const syncclient::JSONReply reply =
      syncclient::PostJSON(base + "/api/v1/orvella/org/pull", req.dump());

  const json doc = json::parse(reply.body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw SyncError("invalid cloud org response");
  auto ok = doc.find("ok");
  if (reply.status >= 300 || ok == doc.end() || !ok->is_boolean() || !ok->get<bool>()) {
    std::string error = TextOf(doc, "error");
    if (error.empty()) error = "cloud org pull failed (" + std::to_string(reply.status) + ")";
    throw SyncError(error);
  }

  OrgPullResult result;
  result.children_etag = text::TrimSpace(TextOf(doc, "children_etag"));
  // Writes the list version once the list it names is applied.
  auto keep_etag = [&] {
    if (result.children_etag.empty()) return;
    try {
      repository::SetConfig(store_, kEtagKey, result.children_etag);
    } catch (const std::exception& e) {
      log::Warn("store org etag failed", {{"error", pg::ErrorMessage(e)}});
    }
  };

  if (auto self = doc.find("self"); self != doc.end() && self->is_object()) {
    const std::string level = text::TrimSpace(TextOf(*self, "upper_level"));
    if (!level.empty()) {
      try {
        repository::GovProfile p = repository::GetGovProfile(store_);
        p.level = level;
        const std::string name = text::TrimSpace(TextOf(*self, "name"));
        if (!name.empty()) p.node_name = name;
        repository::UpdateGovProfile(store_, p);
      } catch (const std::exception& e) {
        log::Warn("org pull profile update failed", {{"error", pg::ErrorMessage(e)}});
      }
    }
  }

  if (auto unchanged = doc.find("unchanged");
      unchanged != doc.end() && unchanged->is_boolean() && unchanged->get<bool>()) {
    result.skipped_etag = true;
    result.hints.push_back("云端组织树未变化（children_etag 命中）");
    keep_etag();
    return result;
  }

  struct Local {
    std::string name, kind, level;
  };
  std::map<std::string, Local> local;
  try {
    for (const repository::RegisteredSchool& s : repository::ListRegisteredSchools(store_)) {
      local[s.school_code] = {s.name, s.node_kind, s.node_level};
    }
  } catch (const std::exception& e) {
    log::Warn("org pull registry read failed", {{"error", pg::ErrorMessage(e)}});
  }

  std::vector<std::string> listed;
  auto children = doc.find("children");
  if (children != doc.end() && children->is_array()) {
    for (const json& e : *children) {
      if (!e.is_object()) continue;
      const CloudChild c = Normalise(e);
      if (c.code.empty()) continue;
      listed.push_back(c.code);
      auto it = local.find(c.code);
      bool conflict = false;
      if (it != local.end()) {
        const Local& l = it->second;
        conflict = c.name != l.name || (!l.kind.empty() && l.kind != c.kind) ||
                   (c.kind == "upper" && !l.level.empty() && l.level != c.level);
        if (conflict) {
          result.conflicts.push_back(c.code + "：本地「" + l.name + "/" + l.kind + "/" + l.level +
                                     "」←云端「" + c.name + "/" + c.kind + "/" + c.level +
                                     "」（已以云端为准覆盖名称与层级）");
        }
      }
      try {
        repository::UpsertJurisdictionChild(store_, c.code, c.name, c.kind, c.level);
      } catch (const std::exception& e) {
        // The list version stays the old one, so the next pull applies the list again.
        log::Error("org pull upsert failed", {{"code", c.code}, {"error", pg::ErrorMessage(e)}});
        throw SyncError("apply cloud child " + c.code + " failed");
      }
      if (it == local.end()) {
        ++result.created;
        ++result.upserted;
      } else if (conflict) {
        ++result.updated;
        ++result.upserted;
      } else {
        ++result.unchanged;
      }
    }
  }

  try {
    const int64_t cleared = repository::ClearCloudListedExcept(store_, listed);
    if (cleared > 0) {
      result.missing_marked = cleared;
      result.hints.push_back(std::to_string(cleared) +
                             " 个下级已不在云端名单（标记 missing_on_cloud，未删除本地记录）");
    }
  } catch (const std::exception& e) {
    log::Warn("org pull mark failed", {{"error", pg::ErrorMessage(e)}});
  }
  keep_etag();
  if (result.created > 0)
    result.hints.push_back("新建下级仍需自注册后才有同步凭证；云端名单仅建立辖区台账。");
  if (!result.conflicts.empty()) {
    result.hints.push_back("名称/类型冲突已按云端覆盖；自注册产生的同步令牌不会被清除。");
  }
  if (result.upserted == 0 && result.unchanged > 0 && result.missing_marked == 0) {
    result.hints.push_back("云端名单与本地一致，无变更。");
  }
  return result;
}

std::optional<CloudTreeRequest> Service::CloudTree() const {
  std::string base = CloudBaseURL();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty() || node_id_.empty() || fingerprint_.empty()) return std::nullopt;
  return CloudTreeRequest{.base_url = base, .license_id = node_id_, .fingerprint = fingerprint_};
}

}  // namespace orvella::nodesync
