// A fake child node for the upper node's learning pull: a real HTTP server on a free local port
// with the child's two learning routes.
//   GET  /api/v1/sync/learning/dashboard   the scripted dashboard for the pull token whose
//        SHA-256 is stored (given as "Authorization: Bearer <token>", any letter case, else in
//        "X-Pull-Token"); otherwise 401 {"error":"invalid pull token","hint":...}.
//   POST /api/v1/sync/learning/pull-token  {"school_code","join_code","pull_token"}: checks the
//        join code and school code as a school does and stores the new token's hash.
// Anything else answers 404. A status can be forced on the dashboard or on the pull-token route.
//
//   orvella::testing::FakeLearningChild child("SCH01", "join-1");
//   child.SetToken("abc");                      // the child holds this token's hash
//   child.SetDashboard(R"({"students":[]})");
//   EXPECT_EQ(child.Token(), "...");            // the token last accepted by the pull-token route
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "tests/fakes/json_service.h"

namespace orvella::testing {

class FakeLearningChild {
 public:
  using Received = ScriptedJSONService::Received;

  FakeLearningChild(std::string school_code, std::string join_code)
      : school_code_(std::move(school_code)),
        join_code_(std::move(join_code)),
        svc_([this](const Received& r) { return Answer(r); }) {}

  std::string BaseURL() const { return svc_.BaseURL(); }

  void SetToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(mu_);
    token_hash_ = auth::HashToken(text::TrimSpace(token));
  }
  void SetDashboard(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    dashboard_ = std::move(body);
  }
  // Every later call of the route answers `status` with `body` instead; status 0 answers as the
  // child would again.
  void ForceDashboard(int status, std::string body) { Force(forced_dashboard_, status, body); }
  void ForcePullToken(int status, std::string body) { Force(forced_pull_token_, status, body); }
  // The hash of the token the child holds ("" for none).
  std::string TokenHash() const {
    std::lock_guard<std::mutex> lock(mu_);
    return token_hash_;
  }

  // Every request, in arrival order.
  std::vector<Received> Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  // The value of the request header (any letter case); "" when absent.
  static std::string Header(const Received& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
      if (text::ToLower(k) == text::ToLower(name)) return v;
    }
    return "";
  }

 private:
  void Force(std::optional<std::pair<int, std::string>>& slot, int status, std::string& body) {
    std::lock_guard<std::mutex> lock(mu_);
    if (status == 0) {
      slot.reset();
    } else {
      slot.emplace(status, std::move(body));
    }
  }

  static std::pair<int, std::string> Error(int status, const std::string& text) {
    return {status, nlohmann::json{{"error", text}}.dump()};
  }

  std::pair<int, std::string> Answer(const Received& r) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(r);
    if (r.method == "GET" && r.target == "/api/v1/sync/learning/dashboard") {
      if (forced_dashboard_) return *forced_dashboard_;
      std::string token;
      const std::string auth = Header(r, "Authorization");
      if (text::ToLower(auth.substr(0, 7)) == "bearer ") {
        token = text::TrimSpace(auth.substr(7));
      } else {
        token = text::TrimSpace(Header(r, "X-Pull-Token"));
      }
      if (!token.empty() && auth::HashToken(token) == token_hash_) return {200, dashboard_};
      return {401, nlohmann::json{{"error", "invalid pull token"},
                                  {"hint", "请在上级点击修复鉴权，或本节点重新向上注册"}}
                       .dump()};
    }
    if (r.method == "POST" && r.target == "/api/v1/sync/learning/pull-token") {
      if (forced_pull_token_) return *forced_pull_token_;
      const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
      if (!body.is_object()) return Error(400, "invalid body");
      const std::string token = text::TrimSpace(body.value("pull_token", ""));
      if (token.empty()) return Error(400, "pull_token required");
      if (join_code_.empty()) return Error(403, "join_code_not_configured");
      if (body.value("join_code", "") != join_code_) return Error(403, "invalid_join_code");
      const std::string code = text::TrimSpace(body.value("school_code", ""));
      if (!code.empty() && code != school_code_) return Error(403, "school_code mismatch");
      token_hash_ = auth::HashToken(token);
      return {200, R"({"ok":true,"message":"pull token updated"})"};
    }
    return Error(404, "not found");
  }

  std::string school_code_;
  std::string join_code_;
  mutable std::mutex mu_;
  std::string token_hash_;
  std::string dashboard_ = "{}";
  std::optional<std::pair<int, std::string>> forced_dashboard_;
  std::optional<std::pair<int, std::string>> forced_pull_token_;
  std::vector<Received> requests_;
  ScriptedJSONService svc_;  // last: stops serving before the members above go
};

}  // namespace orvella::testing
