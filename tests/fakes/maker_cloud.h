// A fake of the maker's cloud organisation endpoints for tests: a real HTTP server on a free
// local port.
//   POST /api/v1/orvella/org/pull  {"license_id", "fingerprint", "children_etag"?}: the list of
//        children set last, {"ok": true, "children_etag", "self", "children"}; when the request
//        names the list's version, {"ok": true, "unchanged": true, "children_etag"}; without a
//        license ID or fingerprint 400 {"ok": false, "error": "license required"}.
//   POST /api/v1/orvella/org/tree  {"license_id", "fingerprint"}: {"ok": true, "tree"}.
// A scripted reply (any status and body, an HTML page say) answers the next org pull instead.
// Every request is recorded.
//
//   orvella::testing::FakeMakerCloud cloud;
//   cloud.SetChildren(json::array({{{"license_id", "S1"}, {"name", "一中"}}}), "v1");
//   cloud.Script(503, "<html>down</html>");
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/json_service.h"

namespace orvella::testing {

class FakeMakerCloud {
 public:
  using Received = ScriptedJSONService::Received;

  FakeMakerCloud() : svc_([this](const Received& r) { return Answer(r); }) {}

  std::string BaseURL() const { return svc_.BaseURL(); }

  void SetChildren(nlohmann::json children, std::string etag,
                   nlohmann::json self = nlohmann::json::object()) {
    std::lock_guard<std::mutex> lock(mu_);
    children_ = std::move(children);
    etag_ = std::move(etag);
    self_ = std::move(self);
  }
  void SetTree(nlohmann::json tree) {
    std::lock_guard<std::mutex> lock(mu_);
    tree_ = std::move(tree);
  }
  // The next org pull answers `status` with `body` as it is.
  void Script(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    scripted_.emplace_back(status, std::move(body));
  }
  // The bodies of the org pulls, in arrival order (null for a body that is not JSON).
  std::vector<nlohmann::json> OrgPulls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pulls_;
  }

 private:
  std::pair<int, std::string> Answer(const Received& r) {
    std::lock_guard<std::mutex> lock(mu_);
    const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
    const bool identified = body.is_object() && !body.value("license_id", "").empty() &&
                            !body.value("fingerprint", "").empty();
    if (r.method == "POST" && r.target == "/api/v1/orvella/org/pull") {
      pulls_.push_back(body.is_discarded() ? nlohmann::json() : body);
      if (!scripted_.empty()) {
        auto reply = scripted_.front();
        scripted_.erase(scripted_.begin());
        return reply;
      }
      if (!identified) return {400, R"({"ok":false,"error":"license required"})"};
      if (body.value("children_etag", "") == etag_ && !etag_.empty()) {
        return {200,
                nlohmann::json{{"ok", true}, {"unchanged", true}, {"children_etag", etag_}}.dump()};
      }
      return {200,
              nlohmann::json{
                  {"ok", true}, {"children_etag", etag_}, {"self", self_}, {"children", children_}}
                  .dump()};
    }
    if (r.method == "POST" && r.target == "/api/v1/orvella/org/tree") {
      if (!identified) return {400, R"({"ok":false,"error":"license required"})"};
      return {200, nlohmann::json{{"ok", true}, {"tree", tree_}}.dump()};
    }
    return {404, R"({"error":"not found"})"};
  }

  mutable std::mutex mu_;
  nlohmann::json children_ = nlohmann::json::array();
  std::string etag_;
  nlohmann::json self_ = nlohmann::json::object();
  nlohmann::json tree_ = nlohmann::json::array();
  std::vector<std::pair<int, std::string>> scripted_;
  std::vector<nlohmann::json> pulls_;
  ScriptedJSONService svc_;  // last: its serving threads end first
};

}  // namespace orvella::testing
