#include "internal/services/learning/xapi/lrs.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "internal/repository/core/skipped_step.h"
#include "internal/repository/core/store.h"
#include "internal/repository/learningxapi/xapi_evidence.h"
#include "internal/services/learning/xapi/statements.h"
#include "pkg/text/text.h"
#include "platform/crypto/seal.h"
#include "platform/httpclient/httpclient.h"
#include "platform/log/log.h"
#include "platform/web/json_writer.h"

namespace orvella::learninglrs {
namespace {

// A node setting, trimmed; "" when it cannot be read.
std::string Setting(repository::Store& store, const char* key) {
  try {
    return text::TrimSpace(repository::GetConfig(store, key));
  } catch (const std::exception& e) {
    repository::SkipStep("read node setting", e, {{"key", key}});
    return "";  // a missing row or a failed read: not set
  }
}

// A setting sent ahead, trimmed; "" when it cannot be read.
std::string Received(repository::SentConfig& sent) {
  try {
    return text::TrimSpace(repository::ReadConfig(sent));
  } catch (const std::exception& e) {
    repository::SkipStep("read node setting", e);
    return "";
  }
}

// A whole number from a payload value that holds a number; 0 otherwise.
int64_t PayloadNumber(const nlohmann::json& payload, const char* key) {
  if (!payload.is_object()) return 0;
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

}  // namespace

std::string EndpointOrigin(std::string_view endpoint) {
  const std::string url = text::TrimSpace(endpoint);
  const size_t sep = url.find("://");
  if (sep == std::string::npos) return text::ToLower(url);
  const std::string scheme = text::ToLower(url.substr(0, sep));
  std::string_view authority = std::string_view(url).substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority, port;
  // An IPv6 address stands in brackets; its port follows them.
  const size_t close = authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
  const size_t colon = authority.find(':', close == std::string_view::npos ? 0 : close);
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  std::string port_text(port);
  if (const std::optional<int64_t> n = text::ParseInt64(port_text)) port_text = std::to_string(*n);
  if (port_text.empty()) port_text = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return scheme + "://" + text::ToLower(host) + ":" + port_text;
}

Service::Service(repository::Store& store, std::string secret,
                 std::chrono::milliseconds push_timeout)
    : store_(store), secret_(std::move(secret)), push_timeout_(push_timeout) {}

LRSSettings Service::GetLearningLRSConfig() const {
  // The five reads travel in one round trip.
  std::shared_ptr<repository::SentConfig> sent[5];
  const char* keys[5] = {kLRSEnabledKey, kLRSEndpointKey, kLRSAuthKey, kLRSLastPushKey,
                         kXAPIHostKey};
  try {
    for (int i = 0; i < 5; ++i) sent[i] = repository::SendConfig(store_, keys[i]);
  } catch (const std::exception& e) {
    repository::SkipStep("send lrs settings", e);
    return {};  // the store cannot be reached: nothing is set
  }
  LRSSettings s;
  s.enabled = repository::LearningLRSEnabledValue(Received(*sent[0]));
  s.endpoint = Received(*sent[1]);
  const std::string sealed = Received(*sent[2]);
  s.last_push_at = Received(*sent[3]);
  s.statement_host = Received(*sent[4]);
  if (!sealed.empty()) {
    try {
      s.auth = text::TrimSpace(crypto::OpenWithSecret(secret_, sealed));
    } catch (const crypto::SealBroken&) {
      log::Warn("learning lrs credential cannot be opened; treated as not set");
    }
  }
  s.has_auth = !s.auth.empty();
  return s;
}

void Service::SaveLearningLRSConfig(const LRSSettingsInput& in) const {
  std::optional<std::string> host;
  if (in.statement_host) {
    host = text::TrimSpace(*in.statement_host);
    if (!host->empty() && !ValidStatementHost(*host)) throw InvalidStatementHost();
  }
  const std::string auth = text::TrimSpace(in.auth);
  const std::string endpoint = text::TrimSpace(in.endpoint);
  std::string stored_auth;
  if (!auth.empty()) {
    stored_auth = crypto::SealWithSecret(secret_, auth);
  } else if (const std::string kept = Setting(store_, kLRSAuthKey); !kept.empty()) {
    // A blank credential keeps the stored one (written back as it is stored) while the endpoint
    // stays on the same server; what was saved for one server is never sent to another.
    if (EndpointOrigin(Setting(store_, kLRSEndpointKey)) == EndpointOrigin(endpoint)) {
      stored_auth = kept;
    } else {
      log::Info("learning lrs credential cleared: the endpoint names another server");
    }
  }
  repository::SetConfig(store_, kLRSEnabledKey, in.enabled ? "true" : "false");
  repository::SetConfig(store_, kLRSEndpointKey, endpoint);
  repository::SetConfig(store_, kLRSAuthKey, stored_auth);
  if (host) repository::SetConfig(store_, kXAPIHostKey, *host);
}

std::vector<web::ojson> Service::ExportLearningXAPI(int64_t org_class_id,
                                                    std::optional<int64_t> semester_id,
                                                    int limit) const {
  const std::string host = Setting(store_, kXAPIHostKey);
  if (host.empty()) throw XAPIHostMissing();
  const auto rows = repository::ListXAPIEvidenceRows(store_, org_class_id, semester_id, limit);
  std::vector<web::ojson> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(BuildXAPIStatement(row, host, org_class_id));
  return out;
}

namespace {

// What one evidence row still needs at the record store: its statement, unless the store holds
// it, after the voiding of every other statement of the row the store holds.
struct Unsent {
  int64_t evidence_id = 0;
  std::string statement_id;
  std::optional<web::ojson> statement;  // none: held already
  std::vector<std::string> voids;
  size_t Size() const { return voids.size() + (statement ? 1 : 0); }
};

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The rows' needs, in the rows' order; rows the store holds as they are now are left out.
std::vector<Unsent> UnsentOf(const std::vector<repository::XAPIPushRow>& rows,
                             const std::string& host, int64_t org_class_id) {
  std::vector<Unsent> out;
  for (const repository::XAPIPushRow& r : rows) {
    const web::ojson content = XAPIStatementContent(r.row, host, org_class_id);
    // Never an ID the store holds as voided: the same content comes back under the next one.
    int replaced = 0;
    std::string id = XAPIStatementID(host, content, replaced);
    while (Contains(r.voided, id)) id = XAPIStatementID(host, content, ++replaced);
    Unsent u{.evidence_id = r.row.id, .statement_id = id};
    for (const std::string& held : r.held) {
      if (held != id) u.voids.push_back(held);
    }
    if (!Contains(r.held, id)) u.statement = WithStatementID(host, content, replaced);
    if (u.Size() > 0) out.push_back(std::move(u));
  }
  return out;
}

}  // namespace

int Service::PushLearningXAPIToLRS(int64_t org_class_id, std::optional<int64_t> semester_id,
                                   int limit) const {
  const LRSSettings s = GetLearningLRSConfig();
  if (!s.enabled || s.endpoint.empty()) throw LRSPushFailed("LRS 未启用或未配置 endpoint");
  if (s.statement_host.empty()) throw XAPIHostMissing();
  std::vector<Unsent> unsent =
      UnsentOf(repository::ListXAPIPushRows(store_, s.endpoint, org_class_id, semester_id),
               s.statement_host, org_class_id);
  if (unsent.empty()) return 0;
  // Only web addresses: the client would otherwise read or write local files for "file:" and
  // speak other protocols.
  const size_t sep = s.endpoint.find("://");
  const std::string scheme =
      sep == std::string::npos ? "" : text::ToLower(s.endpoint.substr(0, sep));
  if (scheme != "http" && scheme != "https") {
    throw LRSPushFailed("unsupported LRS endpoint: http or https only");
  }

  // Oldest first, at most kLRSBatchStatements statements a request; a voiding statement travels
  // in the request of the statement that replaces it, ahead of it.
  const bool capped = limit >= 1 && limit <= kLRSPushLimitMax;
  int sent = 0;
  for (size_t next = 0; next < unsent.size() && !(capped && sent >= limit);) {
    web::ojson batch = web::ojson::array();
    std::vector<repository::XAPITaken> taken;
    int statements = 0;
    for (; next < unsent.size() && !(capped && sent + statements >= limit); ++next) {
      Unsent& u = unsent[next];
      if (!taken.empty() && batch.size() + u.Size() > kLRSBatchStatements) break;
      for (const std::string& old : u.voids)
        batch.push_back(VoidingStatement(s.statement_host, old));
      repository::XAPITaken t{.evidence_id = u.evidence_id, .voided = u.voids};
      if (u.statement) {
        batch.push_back(std::move(*u.statement));
        t.statement_id = u.statement_id;
        ++statements;
      }
      taken.push_back(std::move(t));
    }
    Send(s, org_class_id, batch);
    repository::RecordXAPITaken(store_, s.endpoint, taken);
    sent += statements;
  }
  try {
    repository::SetConfig(store_, kLRSLastPushKey,
                          text::FormatRFC3339(std::chrono::system_clock::now()));
  } catch (const std::exception& e) {
    log::Warn("learning lrs last push time not written", {{"error", e.what()}});
  }
  return sent;
}

void Service::Send(const LRSSettings& s, int64_t org_class_id, const web::ojson& batch) const {
  httpclient::Request req;
  req.method = "POST";
  req.url = s.endpoint;
  req.body = web::DumpJSON(batch);
  req.timeout = push_timeout_;
  req.headers = {{"Content-Type", "application/json"}, {"X-Experience-API-Version", "1.0.3"}};
  if (s.has_auth) {
    req.headers.emplace_back("Authorization",
                             s.auth.find(' ') != std::string::npos ? s.auth : "Basic " + s.auth);
  }
  httpclient::Response resp;
  try {
    resp = httpclient::Do(req);
  } catch (const httpclient::TransportError& e) {
    throw LRSPushFailed(e.what());
  }
  if (resp.status >= 300) {
    // The store's own words stay in the log: they may carry anything, the statements included.
    const std::string head = text::TruncateBytesAtRune(resp.body, kLRSErrorBodyBytes);
    log::Warn(
        "learning lrs refused the push",
        {{"org_class_id", org_class_id}, {"status", resp.status}, {"body", text::TrimSpace(head)}});
    throw LRSPushFailed("LRS 返回 " + std::to_string(resp.status));
  }
}

void Service::ProcessLearningXAPIOutbox(const nlohmann::json& payload) const {
  const int64_t class_id = PayloadNumber(payload, "org_class_id");
  const int64_t limit = PayloadNumber(payload, "limit");
  const int64_t semester = PayloadNumber(payload, "semester_id");
  PushLearningXAPIToLRS(class_id, semester > 0 ? std::optional<int64_t>(semester) : std::nullopt,
                        static_cast<int>(limit));
}

}  // namespace orvella::learninglrs
