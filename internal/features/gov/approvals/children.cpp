#include <exception>
#include <string>

#include "internal/features/gov/approvals/handler.h"
#include "internal/repository/gov/gov.h"
#include "internal/repository/gov/gov_json.h"
#include "internal/services/gov/rules/gov.h"
#include "pkg/callbackurl/callbackurl.h"
#include "pkg/text/text.h"
#include "platform/crypto/seal.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/pg/errors.h"
#include "platform/web/request.h"

namespace orvella::features::gov::approvals {
namespace {

constexpr char kNoAddress[] = "下级还没有登记对外地址，请其重新注册";
constexpr size_t kMaxRelayBytes = size_t{8} << 20;
constexpr auto kFetchTimeout = std::chrono::seconds(15);

}  // namespace

void Handler::ListChildren(web::Context& c) const {
  c.JSON(200, repository::ItemsJSON(repository::ListGovChildren(store)));
}

void Handler::FetchDetail(web::Context& c) const {
  if (!orvella::gov::UpperOnly(c, mode)) return;
  repository::GovChild child;
  std::string token;
  try {
    child = repository::GetGovChild(store, web::PathInt(c));
    if (!text::TrimSpace(child.sealed_pull_token).empty()) {
      token = crypto::OpenWithSecret(seal_secret, text::TrimSpace(child.sealed_pull_token));
    }
  } catch (const std::exception& e) {
    log::Warn("detail child unavailable", {{"error", pg::ErrorMessage(e)}});
    throw web::HttpError(400, kNoAddress);
  }
  std::string base = text::TrimSpace(child.callback_url);
  if (base.empty() || text::TrimSpace(token).empty()) throw web::HttpError(400, kNoAddress);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!callbackurl::Problem(base).empty()) throw web::HttpError(400, "地址无效");

  // Keys in alphabetical order; "kind" even when empty.
  std::string query;
  const std::string record = c.Query("record_id");
  if (!record.empty()) query = "id=" + httpclient::QueryEscape(record) + "&";
  query += "kind=" + httpclient::QueryEscape(c.Query("kind"));

  httpclient::Request req;
  req.method = "GET";
  req.url = base + "/api/v1/sync/gov/detail?" + query;
  req.headers.emplace_back("Authorization", "Bearer " + text::TrimSpace(token));
  req.timeout = kFetchTimeout;
  req.max_redirects = 0;
  // Checked against the address each connection leads to, after the name is resolved.
  if (!allow_local_callbacks) {
    req.peer_allowed = [](const std::string& ip) { return !callbackurl::RefusedAddress(ip); };
  }
  std::string body;
  req.sink = [&](std::string_view chunk) {
    if (body.size() + chunk.size() > kMaxRelayBytes) return false;
    body.append(chunk);
    return true;
  };
  // A refusal is read within the same bound and not relayed.
  req.error_body_limit = kMaxRelayBytes;
  req.cancelled = c.ClientGoneCheck();
  httpclient::Response resp;
  try {
    resp = httpclient::Do(req);
  } catch (const httpclient::Aborted&) {
    // The sink or the refusal's bound stopped it (or the client left, who reads nothing).
    throw web::HttpError(502, "调阅失败: 下级返回内容超过 8MB");
  } catch (const httpclient::PeerRefused&) {
    throw web::HttpError(502, "调阅失败: 地址无效");
  } catch (const std::exception& e) {
    // The transport's text names the address and port tried: it stays in the log.
    log::Warn("detail fetch failed", {{"child_id", child.id}, {"error", std::string(e.what())}});
    throw web::HttpError(502, "调阅失败: 无法连接下级");
  }
  // Only a record is relayed; what else the child answered stays with it.
  if (resp.status < 200 || resp.status >= 300) {
    throw web::HttpError(502, "调阅失败: 下级返回 " + std::to_string(resp.status));
  }
  c.Data(resp.status, "application/json", std::move(body));
}

}  // namespace orvella::features::gov::approvals
