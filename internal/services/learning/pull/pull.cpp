#include "internal/services/learning/pull/pull.h"

#include "pkg/callbackurl/callbackurl.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "internal/repository/core/errors.h"
#include "internal/repository/core/system_config.h"
#include "internal/repository/upper/registered_schools.h"
#include "internal/runtime/auth/auth.h"
#include "pkg/text/text.h"
#include "platform/crypto/seal.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/pg/pg.h"

namespace orvella::learningpull {
namespace {

constexpr const char* kDashboardPath = "/api/v1/sync/learning/dashboard";
constexpr const char* kPullTokenPath = "/api/v1/sync/learning/pull-token";

constexpr const char* kHintUnsavedToken =
    "上级未保存 pull_token：请在辖校执行「向上注册」，或点击「修复鉴权」重新下发";
constexpr const char* kHintUnreachable = "无法连接辖校 callback_url，请检查网络与公网地址";
constexpr const char* kHintTokenMismatch =
    "pull_token 与辖校不一致：可点「修复鉴权」下发新令牌，或让辖校重新「向上注册」";
constexpr const char* kHintService = "请检查辖校服务是否正常，以及 callback_url 是否可达";

// The child as the pull uses it, its token opened.
struct ChildTarget {
  std::string name;
  std::string base_url;  // the callback address without trailing "/"
  std::string pull_token;
  bool has_callback = false;
};

std::string StripTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A stored token that cannot be opened counts as none (logged without any part of it).
std::string OpenPullToken(const std::string& secret, const std::string& code,
                          const std::string& sealed) {
  if (text::TrimSpace(sealed).empty()) return "";
  try {
    return text::TrimSpace(crypto::OpenWithSecret(secret, sealed));
  } catch (const crypto::SealBroken&) {
    log::Warn("child pull token cannot be opened", {{"child_code", code}});
    return "";
  }
}

ChildTarget LoadTarget(repository::Store& store, const std::string& secret,
                       const std::string& code) {
  const repository::ChildCallbackPull row = repository::LoadChildCallbackPull(store, code);
  return ChildTarget{.name = row.name,
                     .base_url = StripTrailingSlashes(row.callback_url),
                     .pull_token = OpenPullToken(secret, code, row.sealed_pull_token),
                     .has_callback = !text::TrimSpace(row.callback_url).empty()};
}

httpclient::Request DashboardRequest(const ChildTarget& t, std::chrono::milliseconds timeout) {
  httpclient::Request req;
  req.method = "GET";
  req.url = t.base_url + kDashboardPath;
  if (!t.pull_token.empty()) {
    req.headers.emplace_back("Authorization", "Bearer " + t.pull_token);
    req.headers.emplace_back("X-Pull-Token", t.pull_token);
  }
  req.timeout = timeout;
  req.connect_timeout = timeout;
  return req;
}

// The hint of a child that answered `status` (300 or above).
const char* RefusalHint(bool has_token, int status) {
  if (!has_token) return kHintUnsavedToken;
  if (status == 401 || status == 403) return kHintTokenMismatch;
  return kHintService;
}

}  // namespace

web::ojson DecodeChildDashboard(const std::string& body) {
  const web::ojson::parser_callback_t within_depth = [](int depth, web::ojson::parse_event_t event,
                                                        web::ojson&) {
    // A value that opens reports the depth it stands at; what it opens lies one deeper.
    const bool opens = event == web::ojson::parse_event_t::object_start ||
                       event == web::ojson::parse_event_t::array_start;
    if (depth + (opens ? 1 : 0) > kChildDashboardMaxDepth) {
      throw std::invalid_argument("dashboard nested too deep: at most " +
                                  std::to_string(kChildDashboardMaxDepth) + " levels");
    }
    return true;
  };
  try {
    return web::ojson::parse(body, within_depth);
  } catch (const web::ojson::parse_error& e) {
    throw std::invalid_argument(e.what());
  }
}

Service::Service(repository::Store& store, std::string seal_secret, bool allow_local_callbacks,
                 std::chrono::milliseconds pull_timeout, std::chrono::milliseconds probe_timeout)
    : store_(store),
      seal_secret_(std::move(seal_secret)),
      allow_local_callbacks_(allow_local_callbacks),
      pull_timeout_(pull_timeout),
      probe_timeout_(probe_timeout) {}

void Service::Guard(httpclient::Request& req) const {
  if (allow_local_callbacks_) return;
  req.peer_allowed = [](const std::string& ip) { return !callbackurl::RefusedAddress(ip); };
}

ChildLearningProxyResult Service::PullChildDashboard(const std::string& code) const {
  const ChildTarget t = LoadTarget(store_, seal_secret_, code);
  ChildLearningProxyResult out{.child_code = code, .child_name = t.name, .base_url = t.base_url};
  if (t.base_url.empty()) {
    out.error = "辖校未配置 callback_url；请在辖校完善政务公开地址后重新向上注册";
    return out;
  }
  if (std::string problem = callbackurl::Problem(t.base_url); !problem.empty()) {
    out.error = std::move(problem);
    return out;
  }
  httpclient::Request req = DashboardRequest(t, pull_timeout_);
  Guard(req);
  std::string body;
  bool too_large = false;
  req.sink = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kChildDashboardMaxBytes) {
      too_large = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  httpclient::Response resp;
  try {
    resp = httpclient::Do(req);
  } catch (const httpclient::Aborted&) {
    if (!too_large) throw;
    out.error =
        "dashboard too large: at most " + std::to_string(kChildDashboardMaxBytes) + " bytes";
    return out;
  } catch (const httpclient::TransportError& e) {
    out.error = std::string("连接辖校失败：") + e.what() + "。" +
                (t.pull_token.empty() ? kHintUnsavedToken : kHintUnreachable);
    return out;
  }
  if (resp.status >= 300) {
    out.error = "辖校返回 " + std::to_string(resp.status) + "。" +
                RefusalHint(!t.pull_token.empty(), resp.status);
    return out;
  }
  try {
    out.dashboard = DecodeChildDashboard(body);
  } catch (const std::invalid_argument& e) {
    out.error = e.what();
  }
  return out;
}

ChildLearningAuthProbe Service::ProbeChildPull(const std::string& code) const {
  const ChildTarget t = LoadTarget(store_, seal_secret_, code);
  ChildLearningAuthProbe out{.child_code = code,
                             .child_name = t.name,
                             .base_url = t.base_url,
                             .has_callback = t.has_callback,
                             .has_pull_token = !t.pull_token.empty()};
  const char* no_answer_hint = out.has_pull_token ? kHintUnreachable : kHintUnsavedToken;
  if (!t.has_callback) {
    out.error = "未配置 callback_url";
    out.hint = no_answer_hint;
    return out;
  }
  if (std::string problem = callbackurl::Problem(t.base_url); !problem.empty()) {
    out.error = std::move(problem);
    return out;
  }
  // The body is not read: a successful reply is dropped as it comes.
  httpclient::Request req = DashboardRequest(t, probe_timeout_);
  Guard(req);
  int head_status = 0;
  req.on_head = [&](int status, const httpclient::ResponseHeaders&) { head_status = status; };
  req.sink = [](std::string_view) { return false; };
  httpclient::Response resp;
  try {
    resp = httpclient::Do(req);
  } catch (const httpclient::Aborted&) {
    resp.status = head_status;
  } catch (const httpclient::TransportError& e) {
    out.error = e.what();
    out.hint = no_answer_hint;
    return out;
  }
  out.http_status = resp.status;
  if (resp.status < 300) {
    out.ok = true;
    return out;
  }
  out.error = "HTTP " + std::to_string(resp.status);
  out.hint = RefusalHint(out.has_pull_token, resp.status);
  return out;
}

RepairChildPullResult Service::RepairChildPull(const std::string& code) const {
  const repository::ChildCallbackPull row = repository::LoadChildCallbackPull(store_, code);
  RepairChildPullResult out{.child_code = code};
  const std::string base_url = StripTrailingSlashes(row.callback_url);
  if (text::TrimSpace(row.callback_url).empty()) {
    out.message = "辖校无 callback_url，无法下发；请先让辖校配置公网地址并向上注册";
    return out;
  }
  // An address the token could never be handed to leaves the stored token as it is.
  if (std::string problem = callbackurl::Problem(base_url); !problem.empty()) {
    out.message = std::move(problem);
    return out;
  }

  // The child lets only the holder of its current pull token replace it.
  const std::string held = OpenPullToken(seal_secret_, code, row.sealed_pull_token);
  std::string token;
  try {
    token = auth::GenerateDeviceToken().token;
    repository::SetRegisteredChildPullToken(store_, code,
                                            crypto::SealWithSecret(seal_secret_, token));
  } catch (const std::exception& e) {
    log::Error("child pull token not renewed",
               {{"child_code", code}, {"error", pg::ErrorMessage(e)}});
    throw ChildPullRepairFailed();
  }

  std::string join_code;
  try {
    join_code = text::TrimSpace(repository::GetConfig(store_, "sync_join_code"));
  } catch (const repository::NoRows&) {
  }
  if (join_code.empty()) {
    out.message =
        "上级未配置 sync_join_code，无法安全下发 pull_token；请先在「同步加入码」中设置，"
        "并确保辖校 sync_upper_join_code 一致";
    return out;
  }

  const web::ojson body = {{"school_code", code}, {"join_code", join_code}, {"pull_token", token}};
  httpclient::Response resp;
  try {
    httpclient::Request req =
        httpclient::JSONRequest("POST", base_url + kPullTokenPath, nlohmann::json::object());
    req.body = body.dump();
    if (!held.empty()) req.headers.emplace_back("Authorization", "Bearer " + held);
    req.timeout = pull_timeout_;
    Guard(req);
    resp = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    out.message = std::string("已更新上级 pull_token，但推送辖校失败：") + e.what() +
                  "。请让辖校执行「向上注册」";
    out.probe = FreshProbe(code);
    return out;
  }
  if (resp.status < 300) {
    out.pushed = true;
    out.probe = FreshProbe(code);
    out.ok = out.probe && out.probe->ok;
    out.message = out.ok ? "已下发新 pull_token，下钻鉴权正常"
                         : "已下发 pull_token，请再次检测；若仍失败请检查辖校服务";
    return out;
  }
  const std::string reason = text::TrimSpace(resp.body.substr(0, kChildRefusalBytes));
  out.message = "已更新上级 pull_token，辖校接受失败（" + std::to_string(resp.status) + "）：" +
                reason + "。可让辖校重新向上注册";
  out.probe = FreshProbe(code);
  return out;
}

std::optional<ChildLearningAuthProbe> Service::FreshProbe(const std::string& code) const {
  try {
    return ProbeChildPull(code);
  } catch (const repository::NotFound&) {
    return std::nullopt;
  }
}

}  // namespace orvella::learningpull
